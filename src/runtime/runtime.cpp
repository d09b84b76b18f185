// The runtime's threads and timers, on standalone Asio. Asio stays inside
// this file: the public headers only see the opaque detail::Core.
#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#ifndef ASIO_NO_DEPRECATED
#define ASIO_NO_DEPRECATED
#endif
#include "runtime/runtime.hpp"
#include "runtime/core_access.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <asio/bind_executor.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>
#include <condition_variable>
#include <deque>
#include <map>
#include <thread>
#include <unordered_set>
#include <vector>

namespace quorvane::runtime {

std::string TaskFault::description() const {
  if (message) return fmt::format("task {} panicked with message {}", id, *message);
  return fmt::format("task {} panicked", id);
}

namespace detail {

namespace {

thread_local Core* tls_current = nullptr;

std::size_t default_workers() {
  return std::max<std::size_t>(2, std::thread::hardware_concurrency());
}
constexpr std::size_t kDefaultBlockingThreads = 16;

// Pending timers in deadline order (ties in the order they were added). The
// callbacks only claim a waiter and queue its resumption.
class TimerQueue {
 public:
  // Returns the key and whether the new timer is now the earliest.
  std::pair<TimerKey, bool> add(TimePoint deadline, std::function<void()> fire) {
    std::lock_guard lock(m_);
    TimerKey key{deadline, next_id_++};
    entries_.emplace(std::make_pair(key.deadline, key.id), std::move(fire));
    return {key, entries_.begin()->first.second == key.id};
  }
  void cancel(const TimerKey& key) {
    std::lock_guard lock(m_);
    entries_.erase(std::make_pair(key.deadline, key.id));
  }
  std::optional<TimePoint> earliest() const {
    std::lock_guard lock(m_);
    if (entries_.empty()) return std::nullopt;
    return entries_.begin()->first.first;
  }
  std::vector<std::function<void()>> take_due(TimePoint now) {
    std::vector<std::function<void()>> due;
    std::lock_guard lock(m_);
    while (!entries_.empty() && entries_.begin()->first.first <= now) {
      due.push_back(std::move(entries_.begin()->second));
      entries_.erase(entries_.begin());
    }
    return due;
  }
  void clear() {
    decltype(entries_) gone;
    {
      std::lock_guard lock(m_);
      gone.swap(entries_);
    }
  }

 private:
  mutable std::mutex m_;
  std::map<std::pair<TimePoint, std::uint64_t>, std::function<void()>> entries_;
  std::uint64_t next_id_ = 1;
};

// An Asio pool whose threads start when work needs them: a job posted while
// every thread already has one starts another, up to the limit, so a runtime
// starts the threads its work uses instead of a thread per core and sixteen
// for blocking jobs. Outstanding jobs never exceed the threads unless the
// limit is reached, so a job that waits for another (a blocking job joining
// blocking jobs) still finds a thread. With `spare` the pool keeps that many
// threads more than its jobs: the workers keep one free for the timers, whose
// firing is not a posted job.
class GrowingPool {
 public:
  GrowingPool(std::size_t limit, std::size_t spare)
      : limit_(std::max<std::size_t>(1, limit)), spare_(spare), pool_(0) {
    std::lock_guard lock(m_);
    for (std::size_t i = 0; i < std::min(spare_, limit_); ++i) start_thread();
  }
  ~GrowingPool() {
    stop();
    join();
  }
  GrowingPool(const GrowingPool&) = delete;
  GrowingPool& operator=(const GrowingPool&) = delete;

  asio::thread_pool::executor_type get_executor() { return pool_.get_executor(); }

  // Posts one job; `fn` runs on one of the pool's threads.
  template <class F>
  void post(F&& fn) {
    const std::size_t outstanding = outstanding_.fetch_add(1) + 1;
    if (outstanding + spare_ > threads_.load()) grow();
    asio::post(pool_, [this, fn = std::forward<F>(fn)]() mutable {
      fn();
      outstanding_.fetch_sub(1);
    });
  }

