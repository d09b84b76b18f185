#pragma once
// The calculator and gas-consumption commands, registered with the
// dispatcher: it reads the arguments with the record readers below (in the
// table's order, with its argument-error texts), and the bodies compute and
// write the answer objects.
#include "dispatch/registry.hpp"

namespace quorvane::tools {

// tools_oxygen_exposure, tools_rmv_from_dive, tools_minimum_gas,
// analyze_adherence, consumption_calculate, consumption_turn_pressure,
// consumption_waypoint_gas and consumption_max_time.
void register_tools_commands(dispatch::Registry& registry);

}  // namespace quorvane::tools
