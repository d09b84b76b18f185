#pragma once
// The dive-computer commands that belong to neither vendor's protocol: the
// single-vendor scans scan_for_computers and scan_for_garmin, and
// scan_all_computers, which ends the Garmin sync session held in `slot`.
#include <memory>

#include "computers/ble_access.hpp"
#include "dispatch/registry.hpp"

namespace quorvane::computers {

namespace garmin {
struct GarminSessionSlot;
}

void register_computer_commands(dispatch::Registry& registry, std::shared_ptr<BleAccess> access,
                                std::shared_ptr<garmin::GarminSessionSlot> slot);

}  // namespace quorvane::computers
