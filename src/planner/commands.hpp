#pragma once
// The planner's commands: the front end's main call, plan_dive.
#include "dispatch/registry.hpp"

namespace quorvane::planner {

// The answer of plan_dive for one request value: the result document, or
// the decoding error's text.
Result<dispatch::ResultJson> plan_dive(const json::Value& request);

void register_planner_commands(dispatch::Registry& registry);

}  // namespace quorvane::planner
