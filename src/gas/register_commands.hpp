#pragma once
// Hands the gas commands to the dispatcher.
#include "dispatch/registry.hpp"

namespace quorvane::gas {

// analyze_gas, icd_check_switch, icd_find_safe_switch_gas, check_gas_set and the commands
// of tool_commands.hpp: all synchronous, answered on the thread that
// delivered the call.
void register_gas_commands(dispatch::Registry& registry);

}  // namespace quorvane::gas
