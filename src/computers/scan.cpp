#include "computers/scan.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <utility>

#include "computers/garmin/sync_session.hpp"
#include "log/log.hpp"
#include "runtime/channel.hpp"
#include "runtime/time_limit.hpp"

namespace quorvane::computers {

const VendorScan kShearwaterScan{"scan_for_computers", "[ble]", "quorvane_lib::shearwater::commands",
                                 kShearwaterService};
const VendorScan kGarminScan{"scan_for_garmin", "[garmin]", "quorvane_lib::garmin::commands", kGarminService};

namespace {

using namespace std::chrono_literals;

// Room for this many device lists between the client and the scan's reader.
constexpr std::size_t kScanListCapacity = 100;
// How long scan_all_computers waits for the connection of an ended session
// to drop before it scans anyway.
constexpr auto kSessionDisconnectLimit = 5s;
constexpr std::string_view kAllScanLog = "quorvane_lib::computers::commands";

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool lower_ascii_starts_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(),
                                                    [](char p, char t) { return p == ascii_lower(t); });
}

// The vendor a device's advertised services name, if they name one.
std::optional<std::string_view> vendor_by_services(const std::vector<std::string>& services) {
  auto advertises = [&](std::string_view uuid) {
    return std::any_of(services.begin(), services.end(), [&](const std::string& s) { return same_uuid(s, uuid); });
  };
  if (advertises(kGarminService)) return "garmin";
  if (advertises(kShearwaterService)) return "shearwater";
  return std::nullopt;
}

// Devices advertising either vendor's service. (Built outside the coroutine:
// GCC 12 cannot lower a braced list inside a co_await expression.)
ScanFilter either_vendor() {
  return ScanFilter::any_of({std::string(kShearwaterService), std::string(kGarminService)});
}

// What scan_all_computers keeps of a device: its first report, with a name
// it lacked taken from a later one.
struct FirstReport {
  ScannedDevice device;
  std::optional<std::string_view> vendor;  // from the first report's services
};

void add_report(std::map<std::string, FirstReport>& seen, const BleDevice& d) {
  auto found = seen.find(d.address);
  if (found == seen.end()) {
    seen.emplace(d.address, FirstReport{ScannedDevice{d.address, d.name, d.rssi, std::nullopt},
                                        vendor_by_services(d.services)});
  } else if (found->second.device.name.empty()) {
    // A watch often advertises its name only in a later scan response.
    found->second.device.name = d.name;
  }
}

}  // namespace

json::Value scanned_devices_json(const std::vector<ScannedDevice>& devices) {
  json::Value out = json::Value::array();
  for (const auto& d : devices) {
    json::Value item = json::Value::object();
    item.push("address", d.address);
    item.push("name", d.name);
    item.push("rssi", d.rssi ? json::Value(static_cast<int>(*d.rssi)) : json::Value());
    if (d.vendor) item.push("vendor", *d.vendor);
    out.push_back(std::move(item));
  }
  return out;
}

void sort_by_name(std::vector<ScannedDevice>& devices) {
  // std::string compares its chars as unsigned bytes (char_traits<char>).
  std::stable_sort(devices.begin(), devices.end(),
                   [](const ScannedDevice& a, const ScannedDevice& b) { return a.name < b.name; });
}

runtime::Task<Result<json::Value>> scan_for_vendor(std::shared_ptr<BleAccess> access, VendorScan scan,
                                                   std::uint64_t timeout_ms) {
  log::info(scan.log_target, "{} {} - timeout={}ms", scan.tag, scan.command, timeout_ms);
  auto device = co_await access->lock_device();
  auto client = co_await access->acquire_ble_handler();
  if (!client.ok()) co_return std::move(client).take_error();

  auto updates = std::make_shared<ScanUpdates>(kScanListCapacity);
  auto started =
      co_await (*client)->ble_scan(updates, timeout_ms, ScanFilter::service(std::string(scan.service)));
  if (!started.ok()) co_return started.text_error();

  // Every record of every list in arrival order; a later report of an
  // address replaces the earlier one.
  std::map<std::string, ScannedDevice> seen;
  for (;;) {
    auto list = co_await updates->receive();
    if (!list.has_value()) break;  // the client closed it: the scan is over
    for (auto& d : *list) seen.insert_or_assign(d.address, ScannedDevice{d.address, d.name, d.rssi, std::nullopt});
  }
  std::vector<ScannedDevice> found;
  found.reserve(seen.size());
  for (auto& [address, d] : seen) found.push_back(std::move(d));
  sort_by_name(found);

  log::info(scan.log_target, "{} {} - found {} device(s)", scan.tag, scan.command, found.size());
  co_return scanned_devices_json(found);
}

std::string_view vendor_by_name(std::string_view name) {
  return lower_ascii_starts_with(name, "descent") || lower_ascii_starts_with(name, "garmin") ? "garmin" : "shearwater";
}

runtime::Task<Result<json::Value>> scan_all_computers(std::shared_ptr<BleAccess> access,
                                                      std::shared_ptr<garmin::GarminSessionSlot> slot,
                                                      std::uint64_t timeout_ms) {
  log::info(kAllScanLog, "[computers] scan_all_computers - timeout={}ms", timeout_ms);
  // The dive-computer lock first, then the session's: closing the session's
  // link stops notifications, which must not happen in the middle of another
  // command's work on the same watch.
  auto device = co_await access->lock_device();
  const bool ended_session = co_await garmin::end_garmin_session(device, *slot);
  auto client = co_await access->acquire_ble_handler();
  if (!client.ok()) co_return std::move(client).take_error();
  auto ble = *client;
  if (ended_session && ble->ble_is_connected()) {
    auto disconnect = [ble]() { return ble->ble_disconnect(); };
    (void)co_await runtime::within(kSessionDisconnectLimit, disconnect);
  }

  auto updates = std::make_shared<ScanUpdates>(kScanListCapacity);
  auto started = co_await ble->ble_scan(updates, timeout_ms, either_vendor());
  if (!started.ok()) co_return started.text_error();

  std::map<std::string, FirstReport> seen;
  for (;;) {
    auto list = co_await updates->receive();
    if (!list.has_value()) break;
    for (auto& d : *list) add_report(seen, d);
  }
  std::vector<ScannedDevice> found;
  found.reserve(seen.size());
  for (auto& entry : seen) {
    FirstReport& first = entry.second;
    first.device.vendor = std::string(first.vendor.value_or(vendor_by_name(first.device.name)));
    found.push_back(std::move(first.device));
  }
  sort_by_name(found);

  log::info(kAllScanLog, "[computers] scan_all_computers - {} device(s)", found.size());
  co_return scanned_devices_json(found);
}

}  // namespace quorvane::computers
