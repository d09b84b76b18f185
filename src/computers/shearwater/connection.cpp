/*
 * Brings the one shared Bluetooth connection to a wanted computer, or ends it. Connecting and
 * disconnecting hold the device lock from before they look at the connection until they return, so
 * neither changes it under the other; the status query skips the lock. No connection state is kept
 * here: each call asks the client afresh.
 */
#include "computers/shearwater/connection.hpp"

#include <chrono>
#include <optional>
#include <utility>

#include "computers/log_text.hpp"
#include "computers/services.hpp"
#include "computers/shearwater/framing.hpp"
#include "computers/shearwater/link.hpp"
#include "log/log.hpp"
#include "runtime/channel.hpp"
#include "runtime/runtime.hpp"
#include "runtime/time_limit.hpp"

namespace quorvane::computers::shearwater {

namespace {

using namespace std::chrono_literals;

// Lets the client see the computer before it connects.
constexpr std::uint64_t kConnectScanMs = 5000;
constexpr std::size_t kConnectScanCapacity = 16;
// Gives the stack time to settle after a disconnect.
constexpr auto kAfterDisconnect = 300ms;
// Lets the computer take the closing request before notifications stop.
constexpr auto kAfterClosingRequest = 200ms;
// Bounds the disconnect call alone; the closing request, the end of notifications and both pauses
// come on top. With a disconnect that hangs, the limit and pauses add up to 200 ms + 5 s + 300 ms
// = 5.5 s.
constexpr auto kDisconnectLimit = 5s;

// Ends the computer's download session.
constexpr std::uint8_t kClosingRequest[] = {0x2E, 0x90, 0x20, 0x00};

}  // namespace

// The guard shows that the caller holds the device lock. It is taken by reference, so it must
// outlive this coroutine; `address` is taken by value and lives in the coroutine's own frame.
runtime::Task<Status> ensure_connected(DeviceGuard& device, std::string address) {
  auto client = co_await device.access().acquire_ble_handler();
  if (!client.ok()) co_return std::move(client).take_error();
  auto& ble = *client;

  if (ble->ble_is_connected()) {
    if (co_await device.access().ble_is_connected_to(address)) {
      log::info(kCommandLog, "[ble] already connected to {}", address);
      co_return ok_status();
    }
    log::info(kCommandLog, "[ble] connected elsewhere; disconnecting before {}", address);
    static_cast<void>(co_await ble->ble_disconnect());
    co_await runtime::sleep_for(kAfterDisconnect);
  }

  log::info(kCommandLog, "[ble] scanning for {}", address);
  auto updates = std::make_shared<ScanUpdates>(kConnectScanCapacity);
  auto scan = co_await ble->ble_scan(updates, kConnectScanMs, ScanFilter::service(std::string(kShearwaterService)));
  if (!scan.ok()) co_return scan.text_error();
  // What the scan saw does not matter: it only lets the client find the device.
  while ((co_await updates->receive()).has_value()) {
  }

  // Reached only once `receive` has answered empty, so the connect does not start while scan
  // updates are still coming in.
  log::info(kCommandLog, "[ble] scan complete, connecting to {}", address);
  auto connected = co_await ble->ble_connect(address);
  if (!connected.ok()) co_return connected.text_error();
  co_return ok_status();
}

runtime::Task<Status> connect_device(std::shared_ptr<BleAccess> access, std::string address) {
  log::info(kCommandLog, "[ble] connect_device - acquiring lock for {}", address);
  auto device = co_await access->lock_device();
  auto connected = co_await ensure_connected(device, address);
  if (connected.ok()) log::info(kCommandLog, "[ble] connect_device - connected to {}", address);
  co_return connected;
}

runtime::Task<Result<json::Value>> connection_status(std::shared_ptr<BleAccess> access, std::string address) {
  const bool connected = co_await access->ble_is_connected_to(address);
  log::info(kCommandLog, "[ble] connection_status({}) \u2192 {}", address, connected);
  co_return json::Value(connected);
}

runtime::Task<Status> disconnect_computer(std::shared_ptr<BleAccess> access) {
  log::info(kCommandLog, "[ble] disconnect_computer - acquiring lock");
  // Not used again by name: holding the guard until the coroutine returns is what keeps other lock
  // holders out, the last pause included.
  auto device = co_await access->lock_device();
  auto client = co_await access->acquire_ble_handler();
  if (!client.ok()) co_return std::move(client).take_error();
  std::shared_ptr<BleClient> ble = std::move(client).value();
  if (!ble->ble_is_connected()) {
    log::info(kCommandLog, "[ble] disconnect_computer - already disconnected");
    co_return ok_status();
  }

  // The closing request and the end of notifications are courtesies to the
  // computer: whatever they answer, only the disconnect decides the outcome.
  static_cast<void>(co_await ble->ble_send(std::string(kCharacteristic), std::string(kService),
                                           frame_request(kClosingRequest), WriteKind::WithoutResponse));
  // The request went out without asking for a response, so nothing reports its arrival; the pause
  // stands in for that.
  co_await runtime::sleep_for(kAfterClosingRequest);
  static_cast<void>(co_await ble->ble_unsubscribe(std::string(kCharacteristic)));

  log::info(kCommandLog, "[ble] disconnect_computer - calling handler.disconnect()");
  auto disconnect = [ble]() { return ble->ble_disconnect(); };
  // Two layers of result: an empty `outcome` means the limit passed, otherwise it holds the
  // disconnect's own status.
  auto outcome = co_await runtime::within(kDisconnectLimit, disconnect);
  std::optional<std::string> failure;
  if (!outcome) {
    failure = "BLE disconnect timed out";
  } else if (!outcome->ok()) {
    failure = ble_error_text(outcome->error());
  }
  log::info(kCommandLog, "[ble] disconnect_computer - done: {}", debug_optional_text(failure));
  // Waits after a failure or timeout too, and still under the lock, so the next command to take
  // the lock starts after the pause.
  co_await runtime::sleep_for(kAfterDisconnect);
  if (failure) co_return Error{std::move(*failure)};
  co_return ok_status();
}

}  // namespace quorvane::computers::shearwater
