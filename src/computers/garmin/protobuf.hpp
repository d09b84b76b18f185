#pragma once
// The protobuf side of GFDI: the few wire-format pieces the FileSync v2
// messages need (hand-written: a handful of fields, no schema), those
// messages themselves, and the tunnel that carries them inside GFDI messages
// 5043 and 5044 in chunks.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "computers/garmin/gfdi.hpp"
#include "core/result.hpp"

namespace quorvane::computers::garmin {

// ---- Wire format ----

// Reads from `bytes` starting at `pos`, advancing it.
struct ProtobufCursor {
  std::span<const std::uint8_t> bytes;
  std::size_t pos = 0;
  bool at_end() const { return pos >= bytes.size(); }
};

// Up to ten bytes, seven bits each; nothing when truncated or malformed.
std::optional<std::uint64_t> read_varint(ProtobufCursor& cursor);

void write_varint(Bytes& out, std::uint64_t value);

enum class WireType : std::uint8_t { Varint = 0, Fixed64 = 1, LengthDelimited = 2, Fixed32 = 5 };

struct ProtobufField {
  std::uint32_t number = 0;
  WireType type = WireType::Varint;
  std::uint64_t scalar = 0;               // varint, 8- and 4-byte fields
  std::span<const std::uint8_t> bytes{};  // length-delimited fields
};

// The next field, or nothing at the end or at the first malformed field
// (everything after it is ignored).
std::optional<ProtobufField> next_protobuf_field(ProtobufCursor& cursor);

// The first length-delimited field `number` of a message.
std::optional<std::span<const std::uint8_t>> find_len_field(std::span<const std::uint8_t> message,
                                                            std::uint32_t number);

// Appends field `number` (below 2048), length-delimited, holding `bytes`.
void write_len_field(Bytes& out, std::uint32_t number, std::span<const std::uint8_t> bytes);

// ---- FileSync v2 messages ----

// Field 43 holding field `inner_field` holding `inner`.
Bytes wrap_filesync_request(std::uint32_t inner_field, std::span<const std::uint8_t> inner);
// One page of the file list; the first page has no offset.
Bytes build_listing_request(std::optional<std::uint64_t> page_offset);
// The download of the file a listing entry describes (its raw bytes).
Bytes build_download_request(std::span<const std::uint8_t> raw_entry);

struct FileSyncEntry {
  std::uint64_t id1 = 0;  // bits 32-63: the file's time, seconds since 1989-12-31
  std::uint64_t id2 = 0;
  std::string type_name;  // "FIT_TYPE_4" for FIT activity files
  std::uint32_t type_code = 0;
  std::uint32_t size = 0;
  Bytes raw;  // the entry as received; a download sends it back
  friend bool operator==(const FileSyncEntry&, const FileSyncEntry&) = default;
};

FileSyncEntry parse_filesync_entry(std::span<const std::uint8_t> entry);

struct FileResponse {
  std::uint32_t status = 0;
  std::uint32_t handle = 0;
};
struct ListingPage {
  std::vector<FileSyncEntry> entries;
};
struct NoFileSyncContent {};
struct NotFileSync {};
using FileSyncResponse = std::variant<FileResponse, ListingPage, FileSyncEntry, NoFileSyncContent, NotFileSync>;

FileSyncResponse parse_filesync_response(std::span<const std::uint8_t> message);

// ---- The tunnel ----

struct TunnelChunk {
  std::uint16_t request_id = 0;
  std::uint32_t offset = 0;
  std::uint32_t total = 0;
  Bytes data;
};

// A 5043 or 5044 payload: 14-byte header, then the data.
Result<TunnelChunk> parse_tunnel_chunk(std::span<const std::uint8_t> payload);
// The payload of a request sent as one chunk.
Bytes tunnel_request_payload(std::uint16_t request_id, std::span<const std::uint8_t> message);
// The 11-byte acknowledgement of a chunk that came in message `id`.
Bytes tunnel_ack_payload(std::uint16_t id, const TunnelChunk& chunk);

// The tunnel never lets a device announce more than this for one message.
inline constexpr std::uint32_t kMaxTunnelMessage = 1024 * 1024;

// One tunnelled message being put together.
struct ProtobufAssembly {
  Bytes collected;
  std::uint32_t total = 0;  // 0 while unknown
};

// The complete message when `chunk` completes one; chunks out of place are
// ignored. A chunk that announces more than kMaxTunnelMessage is an error.
Result<std::optional<Bytes>> accumulate_tunnel_chunk(ProtobufAssembly& assembly, const TunnelChunk& chunk);

// ---- Answers to the device's own messages ----

// id, status 0.
Bytes ack_payload(std::uint16_t id);
// The reply to DeviceInformation, given the device's payload (51 bytes).
Bytes device_information_reply(std::span<const std::uint8_t> device_payload);
// The reply to the device's time request, given the time as
// garmin_time_of_unix gives it.
Bytes time_reply(std::uint32_t garmin_time);
// Seconds since 1989-12-31 00:00:00 UTC, 0 at or before it, in 32 bits.
std::uint32_t garmin_time_of_unix(std::int64_t unix_seconds);
// The reply to a 5101 message: its bytes 1-4 echoed.
Bytes echo_5101_reply(std::span<const std::uint8_t> device_payload);

inline constexpr std::int64_t kGarminEpochUnix = 631'065'600;

}  // namespace quorvane::computers::garmin
