/*
 * Works out the values that all contingencies of one request share, so that points, labels and gas
 * figures start from the same numbers. contingency_values copies the site and the gases from the
 * plan context, replaces unusable settings with defaults, then picks the plug and handoff gases.
 * Both picks are indices into the copied gas list, so that list must be filled first and keep its
 * order.
 */
#include "scenarios/contingency_settings.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvane::scenarios {
namespace {

using plan::PlannedGasUse;

bool positive_finite(double v) { return std::isfinite(v) && v > 0.0; }

bool is_diluent(PlannedGasUse use) {
  return use == PlannedGasUse::CcrDiluent || use == PlannedGasUse::DiluentBailout;
}

// The listed gases within the list, each once (the first time it is named),
// so that no two contingencies of one answer share an id; with none listed
// every gas that can be plugged into a loop.
std::vector<uint64_t> loop_gases(const std::vector<uint64_t>& listed, const std::vector<plan::PlannerGas>& gases) {
  std::vector<uint64_t> out;
  for (uint64_t i : listed) {
    // With three gases, a list of 2, 0, 2, 9 gives 2, 0: the repeat and the index past the end are
    // dropped.
    if (i < gases.size() && std::find(out.begin(), out.end(), i) == out.end()) out.push_back(i);
  }
  // A list whose indices are all out of range gives an empty result, not the default choice below;
  // ccr_failure_scenarios then reports that there is no loop gas.
  if (!listed.empty()) return out;
  for (uint64_t i = 0; i < gases.size(); ++i) {
    const PlannedGasUse use = gases[i].use_type;
    if (use == PlannedGasUse::OcBailout || is_diluent(use) || use == PlannedGasUse::CcrOxygen) out.push_back(i);
  }
  return out;
}

}  // namespace

std::vector<std::optional<double>> bailout_gas_depth_limits(const std::vector<uint64_t>& handoff,
                                                            const std::vector<plan::PlannerGas>& gases,
                                                            double surface_bar, double bar_per_metre,
                                                            double deco_ppo2_limit_bar) {
  std::vector<std::optional<double>> out;
  for (uint64_t i : handoff) {
    // Skipped indices leave no placeholder, so the result can be shorter than `handoff`.
    if (i >= gases.size()) continue;
    const plan::PlannerGas& gas = gases[i];
    const double limit = plan::open_circuit_deco_limit(gas, deco_ppo2_limit_bar);
    std::optional<double> depth;
    // Without oxygen the division has no meaning, so only the switch depths below can limit such a
    // gas.
    if (gas.o2_fraction != 0.0) {
      double d = std::fmax((limit / gas.o2_fraction - surface_bar) / bar_per_metre, 0.0);
      // The small addition keeps a depth such as 21.9999999999 from dropping to 21. A limit of 1.6
      // bar, half oxygen, 1.0 bar at the surface and 0.1 bar per metre give 22 m.
      if (d > 0.0) d = std::floor(d + 1e-9);
      depth = d;
    }
    for (const auto& other : {gas.limits_oc.switch_depth_m, gas.switch_depth_m}) {
      // Applied after the rounding, so a switch depth of 21.5 m stays 21.5 and wins over 22.
      if (other) depth = depth ? std::fmin(*depth, *other) : *other;
    }
    out.push_back(depth);
  }
  return out;
}

ContingencyValues contingency_values(const plan::PlanContext& plan) {
  const plan::PlanConfig& config = plan.config();
  ContingencyValues v;
  v.settings = config.contingencyConfig.value_or(plan::ContingencyConfig{});
  v.surface_bar = plan.site.surface_bar;
  v.bar_per_metre = plan.site.bar_per_metre;
  v.gases = plan.gases;
  for (const plan::PlannerGas& gas : v.gases) {
    if (!is_diluent(gas.use_type)) continue;
    // In percent: 0.10 oxygen and 0.50 helium give 40 and 50. The lower bound of 0 absorbs
    // fractions that add up to slightly more than 1.
    v.diluent_mix = plan::InertSplit{100.0 * std::fmax(1.0 - gas.o2_fraction - gas.he_fraction, 0.0),
                                       100.0 * gas.he_fraction};
    break;
  }
  v.deco_ppo2_limit_bar = plan::clamp_max_ppo2(config.maxPpo2Deco);

  const double metabolic =
      v.settings.metabolicO2LPerMin.value_or(config.ccrMetabolicO2LPerMin.value_or(kDefaultMetabolicO2LPerMin));
  v.metabolic_o2_l_per_min = positive_finite(metabolic) ? metabolic : kDefaultMetabolicO2LPerMin;
  v.loop_volume_l = positive_finite(v.settings.loopVolumeL) ? v.settings.loopVolumeL : kDefaultLoopVolumeL;
  if (const auto& exit = v.settings.exitTimeMin; exit && std::isfinite(*exit) && *exit >= 0.0) {
    // 2000 minutes become 1440. A negative or non-finite time leaves the field empty, and
    // contingency_points then makes no exit block.
    v.exit_time_min = std::fmin(*exit, kMaxExitTimeMin);
  }

  v.loop_gases = loop_gases(v.settings.loopGasIndices, v.gases);
  // A gas without oxygen cannot take the diver to the surface on open
  // circuit, however deep it "reaches".
  for (uint64_t i = 0; i < v.gases.size(); ++i) {
    const PlannedGasUse use = v.gases[i].use_type;
    if ((use == PlannedGasUse::OcBailout || use == PlannedGasUse::DiluentBailout) && positive_finite(v.gases[i].o2_fraction)) {
      v.handoff_gases.push_back(i);
    }
  }
  for (const std::optional<double>& depth :
       bailout_gas_depth_limits(v.handoff_gases, v.gases, v.surface_bar, v.bar_per_metre, v.deco_ppo2_limit_bar)) {
    const double d = depth.value_or(std::numeric_limits<double>::infinity());
    // Keeps the greater depth: 21 m, then 40 m gives 40. Without handoff gases the loop never runs
    // and the field stays empty.
    v.deepest_handoff_depth_m = v.deepest_handoff_depth_m ? std::fmax(*v.deepest_handoff_depth_m, d) : d;
  }
  return v;
}

}  // namespace quorvane::scenarios
