#pragma once
// The rebreather gas plan of a closed-circuit schedule: how much oxygen and
// diluent the dive needs against what the diver carries.
#include <optional>
#include <span>

#include "plan/plan_context.hpp"
#include "plan/plan_result.hpp"

namespace quorvane::planner {

// The loop-gas budget over `steps` (the whole schedule, or a scenario's
// leading rows): none for an open-circuit plan. Only the diluents the dive
// uses keep a row: every on-board or off-board diluent, and a diluent bailout
// only when the schedule breathes it.
std::optional<plan::CcrGasPlan> prepare_ccr_gas_plan(const plan::PlanContext& plan, std::span<const plan::ScheduleStep> steps);

}  // namespace quorvane::planner
