#pragma once
// Finishing a plan: the one way a decompression model's schedule becomes the
// plan the diver reads, for the dive itself and for every scenario of it.
#include <vector>

#include "deco/plan_entry.hpp"
#include "deco/scenario_event.hpp"
#include "plan/plan_context.hpp"
#include "plan/plan_issue.hpp"
#include "plan/plan_result.hpp"

namespace quorvane::planner {

// Finishes the model's plan `planned` of `plan`. `event` is the scenario the
// plan was made for, none for the dive itself; `pre_notes` are the issues
// raised before the model ran (levels of 0 minutes).
//
// The dive itself, when it can be dived: the checks along the schedule and
// the scrubber's, the per-level and per-gas ledgers, the rebreather gas plan,
// then `pre_notes`, the gas-set notes and the gas-supply notes. One that
// cannot be dived only gets `pre_notes` after its issues.
// A scenario: the checks along its schedule (a failed loop's legs after the
// event left out) and, on a bailout, the rebreather gas plan of its loop part
// when it can be dived; the gas-supply notes and `pre_notes` in any case.
// A plan that puts the diver on a gas below the hypoxic floor on any row is
// turned into a failed one first (plan::unbreathable_row_failure).
// Every plan: each row's limit figure, reported depths rounded up to 0.1 m
// and the inert partial pressures of each row's gas detail marked.
plan::PlanResult finish_plan(const plan::PlanContext& plan, deco::EntryResult planned, const deco::ScenarioEvent* event,
                       std::vector<plan::PlanIssue> pre_notes = {});

}  // namespace quorvane::planner
