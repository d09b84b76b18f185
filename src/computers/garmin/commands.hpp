#pragma once
// The Garmin device commands: connect_garmin, list_garmin_dives and
// download_garmin_dive, each one request at a time under the dive-computer
// lock, plus how a listed file becomes a manifest entry and how a downloaded
// file becomes ImportedDive records (the sync session uses both).
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "computers/ble_access.hpp"
#include "computers/garmin/filesync.hpp"
#include "computers/garmin/link.hpp"
#include "core/result.hpp"
#include "dispatch/registry.hpp"
#include "json/value.hpp"
#include "runtime/task.hpp"

namespace quorvane::computers::garmin {

// How long one file's download may take, by either command.
inline constexpr std::chrono::seconds kDownloadLimit{330};

// Connects to the watch at `address` and registers a link within the
// handshake's 30 s (else `timeout_text`).
runtime::Task<Result<std::shared_ptr<GfdiLink>>> open_garmin_link(
    std::shared_ptr<BleAccess> access, std::string address, std::string timeout_text = "Garmin handshake timed out");
// The dive listing within its 120 s ("Dive listing timed out").
runtime::Task<Result<std::vector<ListingEntry>>> list_dive_files_within(std::shared_ptr<GfdiLink> link);

// "garmin2-" + id1 and id2 as 16 hex digits each, or "garmin-{index}-0".
std::string manifest_id_of(const ListingEntry& entry);
// One ManifestEntry per listed file, in listing order; a v2 entry at
// position i of N has dive number N - i, a legacy one 0.
json::Value manifest_entries_of(const std::vector<ListingEntry>& listing);

// The ImportedDive records of a downloaded file; an empty list, with the
// Warn `not_fit_warning` (its {} the byte count), when it is not a FIT file.
// A v2 file's dives take their ids from `v2_id` (id1, id2).
Result<json::Value> convert_downloaded_file(std::span<const std::uint8_t> file, std::uint16_t file_index,
                                            std::optional<std::pair<std::uint64_t, std::uint64_t>> v2_id,
                                            std::string_view not_fit_warning);

runtime::Task<Status> connect_garmin(std::shared_ptr<BleAccess> access, std::string address);
runtime::Task<Result<dispatch::ResultJson>> list_garmin_dives(std::shared_ptr<BleAccess> access, std::string address);
runtime::Task<Result<dispatch::ResultJson>> download_garmin_dive(std::shared_ptr<BleAccess> access,
                                                                 std::string address,
                                                                 std::vector<std::uint8_t> record_address);

struct GarminSessionSlot;

// The Garmin device and sync commands; `slot` holds their sync session.
void register_garmin_commands(dispatch::Registry& registry, std::shared_ptr<BleAccess> access,
                              std::shared_ptr<GarminSessionSlot> slot);

}  // namespace quorvane::computers::garmin
