/*
 * Binds the two vendor scans and the combined scan to the command registry. Handlers hold shares
 * of the state they capture, so they stay usable after registration has returned.
 */
#include "computers/commands.hpp"

#include <cstdint>
#include <utility>

#include "computers/scan.hpp"

namespace quorvane::computers {

void register_computer_commands(dispatch::Registry& registry, std::shared_ptr<BleAccess> access,
                                std::shared_ptr<garmin::GarminSessionSlot> slot) {
  using namespace dispatch;
  for (const VendorScan* scan : {&kShearwaterScan, &kGarminScan}) {
    // Captured as a pointer, since the scan record is a namespace-level constant that outlives the
    // handler.
    registry.add(scan->command, args(unsigned_arg("timeoutMs")),
                 [access, scan](std::uint64_t timeout_ms) { return scan_for_vendor(access, *scan, timeout_ms); });
  }
  registry.add("scan_all_computers", args(unsigned_arg("timeoutMs")), [access, slot](std::uint64_t timeout_ms) {
    return scan_all_computers(access, slot, timeout_ms);
  });
}

}  // namespace quorvane::computers
