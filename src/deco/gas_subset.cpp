/*
 * Copies the named gases out of a plan, lowers each switch depth to the strictest bound that
 * applies, and rewrites the configuration so that it fits open circuit and the new gas numbering.
 */
#include "deco/gas_subset.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "plan/site.hpp"

namespace quorvane::deco {
namespace {

// Whole metres at which the gas reaches `limit`, none when its oxygen sets no
// limit.
std::optional<double> subset_mod(double o2_fraction, double limit, double ps, double k) {
  if (!std::isfinite(o2_fraction) || !(o2_fraction > 0.0) || o2_fraction > 1.0) return std::nullopt;
  const double mod = plan::max_operating_depth(o2_fraction, limit, ps, k);
  if (std::isinf(mod)) return std::nullopt;
  return mod;
}

// Absent and NaN candidates are ignored, so `best` stays empty only when no bound exists.
void take_smaller(std::optional<double>& best, std::optional<double> candidate) {
  if (!candidate || std::isnan(*candidate)) return;
  if (!best || *candidate < *best) best = candidate;
}

}  // namespace

GasSubset gas_subset_for_scenario(const plan::PlanConfig& config, std::span<const plan::PlannerGas> gases,
                                  double ps, double k, double cap, std::span<const uint64_t> indices) {
  GasSubset out{config, {}, {}};
  for (const uint64_t index : indices) {
    if (index >= gases.size()) continue;
    plan::PlannerGas gas = gases[index];
    // The limit also replaces the copy's max_ppo2, keeping it in step with the depth derived from
    // it.
    const double limit = plan::open_circuit_deco_limit(gas, cap);
    gas.max_ppo2 = limit;
    std::optional<double> switch_depth;
    take_smaller(switch_depth, subset_mod(gas.o2_fraction, limit, ps, k));
    take_smaller(switch_depth, gas.limits_oc.switch_depth_m);
    // Bounds of 21, 22 and 18 m give a switch depth of 18 m.
    take_smaller(switch_depth, gases[index].switch_depth_m);
    gas.switch_depth_m = switch_depth;
    out.gases.push_back(std::move(gas));
    out.indices.push_back(index);
  }
  out.config.ccrMode = false;
  out.config.loopMode = plan::loop_mode::Setpoint{};
  if (out.config.airBreaks && out.config.airBreaks->breakGasIndex) {
    // With indices {1, 3}, a break gas numbered 3 in the plan becomes 1 here; for a repeated index
    // the first copy is taken.
    const auto found = std::find(out.indices.begin(), out.indices.end(), *out.config.airBreaks->breakGasIndex);
    if (found == out.indices.end()) {
      out.config.airBreaks.reset();
    } else {
      out.config.airBreaks->breakGasIndex = static_cast<uint64_t>(found - out.indices.begin());
    }
  }
  return out;
}

}  // namespace quorvane::deco
