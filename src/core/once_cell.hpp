#pragma once
// OnceCell<T>: a value set at most once and then read without a lock, for the
// few process-wide holders that start empty and are filled once (the
// application handle, the Bluetooth client's handler).
#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

namespace quorvane {

// The first set wins; a later one leaves the stored value and drops its own.
template <class T>
class OnceCell {
 public:
  OnceCell() = default;
  OnceCell(const OnceCell&) = delete;
  OnceCell& operator=(const OnceCell&) = delete;

  // True when this call stored `value`.
  bool set(T value) {
    std::lock_guard lock(m_);
    if (ptr_.load(std::memory_order_relaxed) != nullptr) return false;
    value_.emplace(std::move(value));
    ptr_.store(&*value_, std::memory_order_release);
    return true;
  }
  // nullptr while empty.
  const T* get() const { return ptr_.load(std::memory_order_acquire); }

 private:
  std::mutex m_;
  std::optional<T> value_;
  std::atomic<const T*> ptr_{nullptr};
};

}  // namespace quorvane
