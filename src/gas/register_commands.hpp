#pragma once
// Hands the gas commands to the dispatcher.
#include "dispatch/registry.hpp"

namespace quorvane::gas {

// analyze_gas, icd_check_switch and icd_find_safe_switch_gas: synchronous,
// answered on the thread that delivered the call.
void register_gas_commands(dispatch::Registry& registry);

}  // namespace quorvane::gas
