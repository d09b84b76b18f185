/*
 * Gives dive-computer commands the shared Bluetooth LE client and the locks around it.
 * acquire_ble_handler reads the handler cell and, when it is empty, has the plug-in built on the
 * blocking pool, then reads the cell again. ble_is_connected_to goes past the locks and looks only
 * at what already exists.
 */
#include "computers/ble_access.hpp"

#include <utility>

#include "runtime/runtime.hpp"

namespace quorvane::computers {

BleHandlerCell& ble_handler_cell() {
  static BleHandlerCell cell;
  return cell;
}

runtime::Task<> DeviceGuard::lock_session() {
  session_ = co_await access_->session_lock_.lock();
}

std::shared_ptr<BleClient> BleAccess::existing_handler() const {
  const auto* client = handler_.get();
  return client ? *client : nullptr;
}

runtime::Task<Result<std::shared_ptr<BleClient>>> BleAccess::acquire_ble_handler() {
  // Every answer below is given after `held` has gone, at the end of this
  // frame.
  auto held = co_await handler_lock_.lock();
  // Read under the lock, so a command that waited while another built the plug-in finds that
  // handler instead of building a second.
  std::shared_ptr<BleClient> client = existing_handler();
  if (!client) {
    std::shared_ptr<BleHost> host = app_handle_ ? app_handle_() : nullptr;
    if (!host) co_return Error{std::string(kBluetoothNotReady)};
    auto build = [host] { return host->add_ble_plugin(); };
    auto job = runtime::spawn_blocking(std::move(build));
    auto built = co_await job;
    // The job threw: the plug-in could not be built at all.
    if (!built.ok()) co_return Error{std::string(kBluetoothUnavailable)};
    if (!built.value().ok()) co_return std::move(built.value()).take_error();
    // add_ble_plugin returns only a status, so the client itself has to come from the cell.
    client = existing_handler();
    if (!client) co_return Error{ble_error_text({BleErrorKind::HandlerNotInitialized, {}})};
  }
  // Asked on every call, since a handler already in the cell does not prove there is an adapter.
  const bool adapter = co_await client->ensure_adapter();
  if (!adapter) co_return Error{std::string(kBluetoothUnavailable)};
  co_return client;
}

runtime::Task<bool> BleAccess::ble_is_connected_to(std::string address) {
  auto client = existing_handler();
  if (!client || !client->ble_is_connected()) co_return false;
  auto device = co_await client->ble_connected_device();
  co_return device.ok() && device.value().address == address;
}

runtime::Task<DeviceGuard> BleAccess::lock_device() {
  // The held lock moves into the returned guard, with no gap in which another command could take
  // it.
  auto held = co_await device_lock_.lock();
  co_return DeviceGuard(*this, std::move(held));
}

}  // namespace quorvane::computers
