#include "computers/scan.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "log/log.hpp"
#include "runtime/channel.hpp"

namespace quorvane::computers {

const VendorScan kShearwaterScan{"scan_for_computers", "[ble]", "quorvane_lib::shearwater::commands",
                                 kShearwaterService};
const VendorScan kGarminScan{"scan_for_garmin", "[garmin]", "quorvane_lib::garmin::commands", kGarminService};

namespace {

// Room for this many device lists between the client and the scan's reader.
constexpr std::size_t kScanListCapacity = 100;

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

}  // namespace quorvane::computers
