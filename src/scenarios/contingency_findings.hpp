#pragma once
// What a planned oxygen-failure contingency tells the diver beyond its
// schedule: where the hand-flown loop turns into an open circuit, how low the
// loop's oxygen falls and when, whether a flush is dangerous, how often a
// semi-closed loop must be flushed, what a constant-flow loop settles to,
// and whether the dive grew far beyond the loop plan. The findings go into
// the contingency's record and its issues, in a fixed order, under the
// contingency's scope.
#include <span>

#include "plan/plan_config.hpp"
#include "plan/plan_result.hpp"
#include "plan/scenario_options.hpp"
#include "scenarios/contingency_settings.hpp"
#include "scenarios/failed_loop.hpp"

namespace quorvane::scenarios {

// The first time at or after `at_min` at which a loop segment of `steps`
// falls below `threshold_bar`; `at_min` when none does.
double first_ppo2_crossing_time(std::span<const plan::ScheduleStep> steps, double at_min, double threshold_bar);

// Fills `record` (whose id and label are set) from the planned contingency:
// the failure's time and depth, the `detail` figures of the simulation and
// of the findings, and `output`: the plan with the contingency's issues in
// front of its own, all scoped to the contingency. `loop_runtime_min` is the
// runtime of the loop plan the contingency is compared with.
void annotate_contingency(plan::CcrBailoutScenario& record, FailedLoopPlan planned,
                          const ContingencyValues& values, const plan::PlanConfig& config,
                          double loop_runtime_min);

}  // namespace quorvane::scenarios
