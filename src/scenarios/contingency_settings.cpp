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
    if (i < gases.size() && std::find(out.begin(), out.end(), i) == out.end()) out.push_back(i);
  }
  if (!listed.empty()) return out;
  for (uint64_t i = 0; i < gases.size(); ++i) {
    const PlannedGasUse use = gases[i].useType;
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
    if (i >= gases.size()) continue;
    const plan::PlannerGas& gas = gases[i];
    const double limit = plan::open_circuit_deco_limit(gas, deco_ppo2_limit_bar);
    std::optional<double> depth;
    if (gas.o2Fraction != 0.0) {
      double d = std::fmax((limit / gas.o2Fraction - surface_bar) / bar_per_metre, 0.0);
      if (d > 0.0) d = std::floor(d + 1e-9);
      depth = d;
    }
    for (const auto& other : {gas.limitsOc.switchDepthM, gas.switchDepthM}) {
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
  v.surfaceBar = plan.site.surfaceBar;
  v.barPerMetre = plan.site.barPerMetre;
  v.gases = plan.gases;
  for (const plan::PlannerGas& gas : v.gases) {
    if (!is_diluent(gas.useType)) continue;
    v.diluentMix = plan::InertSplit{100.0 * std::fmax(1.0 - gas.o2Fraction - gas.heFraction, 0.0),
                                       100.0 * gas.heFraction};
    break;
  }
  v.decoPpo2LimitBar = plan::clamp_max_ppo2(config.maxPpo2Deco);

  const double metabolic =
      v.settings.metabolicO2LPerMin.value_or(config.ccrMetabolicO2LPerMin.value_or(kDefaultMetabolicO2LPerMin));
  v.metabolicO2LPerMin = positive_finite(metabolic) ? metabolic : kDefaultMetabolicO2LPerMin;
  v.loopVolumeL = positive_finite(v.settings.loopVolumeL) ? v.settings.loopVolumeL : kDefaultLoopVolumeL;
  if (const auto& exit = v.settings.exitTimeMin; exit && std::isfinite(*exit) && *exit >= 0.0) {
    v.exitTimeMin = std::fmin(*exit, kMaxExitTimeMin);
  }

  v.loopGases = loop_gases(v.settings.loopGasIndices, v.gases);
  // A gas without oxygen cannot take the diver to the surface on open
  // circuit, however deep it "reaches".
  for (uint64_t i = 0; i < v.gases.size(); ++i) {
    const PlannedGasUse use = v.gases[i].useType;
    if ((use == PlannedGasUse::OcBailout || use == PlannedGasUse::DiluentBailout) && positive_finite(v.gases[i].o2Fraction)) {
      v.handoffGases.push_back(i);
    }
  }
  for (const std::optional<double>& depth :
       bailout_gas_depth_limits(v.handoffGases, v.gases, v.surfaceBar, v.barPerMetre, v.decoPpo2LimitBar)) {
    const double d = depth.value_or(std::numeric_limits<double>::infinity());
    v.deepestHandoffDepthM = v.deepestHandoffDepthM ? std::fmax(*v.deepestHandoffDepthM, d) : d;
  }
  return v;
}

}  // namespace quorvane::scenarios
