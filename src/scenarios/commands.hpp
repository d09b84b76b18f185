#pragma once
// The calculators that plan dives, registered with the dispatcher.
#include "dispatch/registry.hpp"

namespace quorvane::scenarios {

// tools_no_deco_limit and tools_repetitive_dive.
void register_scenario_commands(dispatch::Registry& registry);

}  // namespace quorvane::scenarios
