#pragma once
// GFDI, the framed message protocol a Garmin watch speaks over Bluetooth LE:
// the frame (length, message id, payload, FIT CRC-16), the byte stuffing
// (COBS) that keeps zero bytes free as delimiters, the packets of the control
// channel, and the reassembly of a notification stream into messages.
//
// Everything here is pure: the link (link.hpp) feeds notifications into a
// GfdiReceiver and hands out what comes back.
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/result.hpp"

namespace quorvane::computers::garmin {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::string_view kProtocolLog = "quorvane_lib::garmin::protocol";

// The message kinds this program tells apart. Only the ids go on the air;
// Other stands for every id outside the table and keeps its id.
enum class GfdiKind : std::uint8_t {
  Response,           // 5000
  DownloadRequest,    // 5002
  FileTransferData,   // 5004
  DeviceInformation,  // 5024
  Id5050,             // 5050, acknowledged and otherwise ignored
  SystemEvent,        // 5030
  Id5031,             // 5031, acknowledged and otherwise ignored
  CreateFile,         // 5008, sent after a complete legacy download
  Id5009,             // 5009, acknowledged and otherwise ignored
  CurrentTimeRequest, // 5052
  ProtobufRequest,    // 5043
  ProtobufResponse,   // 5044
  Echo5101,           // 5101, answered with an echo
  Other,              // any other id
};

inline constexpr std::uint16_t kResponseId = 5000;
inline constexpr std::uint16_t kDownloadRequestId = 5002;
inline constexpr std::uint16_t kFileTransferDataId = 5004;
inline constexpr std::uint16_t kDeviceInformationId = 5024;
inline constexpr std::uint16_t kSystemEventId = 5030;
inline constexpr std::uint16_t kCurrentTimeRequestId = 5052;
inline constexpr std::uint16_t kProtobufRequestId = 5043;
inline constexpr std::uint16_t kProtobufResponseId = 5044;
inline constexpr std::uint16_t kEcho5101Id = 5101;

GfdiKind gfdi_kind_of(std::uint16_t id);
// The id of a kind; Other has none of its own and gives 0.
std::uint16_t gfdi_id_of(GfdiKind kind);

struct GfdiMessage {
  GfdiKind kind = GfdiKind::Other;
  std::uint16_t id = 0;
  Bytes payload;
  friend bool operator==(const GfdiMessage&, const GfdiMessage&) = default;
};

// length (payload + 6), id, payload, CRC-16 over all that; little-endian.
// `id` is used for GfdiKind::Other only.
Bytes encode_gfdi_frame(GfdiKind kind, std::uint16_t id, std::span<const std::uint8_t> payload);

// COBS with blocks of at most 254 data bytes, between two zero delimiters:
// 00, the stuffed bytes, 00.
Bytes cobs_encode(std::span<const std::uint8_t> bytes);
// Undoes the stuffing of the bytes between two delimiters.
Result<Bytes> cobs_decode(std::span<const std::uint8_t> bytes);

// A decoded frame checked for length and CRC: the message, or why not
// ("GFDI frame too short: 5 bytes", the length and CRC mismatches).
Result<GfdiMessage> decode_gfdi_frame(std::span<const std::uint8_t> frame);

// ---- Control channel (handle 0) ----

struct RegistrationResponse {
  std::uint16_t service = 0;
  std::uint8_t status = 0;  // 0: granted
  std::uint8_t handle = 0;
  bool flag = false;
  friend bool operator==(const RegistrationResponse&, const RegistrationResponse&) = default;
};
struct CloseNotice {
  std::uint16_t service = 0;
  friend bool operator==(const CloseNotice&, const CloseNotice&) = default;
};
struct CloseAllResponse {
  friend bool operator==(const CloseAllResponse&, const CloseAllResponse&) = default;
};
struct UnknownControl {
  std::uint8_t type = 0;
  friend bool operator==(const UnknownControl&, const UnknownControl&) = default;
};
using ControlMessage = std::variant<RegistrationResponse, CloseNotice, CloseAllResponse, UnknownControl>;

Result<ControlMessage> parse_control_frame(std::span<const std::uint8_t> packet);

inline constexpr std::uint8_t kControlRegister = 0;
inline constexpr std::uint8_t kControlCloseAll = 5;
// The 13-byte request of the control channel: 00, type, 2 as 8 bytes, the
// service as 2 bytes, 00.
Bytes control_request(std::uint8_t type, std::uint16_t service);

// ---- Receiving ----

// A packet on the open second channel, without its handle byte.
struct SecondChannelPacket {
  Bytes data;
};
using GfdiItem = std::variant<GfdiMessage, ControlMessage, SecondChannelPacket>;

// Turns notifications into items. Frames on the GFDI handle may be split
// across notifications or share one; complete ones are queued as messages.
// Corrupt frames are logged at Warn and dropped.
class GfdiReceiver {
 public:
  // The longest run of stuffed bytes that can still be one frame: the length
  // field has 16 bits, and COBS adds one byte per 254.
  static constexpr std::size_t kMaxStuffedFrame = 65535 + 65535 / 254 + 1;

  // The next queued message, if any.
  std::optional<GfdiMessage> next_queued();
  // Takes one notification: a control message or a second-channel packet
  // comes back at once; frames go to the queue; anything else is dropped.
  std::optional<GfdiItem> accept(std::span<const std::uint8_t> packet);

  std::uint8_t gfdi_handle = 0;
  bool second_channel_open = false;
  std::uint8_t second_channel_handle = 0;

 private:
  void end_frame();

  Bytes reassembly_;
  bool overlong_ = false;  // the frame in the buffer outgrew kMaxStuffedFrame
  std::deque<GfdiMessage> queue_;
};

}  // namespace quorvane::computers::garmin
