#include "computers/commands.hpp"

#include <cstdint>
#include <utility>

#include "computers/scan.hpp"

namespace quorvane::computers {

void register_computer_commands(dispatch::Registry& registry, std::shared_ptr<BleAccess> access) {
  using namespace dispatch;
  for (const VendorScan* scan : {&kShearwaterScan, &kGarminScan}) {
    registry.add(scan->command, args(unsigned_arg("timeoutMs")),
                 [access, scan](std::uint64_t timeout_ms) { return scan_for_vendor(access, *scan, timeout_ms); });
  }
}

}  // namespace quorvane::computers
