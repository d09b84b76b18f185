#include "runtime/async_mutex.hpp"

namespace quorvane::runtime {

AsyncMutex::LockAwaiter::~LockAwaiter() {
  // Only a task freed while it waited (its runtime shut down) gets here
  // without having resumed. If it was still queued, withdrawing is enough;
  // if the lock had already been handed to it, pass the lock on.
  if (!waiter_ || resumed_) return;
  if (!waiter_->try_claim()) mutex_->release();
}

bool AsyncMutex::LockAwaiter::await_suspend(std::coroutine_handle<> h) {
  auto core = detail::current_core();
  std::unique_lock lock(mutex_->m_);
  if (!mutex_->locked_) {
    mutex_->locked_ = true;
    return false;
  }
  auto w = std::make_shared<detail::Waiter>(core, h);
  mutex_->waiters_.push_back(w);
  waiter_ = w;
  lock.unlock();
  return w->finish_suspend();
}

std::optional<AsyncMutex::Guard> AsyncMutex::try_lock() {
  std::lock_guard lock(m_);
  if (locked_) return std::nullopt;
  locked_ = true;
  return Guard(this);
}

void AsyncMutex::release() {
  std::shared_ptr<detail::Waiter> next;
  {
    std::lock_guard lock(m_);
    while (!waiters_.empty()) {
      auto w = std::move(waiters_.front());
      waiters_.pop_front();
      if (w->try_claim()) {
        next = std::move(w);
        break;
      }
    }
    // Handed over: the lock stays taken, now on the waiter's behalf.
    if (!next) locked_ = false;
  }
  if (next) next->complete();
}

}  // namespace quorvane::runtime
