#pragma once
// AsyncMutex: mutual exclusion between tasks that may wait (on timers,
// channels, blocking jobs) while they hold it. A task that finds it held
// suspends without blocking its worker thread.
//
//   auto guard = co_await device_lock.lock();
//   auto session = co_await session_lock.lock();  // always in this order
//   ...                                           // released in reverse order
//
// Fair: waiting tasks get the lock in the order they asked for it. Unlocking
// hands it straight to the first waiter, so a task that arrives later cannot
// overtake the queue. Not recursive: a task that locks it twice waits forever.
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "runtime/runtime.hpp"

namespace quorvane::runtime {

class AsyncMutex {
 public:
  // Owns the lock until destroyed or unlock() is called; movable, and may be
  // released from any thread.
  class [[nodiscard]] Guard {
   public:
    Guard() = default;
    Guard(Guard&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}
    Guard& operator=(Guard&& other) noexcept {
      if (this != &other) {
        unlock();
        mutex_ = std::exchange(other.mutex_, nullptr);
      }
      return *this;
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { unlock(); }

    bool owns_lock() const { return mutex_ != nullptr; }
    void unlock() {
      if (auto* m = std::exchange(mutex_, nullptr)) m->release();
    }

   private:
    friend class AsyncMutex;
    explicit Guard(AsyncMutex* m) : mutex_(m) {}
    AsyncMutex* mutex_ = nullptr;
  };

  AsyncMutex() = default;
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  class [[nodiscard]] LockAwaiter {
   public:
    explicit LockAwaiter(AsyncMutex* m) : mutex_(m) {}
    LockAwaiter(LockAwaiter&&) = default;
    LockAwaiter& operator=(LockAwaiter&&) = delete;
    ~LockAwaiter();

    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> h);
    Guard await_resume() {
      resumed_ = true;
      return Guard(mutex_);
    }

   private:
    AsyncMutex* mutex_;
    std::shared_ptr<detail::Waiter> waiter_;
    bool resumed_ = false;
  };

  // co_await lock() yields a Guard once this task holds the lock.
  LockAwaiter lock() { return LockAwaiter(this); }
  // The lock if it is free right now and nobody is queued for it.
  std::optional<Guard> try_lock();

 private:
  void release();

  std::mutex m_;
  bool locked_ = false;
  std::deque<std::shared_ptr<detail::Waiter>> waiters_;
};

}  // namespace quorvane::runtime
