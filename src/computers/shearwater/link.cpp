/*
 * Carries requests and replies over one characteristic. Subscribing yields a queue that the
 * receive functions read, while sending frames a payload and writes it without waiting for an
 * answer. Each Bluetooth operation acquires the client anew through the device guard, and failures
 * come back as error results. A command's time limit can cut both receives and pauses short.
 */
#include "computers/shearwater/link.hpp"

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include "computers/shearwater/framing.hpp"
#include "log/log.hpp"
#include "runtime/runtime.hpp"

namespace quorvane::computers::shearwater {

namespace {

using namespace std::chrono_literals;

// Replies still on their way from an earlier exchange arrive within this
// after subscribing; they are dropped.
constexpr auto kSettle = 500ms;
constexpr auto kNotificationLimit = 10s;

constexpr std::uint8_t kBlockRequest = 0x36;

}  // namespace

Bytes request_payload(std::span<const std::uint8_t> bytes) { return Bytes(bytes.begin(), bytes.end()); }

Bytes block_request(std::uint8_t block) { return Bytes{kBlockRequest, block}; }

// The queue exists before the subscription because its sending end is handed over with it. After
// the settling pause it is drained until empty, so the first notification a caller reads is not an
// old one.
runtime::Task<Result<NotificationQueue>> subscribe_notifications(DeviceGuard& device) {
  NotificationQueue queue;
  auto client = co_await device.access().acquire_ble_handler();
  if (!client.ok()) co_return std::move(client).take_error();
  auto subscribed = co_await (*client)->ble_subscribe(std::string(kCharacteristic), std::string(kService),
                                                       queue.sending_end());
  if (!subscribed.ok()) co_return subscribed.text_error();
  co_await runtime::sleep_for(kSettle);
  while (queue.try_receive()) {
  }
  co_return queue;
}

runtime::Task<Status> send_request(DeviceGuard& device, Bytes payload) {
  // Logs the payload before framing, so the log shows it without header or escapes. The level
  // check avoids building the text when it would not be logged.
  if (log::enabled(log::Level::Info)) log::info(kProtocolLog, "[shearwater] SEND {}", hex_dump(payload));
  Bytes frame = frame_request(payload);
  auto client = co_await device.access().acquire_ble_handler();
  if (!client.ok()) co_return std::move(client).take_error();
  auto sent = co_await (*client)->ble_send(std::string(kCharacteristic), std::string(kService), std::move(frame),
                                           WriteKind::WithoutResponse);
  if (!sent.ok()) co_return Error{"send failed: " + ble_error_text(sent.error())};
  co_return ok_status();
}

// Hands the wait on rather than awaiting it in a coroutine of its own: the
// limit outlives every task, and there is no second frame to pass the result
// through (GCC 12 misread that frame's clean-up as freeing a pointer inside it).
runtime::Task<Result<Bytes>> receive_notification(NotificationQueue& queue) {
  static constexpr CommandLimit kNoLimit{runtime::kNever, {}};
  return receive_notification(queue, kNoLimit);
}

// The exact instant of the limit already counts as passed. `pause_within` relies on this, as it
// may sleep until precisely that moment and then ask.
bool CommandLimit::passed() const { return runtime::now() >= at; }

runtime::Task<Result<Bytes>> receive_notification(NotificationQueue& queue, const CommandLimit& limit) {
  // Checked before the queue is touched, so once the limit has passed even a waiting notification
  // is not taken.
  if (limit.passed()) co_return Error{std::string(limit.text)};
  // With 4 s left the wait is 4 s; with 100 s left it is 10 s.
  const auto wait = std::min<runtime::Duration>(kNotificationLimit, limit.at - runtime::now());
  auto received = co_await queue.receive_for(wait);
  if (received.timed_out()) {
    // The clock is read again to tell which of the two bounds ended the wait.
    co_return Error{std::string(limit.passed() ? limit.text : "Timeout waiting for BLE notification")};
  }
  if (received.closed()) co_return Error{"Notification channel closed"};
  co_return std::move(*received);
}

// Sleeps until the earlier of the pause's end and the limit, so a pause never runs on past the
// command's time.
runtime::Task<Status> pause_within(runtime::Duration pause, const CommandLimit& limit) {
  co_await runtime::sleep_until(std::min(runtime::deadline_after(runtime::now(), pause), limit.at));
  if (limit.passed()) co_return Error{std::string(limit.text)};
  co_return ok_status();
}

runtime::Task<Status> shearwater_unsubscribe(DeviceGuard& device) {
  auto client = co_await device.access().acquire_ble_handler();
  if (!client.ok()) co_return std::move(client).take_error();
  auto stopped = co_await (*client)->ble_unsubscribe(std::string(kCharacteristic));
  if (!stopped.ok()) co_return stopped.text_error();
  co_return ok_status();
}

}  // namespace quorvane::computers::shearwater
