#include "gas/tool_commands.hpp"

#include <functional>

namespace quorvane::gas {

Result<json::Value> tools_mix_limits(const MixLimitsInput& input) {
  QV_TRY_ASSIGN(limits, compute_mix_limits(input));
  return mix_limits_to_json(limits);
}

Result<json::Value> tools_diluent_check(const DiluentCheckInput& input) {
  QV_TRY_ASSIGN(check, check_diluent(input));
  return diluent_check_to_json(check);
}

Result<json::Value> compute_optimal_mix_command(const OptimalMixInput& input) {
  return optimal_mix_to_json(compute_optimal_mix(input));
}

Result<json::Value> calculate_gas_blend_command(const BlendingInput& input) {
  // Mixes and cylinder pressures no fill can have are refused: the formulas
  // would turn them into steps of 1e308 bar. A target the cylinder cannot
  // reach is still a warning in the plan.
  QV_TRY(check_mix_exists(input.current.o2Percent, input.current.hePercent, "Current"));
  QV_TRY(check_tool_range("Current pressure", input.current.pressureBar, 0, kMostFillPressureBar, "bar"));
  QV_TRY(check_mix_exists(input.target.o2Percent, input.target.hePercent, "Target"));
  QV_TRY(check_tool_range("Target pressure", input.targetPressureBar, 0, kMostFillPressureBar, "bar"));
  return blend_plan_to_json(calculate_gas_blend(input));
}

void register_gas_tool_commands(dispatch::Registry& registry) {
  using dispatch::arg;
  using dispatch::args;
  registry.add("tools_mix_limits", args(arg("input", std::cref(mix_limits_input_reader()))), &tools_mix_limits);
  registry.add("tools_diluent_check", args(arg("input", std::cref(diluent_check_input_reader()))),
               &tools_diluent_check);
  registry.add("compute_optimal_mix", args(arg("input", std::cref(optimal_mix_input_reader()))),
               &compute_optimal_mix_command);
  registry.add("calculate_gas_blend", args(arg("input", std::cref(blending_input_reader()))),
               &calculate_gas_blend_command);
}

}  // namespace quorvane::gas
