#pragma once
// Helpers for driving runtime tasks from a test thread with bounded waits.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "runtime/runtime.hpp"

namespace quorvane::runtime::testing {

// Generous: only reached when something is broken, never on a passing run.
inline constexpr std::chrono::seconds kLimit{20};

inline RuntimeOptions steady_clock(std::size_t workers = 2, std::size_t blocking = 1) {
  RuntimeOptions options;
  options.worker_threads = workers;
  options.blocking_threads = blocking;
  return options;
}

inline RuntimeOptions manual_clock(std::size_t workers = 2, std::size_t blocking = 2) {
  RuntimeOptions options;
  options.worker_threads = workers;
  options.blocking_threads = blocking;
  options.clock = ClockMode::Manual;
  return options;
}

// Inside a task: gtest's ASSERT_* return, which a coroutine cannot; check
// with EXPECT_* and leave with co_return instead.

// The end of a task started by start_task: nullopt, or the fault's text.
using Outcome = std::future<std::optional<std::string>>;

// Spawns `make_task` on `rt`; finished() waits for it.
template <class F>
Outcome start_task(Runtime& rt, F make_task) {
  auto done = std::make_shared<std::promise<std::optional<std::string>>>();
  auto outcome = done->get_future();
  rt.spawn(
      [make_task = std::move(make_task), done]() mutable -> Task<> {
        co_await make_task();
        done->set_value(std::nullopt);
      },
      [done](const TaskFault& fault) { done->set_value(fault.description()); });
  return outcome;
}

// Waits until a started task has ended; a fault or an overlong run fails.
inline ::testing::AssertionResult finished(Outcome& outcome) {
  if (outcome.wait_for(kLimit) != std::future_status::ready) {
    return ::testing::AssertionFailure() << "task did not finish";
  }
  if (auto fault = outcome.get()) return ::testing::AssertionFailure() << *fault;
  return ::testing::AssertionSuccess();
}

template <class F>
::testing::AssertionResult run_task(Runtime& rt, F make_task) {
  auto outcome = start_task(rt, std::move(make_task));
  return finished(outcome);
}

// Counts task completions; lets the test wait for a number of them.
class Countdown {
 public:
  explicit Countdown(int n) : remaining_(n) {}
  void done() {
    std::lock_guard lock(m_);
    if (--remaining_ == 0) cv_.notify_all();
  }
  bool wait() {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, kLimit, [this] { return remaining_ <= 0; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int remaining_;
};

}  // namespace quorvane::runtime::testing
