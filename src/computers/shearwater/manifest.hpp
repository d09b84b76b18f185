#pragma once
// get_manifest: the list of dives stored on a Shearwater computer.
//
// After an init request the computer is asked for its manifest in twelve
// blocks (36 01 .. 36 0C), then told the listing is over (37). Each block's
// reply frame carries, after a six-byte header, 32-byte manifest records;
// only records that start with the signature A5 C4 describe a dive. The
// answer is the whole list or an error, never part of a list.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "computers/ble_access.hpp"
#include "computers/ble_client.hpp"
#include "computers/dive_document.hpp"
#include "core/result.hpp"
#include "dispatch/registry.hpp"
#include "runtime/task.hpp"

namespace quorvane::computers::shearwater {

inline constexpr std::size_t kManifestRecordSize = 32;
inline constexpr std::uint8_t kManifestBlocks = 12;

// The records a complete block frame carries, as the escaped bytes arrived
// (the final C0 included); nothing when its header is not 01 FF .. 00 (bytes
// 0, 1 and 3 of the escaped frame), which the caller logs.
struct ManifestBlock {
  bool header_ok = false;
  std::size_t unescaped_size = 0;
  std::vector<Bytes> records;  // 32 bytes each, signature checked
};
ManifestBlock parse_manifest_block(std::span<const std::uint8_t> escaped_frame);

// The entry of one 32-byte record.
ManifestEntry manifest_entry(std::span<const std::uint8_t, kManifestRecordSize> record);

// The listing's answer: compact JSON, members in the entry's own order,
// depths always with a fraction ("40.0").
std::string manifest_text(const std::vector<ManifestEntry>& entries);

runtime::Task<Result<dispatch::ResultJson>> get_manifest(std::shared_ptr<BleAccess> access, std::string address);

}  // namespace quorvane::computers::shearwater
