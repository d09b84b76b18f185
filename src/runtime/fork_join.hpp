#pragma once
// Loops whose iterations run side by side on a runtime's blocking pool.
//
// A ForkJoin is a budget of threads: `for_each(count, body)` runs body(0) ..
// body(count - 1) on the calling thread and on helper jobs it posts to the
// blocking pool, never more threads at once than the budget, and returns when
// every iteration has returned. The calling thread always works too, so a
// loop finishes even when no helper ever starts (a pool that is full, a
// runtime that runs its work on the calling thread).
//
// Loops nest: an iteration may run a loop of its own with the same ForkJoin.
// Helpers are taken while iterations are handed out, and a thread that waits
// for the rest of its loop lends its place to the others meanwhile, so the
// threads of an outer loop that runs out of work go on to help the inner
// loops still running.
//
// Iterations must write only to what is theirs (the i-th slot of a result
// vector); whatever they produce is then read in index order, so the outcome
// never depends on the number of threads. An exception that escapes an
// iteration is thrown again by for_each once the loop is over (the one of
// the lowest index when several threw).
#include <cstddef>
#include <functional>
#include <memory>

namespace quorvane::runtime {

class Runtime;
namespace detail {
struct ForkBudget;
}  // namespace detail

class ForkJoin {
 public:
  // One thread: every loop runs on the calling thread, in index order.
  ForkJoin() = default;
  // At most `threads` threads at once (0: one per core), helpers from the
  // blocking pool of `runtime`; one thread for a runtime without threads of
  // its own. The runtime must outlive the loops, not this object.
  ForkJoin(Runtime& runtime, std::size_t threads);

  // The same for the runtime whose thread calls this (a command's blocking
  // job); one thread when called from a thread of no runtime.
  static ForkJoin on_current_runtime(std::size_t threads = 0);

  // The most threads a loop uses at once.
  std::size_t threads() const;

  void for_each(std::size_t count, const std::function<void(std::size_t)>& body) const;

 private:
  std::shared_ptr<detail::ForkBudget> budget_;  // null: one thread
};

}  // namespace quorvane::runtime
