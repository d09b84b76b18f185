#include "runtime/fork_join.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/core_access.hpp"
#include "runtime/runtime.hpp"

namespace quorvane::runtime {

namespace detail {

struct ForkBudget {
  ForkBudget(std::weak_ptr<detail::Core> c, std::size_t n)
      : core(std::move(c)), threads(n), spare(static_cast<long>(n) - 1) {}
  std::weak_ptr<detail::Core> core;
  const std::size_t threads;
  // Threads that may still join in: the budget less the threads working now.
  // A waiting caller lends its place, so this can dip below zero for a moment
  // when it wakes up while its stand-in still works.
  std::atomic<long> spare;
};

}  // namespace detail

namespace {

// One running loop. Helpers that start after the loop is over find no
// iteration left and never touch `body`, whose owner may be gone by then.
struct Loop {
  Loop(const std::function<void(std::size_t)>& b, std::size_t n) : body(&b), count(n), failures(n) {}
  const std::function<void(std::size_t)>* body;
  const std::size_t count;
  std::atomic<std::size_t> next{0};
  std::mutex m;
  std::condition_variable cv;
  std::size_t finished = 0;                  // guarded by m
  std::vector<std::exception_ptr> failures;  // slot i written by the thread that ran iteration i

  bool done() const { return finished == count; }
};

bool take_place(std::atomic<long>& spare) {
  long now = spare.load(std::memory_order_relaxed);
  while (now > 0) {
    if (spare.compare_exchange_weak(now, now - 1, std::memory_order_acq_rel)) return true;
  }
  return false;
}

void work(const std::shared_ptr<detail::ForkBudget>& budget, const std::shared_ptr<Loop>& loop);

// Posts one more helper for `loop` when the budget has room for it.
void recruit(const std::shared_ptr<detail::ForkBudget>& budget, const std::shared_ptr<Loop>& loop) {
  if (!take_place(budget->spare)) return;
  const std::shared_ptr<detail::Core> core = budget->core.lock();
  if (!core) {
    budget->spare.fetch_add(1);
    return;
  }
  detail::core_post_blocking(*core, [budget, loop] {
    work(budget, loop);
    budget->spare.fetch_add(1);
  });
}

void work(const std::shared_ptr<detail::ForkBudget>& budget, const std::shared_ptr<Loop>& loop) {
  for (;;) {
    const std::size_t i = loop->next.fetch_add(1, std::memory_order_relaxed);
    if (i >= loop->count) return;
    // Another iteration is left for a helper to take.
    if (budget && i + 1 < loop->count) recruit(budget, loop);
    try {
      (*loop->body)(i);
    } catch (...) {
      loop->failures[i] = std::current_exception();
    }
    std::lock_guard lock(loop->m);
    if (++loop->finished == loop->count) loop->cv.notify_all();
  }
}

std::size_t thread_count(std::size_t threads) {
  return threads != 0 ? threads : std::max<std::size_t>(1, std::thread::hardware_concurrency());
}

}  // namespace

ForkJoin::ForkJoin(Runtime& runtime, std::size_t threads) {
  const std::size_t n = thread_count(threads);
  if (n > 1 && !runtime.on_calling_thread()) budget_ = std::make_shared<detail::ForkBudget>(runtime.core(), n);
}

ForkJoin ForkJoin::on_current_runtime(std::size_t threads) {
  ForkJoin fork;
  const std::size_t n = thread_count(threads);
  const std::shared_ptr<detail::Core> core = detail::current_core_if_any();
  if (n > 1 && core && detail::core_has_threads(*core)) fork.budget_ = std::make_shared<detail::ForkBudget>(core, n);
  return fork;
}

std::size_t ForkJoin::threads() const { return budget_ ? budget_->threads : 1; }

void ForkJoin::for_each(std::size_t count, const std::function<void(std::size_t)>& body) const {
  if (count == 0) return;
  auto loop = std::make_shared<Loop>(body, count);
  work(count > 1 ? budget_ : nullptr, loop);
  {
    std::unique_lock lock(loop->m);
    if (!loop->done()) {
      // The rest runs on helpers; one of them may take this thread's place.
      budget_->spare.fetch_add(1);
      loop->cv.wait(lock, [&] { return loop->done(); });
      budget_->spare.fetch_sub(1);
    }
  }
  for (const std::exception_ptr& failure : loop->failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

}  // namespace quorvane::runtime
