/*
 * Runs the one-shot Garmin commands: each takes the device lock, and listing and download then
 * open a link, work under time limits, close the link whatever the outcome, and only afterwards
 * report an error or convert the result. The record address carries a file's identity between
 * commands: a listing writes it into each manifest entry, and a download parses it to find the
 * file again. The conversion functions touch no device, so they need neither lock nor link.
 */
#include "computers/garmin/commands.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "computers/dive_document.hpp"
#include "computers/garmin/fit_dives.hpp"
#include "computers/garmin/fit_import.hpp"
#include "computers/garmin/le_bytes.hpp"
#include "computers/garmin/link.hpp"
#include "computers/garmin/sync_session.hpp"
#include "json/write.hpp"
#include "log/log.hpp"
#include "runtime/time_limit.hpp"

namespace quorvane::computers::garmin {

namespace {

using namespace std::chrono_literals;

// The first two limits are enforced from outside by runtime::within, while kLookupBudget is handed
// to filesync_listing, which checks it itself. The 120 s leave room for list_dive_files to spend
// its 60 s on FileSync and then 30 s on the legacy directory.
constexpr auto kHandshakeLimit = 30s;
constexpr auto kListingLimit = 120s;
constexpr auto kLookupBudget = 60s;

// The listing supplies no depth, duration or mode, so the entry carries fillers; end_time and
// avg_depth stay absent and become null. The address is copied into the start before it is moved
// into the end, and those two lines must keep that order.
ManifestEntry empty_entry(std::string id, std::vector<std::uint8_t> address) {
  ManifestEntry e;
  e.id = std::move(id);
  e.max_depth = 0.0;
  e.record_address_start = address;
  e.record_address_end = std::move(address);
  e.depth_units = "meters";
  e.computer_mode = "OC";
  return e;
}

dispatch::ResultJson sorted(const json::Value& value) {
  return dispatch::ResultJson{json::write(value, json::KeyOrder::Sorted)};
}

// The listed file a record address names: a v2 file looked up by its ids,
// or a legacy file index.
runtime::Task<Result<ListingEntry>> resolve_record_address(std::shared_ptr<GfdiLink> link,
                                                           std::vector<std::uint8_t> address) {
  if (address.size() < 2) co_return Error{"record address too short for a Garmin file index"};
  // From 2 to 15 bytes the address is a legacy one and just the first two are read, low byte
  // first: {42, 1, 0, 0} is file 298. The other fields are fillers, as the download uses the index
  // alone.
  if (address.size() < 16) {
    co_return ListingEntry{LegacyDirectoryEntry{u16_le(address, 0), 128, 4, 0}};
  }
  std::uint64_t id1 = 0;
  std::uint64_t id2 = 0;
  // Reverses v2_record_address: counting down from 7 brings in the most significant byte of each
  // id first. Bytes after the sixteenth are ignored.
  for (int i = 7; i >= 0; --i) {
    id1 = (id1 << 8) | address[static_cast<std::size_t>(i)];
    id2 = (id2 << 8) | address[static_cast<std::size_t>(8 + i)];
  }
  // The ids alone are not enough for a download, whose request is built from the listed entry's
  // `raw`, so the files are listed afresh.
  auto listed = co_await filesync_listing(*link, kLookupBudget);
  if (!listed.ok()) co_return std::move(listed).take_error();
  const auto found = std::find_if(listed->begin(), listed->end(),
                                  [&](const FileSyncEntry& e) { return e.id1 == id1 && e.id2 == id2; });
  if (found == listed->end()) co_return Error{"That dive is no longer listed on the device", ErrorKind::Protocol};
  co_return ListingEntry{*found};
}

}  // namespace

// Takes no lock itself; the commands in this file hold the device lock before they call it.
runtime::Task<Result<std::shared_ptr<GfdiLink>>> open_garmin_link(std::shared_ptr<BleAccess> access,
                                                                  std::string address, std::string timeout_text) {
  auto connected = co_await garmin_connect_step(*access, std::move(address));
  if (!connected.ok()) co_return std::move(connected).take_error();
  // The closure owns a share of the access object that the handshake borrows by reference.
  auto handshake = [access]() { return gfdi_handshake(*access); };
  auto link = co_await runtime::within(kHandshakeLimit, handshake);
  // Two layers of outcome: an empty `link` means the limit passed, otherwise it holds the
  // handshake's own result, which may still be an error.
  if (!link) co_return Error{std::move(timeout_text), ErrorKind::Timeout};
  if (!link->ok()) co_return std::move(*link).take_error();
  co_return std::shared_ptr<GfdiLink>(std::move(**link));
}

runtime::Task<Result<std::vector<ListingEntry>>> list_dive_files_within(std::shared_ptr<GfdiLink> link) {
  auto listing = [link]() { return list_dive_files(*link); };
  auto listed = co_await runtime::within(kListingLimit, listing);
  if (!listed) co_return Error{"Dive listing timed out", ErrorKind::Timeout};
  co_return std::move(*listed);
}

// Padding to 16 digits keeps different id pairs from giving the same text. reidentify_v2_dives
// builds the same text for a file's first dive, so a change to one needs the same change in the
// other.
std::string manifest_id_of(const ListingEntry& entry) {
  if (const auto* v2 = std::get_if<FileSyncEntry>(&entry)) return fmt::format("garmin2-{:016x}{:016x}", v2->id1, v2->id2);
  return fmt::format("garmin-{}-0", std::get<LegacyDirectoryEntry>(entry).file_index);
}

json::Value manifest_entries_of(const std::vector<ListingEntry>& listing) {
  json::Value out = json::Value::array();
  for (std::size_t i = 0; i < listing.size(); ++i) {
    const auto& entry = listing[i];
    if (const auto* v2 = std::get_if<FileSyncEntry>(&entry)) {
      ManifestEntry e = empty_entry(manifest_id_of(entry), v2_record_address(v2->id1, v2->id2));
      // A v2 listing comes with the largest id1 first, so numbers count down: of 3 files, position
      // 0 gets 3 and position 2 gets 1.
      e.dive_number = listing.size() - i;
      out.push_back(manifest_entry_value(e));
    } else {
      const auto& legacy = std::get<LegacyDirectoryEntry>(entry);
      // Low byte first, so file 298 gives {42, 1, 0, 0}. At four bytes the address stays under the
      // 16 that would make resolve_record_address read it as a pair of ids.
      ManifestEntry e = empty_entry(manifest_id_of(entry), {static_cast<std::uint8_t>(legacy.file_index),
                                                            static_cast<std::uint8_t>(legacy.file_index >> 8), 0, 0});
      // Wraps in 32 bits as the watch's clock does; 0 stays "unknown".
      e.start_time = legacy.timestamp == 0 ? 0 : static_cast<std::uint32_t>(legacy.timestamp + 631'065'600u);
      out.push_back(manifest_entry_value(e));
    }
  }
  return out;
}

Result<json::Value> convert_downloaded_file(std::span<const std::uint8_t> file, std::uint16_t file_index,
                                            std::optional<std::pair<std::uint64_t, std::uint64_t>> v2_id,
                                            std::string_view not_fit_warning) {
  // The mark fills bytes 8 to 11, so the length test has to come before memcmp reads them.
  if (file.size() < 12 || std::memcmp(file.data() + 8, ".FIT", 4) != 0) {
    // The text is not known to fmt at compile time, so it must suit a single integer argument.
    log::warn(kCommandsLog, fmt::runtime(not_fit_warning), file.size());
    return json::Value::array();
  }
  auto summary = read_fit_summary(file);
  if (!summary.ok()) return std::move(summary).take_error();
  json::Value dives = fit_to_imported_dives(*summary, file_index);
  // The conversion above knows just the 16-bit index, so the ids and addresses of v2 dives are
  // overwritten afterwards.
  if (v2_id) reidentify_v2_dives(dives, v2_id->first, v2_id->second);
  return dives;
}

runtime::Task<Status> connect_garmin(std::shared_ptr<BleAccess> access, std::string address) {
  log::info(kCommandsLog, "[garmin] connect_garmin - {}", address);
  // Held in a local until the coroutine ends, so the lock covers the whole connect step.
  auto device = co_await access->lock_device();
  co_return co_await garmin_connect_step(*access, std::move(address));
}

runtime::Task<Result<dispatch::ResultJson>> list_garmin_dives(std::shared_ptr<BleAccess> access, std::string address) {
  log::info(kCommandsLog, "[garmin] list_garmin_dives - {}", address);
  auto device = co_await access->lock_device();
  auto link = co_await open_garmin_link(access, std::move(address));
  if (!link.ok()) co_return std::move(link).take_error();
  // The outcome is looked at only after the link is closed; returning on an error here would skip
  // the close.
  auto listed = co_await list_dive_files_within(*link);
  (void)co_await garmin_close_link(**link);
  if (!listed.ok()) co_return std::move(listed).take_error();
  co_return sorted(manifest_entries_of(*listed));
}

runtime::Task<Result<dispatch::ResultJson>> download_garmin_dive(std::shared_ptr<BleAccess> access,
                                                                 std::string address,
                                                                 std::vector<std::uint8_t> record_address) {
  log::info(kCommandsLog, "[garmin] download_garmin_dive - {} addr={} bytes", address, record_address.size());
  auto device = co_await access->lock_device();
  auto link = co_await open_garmin_link(access, std::move(address));
  if (!link.ok()) co_return std::move(link).take_error();
  auto shared = *link;

  // Starts as an error merely to have a value; both branches below replace it. A failed lookup is
  // stored here too, so that it also passes through the close.
  Result<Bytes> file = Error{""};
  auto entry = co_await resolve_record_address(shared, record_address);
  if (!entry.ok()) {
    file = std::move(entry).take_error();
  } else {
    // The download borrows the entry by reference, so the closure keeps its own copy.
    auto chosen = *entry;
    auto fetch = [shared, chosen]() { return filesync_download(*shared, chosen); };
    // At 330 s this limit lies above the 300 s and 150 s budgets of the two download paths, which
    // therefore normally run out first with their own messages.
    auto fetched = co_await runtime::within(kDownloadLimit, fetch);
    file = fetched ? std::move(*fetched) : Result<Bytes>(Error{"Dive download timed out", ErrorKind::Timeout});
  }
  (void)co_await garmin_close_link(*shared);
  if (!file.ok()) co_return std::move(file).take_error();

  std::optional<std::pair<std::uint64_t, std::uint64_t>> v2_id;
  // `entry` holds a value here, because a failed lookup went into `file` and has already returned.
  if (const auto* v2 = std::get_if<FileSyncEntry>(&*entry)) v2_id = std::make_pair(v2->id1, v2->id2);
  // resolve_record_address has turned away addresses under two bytes, so reading two is in range.
  // For a v2 file they are the low 16 bits of id1.
  auto dives = convert_downloaded_file(*file, u16_le(record_address, 0), v2_id,
                                       "[garmin] downloaded file is not a FIT dive ({} B)");
  if (!dives.ok()) co_return std::move(dives).take_error();
  co_return sorted(*dives);
}

void register_garmin_commands(dispatch::Registry& registry, std::shared_ptr<BleAccess> access,
                              std::shared_ptr<GarminSessionSlot> slot) {
  using namespace dispatch;
  registry.add("disconnect_garmin", [access, slot]() { return disconnect_garmin(access, slot); });
  registry.add("garmin_start_sync", args(text_arg("address"), text_list_arg("skipIds")),
               [access, slot](std::string address, std::vector<std::string> skip) {
                 return garmin_start_sync(access, slot, std::move(address), std::move(skip));
               });
  registry.add("garmin_download_next", [access, slot]() { return garmin_download_next(access, slot); });
  registry.add("garmin_finish_sync", [access, slot]() { return garmin_finish_sync(access, slot); });
  // These three capture no slot, so the sync session is out of their reach.
  registry.add("connect_garmin", args(text_arg("address")),
               [access](std::string address) { return connect_garmin(access, std::move(address)); });
  registry.add("list_garmin_dives", args(text_arg("address")),
               [access](std::string address) { return list_garmin_dives(access, std::move(address)); });
  registry.add("download_garmin_dive", args(text_arg("address"), byte_list_arg("recordAddress")),
               [access](std::string address, std::vector<std::uint8_t> record) {
                 return download_garmin_dive(access, std::move(address), std::move(record));
               });
}

}  // namespace quorvane::computers::garmin
