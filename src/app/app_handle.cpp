/*
 * Holds the process-wide application handle cell and builds the shared Bluetooth access object,
 * which finds the handle through a callback.
 */
#include "app/app_handle.hpp"

#include <string>

namespace quorvane::app {

Status AppHandle::add_ble_plugin() { return Error{std::string(computers::kBluetoothUnavailable)}; }

AppHandleCell& app_handle_cell() {
  static AppHandleCell cell;
  return cell;
}

Result<std::shared_ptr<AppHandle>> app_handle_from(const AppHandleCell& cell) {
  const auto* handle = cell.get();
  // An unfilled cell and a cell holding a null pointer give the same error.
  if (handle == nullptr || *handle == nullptr) return Error{std::string(computers::kBluetoothNotReady), ErrorKind::Unsupported};
  return *handle;
}

std::shared_ptr<computers::BleAccess> ble_access() {
  static const auto access = std::make_shared<computers::BleAccess>(
      computers::ble_handler_cell(), []() -> std::shared_ptr<computers::BleHost> {
        // Looked up when the callback runs, not when the access object is made, so the cell may be
        // filled in between.
        auto handle = app_handle_from(app_handle_cell());
        return handle.ok() ? std::move(handle).value() : nullptr;
      });
  return access;
}

}  // namespace quorvane::app