  void stop() {
    std::lock_guard lock(m_);
    stopped_ = true;
    pool_.stop();
  }
  void join() {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(m_);
      threads.swap(threads_list_);
    }
    for (auto& t : threads) t.join();
  }

 private:
  void grow() {
    std::lock_guard lock(m_);
    if (stopped_ || threads_.load() >= limit_ || outstanding_.load() + spare_ <= threads_.load()) return;
    start_thread();
  }
  void start_thread() {  // with m_ held
    threads_list_.emplace_back([this] { pool_.attach(); });
    threads_.fetch_add(1);
  }

  const std::size_t limit_;
  const std::size_t spare_;
  std::atomic<std::size_t> outstanding_{0};
  std::atomic<std::size_t> threads_{0};
  std::mutex m_;
  bool stopped_ = false;
  std::vector<std::thread> threads_list_;
  asio::thread_pool pool_;  // declared last: stopped and joined before the members above go
};

// The threads of a runtime that has its own: workers for tasks, the blocking
// pool, and one Asio timer for the steady clock, always armed for the
// earliest deadline (used on its strand only).
struct Threads {
  Threads(std::size_t worker_limit, std::size_t blocking_limit)
      : workers(worker_limit, 1),
        blocking(blocking_limit, 0),
        timer_strand(asio::make_strand(workers.get_executor())),
        steady_timer(timer_strand) {}

  GrowingPool workers;
  GrowingPool blocking;
  // Declared last so that they go first: the timer before the pool it uses.
  asio::strand<asio::thread_pool::executor_type> timer_strand;
  asio::steady_timer steady_timer;
};

// The work of a runtime without threads of its own, in the order it was
// queued; run_until() runs it on the calling thread.
struct CallerQueue {
  std::mutex m;
  std::condition_variable cv;  // work queued or a timer added
  std::deque<std::function<void()>> jobs;
};

// The top-level frame of a detached task: awaits the task, catches whatever
// escapes it and reports it, then frees itself.
struct RootPromise;
struct Root {
  using promise_type = RootPromise;
  std::coroutine_handle<RootPromise> handle;
};

}  // namespace

class Core : public std::enable_shared_from_this<Core> {
 public:
  explicit Core(RuntimeOptions options) : options_(std::move(options)) {
    if (options_.on_calling_thread) {
      caller_.emplace();
    } else {
      threads_.emplace(options_.worker_threads ? options_.worker_threads : default_workers(),
                       options_.blocking_threads ? options_.blocking_threads : kDefaultBlockingThreads);
    }
  }

  ~Core() { shutdown(); }

  bool manual() const { return options_.clock == ClockMode::Manual; }
  bool on_calling_thread() const { return caller_.has_value(); }

  void post_worker(std::function<void()> fn) { post_to(threads_ ? &threads_->workers : nullptr, std::move(fn)); }
  void post_blocking(std::function<void()> fn) { post_to(threads_ ? &threads_->blocking : nullptr, std::move(fn)); }

  TaskId next_id() { return next_id_.fetch_add(1, std::memory_order_relaxed); }

  TaskId spawn(Task<> task, FaultHandler on_fault);
  void unregister_root(void* address) {
    std::lock_guard lock(roots_m_);
    roots_.erase(address);
  }

  void report_fault(const TaskFault& fault, const FaultHandler& own) {
    try {
      if (own) {
        own(fault);
      } else if (options_.on_fault) {
        options_.on_fault(fault);
      } else {
        spdlog::warn("[runtime] {}", fault.description());
      }
    } catch (...) {
      // A handler that throws must not take the worker down with it.
    }
  }

  TimePoint now() const {
    if (!manual()) return std::chrono::steady_clock::now();
    return TimePoint(Duration(virtual_now_.load(std::memory_order_acquire)));
  }

