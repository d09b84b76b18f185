#pragma once
// Hands the mix limits, diluent check, optimal mix and blending commands to
// the dispatcher: all synchronous, answered on the thread that delivered the
// call, each reading one argument "input".
#include "core/result.hpp"
#include "dispatch/registry.hpp"
#include "gas/blend_command.hpp"
#include "gas/diluent_check.hpp"
#include "gas/mix_limits.hpp"
#include "gas/optimal_mix.hpp"
#include "json/value.hpp"

namespace quorvane::gas {

// The highest cylinder pressure a blend may start from or fill to, bar.
inline constexpr double kMostFillPressureBar = 400;

// The command bodies once their argument is read.
Result<json::Value> tools_mix_limits(const MixLimitsInput& input);
Result<json::Value> tools_diluent_check(const DiluentCheckInput& input);
Result<json::Value> compute_optimal_mix_command(const OptimalMixInput& input);
Result<json::Value> calculate_gas_blend_command(const BlendingInput& input);

// tools_mix_limits, tools_diluent_check, compute_optimal_mix, calculate_gas_blend.
void register_gas_tool_commands(dispatch::Registry& registry);

}  // namespace quorvane::gas
