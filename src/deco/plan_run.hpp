#pragma once
// The working state of one planner run, shared by the profile (descents,
// levels, transits), the ascent and stop loop and the end of the bottom, and
// the texts of the failures a run can end in.
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "deco/model.hpp"
#include "deco/oxygen_exposure.hpp"
#include "plan/plan_issue.hpp"
#include "plan/plan_result.hpp"
#include "plan/planner_gas.hpp"

namespace quorvane::deco {

// No plan may write more rows than this: a request that would (a bottom time
// of days, a crawl of a descent rate) fails as an invalid request instead of
// exhausting memory or time.
inline constexpr std::size_t kMaxScheduleRows = 20000;
// Nor may it run longer than this (a hundred one-day levels): one row can
// stand for any time, an ascent leg at a crawl of a rate for instance, so the
// row cap alone does not bound a plan.
inline constexpr double kMaxPlanRuntimeMin = 100 * 1440;

// Passes of the ascent and stop loop before it gives up on a ceiling that
// never clears.
inline constexpr int kMaxAscentPasses = 50000;

// Rates used in place of one too small to make progress, m/min.
inline constexpr double kFallbackDescentRateMPerMin = 20.0;
inline constexpr double kFallbackAscentRateMPerMin = 10.0;

// A plan without any gas, or a scenario that leaves the diver none.
planner::UnresolvablePlan no_breathable_gas_failure();
// A ceiling that never clears at `depth_m`.
planner::UnresolvablePlan deco_never_clears_failure(double depth_m);
// A schedule longer than kMaxScheduleRows rows or kMaxPlanRuntimeMin minutes.
planner::UnresolvablePlan schedule_too_long_failure();

template <DecoModel M>
struct PlanRun {
  typename M::State tissues{};
  OxygenExposure exposure{};
  std::vector<planner::ScheduleStep> steps{};
  std::vector<planner::PlanIssue> issues{};
  double runtimeMin = 0;
  double currentDepth = 0;
  double currentSetpoint = 0;
  // The open-circuit gas last chosen: an entry of the gas list the last
  // ascent or level planned with (or none).
  const planner::PlannerGas* currentOcGas = nullptr;
  // The first failure of the run; later ones do not replace it.
  std::optional<planner::UnresolvablePlan> failure{};
  // Rows the run may write; past it, or past kMaxPlanRuntimeMin, the run
  // stops writing and is abandoned.
  std::size_t rowLimit = kMaxScheduleRows;
  bool rowLimitReached = false;

  // Appends the row unless a limit is reached; returns whether it did.
  bool push_row(planner::ScheduleStep row) {
    if (steps.size() >= rowLimit || !(runtimeMin <= kMaxPlanRuntimeMin)) {
      rowLimitReached = true;
      return false;
    }
    steps.push_back(std::move(row));
    return true;
  }
  void fail_once(planner::UnresolvablePlan record) {
    if (!failure) failure = std::move(record);
  }
  void issue(planner::PlanNote note) { issues.push_back(planner::make_plan_issue(std::move(note), planner::scope::Primary{})); }
};

}  // namespace quorvane::deco