  TimerKey add_timer(TimePoint deadline, std::function<void()> fire) {
    if (deadline == kNever) return TimerKey{deadline, 0};  // never fires; nothing to arm
    auto [key, earliest] = timers_.add(deadline, std::move(fire));
    if (!manual() && earliest && !stopping_.load()) {
      if (threads_) {
        asio::post(threads_->timer_strand, [this] { arm_steady_timer(); });
      } else {
        // Taken before the notification: a caller between its look at the
        // earliest timer and its wait cannot miss the new one.
        { std::lock_guard lock(caller_->m); }
        caller_->cv.notify_one();
      }
    }
    return key;
  }
  void cancel_timer(const TimerKey& key) { timers_.cancel(key); }

  bool wait_idle(std::chrono::milliseconds limit) {
    // Nothing would run the queued work while the caller waits here.
    if (on_calling_thread()) throw std::logic_error("wait_idle() needs a runtime with threads of its own");
    std::unique_lock lock(idle_m_);
    return idle_cv_.wait_for(lock, limit, [this] { return idle(); });
  }

  bool advance(Duration by, std::chrono::milliseconds limit) {
    if (!manual()) throw std::logic_error("advance() needs a runtime with the manual clock");
    const TimePoint target = now() + by;
    for (;;) {
      if (!wait_idle(limit)) return false;
      std::vector<std::function<void()>> due;
      {
        std::lock_guard lock(advance_m_);
        const auto next = timers_.earliest();
        if (!next || *next > target) {
          set_virtual_now(target);
          break;
        }
        set_virtual_now(*next);
        due = timers_.take_due(now());
      }
      for (auto& fire : due) fire();
    }
    return wait_idle(limit);
  }

  void run_until(const std::function<bool()>& done) {
    if (!on_calling_thread()) throw std::logic_error("run_until() needs a runtime built with on_calling_thread");
    while (!done()) {
      std::function<void()> job;
      {
        std::unique_lock lock(caller_->m);
        while (caller_->jobs.empty()) {
          // A manual clock's timers fire from auto_advance, not from here.
          const auto next = manual() ? std::nullopt : timers_.earliest();
          if (next && *next <= std::chrono::steady_clock::now()) break;
          if (next) {
            caller_->cv.wait_until(lock, *next);
          } else {
            caller_->cv.wait(lock);
          }
        }
        if (!caller_->jobs.empty()) {
          job = std::move(caller_->jobs.front());
          caller_->jobs.pop_front();
        }
      }
      if (job) {
        job();
      } else {
        for (auto& fire : timers_.take_due(std::chrono::steady_clock::now())) fire();
      }
    }
  }

  void shutdown() {
    if (stopping_.exchange(true)) return;
    if (threads_) {
      threads_->workers.stop();
      threads_->blocking.stop();
      threads_->workers.join();
      threads_->blocking.join();
    } else {
      std::deque<std::function<void()>> dropped;
      {
        std::lock_guard lock(caller_->m);
        dropped.swap(caller_->jobs);
      }
    }
    // Tasks that never ended (waiting on a channel nobody closes, or queued
    // when the threads stopped) are freed here; their awaiters withdraw from
    // whatever they waited on.
    std::vector<void*> abandoned;
    {
      std::lock_guard lock(roots_m_);
      abandoned.assign(roots_.begin(), roots_.end());
      roots_.clear();
    }
    for (void* address : abandoned) std::coroutine_handle<>::from_address(address).destroy();
    timers_.clear();
  }

  bool stopping() const { return stopping_.load(); }

  void hold() { busy_.fetch_add(1); }
  void unhold() { finish_work(); }

