#include "gas/commands.hpp"

namespace quorvane::gas {

json::Value analyze_gas_command(const AnalysisInput& input) {
  return gas_analysis_to_json(analyze_gas_mix(analysis_request(input)));
}

json::Value icd_check_switch_command(const IcdSwitchInput& input, const std::optional<IcdCheckConfig>& config) {
  const IcdSwitchQuery query{input.fromGas, input.toGas, input.depthM, input.ceilingM};
  return icd_check_result_to_json(evaluate_icd_switch(query, config.value_or(IcdCheckConfig{})));
}

json::Value icd_find_safe_switch_gas_command(const GasMix& from_gas, double depth_m, std::optional<double> ceiling_m,
                                             const std::optional<IcdCheckConfig>& config) {
  return safe_switch_gas_to_json(find_safe_switch_gas(from_gas.o2Percent, from_gas.hePercent, depth_m, ceiling_m,
                                                      config.value_or(IcdCheckConfig{})));
}

}  // namespace quorvane::gas
