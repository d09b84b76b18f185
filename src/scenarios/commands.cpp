#include "scenarios/commands.hpp"

#include <functional>

#include "scenarios/no_deco_limit.hpp"
#include "scenarios/repetitive_dive.hpp"

namespace quorvane::scenarios {

void register_scenario_commands(dispatch::Registry& registry) {
  using dispatch::arg;
  using dispatch::args;

  // Both plan dives, so their bodies run on the blocking pool (the table
  // says so), never on the thread that delivered the call.
  registry.add("tools_no_deco_limit", args(arg("input", std::cref(no_deco_limit_input_reader()))),
               [](const NoDecoLimitInput& input) -> Result<json::Value> {
                 QV_TRY_ASSIGN(answer, no_deco_limit_calculator(input));
                 return no_deco_limit_json(answer);
               });
  registry.add("tools_repetitive_dive", args(arg("input", std::cref(repetitive_dive_input_reader()))),
               [](const RepetitiveDiveInput& input) -> Result<json::Value> {
                 QV_TRY_ASSIGN(answer, repetitive_dive_calculator(input));
                 return repetitive_dive_json(answer);
               });
}

}  // namespace quorvane::scenarios
