#pragma once
// Whether a schedule keeps the diver on a gas with oxygen enough to stay
// conscious. One verdict for every row of every plan, whatever model planned
// it and whether it is the dive itself or one of its scenarios: the rows of
// the descent, the levels, the ascent legs, the stops, the switches and the
// leg from the last stop to the surface are all breathed.
#include <optional>
#include <span>

#include "plan/plan_context.hpp"
#include "plan/plan_result.hpp"
#include "plan/planner_gas.hpp"

namespace quorvane::plan {

// The floor below which a gas cannot keep the diver conscious: 0.16 bar, or
// the surface's own air when that is thinner (high altitude).
double hypoxic_floor_bar(const PlanContext& plan);

// Smallest and largest oxygen fraction of the plan's gases of the mix `gas`
// is: the diver is told of a mix, so the checks judge every cylinder of it.
struct OxygenRange {
  double smallest;
  double largest;
};
OxygenRange oxygen_range(const PlanContext& plan, const PlannerGas& gas);

// The failure of a schedule that puts the diver on a gas below the floor
// anywhere: judged where each row's gas is thinnest (on open circuit the
// shallower end of the stretch the row covers, on the loop the loop's own
// figure). A stop held on such a gas is named first, with the minutes spent
// there; otherwise the first such row, with its gas, depth and ppO2. None
// when every row is breathable.
std::optional<UnresolvablePlan> unbreathable_row_failure(const PlanContext& plan, std::span<const ScheduleStep> steps);

}  // namespace quorvane::plan
