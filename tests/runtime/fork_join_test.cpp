#include "runtime/fork_join.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <cstddef>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "runtime/runtime.hpp"
#include "test_support.hpp"

namespace quorvane::runtime {
namespace {

using testing::kLimit;
using testing::steady_clock;

// Each iteration runs once, whatever the threads, the size and the nesting.
TEST(ForkJoin, EveryIterationRunsOnceAtAnyWidth) {
  Runtime rt(steady_clock(2, 8));
  struct Case {
    std::size_t threads;
    std::size_t outer;
    std::size_t inner;
  };
  for (const Case c : {Case{1, 0, 0}, Case{1, 5, 7}, Case{2, 1, 1}, Case{2, 40, 1}, Case{3, 9, 50}, Case{0, 16, 16}}) {
    SCOPED_TRACE(::testing::Message() << c.threads << " threads, " << c.outer << " x " << c.inner);
    const ForkJoin fork(rt, c.threads);
    std::vector<std::atomic<int>> runs(c.outer * c.inner);
    fork.for_each(c.outer, [&](std::size_t i) {
      fork.for_each(c.inner, [&](std::size_t k) { ++runs[i * c.inner + k]; });
    });
    for (std::size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i].load(), 1) << "iteration " << i;
  }
}

// Two iterations that each wait for the other finish only when they run at
// the same time: with a budget of two threads they do.
TEST(ForkJoin, IterationsRunSideBySideWithinTheBudget) {
  Runtime rt(steady_clock(2, 4));
  const ForkJoin fork(rt, 2);
  EXPECT_EQ(fork.threads(), 2u);
  std::mutex m;
  std::condition_variable cv;
  int arrived = 0;
  std::vector<bool> met(2, false);
  std::vector<std::thread::id> ran_on(2);
  fork.for_each(2, [&](std::size_t i) {
    ran_on[i] = std::this_thread::get_id();
    std::unique_lock lock(m);
    ++arrived;
    cv.notify_all();
    met[i] = cv.wait_for(lock, kLimit, [&] { return arrived == 2; });
  });
  EXPECT_TRUE(met[0]);
  EXPECT_TRUE(met[1]);
  EXPECT_NE(ran_on[0], ran_on[1]);
}

// Nothing runs beside the caller without a pool: one thread asked for, a
// runtime that runs its work on the calling thread, a thread of no runtime.
TEST(ForkJoin, OneThreadWithoutAPool) {
  Runtime with_threads(steady_clock(2, 4));
  RuntimeOptions caller_only;
  caller_only.on_calling_thread = true;
  Runtime on_caller(caller_only);
  EXPECT_EQ(ForkJoin().threads(), 1u);
  EXPECT_EQ(ForkJoin(with_threads, 1).threads(), 1u);
  EXPECT_EQ(ForkJoin(on_caller, 4).threads(), 1u);
  EXPECT_EQ(ForkJoin::on_current_runtime(4).threads(), 1u);

  const ForkJoin fork(on_caller, 4);
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<std::size_t> order;
  fork.for_each(5, [&](std::size_t i) {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    order.push_back(i);
  });
  EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
}

// A blocking job of a runtime with threads gets that runtime's pool.
TEST(ForkJoin, ABlockingJobForksOnItsOwnRuntime) {
  Runtime rt(steady_clock(2, 4));
  std::promise<std::size_t> seen;
  auto future = seen.get_future();
  rt.spawn([&]() -> Task<> {
    auto job = spawn_blocking([] { return ForkJoin::on_current_runtime(3).threads(); });
    auto threads = co_await job;
    seen.set_value(threads.ok() ? *threads : 0);
  });
  ASSERT_EQ(future.wait_for(kLimit), std::future_status::ready);
  EXPECT_EQ(future.get(), 3u);
}

// Every iteration runs even when some throw; the loop then throws the
// exception of the lowest index, on one thread as on several.
TEST(ForkJoin, TheFirstFailureIsThrownOnceTheLoopIsOver) {
  Runtime rt(steady_clock(2, 4));
  for (std::size_t threads : {1, 4}) {
    SCOPED_TRACE(threads);
    const ForkJoin fork(rt, threads);
    std::vector<std::atomic<int>> runs(20);
    try {
      fork.for_each(runs.size(), [&](std::size_t i) {
        ++runs[i];
        if (i == 13 || i == 4) throw std::runtime_error("iteration " + std::to_string(i));
      });
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "iteration 4");
    }
    for (const auto& r : runs) EXPECT_EQ(r.load(), 1);
  }
}

}  // namespace
}  // namespace quorvane::runtime
