#pragma once
// How a dive-computer command reaches the Bluetooth LE client, and the locks
// that keep two commands from driving it at once.
//
// The client's handler is created once per process, normally when the
// desktop shell builds its Bluetooth plug-in at start; a command that finds
// none builds the plug-in late through the application handle, which the
// set-up hook stores once the application runs. Three locks govern the
// commands:
//  - the dive-computer lock: exclusive use of the client and the connected
//    device, held by every Bluetooth command but connection_status for its
//    whole device work;
//  - the Garmin session lock: guards the open Garmin sync session;
//  - the handler lock: serialises looking up and creating the handler,
//    taken inside acquire_ble_handler only.
// They are only ever taken in that order, which the types enforce: the
// session lock can only be taken through a DeviceGuard, which releases it
// before the dive-computer lock; the handler lock never leaves
// acquire_ble_handler.
//
//   auto device = co_await access->lock_device();
//   auto client = co_await access->acquire_ble_handler();
//   if (!client.ok()) co_return std::move(client).take_error();
//   ...                                  // the device is ours until `device` goes
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "computers/ble_client.hpp"
#include "core/once_cell.hpp"
#include "core/result.hpp"
#include "runtime/async_mutex.hpp"
#include "runtime/task.hpp"

namespace quorvane::computers {

inline constexpr std::string_view kBluetoothNotReady = "Bluetooth is not ready yet";
inline constexpr std::string_view kBluetoothUnavailable = "Bluetooth is unavailable on this device";

// What the running application offers the link.
class BleHost {
 public:
  virtual ~BleHost() = default;
  // Builds the Bluetooth LE plug-in, which creates the client's handler and
  // waits for it, and adds it to the running application; the shell's text
  // when the application refuses it. Runs on the blocking pool.
  virtual Status add_ble_plugin() = 0;
};

// The client's handler: empty until the Bluetooth plug-in has built its
// client, then set for good.
using BleHandlerCell = OnceCell<std::shared_ptr<BleClient>>;
// The process's handler cell.
BleHandlerCell& ble_handler_cell();

class BleAccess;

// Holds the dive-computer lock, and through it, when asked, the Garmin
// session lock. Released on destruction (or unlock()), the session lock
// first. Must not outlive its BleAccess.
class [[nodiscard]] DeviceGuard {
 public:
  DeviceGuard(DeviceGuard&&) noexcept = default;
  // Assigning would release this guard's locks in the wrong order.
  DeviceGuard& operator=(DeviceGuard&&) = delete;

  BleAccess& access() const { return *access_; }

  // Takes the Garmin session lock as well, waiting as long as it takes.
  runtime::Task<> lock_session();
  bool holds_session() const { return session_.owns_lock(); }
  void unlock_session() { session_.unlock(); }

  bool owns_lock() const { return device_.owns_lock(); }
  void unlock() {
    session_.unlock();
    device_.unlock();
  }

 private:
  friend class BleAccess;
  DeviceGuard(BleAccess& access, runtime::AsyncMutex::Guard device)
      : access_(&access), device_(std::move(device)) {}

  BleAccess* access_;
  // Declared in lock order: members go in reverse, the session lock first.
  runtime::AsyncMutex::Guard device_;
  runtime::AsyncMutex::Guard session_;
};

class BleAccess {
 public:
  // Reads the application handle cell: nullptr while it is empty.
  using AppHandleReader = std::function<std::shared_ptr<BleHost>()>;

  BleAccess(BleHandlerCell& handler, AppHandleReader app_handle)
      : handler_(handler), app_handle_(std::move(app_handle)) {}
  BleAccess(const BleAccess&) = delete;
  BleAccess& operator=(const BleAccess&) = delete;

  // The client's handler, created now if it does not exist yet. Errors:
  // "Bluetooth is not ready yet" (no application handle yet), "Bluetooth is
  // unavailable on this device" (building the plug-in failed, or the client
  // has no adapter even after looking again), the shell's refusal, or
  // "Handler not initialized". Never leaves the handler lock held; a failed
  // creation is tried again by the next call.
  runtime::Task<Result<std::shared_ptr<BleClient>>> acquire_ble_handler();

  // Whether the client is connected to exactly `address` (byte for byte: no
  // case folding, no trimming). Takes no lock, never creates the handler,
  // and answers false on any failure.
  runtime::Task<bool> ble_is_connected_to(std::string address);

  // Waits, as long as it takes, for the dive-computer lock.
  runtime::Task<DeviceGuard> lock_device();

  // The handler if it exists; never creates it.
  std::shared_ptr<BleClient> existing_handler() const;

 private:
  friend class DeviceGuard;

  BleHandlerCell& handler_;
  AppHandleReader app_handle_;
  runtime::AsyncMutex device_lock_;
  runtime::AsyncMutex session_lock_;
  runtime::AsyncMutex handler_lock_;
};

}  // namespace quorvane::computers
