#pragma once
// How much plug gas a failed loop needs, and whether its cylinder holds it.
//
// The loop phase of a contingency's plan (every pair of schedule rows whose
// later row is flown on the failed loop) is priced by how the loop is flown:
// a metered constant flow is exact; a flushed semi-closed loop is its
// metabolic oxygen plus the flushes, with a band over plausible loop volumes;
// a hand-flown loop is the plug gas that holds the target, or the
// open-circuit figure where the plug gas cannot. The figure is judged against
// the cylinder at the plan's reserve rule. What the oxygen cylinder gave
// until it failed is reported beside it.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "plan/plan_config.hpp"
#include "plan/planner_gas.hpp"
#include "plan/scenario_options.hpp"
#include "scenarios/contingency_settings.hpp"
#include "scenarios/failed_loop.hpp"

namespace quorvane::scenarios {

// Litres of gas a figure needs, at the surface: a central figure and its band.
struct GasVolumes {
  double central = 0;
  double low = 0;
  double high = 0;
};

// One gas figure of the gas at `gas_index` of `gases` (fractions
// `o2_fraction`, `he_fraction`): the volumes rounded up to whole litres and
// held in order, judged against the cylinder's capacity at the
// configuration's reserve multiple. A band that straddles the usable gas is
// "too close to call" and says so before `caption`.
plan::GasFigure make_gas_figure(std::span<const plan::PlannerGas> gases, const plan::PlanConfig& config,
                                   uint64_t gas_index, double o2_fraction, double he_fraction, GasVolumes needed,
                                   plan::FigureConfidence confidence, const std::string& caption);

// The gas figures of one planned contingency: none when its plan has no loop
// phase; otherwise the plug gas, then the oxygen cylinder (the first one
// that is not the plug gas) up to the failure.
std::vector<plan::GasFigure> contingency_gas_figures(const FailedLoopPlan& planned, uint64_t plug_gas_index,
                                                        const ContingencyValues& values,
                                                        const plan::PlanConfig& config);

}  // namespace quorvane::scenarios
