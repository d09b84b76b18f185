#pragma once
// Completing a decompression model's schedule into the plan the diver reads:
// the profile checks, the per-level and per-gas ledgers, the rebreather gas
// plan, the gas-set and gas-supply issues, the limit figure of each row and
// the rounding of reported depths.
#include <optional>
#include <string>
#include <vector>

#include "deco/plan_entry.hpp"
#include "deco/scenario_event.hpp"
#include "plan/plan_context.hpp"
#include "plan/plan_issue.hpp"
#include "plan/plan_result.hpp"

namespace quorvane::planner {

// Finishes the model's result of a schedule that can be dived (no
// unresolvable record) for `input` and returns it. `pre_notes` are the
// issues the plan entry raised before planning (levels of 0 minutes); they
// are placed after the gas-ledger work, before the gas-set issues.
PlanResult assemble_plan_result(const PlanContext& plan, PlanResult result, std::vector<PlanIssue> pre_notes);

// Finishes a plan made for a scenario: checks along its schedule (a failed
// loop's legs after the event left out), on a bailout the rebreather gas plan
// of its loop part, the gas-supply notes and the rounding.
void finish_scenario_plan(const PlanContext& plan, const deco::ScenarioEvent& event, deco::EntryResult& entry);

// Replaces the result's rebreather gas plan by the plan of its steps up to
// run time `time_min`, never stopping before the last closed-circuit step.
void summarize_steps_until(const PlanContext& plan, PlanResult& result, double time_min);

// The last touch of every finished plan: each row's limit figure (the
// controlling compartment's gradient percentage, when positive and finite)
// and reported depths, ceilings, maximum depth and first stop rounded up to
// the next 0.1 m (exact tenths stay).
void round_reported_figures(PlanResult& result);

// The open-circuit or diluent bailout a closed-circuit diver would breathe at
// the plan's deepest level: the leanest such gas within the bottom ppO2
// limit there (the later one of equal oxygen), as its label; none when no
// bailout is breathable that deep.
std::optional<std::string> deepest_level_bailout_label(const PlanContext& plan);

}  // namespace quorvane::planner
