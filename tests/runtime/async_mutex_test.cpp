/*
 * Checks AsyncMutex from coroutines on a Runtime and from the plain test thread: order of waiters,
 * mutual exclusion, guard ownership and wake-up. Tasks take the lock with co_await and give it up
 * when their guard is destroyed, while the test thread uses try_lock() and unlock(). The ordering
 * test reads exact times off the manual clock; the tests on the steady clock count overlaps or
 * wait for the runtime to go idle instead.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "runtime/async_mutex.hpp"
#include "test_support.hpp"

namespace quorvane::runtime {
namespace {

using namespace std::chrono_literals;
using testing::Countdown;
using testing::manual_clock;

TEST(AsyncMutex, WaitersGetTheLockInTheOrderTheyAsked) {
  AsyncMutex lock;
  std::mutex m;
  std::vector<std::pair<int, Duration>> acquired;  // task, virtual time
  Countdown all(6);
  Runtime rt(manual_clock(4));
  const TimePoint start = rt.now();
  // Virtual time stands still until every task is spawned; otherwise the 100 s sleep could run out
  // before the others have queued.
  auto hold = rt.hold_clock();
  rt.spawn([&]() -> Task<> {
    auto held = co_await lock.lock();
    co_await sleep_for(100s);  // waits while holding it
    all.done();
  });
  for (int task = 1; task <= 5; ++task) {
    rt.spawn([&, task]() -> Task<> {
      // Queue up one after the other: task 1 first.
      co_await sleep_for(std::chrono::seconds(task));
      auto held = co_await lock.lock();
      {
        std::lock_guard g(m);
        acquired.emplace_back(task, now() - start);
      }
      co_await sleep_for(10s);
      all.done();
    });
  }
  hold.release();
  ASSERT_TRUE(all.wait());
  ASSERT_EQ(acquired.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(acquired[i].first, i + 1);
    // The first holder lets go at 100 s and each waiter keeps the lock for 10 s, so task 1 gets it
    // at 100 s, task 3 at 120 s and task 5 at 140 s.
    EXPECT_EQ(acquired[i].second, 100s + std::chrono::seconds(10 * i));
  }
}

TEST(AsyncMutex, TwoLocksInAFixedOrderKeepTasksApartUnderLoad) {
  // Real threads: many tasks take the device lock, some then the session
  // lock, and yield while holding them.
  AsyncMutex device;
  AsyncMutex session;
  std::atomic<int> in_device{0};
  std::atomic<int> in_session{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> rounds{0};
  constexpr int kTasks = 8;
  constexpr int kRounds = 100;
  Countdown all(kTasks);
  Runtime rt(testing::steady_clock(4, 1));
  for (int t = 0; t < kTasks; ++t) {
    rt.spawn([&, t]() -> Task<> {
      for (int i = 0; i < kRounds; ++i) {
        auto d = co_await device.lock();
        if (in_device.fetch_add(1) != 0) ++overlaps;
        co_await yield_now();
        // Half of the tasks take both locks in a given round: task 0 in even rounds, task 1 in odd
        // ones. The session lock is only taken while the device lock is held, so no two tasks can
        // wait for each other.
        if ((t + i) % 2 == 0) {
          auto s = co_await session.lock();
          if (in_session.fetch_add(1) != 0) ++overlaps;
          co_await yield_now();
          in_session.fetch_sub(1);
        }
        in_device.fetch_sub(1);
        ++rounds;
      }
      all.done();
    });
  }
  ASSERT_TRUE(all.wait());
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(rounds.load(), kTasks * kRounds);
}

TEST(AsyncMutex, TryLockAndGuardHandOver) {
  AsyncMutex lock;
  auto first = lock.try_lock();
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(first->owns_lock());
  EXPECT_FALSE(lock.try_lock().has_value());
  AsyncMutex::Guard moved = std::move(*first);
  EXPECT_FALSE(first->owns_lock());
  EXPECT_TRUE(moved.owns_lock());
  EXPECT_FALSE(lock.try_lock().has_value());
  moved.unlock();
  EXPECT_FALSE(moved.owns_lock());
  EXPECT_TRUE(lock.try_lock().has_value());
}

TEST(AsyncMutex, ReleaseFromOutsideWakesAWaitingTask) {
  AsyncMutex lock;
  auto outside = lock.try_lock();
  ASSERT_TRUE(outside.has_value());
  std::atomic<bool> got{false};
  Countdown done(1);
  Runtime rt(testing::steady_clock(2, 1));
  rt.spawn([&]() -> Task<> {
    auto held = co_await lock.lock();
    got = true;
    done.done();
  });
  // Idle here means the task is parked on the lock, not finished, so got is read after the task
  // has had its chance to run.
  ASSERT_TRUE(rt.wait_idle(testing::kLimit));
  EXPECT_FALSE(got.load());
  outside->unlock();
  ASSERT_TRUE(done.wait());
  EXPECT_TRUE(got.load());
}

}  // namespace
}  // namespace quorvane::runtime
