#pragma once
// What a hybrid ascent breathes. The Hybrid Frontier flight and the frontier
// search both ask these rules, so that the search weighs every stop on the gas
// the diver is on when the stop is flown:
//
// - On open circuit the gas is chosen where the diver stops (and at the start
//   of the ascent) and breathed until the next stop: an ascent leg that passes
//   a gas's switch depth without stopping stays on the gas it started on.
// - On a loop the diver breathes the loop at its setpoint, its diluent chosen
//   where the leg or the stop begins; the rows name that diluent.
#include <cstddef>
#include <span>

#include "deco/inspired_gas.hpp"
#include "plan/plan_config.hpp"
#include "plan/planner_gas.hpp"

namespace quorvane::deco {

class HybridBreathing {
 public:
  // `gases` must outlive the rules; the indices below are indices of it.
  HybridBreathing(const plan::PlanConfig& config, std::span<const plan::PlannerGas> gases, double surface_bar,
                  double bar_per_metre, double deepest_m);

  bool loop() const { return config_->ccrMode; }
  std::size_t size() const { return gases_.size(); }
  const plan::PlannerGas& gas(std::size_t index) const { return gases_[index]; }

  // The open-circuit gas at `depth_m` after `breathed` (none: the gas the
  // diver is on at the bottom), under the plan's decompression oxygen limit.
  // An index of the list; the list must not be empty.
  std::size_t gas_at(double depth_m, const std::size_t* breathed) const;

  // The loop's diluent at `depth_m`, the loop diluent preferred to a bailout
  // diluent; the dive's start gas where no diluent may be on the loop.
  // Meaningful on a loop only.
  std::size_t diluent_at(double depth_m) const;

  // What the diver inspires on the ascent at `depth_m`, `runtime_min` into the
  // dive, on gas `gas` (on a loop: on the loop with diluent `diluent`).
  InspiredGas inspired(std::size_t gas, std::size_t diluent, double depth_m, double runtime_min) const;

  // The gas a schedule row names: the diluent on a loop.
  std::size_t named(std::size_t gas, std::size_t diluent) const { return loop() ? diluent : gas; }

  double ambient(double depth_m) const;

 private:
  const plan::PlanConfig* config_;
  std::span<const plan::PlannerGas> gases_;
  double ps_;
  double k_;
  double cap_;
  double deepest_;
  std::size_t start_ = 0;
};

}  // namespace quorvane::deco
