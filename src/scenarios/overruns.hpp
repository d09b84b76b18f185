#pragma once
// What the dive becomes when the diver stays longer or goes deeper than
// planned: each row of the plan's overrun settings deepens and lengthens the
// deepest level, and the overrun dive is planned with the contingencies of
// its kind nested in it (the bailout set on a rebreather, the loss of each
// deco gas on open circuit).
#include <cstddef>
#include <optional>
#include <vector>

#include "plan/plan_input.hpp"
#include "plan/plan_issue.hpp"
#include "plan/scenario_options.hpp"
#include "scenarios/option_texts.hpp"
#include "scenarios/scenario_requests.hpp"

namespace quorvane::scenarios {

// At most this many overrun rows are planned.
inline constexpr std::size_t kMaxOverrunScenarios = 6;

// The overrun scenarios of `input` (no-decompression levels resolved here).
// `primary_runtime_min` is the runtime of the plan the overruns extend (the
// loop dive on a rebreather). Appends `overrunRowsTruncated` to `issues` when
// rows are left out; never fails. With `texts`, each overrun (its bailouts
// each as soon as it is planned) is written into it and none is returned.
std::vector<plan::OverrunOption> overrun_scenarios(const plan::PlanInput& input,
                                                      std::vector<plan::PlanIssue>& issues,
                                                      double primary_runtime_min,
                                                      const ScenarioPlanners& planners = engine_planners(),
                                                      OptionTexts* texts = nullptr);

// The overrun dive of one row: the deepest level (the last of equally deep
// ones) `extra_depth_m` deeper and `extra_time_min` longer, without overrun
// settings of its own; none for a plan without levels.
std::optional<plan::PlanInput> overrun_input(const plan::PlanInput& input, double extra_time_min,
                                                double extra_depth_m);

}  // namespace quorvane::scenarios
