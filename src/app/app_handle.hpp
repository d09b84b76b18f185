#pragma once
// The application handle as the program's own code sees it, and the
// process-wide cell through which the dive-computer commands reach it.
//
// The desktop start-up fills the cell once, in its set-up hook, before the
// GUI loop delivers the first command; commands that need the running
// application (the Bluetooth LE client above all) read it from any thread
// without taking a lock. While it is empty they answer "Bluetooth is not
// ready yet". qv-invoke and the unit tests never fill it.
#include <memory>

#include "computers/ble_access.hpp"
#include "core/once_cell.hpp"
#include "core/result.hpp"

namespace quorvane::app {

// What the desktop application offers the command bodies.
class AppHandle : public computers::BleHost {
 public:
  // An application without a Bluetooth LE plug-in of its own to add: the
  // dive-computer commands answer that Bluetooth is unavailable.
  Status add_ble_plugin() override;
};

using AppHandleCell = OnceCell<std::shared_ptr<AppHandle>>;

// The process's cell.
AppHandleCell& app_handle_cell();

// The handle in `cell`, or "Bluetooth is not ready yet" while it is empty.
Result<std::shared_ptr<AppHandle>> app_handle_from(const AppHandleCell& cell);

// The process's way to the Bluetooth LE client: its handler cell, the
// application handle cell and the dive-computer locks, made on first use.
std::shared_ptr<computers::BleAccess> ble_access();

}  // namespace quorvane::app
