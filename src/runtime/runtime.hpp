#pragma once
// The async runtime: one process-wide set of threads on which every
// asynchronous command runs.
//
// Model
// -----
// Work is written as C++20 coroutines returning Task<> (task.hpp). A
// top-level task is spawned detached; nothing joins it, and it answers its
// caller by itself. Inside a task:
//   - `auto job = runtime::spawn_blocking(fn); auto r = co_await job;` runs
//     `fn` on the blocking pool (planning, dialogs, file decoding) and
//     suspends the task without holding a worker; it yields Result<R>, whose
//     error is the runtime's text for a failed job ("task 12 panicked with
//     message ...").
//   - `co_await runtime::sleep_for(5s)` waits on the runtime's clock.
//   - Channel<T>::receive_for / receive_until wait for a value with a
//     deadline (channel.hpp); AsyncMutex serialises tasks that wait while
//     holding it (async_mutex.hpp).
// A task may continue on another worker thread after every co_await, so
// everything it holds must be safe to move between threads.
//
//   using namespace std::chrono_literals;
//   runtime::Runtime::global().spawn([channel, responder]() -> runtime::Task<> {
//     auto job = runtime::spawn_blocking([] { return compute_plan(); });
//     auto plan = co_await job;
//     if (!plan.ok()) { responder.reject(plan.error()); co_return; }
//     auto reply = co_await channel->receive_for(10s);
//     if (reply.timed_out()) { responder.reject("Timeout waiting for BLE notification"); co_return; }
//     if (reply.closed()) { /* the device went away */ co_return; }
//     responder.resolve(*reply);
//   });
//
// Spawn a lambda (as above) rather than the Task a lambda returns: the
// runtime keeps the lambda, and so its captures, alive until the task ends.
//
// g++ 12 pitfall: a capturing lambda written inside an expression that
// contains co_await is destroyed twice. Give such a lambda (or the handle of
// the call that takes it) a statement of its own, as above.
//
// Faults: an exception that escapes a detached task is caught at the task's
// boundary and reported to a fault handler as a TaskFault; the runtime, the
// other tasks and the process carry on. An exception that escapes a blocking
// job becomes the error of the Result that its awaiter receives.
//
// Time: the clock is chosen when a runtime is built. The steady clock is real
// time. The manual clock is virtual time for tests: it only moves when the
// test calls advance(), or, with auto_advance, when every task is waiting and
// a timer is pending, in which case it jumps straight to the earliest timer.
// Timers therefore fire in deadline order, each only after everything the
// previous one set off has settled, so a 330 s time limit is reached in
// microseconds and in the same order every run. Work started from threads
// outside the runtime races with that jump: a test that starts several tasks
// from its own thread takes a hold_clock() while it does, or drives the clock
// itself with auto_advance off.
#include <atomic>
#include <chrono>
#include <concepts>
#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "core/result.hpp"
#include "runtime/task.hpp"

namespace quorvane::runtime {

using TimePoint = std::chrono::steady_clock::time_point;
using Duration = std::chrono::steady_clock::duration;

// Tasks and blocking jobs share one numbering per runtime, starting at 1.
using TaskId = std::uint64_t;

// The last instant the clock can name. A deadline there never passes: no
// timer is set for it, so a task waiting on it waits for its event alone, and
// a manual clock never jumps to it.
inline constexpr TimePoint kNever = TimePoint::max();

// `from` + `by`, saturating at kNever instead of overflowing the clock.
// Limits that reach the program from outside (a scan time of up to
// 2^64 - 1 milliseconds) go through these before they meet the clock.
constexpr TimePoint deadline_after(TimePoint from, Duration by) {
  if (by > Duration::zero() && by >= kNever - from) return kNever;
  return from + by;
}
constexpr TimePoint deadline_after_ms(TimePoint from, std::uint64_t ms) {
  using Millis = std::chrono::duration<std::uint64_t, std::milli>;
  const auto room = std::chrono::duration_cast<Millis>(kNever - from);
  if (ms >= room.count()) return kNever;
  return from + std::chrono::duration_cast<Duration>(Millis(ms));
}

// An exception that escaped a task or a blocking job.
struct TaskFault {
  TaskId id = 0;
  std::optional<std::string> message;  // what() of a std::exception, absent otherwise

