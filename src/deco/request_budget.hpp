#pragma once
// The work one planning request may cost, counted in schedule rows.
//
// Each plan is bounded on its own (kMaxScheduleRows), but one request can
// plan many: every earlier dive of a series is replayed, each level timed to
// the no-decompression limit is searched with a dozen trials (each replaying
// the dive up to that level and the earlier dives), and the scenario
// commands plan the dive hundreds of times. The product of bounds that each
// look generous would run for minutes. So every row any planner writes for a
// request is counted against one budget for the whole request; once it is
// spent, every planner run of the request stops writing (as at its own row
// bound) and the request is refused with a sentence instead of an answer.
//
// The budget belongs to the thread that plans: a command opens it with a
// RequestBudgetScope, and every plan made on that thread inside it counts
// against it. A scope opened while another is open on the thread (a plan
// made for a scenario set) counts against the outer one. Work handed to
// another thread counts against the request when that thread adopts the
// budget with a scope of its own.
#include <atomic>
#include <cstdint>
#include <optional>

namespace quorvane::deco {

// Rows one request may write in all, replays and trials included: far past a
// real series (a week of three dives a day with an hour of stops each writes
// a few thousand), and a few tenths of a second of planning.
inline constexpr uint64_t kMaxRequestRows = 200000;

class RequestBudget {
 public:
  explicit RequestBudget(uint64_t rows) : limit_(rows) {}
  RequestBudget(const RequestBudget&) = delete;
  RequestBudget& operator=(const RequestBudget&) = delete;

  // Counts one row; false once the budget is spent (the row must not be
  // written).
  bool charge() { return used_.fetch_add(1, std::memory_order_relaxed) < limit_; }
  // Whether a row was refused.
  bool spent() const { return used_.load(std::memory_order_relaxed) > limit_; }
  // Rows counted so far, refused ones included.
  uint64_t used() const { return used_.load(std::memory_order_relaxed); }

 private:
  uint64_t limit_;
  std::atomic<uint64_t> used_{0};
};

// The budget of the request this thread plans for; none outside any.
RequestBudget* current_request_budget();

class RequestBudgetScope {
 public:
  // Opens a budget of `rows` for the request, unless one is open on this
  // thread already.
  explicit RequestBudgetScope(uint64_t rows = kMaxRequestRows);
  // Plans on this thread against `shared`, another thread's budget.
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
