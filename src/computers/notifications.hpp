#pragma once
// The two ends of a notification's way from the Bluetooth LE client to the
// command that waits for it.
//
// NotificationFeed (client side): one subscription's callback, fed on the
// runtime's blocking pool. A device sends a reply as a run of notifications
// that the protocols reassemble, so they must reach the callback in the
// order they arrived: a feed runs at most one delivery job at a time, which
// takes the notifications one by one from the feed's own queue, instead of
// one pool job per notification that the pool could run side by side.
//
// NotificationQueue (command side): the unbounded queue a command reads
// with a deadline. Its sending end is the callback it hands to
// ble_subscribe; once the client has dropped every copy of that callback
// (the subscription ended, the device went away) the queue reports closed as
// soon as it is empty, and once the queue itself is gone the callback drops
// what it receives.
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "computers/ble_client.hpp"
#include "runtime/channel.hpp"
#include "runtime/runtime.hpp"

namespace quorvane::computers {

class NotificationFeed : public std::enable_shared_from_this<NotificationFeed> {
 public:
  // `runtime` must outlive the feed's delivery jobs.
  static std::shared_ptr<NotificationFeed> start(runtime::Runtime& runtime, NotificationCallback callback);

  // Queues one notification for the callback. Safe from any thread; does
  // nothing once the feed has ended.
  void post(Bytes bytes);
  // Ends the subscription: the callback is dropped (after a call that is
  // running returns) with whatever it has not received yet. Idempotent.
  void end();

  NotificationFeed(runtime::Runtime& runtime, NotificationCallback callback);

 private:
  void deliver();

  runtime::Runtime& runtime_;
  std::mutex m_;
  std::shared_ptr<NotificationCallback> callback_;
  std::deque<Bytes> pending_;
  bool delivering_ = false;
};

class NotificationQueue {
 public:
  NotificationQueue();

  // The callback to subscribe with. Call once per queue: the queue closes
  // when the last copy of the callback is dropped.
  NotificationCallback sending_end() const;

  // Waits for the next notification for at most `timeout`.
  auto receive_for(runtime::Duration timeout) { return channel_->receive_for(timeout); }
  // The next notification if one is waiting, without waiting.
  std::optional<Bytes> try_receive() { return channel_->try_receive(); }

 private:
  std::shared_ptr<runtime::Channel<Bytes>> channel_;
};

}  // namespace quorvane::computers