  // "task {id} panicked with message {message}", or "task {id} panicked".
  std::string description() const;
};

using FaultHandler = std::function<void(const TaskFault&)>;

enum class ClockMode { Steady, Manual };

struct RuntimeOptions {
  // The most threads of each kind; they start as work needs them.
  std::size_t worker_threads = 0;    // 0: one per core, at least 2
  std::size_t blocking_threads = 0;  // 0: 16
  ClockMode clock = ClockMode::Steady;
  bool auto_advance = true;  // manual clock only; see the header comment
  // Receives the faults of detached tasks spawned without a handler of their
  // own; when empty they are logged.
  FaultHandler on_fault;
  // No threads of its own: tasks, blocking jobs and timers run, in the order
  // they were queued, on the thread that calls run_until(). A process that
  // runs one short call (qv-invoke) so starts no thread at all. The thread
  // limits above do not apply; advance() and wait_idle() are not available.
  bool on_calling_thread = false;
};

namespace detail {
class Core;
}  // namespace detail

template <class R>
class JoinHandle;

// A callable that makes the task to run; spawning one keeps it (and so a
// lambda's captures) alive until its task ends.
template <class F>
concept TaskFactory = std::invocable<F&> && std::same_as<std::invoke_result_t<F&>, Task<>>;

// R for a job returning void is Unit.
template <class F>
using BlockingValue = std::conditional_t<std::is_void_v<std::invoke_result_t<F&>>, Unit,
                                         std::invoke_result_t<F&>>;

class Runtime {
 public:
  explicit Runtime(RuntimeOptions options = {});
  // Stops the threads (waiting for work that is running right now, not for
  // work that is queued or suspended) and frees the tasks that never ended.
  // Must not be called from one of this runtime's own threads.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The process-wide runtime (steady clock), created on first use. It lives
  // until the process ends; its tasks are abandoned with the process.
  static Runtime& global();

  // Starts a detached task on a worker. A fault is reported to `on_fault`,
  // or to the runtime's handler when `on_fault` is empty.
  TaskId spawn(Task<> task, FaultHandler on_fault = {});

  // Same for a callable returning Task<>, which the runtime keeps alive
  // (with its captures) for as long as the task runs.
  template <TaskFactory F>
  TaskId spawn(F&& make_task, FaultHandler on_fault = {});

  // Starts `fn` on the blocking pool at once. Awaiting the handle suspends a
  // task until `fn` has returned; dropping the handle lets `fn` run on.
  template <class F>
  JoinHandle<BlockingValue<F>> spawn_blocking(F&& fn);

  TimePoint now() const;
  bool has_manual_clock() const;
  bool on_calling_thread() const;

  // Manual clock: lets the runtime settle, then moves virtual time forward by
  // `by`, firing timers one deadline at a time and letting the runtime settle
  // after each. False when the runtime did not settle within `real_limit` of
  // real time (a task busy for good). Throws std::logic_error on a steady clock.
  bool advance(Duration by, std::chrono::milliseconds real_limit = std::chrono::seconds(20));

  // Keeps virtual time still while a test sets several tasks off from its
  // own thread; without it, auto_advance could jump ahead as soon as the
  // first task waits. Counts as running work until released.
  class [[nodiscard]] ClockHold {
   public:
    explicit ClockHold(std::shared_ptr<detail::Core> core);
    ClockHold(ClockHold&& other) noexcept = default;
    ClockHold& operator=(ClockHold&&) = delete;
    ~ClockHold() { release(); }
    void release();

   private:
    std::shared_ptr<detail::Core> core_;
  };
  ClockHold hold_clock() { return ClockHold(core_); }

  // Waits until no task is running or queued and no blocking job is running
  // or queued (tasks suspended on channels or locks do not count, nor do
  // timers, except on a manual clock with auto_advance, whose timers are
  // still to fire). False when that did not happen within `real_limit`.
  bool wait_idle(std::chrono::milliseconds real_limit);

  // A runtime built with `on_calling_thread`: runs its queued work and due
  // timers on this thread until `done()` is true, checking it before each
  // piece of work; with nothing queued it waits for the next timer or for
  // work queued from another thread. Throws std::logic_error on a runtime
  // with threads of its own.
  void run_until(const std::function<bool()>& done);

  // For the implementation of the waiting primitives.
  const std::shared_ptr<detail::Core>& core() const { return core_; }

