#include "app/commands.hpp"

#include "dispatch/own_commands.hpp"
#include "gas/register_commands.hpp"
#include "tools/commands.hpp"

namespace quorvane::app {

void register_all_commands(dispatch::Registry& registry) {
  // Each module adds its own commands here through one register_*_commands
  // function as it lands: gas, tools, planner, scenarios, computers, app.
  dispatch::register_own_commands(registry);
  gas::register_gas_commands(registry);
  tools::register_tools_commands(registry);
}

}  // namespace quorvane::app
