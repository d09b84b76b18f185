#pragma once
// Channel<T>: hands values from any thread (a Bluetooth notification
// callback, another task) to tasks that wait for them, with a deadline.
//
//   auto r = co_await notifications->receive_for(std::chrono::seconds(10));
//   if (r.timed_out()) ...   // nothing arrived in time
//   else if (r.closed()) ... // closed and drained: nothing more will come
//   else use(*r);
//
// Values are delivered in the order sent, each to one receiver; waiting
// receivers are served first come, first served. send() never blocks; the
// buffer is unbounded, so the receiving side is expected to keep up (a
// command waiting for a device's answers), unless the channel is made with
// a capacity: then a send that finds that many values waiting is refused
// (the sender decides what to do with the value, e.g. a scan that reports
// every device again a moment later). After close(), values already sent
// are still delivered, then every receive reports closed. A value that is
// already waiting is taken even when the deadline has passed.
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

#include "runtime/runtime.hpp"

namespace quorvane::runtime {

enum class ReceiveStatus { Value, Timeout, Closed };

template <class T>
class Received {
 public:
  static Received value_of(T v) { return Received(ReceiveStatus::Value, std::move(v)); }
  static Received timeout() { return Received(ReceiveStatus::Timeout, std::nullopt); }
  static Received closed_end() { return Received(ReceiveStatus::Closed, std::nullopt); }

  ReceiveStatus status() const { return status_; }
  bool has_value() const { return status_ == ReceiveStatus::Value; }
  bool timed_out() const { return status_ == ReceiveStatus::Timeout; }
  bool closed() const { return status_ == ReceiveStatus::Closed; }

  T& value() {
    if (!value_) throw std::logic_error("no value received");
    return *value_;
  }
  T& operator*() { return value(); }
  T* operator->() { return &value(); }

 private:
  Received(ReceiveStatus status, std::optional<T> v) : status_(status), value_(std::move(v)) {}
  ReceiveStatus status_;
  std::optional<T> value_;
};

template <class T>
class Channel {
 public:
  Channel() = default;
  // Holds at most `capacity` values that nobody has taken yet (at least 1).
  explicit Channel(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Queues `value` or hands it to a waiting receiver. False (and the value is
  // dropped) once the channel is closed, or when it is full. Safe from any
  // thread.
  bool send(T value) {
    std::shared_ptr<RecvWaiter> taker;
    {
      std::lock_guard lock(m_);
      if (closed_) return false;
      while (!receivers_.empty()) {
        auto w = std::move(receivers_.front());
        receivers_.pop_front();
        if (w->try_claim()) {
          w->status = ReceiveStatus::Value;
          w->value.emplace(std::move(value));
          taker = std::move(w);
          break;
        }
      }
      if (!taker) {
        if (capacity_ != 0 && buffer_.size() >= capacity_) return false;
        buffer_.push_back(std::move(value));
      }
    }
    if (taker) taker->complete();
    return true;
  }

  // Ends the stream: waiting receivers (there are only any when nothing is
  // buffered) wake up with Closed. Idempotent; safe from any thread.
  void close() {
    std::deque<std::shared_ptr<RecvWaiter>> woken;
    {
      std::lock_guard lock(m_);
      closed_ = true;
      woken.swap(receivers_);
    }
    for (auto& w : woken) {
      if (w->try_claim()) {
        w->status = ReceiveStatus::Closed;
        w->complete();
      }
    }
  }

  bool is_closed() const {
    std::lock_guard lock(m_);
    return closed_;
  }

  // A buffered value, if any, without waiting.
  std::optional<T> try_receive() {
    std::lock_guard lock(m_);
    if (buffer_.empty()) return std::nullopt;
    T v = std::move(buffer_.front());
    buffer_.pop_front();
    return v;
  }

  // Waits without a deadline; Closed is the only other outcome.
  auto receive() { return ReceiveAwaiter(this, std::nullopt, std::nullopt); }
  // Waits until `deadline` on the runtime's clock.
  auto receive_until(TimePoint deadline) { return ReceiveAwaiter(this, deadline, std::nullopt); }
  // Waits for `timeout`, counted from the moment the task suspends.
  auto receive_for(Duration timeout) { return ReceiveAwaiter(this, std::nullopt, timeout); }

 private:
  struct RecvWaiter : detail::Waiter {
    using detail::Waiter::Waiter;
    ReceiveStatus status = ReceiveStatus::Closed;
    std::optional<T> value;
    detail::TimerKey timer;
  };

  class [[nodiscard]] ReceiveAwaiter {
   public:
    ReceiveAwaiter(Channel* channel, std::optional<TimePoint> deadline, std::optional<Duration> timeout)
        : channel_(channel), deadline_(deadline), timeout_(timeout) {}
    ReceiveAwaiter(ReceiveAwaiter&&) = default;
    ReceiveAwaiter& operator=(ReceiveAwaiter&&) = delete;
    ~ReceiveAwaiter() {
      if (waiter_) waiter_->try_claim();
    }

    bool await_ready() const noexcept { return false; }

    bool await_suspend(std::coroutine_handle<> h) {
      auto core = detail::current_core();
      std::optional<TimePoint> deadline = deadline_;
      if (timeout_) deadline = deadline_after(detail::core_now(*core), *timeout_);

      std::unique_lock lock(channel_->m_);
      if (!channel_->buffer_.empty()) {
        ready_.emplace(Received<T>::value_of(std::move(channel_->buffer_.front())));
        channel_->buffer_.pop_front();
        return false;
      }
      if (channel_->closed_) {
        ready_.emplace(Received<T>::closed_end());
        return false;
      }
      if (deadline && detail::core_now(*core) >= *deadline) {
        ready_.emplace(Received<T>::timeout());
        return false;
      }
      // Receivers that timed out or went away leave claimed entries behind;
      // drop them here so a long series of timed waits stays small.
      std::erase_if(channel_->receivers_, [](const auto& w) { return w->claimed.load(); });
      auto w = std::make_shared<RecvWaiter>(core, h);
      if (deadline) {
        w->timer = detail::core_add_timer(*core, *deadline, [w] {
          if (w->try_claim()) {
            w->status = ReceiveStatus::Timeout;
            w->complete();
          }
        });
      }
      channel_->receivers_.push_back(w);
      waiter_ = w;
      lock.unlock();
      // A sender, close() or the timer may claim the waiter from here on, but
      // the coroutine only resumes once this has said it is suspended: the
      // channel and this awaiter are not touched after that.
      return w->finish_suspend();
    }

    Received<T> await_resume() {
      if (ready_) return std::move(*ready_);
      auto w = std::move(waiter_);
      if (w->timer.id != 0 && w->status != ReceiveStatus::Timeout) {
        if (auto core = w->core.lock()) detail::core_cancel_timer(*core, w->timer);
      }
      if (w->status == ReceiveStatus::Value) return Received<T>::value_of(std::move(*w->value));
      if (w->status == ReceiveStatus::Timeout) return Received<T>::timeout();
      return Received<T>::closed_end();
    }

   private:
    Channel* channel_;
    std::optional<TimePoint> deadline_;
    std::optional<Duration> timeout_;
    std::optional<Received<T>> ready_;
    std::shared_ptr<RecvWaiter> waiter_;
  };

  mutable std::mutex m_;
  std::deque<T> buffer_;
  std::deque<std::shared_ptr<RecvWaiter>> receivers_;
  bool closed_ = false;
  std::size_t capacity_ = 0;  // 0: unbounded
};

}  // namespace quorvane::runtime