 private:
  // `pool` is null on a runtime without threads: the work waits for run_until().
  void post_to(GrowingPool* pool, std::function<void()> fn) {
    if (stopping_.load()) return;
    busy_.fetch_add(1);
    auto work = [this, fn = std::move(fn)]() mutable {
      Core* const previous = tls_current;
      tls_current = this;
      try {
        fn();
      } catch (const std::exception& e) {
        // Task bodies and blocking jobs catch their own exceptions; this
        // only guards the pool's threads against a fault in the runtime.
        spdlog::error("[runtime] unexpected exception on a runtime thread: {}", e.what());
      } catch (...) {
        spdlog::error("[runtime] unexpected exception on a runtime thread");
      }
      fn = nullptr;  // free what the work held before it counts as done
      tls_current = previous;
      finish_work();
    };
    if (pool) {
      pool->post(std::move(work));
      return;
    }
    {
      std::lock_guard lock(caller_->m);
      caller_->jobs.emplace_back(std::move(work));
    }
    caller_->cv.notify_one();
  }

  void finish_work() {
    if (busy_.fetch_sub(1) != 1) return;
    if (manual() && options_.auto_advance) auto_advance();
    {
      // Taking the mutex orders this notification after a waiter's check of
      // the idle condition, so the wake-up cannot be lost.
      std::lock_guard lock(idle_m_);
    }
    idle_cv_.notify_all();
  }

  // With auto_advance a pending timer is work still to come: it fires as
  // soon as everything else waits.
  bool idle() const {
    return busy_.load() == 0 && !(manual() && options_.auto_advance && timers_.earliest());
  }

  // Everything is waiting: jump virtual time to the earliest timer and fire
  // the timers due then. Repeats while that sets nothing off (timers whose
  // waiter already went away).
  void auto_advance() {
    std::lock_guard lock(advance_m_);
    while (busy_.load() == 0 && !stopping_.load()) {
      const auto next = timers_.earliest();
      if (!next) return;
      set_virtual_now(*next);
      for (auto& fire : timers_.take_due(now())) fire();
    }
  }

  void set_virtual_now(TimePoint t) {
    const auto rep = t.time_since_epoch().count();
    auto current = virtual_now_.load(std::memory_order_acquire);
    while (current < rep && !virtual_now_.compare_exchange_weak(current, rep, std::memory_order_acq_rel)) {
    }
  }

  // Steady clock on a runtime with threads: one Asio timer, always armed for
  // the earliest deadline. Runs on the strand only.
  void arm_steady_timer() {
    const auto next = timers_.earliest();
    asio::steady_timer& timer = threads_->steady_timer;
    if (!next) {
      timer.cancel();
      return;
    }
    timer.expires_at(*next);
    timer.async_wait(asio::bind_executor(threads_->timer_strand, [this](const std::error_code& ec) {
      if (ec) return;  // re-armed for an earlier deadline, or shutting down
      for (auto& fire : timers_.take_due(std::chrono::steady_clock::now())) fire();
      arm_steady_timer();
    }));
  }

  RuntimeOptions options_;
  std::atomic<bool> stopping_{false};
  std::atomic<TaskId> next_id_{1};
  std::atomic<std::int64_t> busy_{0};
  std::mutex idle_m_;
  std::condition_variable idle_cv_;
  std::mutex roots_m_;
  std::unordered_set<void*> roots_;
  TimerQueue timers_;
  std::mutex advance_m_;
  std::atomic<Duration::rep> virtual_now_{0};
  // Exactly one of the two. Declared last so that they go first.
  std::optional<CallerQueue> caller_;
  std::optional<Threads> threads_;
};

namespace {

struct RootPromise {
  Core* core = nullptr;

