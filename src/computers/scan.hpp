#pragma once
// Scanning for dive computers: the record a scan answers, its JSON form, the
// single-vendor scans (Shearwater or Garmin) that scan_for_computers and
// scan_for_garmin run, and scan_all_computers, which looks for both.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "computers/ble_access.hpp"
#include "computers/ble_client.hpp"
#include "computers/services.hpp"
#include "core/result.hpp"
#include "json/value.hpp"
#include "runtime/task.hpp"

namespace quorvane::computers {

// One dive computer found by a scan.
struct ScannedDevice {
  std::string address;  // as the client reports it; the key duplicates merge on
  std::string name;     // may be empty
  std::optional<std::int16_t> rssi;
  std::optional<std::string> vendor;  // "garmin" or "shearwater"; only in scans of both vendors
};

// {"address","name","rssi"[,"vendor"]} objects in that member order; "rssi"
// is null when the client had none.
json::Value scanned_devices_json(const std::vector<ScannedDevice>& devices);

// Ascending by the name's bytes (unsigned, a prefix first: an empty name
// leads, upper-case initials before lower-case ones); stable.
void sort_by_name(std::vector<ScannedDevice>& devices);

// What tells the two single-vendor scans apart.
struct VendorScan {
  std::string_view command;     // "scan_for_computers"
  std::string_view tag;         // "[ble]"
  std::string_view log_target;  // "quorvane_lib::shearwater::commands"
  std::string_view service;     // the service the vendor's computers advertise
};
extern const VendorScan kShearwaterScan;
extern const VendorScan kGarminScan;

// Scans for `timeout_ms` (passed to the client unchanged) under the
// dive-computer lock, for devices advertising the vendor's service; the last
// report of an address wins. Answers the devices sorted by name, without
// vendor. Never ends a Garmin sync session and never disconnects.
runtime::Task<Result<json::Value>> scan_for_vendor(std::shared_ptr<BleAccess> access, VendorScan scan,
                                                   std::uint64_t timeout_ms);

// "garmin" when the name, its ASCII letters lower-cased, starts with
// "descent" or "garmin"; "shearwater" otherwise, an empty name included.
std::string_view vendor_by_name(std::string_view name);

namespace garmin {
struct GarminSessionSlot;
}

// Scans for `timeout_ms` for devices advertising either vendor's service and
// tells each one's vendor. Under the dive-computer lock it first ends an open
// Garmin sync session and, when it did, drops the Bluetooth connection (5 s
// at most, outcome ignored); without a session a connection stays. The first
// report of an address keeps its signal strength; a name it lacked comes
// from a later report. The vendor comes from the advertised services when
// they name one, from the name otherwise.
runtime::Task<Result<json::Value>> scan_all_computers(std::shared_ptr<BleAccess> access,
                                                      std::shared_ptr<garmin::GarminSessionSlot> slot,
                                                      std::uint64_t timeout_ms);

}  // namespace quorvane::computers
