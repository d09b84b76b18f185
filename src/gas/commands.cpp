#include "gas/commands.hpp"

namespace quorvane::gas {

Result<json::Value> analyze_gas_command(const AnalysisInput& input) {
  // A mix or a depth no dive can have is refused, not worked through the
  // formulas into a negative density.
  QV_TRY(check_mix_exists(input.mix.o2Percent, input.mix.hePercent));
  QV_TRY(check_tool_range("Depth", input.depthM, 0, kDeepestToolDepthM, "m"));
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