 private:
  std::shared_ptr<detail::Core> core_;
};

// ---- Inside a task or a blocking job of any runtime ----------------------
// These act on the runtime whose thread calls them; outside a runtime thread
// they throw std::logic_error.

TimePoint now();

class SleepAwaiter;
SleepAwaiter sleep_until(TimePoint deadline);
SleepAwaiter sleep_for(Duration duration);

// Lets other tasks run before this one continues.
class YieldAwaiter;
YieldAwaiter yield_now();

TaskId spawn(Task<> task, FaultHandler on_fault = {});

template <TaskFactory F>
TaskId spawn(F&& make_task, FaultHandler on_fault = {});

template <class F>
JoinHandle<BlockingValue<F>> spawn_blocking(F&& fn);

// ---- Implementation details shared with channel.hpp and async_mutex.hpp ----
namespace detail {

std::shared_ptr<Core> current_core();  // throws std::logic_error outside a runtime thread
TimePoint core_now(const Core& core);
TaskId core_next_id(Core& core);
TaskId core_spawn(Core& core, Task<> task, FaultHandler on_fault);
void core_post_blocking(Core& core, std::function<void()> job);

struct TimerKey {
  TimePoint deadline{};
  std::uint64_t id = 0;  // 0: no timer
};
TimerKey core_add_timer(Core& core, TimePoint deadline, std::function<void()> fire);
void core_cancel_timer(Core& core, const TimerKey& key);

// Queues `h` to be resumed on a worker of `core`; does nothing when that
// runtime is gone or shutting down.
void post_resume(const std::weak_ptr<Core>& core, std::coroutine_handle<> h);

// One suspended coroutine waiting for one event (a value, a close, a timer,
// a lock hand-over, a finished job). Several parties may race to wake it: the
// first whose try_claim() succeeds decides the outcome; the others leave it
// alone. A destroyed awaiter claims its waiter so that nobody wakes a freed
// coroutine.
//
// The coroutine is resumed only once both the claimant has called complete()
// and the awaiter has finished suspending (finish_suspend()), whichever comes
// last. So a wake-up that races with the suspension can never resume the
// coroutine while await_suspend still runs, and awaiters may keep their
// locks until they return.
struct Waiter {
  Waiter(std::weak_ptr<Core> c, std::coroutine_handle<> h) : core(std::move(c)), handle(h) {}

  bool try_claim() noexcept { return !claimed.exchange(true, std::memory_order_acq_rel); }

  // Claimant side, after it has stored the outcome.
  void complete() {
    if (rendezvous.fetch_add(1, std::memory_order_acq_rel) == 1) post_resume(core, handle);
  }
  // Awaiter side, the last step of await_suspend: true to stay suspended,
  // false when the claimant was first (then continue without suspending).
  bool finish_suspend() noexcept {
    return rendezvous.fetch_add(1, std::memory_order_acq_rel) == 0;
  }

  std::weak_ptr<Core> core;
  std::coroutine_handle<> handle;
  std::atomic<bool> claimed{false};
  std::atomic<int> rendezvous{0};
};

template <class F>
Task<> own_and_run(F make_task) {
  co_await make_task();
}

}  // namespace detail

// ---- Awaiters --------------------------------------------------------------

class [[nodiscard]] SleepAwaiter {
 public:
  SleepAwaiter(std::optional<TimePoint> deadline, Duration duration)
      : deadline_(deadline), duration_(duration) {}
  SleepAwaiter(SleepAwaiter&&) = default;
  SleepAwaiter& operator=(SleepAwaiter&&) = delete;
  ~SleepAwaiter() {
    if (waiter_) waiter_->try_claim();
  }

  bool await_ready() const noexcept { return false; }
  bool await_suspend(std::coroutine_handle<> h) {
    auto core = detail::current_core();
    const TimePoint deadline = deadline_ ? *deadline_ : deadline_after(detail::core_now(*core), duration_);
    if (detail::core_now(*core) >= deadline) return false;
    auto w = std::make_shared<detail::Waiter>(core, h);
    waiter_ = w;
    detail::core_add_timer(*core, deadline, [w] {
      if (w->try_claim()) w->complete();
    });
    return w->finish_suspend();
  }
  void await_resume() const noexcept {}

 private:
  std::optional<TimePoint> deadline_;
  Duration duration_{};
  std::shared_ptr<detail::Waiter> waiter_;
};

class [[nodiscard]] YieldAwaiter {
 public:
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) {
    // Nothing may touch this awaiter after the post: another worker may
    // already be running the coroutine.
    detail::post_resume(detail::current_core(), h);
  }
  void await_resume() const noexcept {}
};

inline SleepAwaiter sleep_until(TimePoint deadline) { return SleepAwaiter(deadline, {}); }
inline SleepAwaiter sleep_for(Duration duration) { return SleepAwaiter(std::nullopt, duration); }
inline YieldAwaiter yield_now() { return {}; }

