#include "gas/gas_set_check.hpp"

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "json/write.hpp"
#include "plan/issue_codes.hpp"
#include "plan/plan_context.hpp"
#include "plan/plan_read.hpp"
#include "plan/planner_gas.hpp"
#include "plan/quantities.hpp"
#include "plan/result_json.hpp"
#include "json/members.hpp"

namespace quorvane::gas {
namespace {

using plan::PlannedGasUse;

// Whether a gas is one the diver could switch to at the bottom.
bool counts(const plan::PlannerGas& gas, bool closed_circuit) {
  if (closed_circuit) return gas.use_type == PlannedGasUse::OcBailout || gas.use_type == PlannedGasUse::DiluentBailout;
  return gas.use_type != PlannedGasUse::CcrDiluent && gas.use_type != PlannedGasUse::CcrOxygen;
}

// The command's answer lists each issue's members in the order this command
// has always written them (not the sorted order of the plan documents).
json::Value issues_answer(const std::vector<plan::PlanIssue>& issues) {
  constexpr auto members = [](auto& o, const plan::PlanIssue& issue) {
    o.put("severity", plan::severity_name(issue.severity));
    o.put("message", issue.message);
    o.put("timeMin", issue.timeMin);
    o.put("code", plan::issue_code_name(issue.code));
    o.object("scope", [&](auto& scope) {  // always the primary plan's: {"kind":"primary"}
      plan::issue_scope_members(scope, issue.scope);
    });
  };
  return json::tree_objects(issues, members, json::KeyOrder::AsBuilt);
}

}  // namespace

std::vector<plan::PlanIssue> check_gas_set(const plan::PlanInput& input) {
  double max_depth = -std::numeric_limits<double>::infinity();
  for (const plan::DiveLevel& level : input.levels) {
    if (std::isfinite(level.depthM) && level.depthM > max_depth) max_depth = level.depthM;
  }
  if (!(max_depth > 0.0) || input.gases.empty()) return {};

  const plan::PlanConfig& config = input.config;
  const plan::PlanContext plan = plan::make_plan_context(input);

  for (const plan::PlannerGas& gas : plan.gases) {
    if (!counts(gas, config.ccrMode)) continue;
    const double f = gas.o2_fraction;
    // A gas without a usable oxygen fraction is the plan validation's to
    // report; this screen stays quiet rather than raise a second alarm.
    if (!std::isfinite(f) || f <= 0.0 || f > 1.0) return {};
    const double limit = gas.limits_oc.max_ppo2.value_or(gas.max_ppo2);
    const double mod = plan.max_operating_depth(f, limit);
    if (!std::isfinite(mod) || mod + 1e-9 >= max_depth) return {};
  }

  plan::PlanNote note = config.ccrMode ? plan::PlanNote(plan::note::GasSetNoBailoutAtMaxDepth{max_depth})
                                          : plan::PlanNote(plan::note::GasSetNoBreathableAtMaxDepth{max_depth});
  return {plan::make_plan_issue(std::move(note), plan::scope::Primary{})};
}

Result<json::Value> check_gas_set_command(const json::Value& input) {
  QV_TRY_ASSIGN(plan, plan::deserialize_plan_input(input));
  return issues_answer(check_gas_set(plan));
}

}  // namespace quorvane::gas
