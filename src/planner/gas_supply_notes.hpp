#pragma once
// Issues raised from a finished plan's gas records: a cylinder that runs out
// or finishes inside its reserve, and a rebreather loop gas (oxygen or a
// diluent) that is short or thin against the plan's reserve multiple.
#include <optional>
#include <string>
#include <vector>

#include "plan/plan_issue.hpp"
#include "plan/plan_note.hpp"
#include "plan/plan_result.hpp"

namespace quorvane::planner {

// " (26.1 bar)": the pressure rounded up to 0.1 bar, whole numbers without a
// decimal; empty for a value that is absent, not finite or not positive.
std::string bar_suffix_text(std::optional<double> bar);

// The note of one loop gas: short (with the litres missing, available taken
// as 0 when unknown) or thin (with the reserve multiple); none when the gas
// is ample or its sufficiency unknown.
std::optional<plan::PlanNote> loop_gas_note(const std::string& name, plan::GasSufficiency sufficiency, bool available_present,
                                      double required_l, double available_l, double reserve_multiple);

// One issue per gas name, the most severe kept where the first was: the
// ledger entries' verdicts (when `include_ledger`), then the rebreather gas
// plan's oxygen and diluents.
std::vector<plan::PlanIssue> gas_supply_notes(const plan::PlanResult& result, const plan::PlanIssueScope& scope, bool include_ledger);

}  // namespace quorvane::planner
