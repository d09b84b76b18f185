#pragma once
// The Shearwater connection: making sure the shared connection leads to the
// wanted computer, and the commands connect_device, connection_status and
// disconnect_computer. The connection belongs to the Bluetooth LE client and
// outlives the commands; which computer is connected is asked of the client.
#include <memory>
#include <string>
#include <string_view>

#include "computers/ble_access.hpp"
#include "core/result.hpp"
#include "json/value.hpp"
#include "runtime/task.hpp"

namespace quorvane::computers::shearwater {

inline constexpr std::string_view kCommandLog = "quorvane_lib::shearwater::commands";

// Connects to `address` unless the client is connected to it already. A
// connection to another device is dropped first (whatever that answers),
// then a 5 s scan for Shearwater computers lets the client see the device,
// and the connect is tried whether or not the scan saw it. The client's text
// when the scan cannot start or the connect fails.
runtime::Task<Status> ensure_connected(DeviceGuard& device, std::string address);

// connect_device: ensure_connected under the dive-computer lock.
runtime::Task<Status> connect_device(std::shared_ptr<BleAccess> access, std::string address);

// connection_status: whether the client is connected to exactly `address`;
// takes no lock, so it answers at once even during a download.
runtime::Task<Result<json::Value>> connection_status(std::shared_ptr<BleAccess> access, std::string address);

// disconnect_computer: asks the connected computer to close its session,
// stops notifications and disconnects, within 5 s ("BLE disconnect timed
// out"). Nothing connected: nothing is sent, and it succeeds.
runtime::Task<Status> disconnect_computer(std::shared_ptr<BleAccess> access);

}  // namespace quorvane::computers::shearwater
