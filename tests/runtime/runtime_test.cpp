/*
 * Checks the Runtime as a whole: spawned tasks, blocking jobs, reporting of thrown exceptions,
 * manual and steady clocks, running on the calling thread, and shutdown. Results leave a task
 * through promises, countdowns or captured locals, and the test thread waits on those, on
 * run_task() or on wait_idle() before it looks. Manual-clock tests compare exact times, while
 * steady-clock tests only ask that a timer does not fire early and that bounded waits succeed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "runtime/channel.hpp"
#include "runtime/runtime.hpp"
#include "runtime/async_mutex.hpp"
#include "test_support.hpp"

namespace quorvane::runtime {
namespace {

using namespace std::chrono_literals;
using testing::Countdown;
using testing::kLimit;
using testing::manual_clock;
using testing::run_task;

TEST(Runtime, DetachedTasksFinishInTheOrderTheirWorkEnds) {
  struct Finish {
    int label;
    Duration at;
  };
  std::mutex m;
  std::vector<Finish> finished;
  // The countdown, the mutex and the vector are declared before the runtime. Locals are destroyed
  // in reverse order, so the runtime goes first and no task outlives what it refers to.
  Countdown all(3);
  Runtime rt(manual_clock(4));
  const TimePoint start = rt.now();
  auto hold = rt.hold_clock();  // all three must be waiting before time moves
  // Spawned in an order that differs from the wake-up order, so finishing in spawn order would
  // fail the test.
  for (int seconds : {30, 10, 20}) {
    rt.spawn([&, seconds]() -> Task<> {
      co_await sleep_for(std::chrono::seconds(seconds));
      {
        std::lock_guard lock(m);
        finished.push_back({seconds, now() - start});
      }
      all.done();
    });
  }
  hold.release();
  ASSERT_TRUE(all.wait());
  ASSERT_EQ(finished.size(), 3u);
  for (std::size_t i = 0; i < finished.size(); ++i) {
    // The labels are the sleep times: index 0 must be the 10 s task, index 1 the 20 s task and
    // index 2 the 30 s task.
    const int expected = 10 * static_cast<int>(i + 1);
    EXPECT_EQ(finished[i].label, expected);
    EXPECT_EQ(finished[i].at, std::chrono::seconds(expected));
  }
}

TEST(Runtime, ATaskWaitingOnAnotherLetsLaterTasksFinishFirst) {
  // Real clock, no timers: the first task cannot end before the second has.
  auto handoff = std::make_shared<Channel<int>>();
  std::mutex m;
  std::vector<std::string> order;
  Countdown both(2);
  Runtime rt;
  rt.spawn([&]() -> Task<> {
    auto r = co_await handoff->receive();
    std::lock_guard lock(m);
    order.push_back("first, got " + std::to_string(*r));
    both.done();
  });
  rt.spawn([&]() -> Task<> {
    {
      std::lock_guard lock(m);
      order.push_back("second");
    }
    // Sent only after "second" is recorded. The first task cannot pass its receive() before this,
    // so the order holds however the two are scheduled.
    handoff->send(7);
    both.done();
    co_return;
  });
  ASSERT_TRUE(both.wait());
  EXPECT_EQ(order, (std::vector<std::string>{"second", "first, got 7"}));
}

TEST(Runtime, BlockingJobDoesNotHoldTheOnlyWorker) {
  // One worker. The blocking job can only end once a second task has run on
  // that worker, which it could not if the job occupied it.
  auto gate = std::make_shared<std::promise<void>>();
  // A shared_future can be copied, so the job's lambda can hold it by value and wait on it through
  // a const call operator.
  auto opened = gate->get_future().share();
  Runtime rt(testing::steady_clock(1, 1));
  std::optional<Result<bool>> job_result;
  ASSERT_TRUE(run_task(rt, [&]() -> Task<> {
    // The wait is bounded: if the job did block the only worker, the gate would stay shut and the
    // job would return false after kLimit instead of hanging the test.
    auto job = spawn_blocking([opened] { return opened.wait_for(kLimit) == std::future_status::ready; });
    spawn([gate]() -> Task<> {
      gate->set_value();
      co_return;
    });
    job_result.emplace(co_await job);
  }));
  ASSERT_TRUE(job_result->ok()) << job_result->error();
  EXPECT_TRUE(job_result->value());
}

TEST(Runtime, BlockingJobsYieldTheirValues) {
  Runtime rt(manual_clock());
  ASSERT_TRUE(run_task(rt, [&]() -> Task<> {
    auto answer = spawn_blocking([] { return 42; });
    auto number = co_await answer;
    EXPECT_TRUE(number.ok());
    EXPECT_EQ(number.value(), 42);
    // Move-only jobs and results, and jobs returning nothing.
    auto owned = std::make_unique<std::string>("plan");
    auto decorate = spawn_blocking([p = std::move(owned)] { return std::make_unique<std::string>(*p + "!"); });
    auto text = co_await decorate;
    EXPECT_EQ(*text.value(), "plan!");
    std::atomic<bool> ran{false};
    auto side_effect = spawn_blocking([&ran] { ran = true; });
    // A job that returns nothing has no value to carry, so awaiting it gives a plain Status
    // instead of a Result.
    Status nothing = co_await side_effect;
    EXPECT_TRUE(nothing.ok());
    EXPECT_TRUE(ran);
    // A job that finishes before it is awaited.
    auto early = spawn_blocking([] { return 5; });
    // On the manual clock this sleep ends only when the runtime has gone quiet, which gives the
    // job time to finish first.
    co_await sleep_for(1s);
    EXPECT_EQ((co_await early).value(), 5);
  }));
}

// A way to throw and the text expected from it. message is empty for a thrown value that is not a
// std::exception, as with the int 42, because there is no what() to read.
struct FaultCase {
  const char* name;
  void (*raise)();
  std::optional<std::string> message;
};

const FaultCase kFaults[] = {
    {"std_exception", [] { throw std::runtime_error("boom"); }, "boom"},
    {"logic_error", [] { throw std::logic_error("depth must be finite"); }, "depth must be finite"},
    {"not_an_exception_class", [] { throw 42; }, std::nullopt},
};

// Builds the full fault text: task 7 with "boom" gives "task 7 panicked with message boom", and
// without a message just "task 7 panicked".
std::string expected_text(TaskId id, const std::optional<std::string>& message) {
  if (message) return "task " + std::to_string(id) + " panicked with message " + *message;
  return "task " + std::to_string(id) + " panicked";
}

TEST(Runtime, ThrowingTaskIsReportedAndTheRuntimeCarriesOn) {
  Runtime rt(testing::steady_clock(2, 1));
  for (const auto& c : kFaults) {
    SCOPED_TRACE(c.name);
    std::promise<TaskFault> reported;
    auto fault = reported.get_future();
    const TaskId id = rt.spawn(
        [raise = c.raise]() -> Task<> {
          // Suspends once before throwing, so the exception comes out of a resumed task and not
          // out of its first step.
          co_await yield_now();
          raise();
        },
        [&reported](const TaskFault& f) { reported.set_value(f); });
    ASSERT_EQ(fault.wait_for(kLimit), std::future_status::ready);
    const TaskFault f = fault.get();
    EXPECT_EQ(f.id, id);
    EXPECT_EQ(f.message, c.message);
    EXPECT_EQ(f.description(), expected_text(id, c.message));
    // The same runtime still runs tasks afterwards.
    EXPECT_TRUE(run_task(rt, []() -> Task<> { co_await yield_now(); }));
  }
}

TEST(Runtime, ThrowingBlockingJobBecomesTheAwaitersError) {
  Runtime rt(testing::steady_clock(2, 1));
  for (const auto& c : kFaults) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(run_task(rt, [&]() -> Task<> {
      // raise() does not return, but the return statement gives the lambda the type int, so the
      // awaiter gets a Result with a value type and not a Status.
      auto job = spawn_blocking([raise = c.raise] {
        raise();
        return 1;
      });
      // The job has a task id of its own, different from the awaiting task's, and the error text
      // names the job.
      const TaskId id = job.id();
      auto r = co_await job;
      EXPECT_FALSE(r.ok());
      if (!r.ok()) {
        EXPECT_EQ(r.error(), expected_text(id, c.message));
      }
    }));
  }
}

TEST(Runtime, FaultsWithoutAHandlerOfTheirOwnReachTheRuntimeHandler) {
  std::promise<std::string> reported;
  auto text = reported.get_future();
  RuntimeOptions options;
  options.worker_threads = 2;
  options.blocking_threads = 1;
  // Used for a task spawned without a handler of its own, as below. A promise accepts one value
  // only, so this handler relies on a single fault being reported.
  options.on_fault = [&reported](const TaskFault& f) { reported.set_value(f.description()); };
  Runtime rt(options);
  const TaskId id = rt.spawn([]() -> Task<> {
    co_await yield_now();
    throw std::runtime_error("unexpected");
  });
  ASSERT_EQ(text.wait_for(kLimit), std::future_status::ready);
  EXPECT_EQ(text.get(), "task " + std::to_string(id) + " panicked with message unexpected");
}

TEST(Runtime, AThrowingFaultHandlerDoesNotStopTheRuntime) {
  Runtime rt(testing::steady_clock(1, 1));
  std::atomic<int> calls{0};
  for (int i = 0; i < 3; ++i) {
    // The co_return is never reached, but it makes the lambda a coroutine. Without it the
    // exception would be thrown by the call itself and not inside a task.
    rt.spawn([]() -> Task<> { throw std::runtime_error("first"); co_return; },
             [&calls](const TaskFault&) {
               ++calls;
               throw std::runtime_error("handler failed too");
             });
  }
  EXPECT_TRUE(run_task(rt, []() -> Task<> { co_return; }));
  // Wait for the runtime to settle before counting, since the handlers run on its worker and not
  // on this thread.
  EXPECT_TRUE(rt.wait_idle(kLimit));
  EXPECT_EQ(calls.load(), 3);
}

// Yields first, so the value is passed up after a real suspension: 21 goes in and 42 comes out.
Task<int> nested_value(int x) {
  co_await yield_now();
  co_return x * 2;
}
// Finishes without suspending. The error is an ordinary return value here, so the awaiter sees a
// failed Result and no exception.
Task<Result<int>> nested_error() {
  co_return Error{"Use at least one cylinder."};
}
Task<> nested_throw() {
  co_await yield_now();
  throw std::runtime_error("inner");
}

TEST(Runtime, NestedTasksPassValuesErrorsAndExceptionsUp) {
  Runtime rt(manual_clock());
  ASSERT_TRUE(run_task(rt, []() -> Task<> {
    EXPECT_EQ(co_await nested_value(21), 42);
    auto r = co_await nested_error();
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Use at least one cylinder.");
    bool caught = false;
    try {
      // The exception thrown in the child surfaces at this co_await, where an ordinary try block
      // catches it.
      co_await nested_throw();
    } catch (const std::runtime_error& e) {
      caught = std::string(e.what()) == "inner";
    }
    EXPECT_TRUE(caught);
  }));
}

TEST(Runtime, ManualClockMovesOnlyWhenAdvanced) {
  auto options = manual_clock();
  // Without this the manual clock would jump to the next timer by itself whenever all tasks wait.
  options.auto_advance = false;
  Runtime rt(options);
  const TimePoint start = rt.now();
  std::atomic<int> woke{0};
  rt.spawn([&]() -> Task<> {
    co_await sleep_for(5s);
    woke = 1;
    // An absolute time, so the 5 s already slept are part of the 330 s and do not come on top.
    co_await sleep_until(start + 330s);
    woke = 2;
  });
  // The checks after each step need advance() to return only when the tasks it woke have run. The
  // steps reach 4, 5, 329 and 330 s, one second before and exactly at each of the two timers.
  ASSERT_TRUE(rt.advance(4s));
  EXPECT_EQ(woke.load(), 0);
  EXPECT_EQ(rt.now() - start, 4s);
  ASSERT_TRUE(rt.advance(1s));
  EXPECT_EQ(woke.load(), 1);
  ASSERT_TRUE(rt.advance(324s));
  EXPECT_EQ(woke.load(), 1);
  ASSERT_TRUE(rt.advance(1s));
  EXPECT_EQ(woke.load(), 2);
  EXPECT_EQ(rt.now() - start, 330s);
}

TEST(Runtime, DeadlinesSaturateAtTheEndOfTime) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // Starts five hours in, so a span that would just fit when counted from zero runs past the end
  // and must saturate. The "just past the clock" case is such a span: the whole milliseconds in
  // Duration::max(), added to five hours.
  const TimePoint start{std::chrono::hours(5)};
  const struct {
    const char* name;
    TimePoint got;
    TimePoint want;
  } cases[] = {
      {"ms", deadline_after_ms(start, 5000), start + 5s},
      {"zero ms", deadline_after_ms(start, 0), start},
      {"largest ms", deadline_after_ms(start, kMax), kNever},
      {"ms just past the clock", deadline_after_ms(start, static_cast<std::uint64_t>(Duration::max().count() / 1000000)), kNever},
      {"duration", deadline_after(start, 330s), start + 330s},
      {"longest duration", deadline_after(start, Duration::max()), kNever},
      {"from the end of time", deadline_after(kNever, 1s), kNever},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

TEST(Runtime, SteadyClockTimersFireAndReArm) {
  // Real time, so nothing here depends on how fast the machine is: a timer
  // never fires early, and a wait that never ends fails the bounded wait.
  Runtime rt(testing::steady_clock(1, 1));
  // Only a manual clock can be moved by hand.
  EXPECT_THROW(rt.advance(1s), std::logic_error);
  // A distant timer first; the short ones below must not wait behind it.
  rt.spawn([]() -> Task<> { co_await sleep_for(1h); });
  // Returns although the one-hour sleep is still pending, since a task waiting on a timer counts
  // as idle. From here on the long timer is armed before the short ones.
  ASSERT_TRUE(rt.wait_idle(kLimit));
  ASSERT_TRUE(run_task(rt, []() -> Task<> {
    const TimePoint before = now();
    co_await sleep_for(2ms);
    co_await sleep_until(now() + 3ms);  // armed again after a timer fired
    // Two sleeps of at least 2 ms and 3 ms, hence a lower bound of 5 ms. There is no upper bound
    // because a loaded machine may wake the task late.
    EXPECT_GE(now() - before, 5ms);
    auto silent = std::make_shared<Channel<int>>();
    EXPECT_TRUE((co_await silent->receive_for(1ms)).timed_out());
  }));
}

// One piece of work of every kind, with the order it ran in, the task ids it
// saw and the texts of a failed job and a failed task: a runtime on the
// calling thread must give what a runtime with threads gives.
std::vector<std::string> trace_of_every_kind_of_work(RuntimeOptions options) {
  options.clock = ClockMode::Manual;  // the timer fires as soon as everything waits
  Runtime rt(options);
  std::vector<std::string> trace;
  std::mutex m;
  // With threads the lines may be added from different workers, hence the lock.
  const auto note = [&](std::string line) {
    std::lock_guard lock(m);
    trace.push_back(std::move(line));
  };
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  const TaskId first = rt.spawn(
      [&]() -> Task<> {
        const TimePoint start = now();
        auto job = spawn_blocking([] { return 6; });
        note("job " + std::to_string(job.id()));
        auto joined = co_await job;
        note("joined " + std::to_string(joined.value()));
        auto failing = spawn_blocking([]() -> int { throw std::runtime_error("boom"); });
        auto failed = co_await failing;
        note(failed.error());
        co_await sleep_for(30s);
        note("woke after " + std::to_string((now() - start) / 1s) + " s");
        throw std::logic_error("depth must be finite");
      },
      [&](const TaskFault& fault) {
        note(fault.description());
        // Must come after the note: once the promise is set the test thread goes on to return the
        // trace, which has to be complete by then.
        done->set_value();
      });
  // Ids count up from 1 and are shared by tasks and blocking jobs, so the two jobs get 2 and 3.
  // The expected trace depends on this.
  EXPECT_EQ(first, 1u);
  if (rt.on_calling_thread()) {
    // On the calling thread nothing runs unless this thread drives it, so a plain wait on the
    // future would never end. The zero-length wait merely polls the future between pieces of work.
    rt.run_until([&] { return finished.wait_for(0s) == std::future_status::ready; });
  } else {
    EXPECT_EQ(finished.wait_for(kLimit), std::future_status::ready);
  }
  return trace;
}

TEST(Runtime, OnTheCallingThreadWorkRunsThereAndAnswersAsWithThreads) {
  RuntimeOptions on_caller;
  on_caller.on_calling_thread = true;
  const std::vector<std::string> expected = {
      "job 2",
      "joined 6",
      "task 3 panicked with message boom",
      "woke after 30 s",
      "task 1 panicked with message depth must be finite",
  };
  EXPECT_EQ(trace_of_every_kind_of_work(on_caller), expected);
  EXPECT_EQ(trace_of_every_kind_of_work(testing::manual_clock(1, 1)), expected);

  // Nothing runs until the caller asks, and then on the caller's thread; a
  // steady-clock timer is waited for there too.
  Runtime rt(on_caller);
  // Waiting for idle is refused on a runtime without threads of its own; run_until() is the way to
  // make it work.
  EXPECT_THROW(rt.wait_idle(kLimit), std::logic_error);
  const auto caller = std::this_thread::get_id();
  // Needs no lock, because the task, its blocking job and this test share one thread.
  std::vector<std::thread::id> ran_on;
  bool finished = false;
  rt.spawn([&]() -> Task<> {
    ran_on.push_back(std::this_thread::get_id());
    auto job = spawn_blocking([&] { ran_on.push_back(std::this_thread::get_id()); });
    (void)co_await job;
    const TimePoint before = now();
    co_await sleep_for(2ms);
    EXPECT_GE(now() - before, 2ms);
    ran_on.push_back(std::this_thread::get_id());
    finished = true;
  });
  EXPECT_TRUE(ran_on.empty());
  rt.run_until([&] { return finished; });
  // Three entries are expected: the start of the task, the blocking job and the part after the
  // sleep.
  EXPECT_EQ(ran_on, std::vector<std::thread::id>(3, caller));

  Runtime threaded(testing::steady_clock(1, 1));
  EXPECT_FALSE(threaded.on_calling_thread());
  // The condition is true from the start and the call still throws: a runtime with threads refuses
  // run_until() outright.
  EXPECT_THROW(threaded.run_until([] { return true; }), std::logic_error);
}

TEST(Runtime, WaitingPrimitivesOutsideARuntimeThreadThrow) {
  // now() and spawn() find their runtime through the current thread, and the test thread belongs
  // to none.
  EXPECT_THROW(now(), std::logic_error);
  EXPECT_THROW(spawn([]() -> Task<> { co_return; }), std::logic_error);
}

TEST(Runtime, GlobalRuntimeIsOneInstanceThatRunsTasks) {
  Runtime& a = Runtime::global();
  Runtime& b = Runtime::global();
  EXPECT_EQ(&a, &b);
  EXPECT_FALSE(a.has_manual_clock());
  EXPECT_TRUE(run_task(a, []() -> Task<> {
    auto job = spawn_blocking([] { return 1; });
    auto r = co_await job;
    EXPECT_TRUE(r.ok());
  }));
}

TEST(Runtime, ShutdownFreesTasksThatNeverEnded) {
  // Outlives the runtime, as a device's notification channel may.
  auto channel = std::make_shared<Channel<int>>();
  auto lock = std::make_shared<AsyncMutex>();
  {
    Runtime rt(testing::steady_clock(2, 1));
    Countdown waiting(1);
    rt.spawn([channel]() -> Task<> { co_await channel->receive(); });
    rt.spawn([]() -> Task<> { co_await sleep_for(1h); });
    rt.spawn([lock, &waiting]() -> Task<> {
      auto held = co_await lock->lock();
      waiting.done();
      co_await sleep_for(1h);
    });
    // Makes sure the third task holds the lock before the next one asks for it; otherwise the
    // newcomer could take it and end instead of waiting.
    ASSERT_TRUE(waiting.wait());
    rt.spawn([lock]() -> Task<> { auto g = co_await lock->lock(); });
    // All four tasks are now suspended: one on the channel, two on one-hour timers and one on the
    // lock. The end of this scope destroys the runtime with them in that state.
    ASSERT_TRUE(rt.wait_idle(kLimit));
  }
  // The abandoned receiver withdrew: the value stays for the next receiver.
  EXPECT_TRUE(channel->send(3));
  EXPECT_EQ(channel->try_receive(), 3);
  // The lock was released when its holder was freed.
  EXPECT_TRUE(lock->try_lock().has_value());
}

}  // namespace
}  // namespace quorvane::runtime
