/*
 * Keeps one budget pointer per thread; each scope installs its own and puts the earlier one back,
 * so nested scopes must close in reverse order of opening.
 */
#include "deco/request_budget.hpp"

namespace quorvane::deco {
namespace {

RequestBudget*& thread_budget() {
  thread_local RequestBudget* budget = nullptr;
  return budget;
}

}  // namespace

RequestBudget* current_request_budget() { return thread_budget(); }

RequestBudgetScope::RequestBudgetScope(uint64_t rows, uint64_t search_work) : previous_(thread_budget()) {
  if (previous_ == nullptr) {
    own_.emplace(rows, search_work);
    budget_ = &*own_;
  } else {
    budget_ = previous_;
  }
  thread_budget() = budget_;
}

RequestBudgetScope::RequestBudgetScope(RequestBudget& shared)
    : previous_(thread_budget()), budget_(&shared) {
  thread_budget() = budget_;
}

// Runs before own_ is destroyed, so the thread never keeps a pointer to it.
RequestBudgetScope::~RequestBudgetScope() { thread_budget() = previous_; }

}  // namespace quorvane::deco
