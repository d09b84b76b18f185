#pragma once
// Finding the dive files on a Garmin watch and fetching them over a GFDI
// link: the FileSync v2 listing (protobuf pages through the tunnel) with the
// legacy directory file as fallback, and both transfer methods (v2: a
// zlib-compressed stream on a second channel; legacy: chunks that carry their
// offset and a running CRC).
#include <cstdint>
#include <variant>
#include <vector>

#include "computers/garmin/link.hpp"
#include "computers/garmin/protobuf.hpp"
#include "core/result.hpp"
#include "json/value.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"

namespace quorvane::computers::garmin {

// One record of the legacy directory file (index 0) that names a dive.
struct LegacyDirectoryEntry {
  std::uint16_t file_index = 0;
  std::uint8_t data_type = 0;  // 128 in a kept entry
  std::uint8_t subtype = 0;    // 4 in a kept entry
  std::uint32_t timestamp = 0;  // seconds since 1989-12-31 00:00:00 UTC
  friend bool operator==(const LegacyDirectoryEntry&, const LegacyDirectoryEntry&) = default;
};

using ListingEntry = std::variant<FileSyncEntry, LegacyDirectoryEntry>;

// No file a watch holds comes near this; a device that claims or sends more
// is not believed.
inline constexpr std::size_t kMaxDownload = 64 * 1024 * 1024;

// Every file the watch lists, each (id1, id2) once, in no particular order.
runtime::Task<Result<std::vector<FileSyncEntry>>> filesync_listing(GfdiLink& link, runtime::Duration budget);
// The dive files, newest first: the v2 listing filtered, or the legacy
// directory when that listing fails.
runtime::Task<Result<std::vector<ListingEntry>>> list_dive_files(GfdiLink& link);

// The dive files among a v2 listing, newest first.
std::vector<FileSyncEntry> dive_files_of(const std::vector<FileSyncEntry>& entries);
// The dive records of a legacy directory file, latest first.
Result<std::vector<LegacyDirectoryEntry>> parse_legacy_directory(std::span<const std::uint8_t> directory);

// A file's bytes, by the method its entry calls for.
runtime::Task<Result<Bytes>> filesync_download(GfdiLink& link, const ListingEntry& entry);
runtime::Task<Result<Bytes>> legacy_download(GfdiLink& link, std::uint16_t file_index, runtime::Duration budget);

// A zlib stream inflated, at most kMaxDownload bytes of it; memory beyond
// the result is a small scratch buffer: "zlib inflate failed: {}".
Result<Bytes> inflate_zlib(std::span<const std::uint8_t> compressed);

// The 16 identifier bytes of a v2 file: id1 then id2, little-endian.
std::vector<std::uint8_t> v2_record_address(std::uint64_t id1, std::uint64_t id2);

// Gives the dives made from one v2 file their ids and record addresses.
void reidentify_v2_dives(json::Value& dives, std::uint64_t id1, std::uint64_t id2);

}  // namespace quorvane::computers::garmin