template <class>
inline constexpr bool kNameTheJoinHandle = false;

// The handle of a blocking job; co_await it (as a named variable) for the
// job's Result<R>:
//
//   auto job = runtime::spawn_blocking([input = std::move(input)] { return plan(input); });
//   auto planned = co_await job;
//
// Awaiting the handle straight from the call does not compile on purpose:
// g++ 12 destroys a capturing lambda twice when it is written inside an
// expression that contains co_await (a double free). The same holds for any
// capturing lambda in a co_await expression: name it in a statement of its own.
template <class R>
class [[nodiscard]] JoinHandle {
 public:
  struct State {
    std::mutex m;
    std::optional<Result<R>> result;
    std::shared_ptr<detail::Waiter> waiter;
  };

  JoinHandle(TaskId id, std::shared_ptr<State> state) : id_(id), state_(std::move(state)) {}

  TaskId id() const { return id_; }

  class [[nodiscard]] Awaiter {
   public:
    explicit Awaiter(State& state) : state_(state) {}
    Awaiter(Awaiter&&) = default;
    Awaiter& operator=(Awaiter&&) = delete;
    ~Awaiter() {
      if (waiter_) waiter_->try_claim();
    }

    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> h) {
      auto core = detail::current_core();
      auto w = std::make_shared<detail::Waiter>(core, h);
      {
        std::lock_guard lock(state_.m);
        if (state_.result) return false;
        state_.waiter = w;
      }
      waiter_ = w;
      return w->finish_suspend();
    }
    Result<R> await_resume() {
      std::lock_guard lock(state_.m);
      if (!state_.result) throw std::logic_error("blocking job awaited twice");
      Result<R> r = std::move(*state_.result);
      state_.result.reset();
      return r;
    }

   private:
    State& state_;
    std::shared_ptr<detail::Waiter> waiter_;
  };

  Awaiter operator co_await() & { return Awaiter(*state_); }
  template <class Self = JoinHandle>
  void operator co_await() && {
    static_assert(kNameTheJoinHandle<Self>,
                  "store the JoinHandle in a variable and co_await that (see runtime.hpp)");
  }

 private:
  TaskId id_;
  std::shared_ptr<State> state_;
};

namespace detail {

template <class F>
JoinHandle<BlockingValue<F>> spawn_blocking_on(Core& core, F&& fn) {
  using R = BlockingValue<F>;
  using Fn = std::decay_t<F>;
  using State = typename JoinHandle<R>::State;
  auto state = std::make_shared<State>();
  const TaskId id = core_next_id(core);
  // std::function wants a copyable callable; the job itself may be move-only.
  auto job = std::make_shared<Fn>(std::forward<F>(fn));
  core_post_blocking(core, [state, id, job] {
    std::optional<Result<R>> result;
    try {
      if constexpr (std::is_void_v<std::invoke_result_t<Fn&>>) {
        (*job)();
        result.emplace(Unit{});
      } else {
        result.emplace((*job)());
      }
    } catch (const std::exception& e) {
      result.emplace(Error{TaskFault{id, std::string(e.what())}.description(), ErrorKind::Internal});
    } catch (...) {
      result.emplace(Error{TaskFault{id, std::nullopt}.description(), ErrorKind::Internal});
    }
    std::shared_ptr<Waiter> w;
    {
      std::lock_guard lock(state->m);
      state->result = std::move(result);
      w = state->waiter;
    }
    if (w && w->try_claim()) w->complete();
  });
  return JoinHandle<R>(id, std::move(state));
}

}  // namespace detail

template <TaskFactory F>
TaskId Runtime::spawn(F&& make_task, FaultHandler on_fault) {
  return spawn(detail::own_and_run(std::decay_t<F>(std::forward<F>(make_task))), std::move(on_fault));
}

template <class F>
JoinHandle<BlockingValue<F>> Runtime::spawn_blocking(F&& fn) {
  return detail::spawn_blocking_on(*core_, std::forward<F>(fn));
}

template <TaskFactory F>
TaskId spawn(F&& make_task, FaultHandler on_fault) {
  return spawn(detail::own_and_run(std::decay_t<F>(std::forward<F>(make_task))), std::move(on_fault));
}

template <class F>
JoinHandle<BlockingValue<F>> spawn_blocking(F&& fn) {
  auto core = detail::current_core();
  return detail::spawn_blocking_on(*core, std::forward<F>(fn));
}

}  // namespace quorvane::runtime
