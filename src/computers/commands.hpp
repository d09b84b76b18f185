#pragma once
// The dive-computer commands that belong to neither vendor's protocol: the
// single-vendor scans scan_for_computers and scan_for_garmin.
#include <memory>

#include "computers/ble_access.hpp"
#include "dispatch/registry.hpp"

namespace quorvane::computers {

void register_computer_commands(dispatch::Registry& registry, std::shared_ptr<BleAccess> access);

}  // namespace quorvane::computers
