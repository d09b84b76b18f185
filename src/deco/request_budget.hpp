#pragma once
// The work one planning request may cost: the schedule rows its planners
// write, and the holds its frontier searches try.
//
// Each plan is bounded on its own (kMaxScheduleRows), but one request can
// plan many: every earlier dive of a series is replayed, each level timed to
// the no-decompression limit is searched with a dozen trials (each replaying
// the dive up to that level and the earlier dives), a GF-solver plan plans
// the dive for every pair of factors it tries, a hybrid plan searches the
// frontier of its ascents once per lambda value, and the scenario commands
// plan the dive dozens of times. The product of bounds that each look
// generous would run for minutes. So every row any planner writes, and every
// hold any frontier search tries, for a request is counted against one
// budget for the whole request; once it is spent, every planner run and
// search of the request stops (as at its own bound) and the request is
// refused with a sentence instead of an answer.
//
// The budget belongs to the thread that plans: a command opens it with a
// RequestBudgetScope, and every plan made on that thread inside it counts
// against it. A scope opened while another is open on the thread (a plan
// made for a scenario set) counts against the outer one. Work handed to
// another thread counts against the request when that thread adopts the
// budget with a scope of its own (a scenario plan) or is given it (the runs
// of a frontier search). Whether a request is refused never depends on which
// thread did what first: the work each part does while the budget lasts is
// the same whatever the threads, so the budget is spent exactly when the
// whole request's work is past it.
#include <atomic>
#include <cstdint>
#include <optional>

namespace quorvane::deco {

// Rows one request may write in all, replays and trials included: far past a
// real series (a week of three dives a day with an hour of stops each writes
// a few thousand), and some tenths of a second of planning.
inline constexpr uint64_t kMaxRequestRows = 200000;

// Search work one request may do in all, in the frontier search's units (one
// hold tried on one label; kPairTestsPerWorkUnit pair tests of its dominance
// filter), a GF-solver trial's row counting as one: about half a second of
// one core. The search of a 60 m dive with
// the default frontier settings does some 370,000, of a 150 m dive some
// 1,150,000; a scenario set of hybrid plans shares it.
inline constexpr uint64_t kMaxRequestSearchWork = 1500000;

// Rows a GF-solver plan's trials may write in all, the pairs of factors it
// tries to fit and its first-stop iterations: the most trials of a schedule
// of twenty hours. A trial's row carries no gas detail, no notes and no
// answer, a few tenths of a microsecond of work, so the trials count against
// the request's search work, a unit a row, not against its rows. Past the
// bound the solver keeps the best pair it found.
inline constexpr uint64_t kMaxSolverTrialRows = 200000;

class RequestBudget {
 public:
  explicit RequestBudget(uint64_t rows, uint64_t search_work = kMaxRequestSearchWork)
      : row_limit_(rows), search_limit_(search_work) {}
  // The trials of a search inside `whole` (when given), with a bound of rows
  // of their own: a trial's row is written when both have room for it, and
  // counts against `whole`'s search work.
  RequestBudget(uint64_t rows, RequestBudget* whole)
      : row_limit_(rows), search_limit_(kMaxRequestSearchWork), whole_(whole) {}
  RequestBudget(const RequestBudget&) = delete;
  RequestBudget& operator=(const RequestBudget&) = delete;

  // Counts one row; false once the budget is spent (the row must not be
  // written).
  bool charge() {
    if (rows_.fetch_add(1, std::memory_order_relaxed) >= row_limit_) return false;
    return whole_ == nullptr || whole_->charge_search(1);
  }
  // Counts `units` of search work; false once the budget is spent (the work
  // must not be done).
  bool charge_search(uint64_t units) {
    if (whole_ != nullptr) return whole_->charge_search(units);
    const uint64_t before = search_.fetch_add(units, std::memory_order_relaxed);
    return before <= search_limit_ && units <= search_limit_ - before;
  }
  // Whether a row or some search work was refused.
  bool spent() const { return rows_spent() || search_spent(); }
  bool rows_spent() const { return used() > row_limit_; }
  bool search_spent() const {
    return whole_ != nullptr ? whole_->search_spent() : search_.load(std::memory_order_relaxed) > search_limit_;
  }
  // Rows counted so far, refused ones included.
  uint64_t used() const { return rows_.load(std::memory_order_relaxed); }
  // Search work counted so far, refused work included.
  uint64_t search_used() const {
    return whole_ != nullptr ? whole_->search_used() : search_.load(std::memory_order_relaxed);
  }

 private:
  uint64_t row_limit_;
  uint64_t search_limit_;
  RequestBudget* whole_ = nullptr;
  std::atomic<uint64_t> rows_{0};
  std::atomic<uint64_t> search_{0};
};

// The budget of the request this thread plans for; none outside any.
RequestBudget* current_request_budget();

class RequestBudgetScope {
 public:
  // Opens a budget of `rows` and `search_work` for the request, unless one is
  // open on this thread already.
  explicit RequestBudgetScope(uint64_t rows = kMaxRequestRows, uint64_t search_work = kMaxRequestSearchWork);
  // Plans on this thread against `shared`, another thread's budget or a part
  // of this thread's.
  explicit RequestBudgetScope(RequestBudget& shared);
  ~RequestBudgetScope();
  RequestBudgetScope(const RequestBudgetScope&) = delete;
  RequestBudgetScope& operator=(const RequestBudgetScope&) = delete;

  // Whether the request's budget ran out: whatever was planned within the
  // scope is then refused.
  bool refused() const { return budget_->spent(); }
  RequestBudget& budget() const { return *budget_; }

 private:
  RequestBudget* previous_;
  std::optional<RequestBudget> own_{};
  RequestBudget* budget_;
};

}  // namespace quorvane::deco
