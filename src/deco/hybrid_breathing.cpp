/*
 * Picks the gas or diluent for a depth on the ascent and works out what the diver inspires from
 * it. The selection helpers return pointers into the plan's gas list; subtracting the list's start
 * turns them into the indices handed out here. Where a helper finds nothing, the start gas stands
 * in.
 */
#include "deco/hybrid_breathing.hpp"

#include <cmath>

#include "deco/gas_choice.hpp"
#include "deco/schedule_planner.hpp"
#include "plan/quantities.hpp"

namespace quorvane::deco {

HybridBreathing::HybridBreathing(const plan::PlanConfig& config, std::span<const plan::PlannerGas> gases,
                                 double surface_bar, double bar_per_metre, double deepest_m)
    : config_(&config),
      gases_(gases),
      ps_(surface_bar),
      k_(bar_per_metre),
      cap_(plan::clamp_max_ppo2(config.maxPpo2Deco)),
      deepest_(deepest_m) {
  // Without a start gas the index stays 0, which is valid for any list that is not empty.
  if (const plan::PlannerGas* start = planner_detail::start_gas(gases)) {
    start_ = static_cast<std::size_t>(start - gases.data());
  }
}

std::size_t HybridBreathing::gas_at(double depth_m, const std::size_t* breathed) const {
  const plan::PlannerGas* current = breathed ? &gases_[*breathed] : nullptr;
  const plan::PlannerGas* g = select_breathing_gas(depth_m, ps_, k_, cap_, gases_, current);
  return g ? static_cast<std::size_t>(g - gases_.data()) : start_;
}

std::size_t HybridBreathing::diluent_at(double depth_m) const {
  const plan::PlannerGas* d = preferred_diluent_at_depth(depth_m, ps_, k_, gases_, true);
  return d ? static_cast<std::size_t>(d - gases_.data()) : start_;
}

InspiredGas HybridBreathing::inspired(std::size_t gas, std::size_t diluent, double depth_m,
                                      double runtime_min) const {
  // The diluent index is read only on a loop, so an open-circuit caller may pass 0.
  return inspired_gas(*config_, gases_[gas], loop() ? &gases_[diluent] : nullptr, true, ambient(depth_m), runtime_min,
                      deepest_);
}

double HybridBreathing::ambient(double depth_m) const {
  // A negative or NaN depth counts as the surface: -2 m gives the pressure at 0 m.
  const double d = std::isnan(depth_m) ? 0.0 : std::fmax(depth_m, 0.0);
  return plan::ambient_pressure_at_depth(ps_, d, k_).value();
}

}  // namespace quorvane::deco