  Root get_return_object() noexcept {
    return Root{std::coroutine_handle<RootPromise>::from_promise(*this)};
  }
  std::suspend_always initial_suspend() const noexcept { return {}; }
  auto final_suspend() const noexcept {
    struct Release {
      bool await_ready() const noexcept { return false; }
      void await_suspend(std::coroutine_handle<RootPromise> h) const noexcept {
        h.promise().core->unregister_root(h.address());
        h.destroy();
      }
      void await_resume() const noexcept {}
    };
    return Release{};
  }
  void return_void() const noexcept {}
  void unhandled_exception() const noexcept {}  // run_root catches everything itself
};

Root run_root(Task<> task, TaskId id, FaultHandler on_fault, Core* core) {
  try {
    co_await std::move(task);
  } catch (const std::exception& e) {
    core->report_fault(TaskFault{id, std::string(e.what())}, on_fault);
  } catch (...) {
    core->report_fault(TaskFault{id, std::nullopt}, on_fault);
  }
}

}  // namespace

TaskId Core::spawn(Task<> task, FaultHandler on_fault) {
  const TaskId id = next_id();
  if (stopping_.load()) return id;  // the task is dropped unstarted
  Root root = run_root(std::move(task), id, std::move(on_fault), this);
  root.handle.promise().core = this;
  {
    std::lock_guard lock(roots_m_);
    roots_.insert(root.handle.address());
  }
  const std::coroutine_handle<> h = root.handle;
  post_worker([h] { h.resume(); });
  return id;
}

std::shared_ptr<Core> current_core() {
  if (!tls_current) throw std::logic_error("not on a thread of the async runtime");
  return tls_current->shared_from_this();
}

std::shared_ptr<Core> current_core_if_any() { return tls_current ? tls_current->shared_from_this() : nullptr; }

bool core_has_threads(const Core& core) { return !core.on_calling_thread(); }

TimePoint core_now(const Core& core) { return core.now(); }
TaskId core_next_id(Core& core) { return core.next_id(); }
TaskId core_spawn(Core& core, Task<> task, FaultHandler on_fault) {
  return core.spawn(std::move(task), std::move(on_fault));
}
void core_post_blocking(Core& core, std::function<void()> job) { core.post_blocking(std::move(job)); }
TimerKey core_add_timer(Core& core, TimePoint deadline, std::function<void()> fire) {
  return core.add_timer(deadline, std::move(fire));
}
void core_cancel_timer(Core& core, const TimerKey& key) { core.cancel_timer(key); }

void post_resume(const std::weak_ptr<Core>& weak, std::coroutine_handle<> h) {
  if (auto core = weak.lock()) core->post_worker([h] { h.resume(); });
}

}  // namespace detail

Runtime::Runtime(RuntimeOptions options) : core_(std::make_shared<detail::Core>(std::move(options))) {}

Runtime::~Runtime() { core_->shutdown(); }

Runtime& Runtime::global() {
  // Never destroyed: a task still waiting on a device or a dialog at exit
  // must not hold the process up.
  static Runtime* const instance = new Runtime();
  return *instance;
}

TaskId Runtime::spawn(Task<> task, FaultHandler on_fault) {
  return core_->spawn(std::move(task), std::move(on_fault));
}

TimePoint Runtime::now() const { return core_->now(); }
bool Runtime::has_manual_clock() const { return core_->manual(); }
bool Runtime::on_calling_thread() const { return core_->on_calling_thread(); }

bool Runtime::advance(Duration by, std::chrono::milliseconds real_limit) {
  return core_->advance(by, real_limit);
}

Runtime::ClockHold::ClockHold(std::shared_ptr<detail::Core> core) : core_(std::move(core)) { core_->hold(); }

void Runtime::ClockHold::release() {
  if (auto core = std::move(core_)) core->unhold();
}

bool Runtime::wait_idle(std::chrono::milliseconds real_limit) { return core_->wait_idle(real_limit); }

void Runtime::run_until(const std::function<bool()>& done) { core_->run_until(done); }

TimePoint now() { return detail::current_core()->now(); }

TaskId spawn(Task<> task, FaultHandler on_fault) {
  return detail::current_core()->spawn(std::move(task), std::move(on_fault));
}

}  // namespace quorvane::runtime
