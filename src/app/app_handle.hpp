#pragma once
// The application handle as the program's own code sees it, and the
// process-wide cell through which the dive-computer commands reach it.
//
// The desktop start-up fills the cell once, in its set-up hook, before the
// GUI loop delivers the first command; commands that need the running
// application (the Bluetooth LE client above all) read it from any thread
// without taking a lock. While it is empty they answer "Bluetooth is not
// ready yet". qv-invoke and the unit tests never fill it.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "core/result.hpp"

namespace quorvane::app {

inline constexpr std::string_view kBluetoothNotReady = "Bluetooth is not ready yet";

// What the desktop application offers the command bodies; the dive-computer
// link adds its Bluetooth accessor here.
class AppHandle {
 public:
  virtual ~AppHandle() = default;
};

// A value set at most once and read without a lock. The first set wins; a
// later one leaves the stored value and drops its own.
template <class T>
class OnceCell {
 public:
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

using AppHandleCell = OnceCell<std::shared_ptr<AppHandle>>;

// The process's cell.
AppHandleCell& app_handle_cell();

// The handle in `cell`, or "Bluetooth is not ready yet" while it is empty.
Result<std::shared_ptr<AppHandle>> app_handle_from(const AppHandleCell& cell);

}  // namespace quorvane::app
