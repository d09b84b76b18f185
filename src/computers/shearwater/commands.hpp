#pragma once
// The Shearwater commands: connect_device, connection_status,
// disconnect_computer, get_manifest and download_dive.
#include <memory>

#include "computers/ble_access.hpp"
#include "dispatch/registry.hpp"

namespace quorvane::computers::shearwater {

void register_shearwater_commands(dispatch::Registry& registry, std::shared_ptr<BleAccess> access);

}  // namespace quorvane::computers::shearwater
