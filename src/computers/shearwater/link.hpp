#pragma once
// The Shearwater link: one GATT characteristic written for requests and
// notifying replies. A command subscribes once, then sends requests and
// reads notifications, and at the end stops the notifications and drops its
// queue; all of it under the dive-computer lock, which the DeviceGuard
// parameters stand for.
//
//   auto queue = co_await subscribe_notifications(device);
//   if (!queue.ok()) co_return std::move(queue).take_error();
//   auto sent = co_await send_request(device, payload);
//   if (!sent.ok()) ...
//   auto reply = co_await receive_notification(*queue);  // 10 s at most
//   ...
//   co_await shearwater_unsubscribe(device);
//
// Each notification starts with two bytes that are not part of the reply
// frame; the rest, in arrival order, is the escaped frame (see framing.hpp).
#include <cstdint>
#include <span>
#include <string_view>

#include "computers/ble_access.hpp"
#include "computers/ble_client.hpp"
#include "computers/notifications.hpp"
#include "computers/services.hpp"
#include "core/result.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"

namespace quorvane::computers::shearwater {

inline constexpr std::string_view kService = kShearwaterService;
inline constexpr std::string_view kCharacteristic = "27b7570b-359e-45a3-91bb-cf7e70049bd2";

inline constexpr std::string_view kProtocolLog = "quorvane_lib::shearwater::protocol";

// Subscribes to the characteristic with a new queue, lets 500 ms pass and
// throws away what arrived meanwhile (the tail of an earlier exchange).
runtime::Task<Result<NotificationQueue>> subscribe_notifications(DeviceGuard& device);

// Request payloads for send_request, built outside the coroutines that send
// them: g++ 12 miscompiles a braced list of bytes inside one ("array used as
// initializer").
Bytes request_payload(std::span<const std::uint8_t> bytes);
// The request for block `block` of the manifest or of a dive's log.
Bytes block_request(std::uint8_t block);

// Frames `payload` and writes it without response; logs the payload first.
// Waits for no reply. A refused write is "send failed: {}".
runtime::Task<Status> send_request(DeviceGuard& device, Bytes payload);

// The next notification within 10 s: "Timeout waiting for BLE notification"
// when none comes, "Notification channel closed" when the subscription has
// ended and nothing is left.
runtime::Task<Result<Bytes>> receive_notification(NotificationQueue& queue);

// A command's own time limit on top of the 10 s of each receive: the text
// it answers once `at` has passed.
struct CommandLimit {
  runtime::TimePoint at;
  std::string_view text;

  bool passed() const;
};

// receive_notification that also gives up at the command's limit, whichever
// comes first; the limit's text when that is what ended the wait.
runtime::Task<Result<Bytes>> receive_notification(NotificationQueue& queue, const CommandLimit& limit);

// Pauses for `pause`, or until the command's limit; the limit's text when it
// has passed.
runtime::Task<Status> pause_within(runtime::Duration pause, const CommandLimit& limit);

// Stops the characteristic's notifications.
runtime::Task<Status> shearwater_unsubscribe(DeviceGuard& device);

}  // namespace quorvane::computers::shearwater
