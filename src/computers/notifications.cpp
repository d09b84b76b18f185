#include "computers/notifications.hpp"

#include <utility>

namespace quorvane::computers {

std::shared_ptr<NotificationFeed> NotificationFeed::start(runtime::Runtime& runtime, NotificationCallback callback) {
  return std::make_shared<NotificationFeed>(runtime, std::move(callback));
}

NotificationFeed::NotificationFeed(runtime::Runtime& runtime, NotificationCallback callback)
    : runtime_(runtime), callback_(std::make_shared<NotificationCallback>(std::move(callback))) {}

void NotificationFeed::post(Bytes bytes) {
  {
    std::lock_guard lock(m_);
    if (!callback_) return;
    pending_.push_back(std::move(bytes));
    if (delivering_) return;  // the running job takes this one too
    delivering_ = true;
  }
  // Nobody waits for the job; it ends when the queue is empty.
  static_cast<void>(runtime_.spawn_blocking([self = shared_from_this()] { self->deliver(); }));
}

void NotificationFeed::deliver() {
  for (;;) {
    std::shared_ptr<NotificationCallback> callback;
    Bytes bytes;
    {
      std::lock_guard lock(m_);
      if (!callback_ || pending_.empty()) {
        delivering_ = false;
        return;
      }
      callback = callback_;
      bytes = std::move(pending_.front());
      pending_.pop_front();
    }
    (*callback)(std::move(bytes));
  }
}

void NotificationFeed::end() {
  std::shared_ptr<NotificationCallback> dropped;
  std::deque<Bytes> undelivered;
  {
    std::lock_guard lock(m_);
    dropped = std::move(callback_);
    undelivered.swap(pending_);
  }
  // Freed here, outside the lock: dropping the callback may close a queue.
}

namespace {

// Closes the queue when the client lets go of the callback.
struct SendingEnd {
  std::weak_ptr<runtime::Channel<Bytes>> channel;
  ~SendingEnd() {
    if (auto c = channel.lock()) c->close();
  }
};

}  // namespace

NotificationQueue::NotificationQueue() : channel_(std::make_shared<runtime::Channel<Bytes>>()) {}

NotificationCallback NotificationQueue::sending_end() const {
  auto end = std::make_shared<SendingEnd>();
  end->channel = channel_;
  return [end](Bytes bytes) {
    if (auto c = end->channel.lock()) c->send(std::move(bytes));
  };
}

}  // namespace quorvane::computers
