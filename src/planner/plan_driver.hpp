#pragma once
// The single entry of the planner: one plan request in, one plan result out.
//
// Nothing here returns an error. A request that cannot be planned (invalid
// values, a level "until the no-decompression limit" under a model without
// one, a schedule that never clears) comes back as a result whose summary
// carries the unresolvable record and whose warnings carry the issues. Only a
// broken invariant of the arithmetic (plan::InvariantViolation) escapes;
// the command that runs the plan turns it into an error text.
#include <optional>
#include <string>
#include <vector>

#include "deco/scenario_event.hpp"
#include "plan/plan_context.hpp"
#include "plan/plan_input.hpp"
#include "plan/plan_issue.hpp"
#include "plan/plan_result.hpp"

namespace quorvane::deco {
struct EntryResult;  // deco/plan_entry.hpp
}  // namespace quorvane::deco

namespace quorvane::planner {

// Validates the request, notes levels of zero minutes, resolves levels
// planned to the no-decompression limit, builds the plan's context and plans
// the schedule with the model that `algorithm` names.
// `scratch` is the calling thread's (deco/worker_scratch.hpp); without it the
// plan keeps its decay factors and row buffers for itself alone.
plan::PlanResult run_dive_plan(plan::PlanInput input, deco::WorkerScratch& scratch);
plan::PlanResult run_dive_plan(plan::PlanInput input);

// Runs the chosen model on the context of an already validated request with
// its levels resolved and finishes the plan (finish_plan.hpp); `pre_notes`
// are the issues raised before planning.
plan::PlanResult plan_schedule(const plan::PlanContext& plan, std::vector<plan::PlanIssue> pre_notes);

// The Bühlmann ZH-L16C plan (preceding dives, series row and all), without
// scenario: the model run of the Bühlmann and VPM-B paths.
plan::PlanResult plan_profile_with_levels(const plan::PlanContext& plan);

// The Thalmann plan on the configured parameter set.
plan::PlanResult run_thalmann_planner(const plan::PlanContext& plan);

// The model runs of the two paths with a scenario `event` (none for the dive
// itself), not yet finished, with the scenario's figures. The Thalmann one
// plans on the configured set, VVal-79 for a set this build does not know.
deco::EntryResult buhlmann_entry(const plan::PlanContext& plan, const deco::ScenarioEvent* event);
deco::EntryResult thalmann_entry(const plan::PlanContext& plan, const deco::ScenarioEvent* event);

}  // namespace quorvane::planner
