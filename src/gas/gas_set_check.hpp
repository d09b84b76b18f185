#pragma once
// The planner screen's early warning about a plan's cylinders: can at least
// one gas be breathed at the plan's deepest level? On open circuit every gas
// except the rebreather's diluent and oxygen counts; with the rebreather on
// only the open-circuit bailout gases count, because the question becomes
// whether the diver can bail out at the bottom.
#include <vector>

#include "core/result.hpp"
#include "json/value.hpp"
#include "plan/plan_input.hpp"
#include "plan/plan_issue.hpp"

namespace quorvane::gas {

// Empty, or the one issue that says no counted gas reaches the deepest level.
std::vector<plan::PlanIssue> check_gas_set(const plan::PlanInput& input);

// check_gas_set {input}: the request as sent; an undecodable request answers
// the reader's own text.
Result<json::Value> check_gas_set_command(const json::Value& input);

}  // namespace quorvane::gas
