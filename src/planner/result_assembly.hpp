#pragma once
// The pieces that complete a decompression model's schedule into the plan the
// diver reads (finish_plan.hpp puts them together): the per-level and per-gas
// ledgers and the rebreather gas plan, the gas-set issues, the limit figure of
// each row and the rounding of reported depths.
#include <optional>
#include <string>
#include <vector>

#include "plan/plan_context.hpp"
#include "plan/plan_issue.hpp"
#include "plan/plan_result.hpp"

namespace quorvane::planner {

// The per-level and per-gas ledgers and the rebreather gas plan of a schedule
// that can be dived.
void fill_gas_records(const plan::PlanContext& plan, plan::PlanResult& result);

// The gas-set issues of a schedule that can be dived and has a first stop: no
// gas to decompress on, and (on open circuit) decompression gases the
// schedule never reaches.
void append_gas_set_notes(const plan::PlanContext& plan, plan::PlanResult& result);

// Replaces the result's rebreather gas plan by the plan of its steps up to
// run time `time_min`, never stopping before the last closed-circuit step.
void summarize_steps_until(const plan::PlanContext& plan, plan::PlanResult& result, double time_min);

// Each row's limit figure (the controlling compartment's gradient percentage,
// when positive and finite) and reported depths, ceilings, maximum depth and
// first stop rounded up to the next 0.1 m (exact tenths stay).
void round_reported_figures(plan::PlanResult& result);

// The open-circuit or diluent bailout a closed-circuit diver would breathe at
// the plan's deepest level: the leanest such gas within the bottom ppO2
// limit there (the later one of equal oxygen), as its label; none when no
// bailout is breathable that deep.
std::optional<std::string> deepest_level_bailout_label(const plan::PlanContext& plan);

}  // namespace quorvane::planner
