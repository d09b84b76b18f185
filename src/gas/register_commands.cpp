#include "gas/register_commands.hpp"

#include <functional>
#include <optional>

#include "gas/commands.hpp"
#include "gas/gas_set_check.hpp"
#include "gas/tool_commands.hpp"
#include "plan/plan_read.hpp"

namespace quorvane::gas {

void register_gas_commands(dispatch::Registry& registry) {
  using dispatch::arg;
  using dispatch::args;
  using dispatch::optional_arg;
  using dispatch::value_arg;
  // The settings are one record shared with the plan configuration; as a
  // command argument it is read like every other argument record, so a
  // member given twice is refused rather than silently overridden.
  const auto config_arg = optional_arg("config", std::cref(plan::icd_check_config_reader()));

  registry.add("analyze_gas", args(arg("input", std::cref(analysis_input_reader()))),
               &analyze_gas_command);

  registry.add("icd_check_switch", args(arg("input", std::cref(icd_switch_input_reader())), config_arg),
               [](const IcdSwitchInput& input, const std::optional<IcdCheckConfig>& config) -> Result<json::Value> {
                 return icd_check_switch_command(input, config);
               });

  registry.add("icd_find_safe_switch_gas",
               args(arg("fromGas", std::cref(gas_mix_reader())), dispatch::number_arg("depthM"),
                    dispatch::optional_number_arg("ceilingM"), config_arg),
               [](const GasMix& from_gas, double depth_m, std::optional<double> ceiling_m,
                  const std::optional<IcdCheckConfig>& config) -> Result<json::Value> {
                 return icd_find_safe_switch_gas_command(from_gas, depth_m, ceiling_m, config);
               });

  // The plan request is decoded by the body rather than by the argument
  // reader: a request that does not decode answers the reader's own text,
  // as planning does, not the argument error.
  registry.add("check_gas_set", args(value_arg("input")),
               &check_gas_set_command);

  register_gas_tool_commands(registry);
}

}  // namespace quorvane::gas
