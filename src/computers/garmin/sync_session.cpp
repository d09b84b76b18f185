#include "computers/garmin/sync_session.hpp"

#include <chrono>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "computers/garmin/commands.hpp"
#include "json/write.hpp"
#include "log/log.hpp"
#include "runtime/time_limit.hpp"

namespace quorvane::computers::garmin {

namespace {

using namespace std::chrono_literals;

constexpr auto kDisconnectLimit = 5s;

// One queued file downloaded over `link` and converted.
runtime::Task<Result<json::Value>> download_sync_file(std::shared_ptr<GfdiLink> link, ListingEntry entry,
                                                      std::string manifest_id) {
  auto file = co_await filesync_download(*link, entry);
  if (!file.ok()) co_return std::move(file).take_error();
  std::optional<std::pair<std::uint64_t, std::uint64_t>> v2_id;
  std::uint16_t file_index = 0;
  if (const auto* v2 = std::get_if<FileSyncEntry>(&entry)) {
    v2_id = std::make_pair(v2->id1, v2->id2);
  } else {
    file_index = std::get<LegacyDirectoryEntry>(entry).file_index;
  }
  // The id is ours (hex or decimal digits), so it cannot carry a brace.
  const std::string warning = fmt::format("[garmin] {} is not a FIT file ({{}} B); skipping (not a dive)", manifest_id);
  co_return convert_downloaded_file(*file, file_index, v2_id, warning);
}

runtime::Task<Result<json::Value>> attempt(std::shared_ptr<GfdiLink> link, const ListingEntry& entry,
                                           const std::string& manifest_id) {
  auto download = [link, entry, manifest_id]() { return download_sync_file(link, entry, manifest_id); };
  auto done = co_await runtime::within(kDownloadLimit, download);
  if (!done) co_return Error{"Dive download timed out", ErrorKind::Timeout};
  co_return std::move(*done);
}

}  // namespace

runtime::Task<bool> end_garmin_session(DeviceGuard& device, GarminSessionSlot& slot) {
  co_await device.lock_session();
  auto ended = std::exchange(slot.session, std::nullopt);
  if (ended) (void)co_await garmin_close_link(*ended->link);
  device.unlock_session();
  co_return ended.has_value();
}

runtime::Task<Result<dispatch::ResultJson>> garmin_start_sync(std::shared_ptr<BleAccess> access,
                                                              std::shared_ptr<GarminSessionSlot> slot,
                                                              std::string address,
                                                              std::vector<std::string> skip_ids) {
  log::info(kCommandsLog, "[garmin] garmin_start_sync - {} ({} cached)", address, skip_ids.size());
  auto device = co_await access->lock_device();
  auto link = co_await open_garmin_link(access, address);
  if (!link.ok()) co_return std::move(link).take_error();
  auto listed = co_await list_dive_files_within(*link);
  if (!listed.ok()) co_return std::move(listed).take_error();

  const std::unordered_set<std::string> skip(skip_ids.begin(), skip_ids.end());
  std::deque<ListingEntry> queue;
  for (const auto& entry : *listed) {
    if (!skip.contains(manifest_id_of(entry))) queue.push_back(entry);
  }
  json::Value answer = json::Value::object();
  answer.push("manifest", manifest_entries_of(*listed));
  answer.push("remaining", static_cast<std::uint64_t>(queue.size()));

  // The old session's link is dropped without a closing message: the new
  // handshake's close-all has already ended it on the watch, and on the same
  // watch a closing message would go out on the handle just granted to the
  // new link and stop the notifications the new link listens on.
  co_await device.lock_session();
  slot->session = GarminSyncSession{std::move(address), std::move(*link), std::move(queue)};
  device.unlock_session();
  co_return dispatch::ResultJson{json::write(answer, json::KeyOrder::Sorted)};
}

runtime::Task<Result<dispatch::ResultJson>> garmin_download_next(std::shared_ptr<BleAccess> access,
                                                                 std::shared_ptr<GarminSessionSlot> slot) {
  auto device = co_await access->lock_device();
  co_await device.lock_session();
  if (!slot->session) co_return Error{"No active Garmin sync"};
  auto& session = *slot->session;
  if (session.queue.empty()) co_return dispatch::ResultJson{"null"};
  // Taken for good: a file that fails is not offered again.
  const ListingEntry entry = session.queue.front();
  session.queue.pop_front();
  const std::string manifest_id = manifest_id_of(entry);

  auto pairs = co_await attempt(session.link, entry, manifest_id);
  if (!pairs.ok()) {
    log::warn(kCommandsLog, "[garmin] download failed ({}); reconnecting and retrying", pairs.error());
    // The old link is dropped without a closing message: the watch has
    // ended it with the new handshake's close-all.
    auto link = co_await open_garmin_link(access, session.address, "Garmin reconnect handshake timed out");
    if (!link.ok()) co_return std::move(link).take_error();
    session.link = std::move(*link);
    pairs = co_await attempt(session.link, entry, manifest_id);
    if (!pairs.ok()) co_return std::move(pairs).take_error();
  }
  json::Value answer = json::Value::object();
  answer.push("manifestId", manifest_id);
  answer.push("pairs", pairs->is_array() ? std::move(*pairs) : json::Value::array());
  co_return dispatch::ResultJson{json::write(answer, json::KeyOrder::Sorted)};
}

runtime::Task<Status> garmin_finish_sync(std::shared_ptr<BleAccess> access, std::shared_ptr<GarminSessionSlot> slot) {
  log::info(kCommandsLog, "[garmin] garmin_finish_sync");
  auto device = co_await access->lock_device();
  (void)co_await end_garmin_session(device, *slot);
  co_return ok_status();
}

runtime::Task<Status> disconnect_garmin(std::shared_ptr<BleAccess> access, std::shared_ptr<GarminSessionSlot> slot) {
  log::info(kCommandsLog, "[garmin] disconnect_garmin");
  // The dive-computer lock first: ending the session stops notifications,
  // which must not happen in the middle of another command's work.
  auto device = co_await access->lock_device();
  (void)co_await end_garmin_session(device, *slot);
  auto client = co_await access->acquire_ble_handler();
  if (!client.ok()) co_return std::move(client).take_error();
  if (!(*client)->ble_is_connected()) co_return ok_status();
  auto ble = *client;
  auto disconnect = [ble]() { return ble->ble_disconnect(); };
  auto done = co_await runtime::within(kDisconnectLimit, disconnect);
  if (!done) co_return Error{"BLE disconnect timed out", ErrorKind::Timeout};
  if (!done->ok()) co_return done->text_error();
  co_return ok_status();
}

}  // namespace quorvane::computers::garmin
