#pragma once
// The synchronous gas commands: each reads its arguments (done by the
// dispatcher with the readers of this module), computes and answers with one
// JSON value. Only the analysis refuses arguments it has read: a mix or depth
// no dive can have.
#include <optional>

#include "gas/analysis.hpp"
#include "gas/gas_mix.hpp"
#include "gas/icd.hpp"
#include "json/value.hpp"

namespace quorvane::gas {

// The deepest depth the gas tools answer for: the deepest level a plan can
// have.
inline constexpr double kDeepestToolDepthM = 300;

// analyze_gas {input}: the 17-member analysis object; a mix that cannot exist
// or a depth outside 0 to 300 m is refused with its sentence.
Result<json::Value> analyze_gas_command(const AnalysisInput& input);

// icd_check_switch {input, config?}: {"safe", "violations"}; the default
// settings when no configuration is given.
json::Value icd_check_switch_command(const IcdSwitchInput& input, const std::optional<IcdCheckConfig>& config);

// icd_find_safe_switch_gas {fromGas, depthM, ceilingM?, config?}: the mix
// found as {"o2Percent", "hePercent"}, or null.
json::Value icd_find_safe_switch_gas_command(const GasMix& from_gas, double depth_m, std::optional<double> ceiling_m,
                                             const std::optional<IcdCheckConfig>& config);

}  // namespace quorvane::gas
