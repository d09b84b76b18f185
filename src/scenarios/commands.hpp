#pragma once
// The scenario commands and the calculators that plan dives, registered with
// the dispatcher.
#include "dispatch/registry.hpp"
#include "scenarios/scenario_requests.hpp"

namespace quorvane::scenarios {

// plan_ccr_bailout, plan_scenario_tissues, tools_no_deco_limit and
// tools_repetitive_dive. The scenario commands plan on `planners` (tests
// hand in planners of their own).
void register_scenario_commands(dispatch::Registry& registry, const ScenarioPlanners& planners = engine_planners());

}  // namespace quorvane::scenarios
