#pragma once
// Schedule rows shared by every decompression model: the loop mode a row
// carries and the gas-switch row a scenario writes when the diver leaves the
// loop for an open-circuit gas.
#include <optional>
#include <vector>

#include "deco/model.hpp"
#include "deco/site.hpp"
#include "plan/plan_config.hpp"
#include "plan/plan_result.hpp"
#include "plan/planner_gas.hpp"

namespace quorvane::deco {

// The loop mode written on a row: none for a setpoint loop, "manual" and
// "semiClosed" for the others, whatever the circuit.
std::optional<plan::LoopModeKind> step_loop_mode(const plan::LoopMode& mode);

// A GasSwitch row without tissues: with a gas, its label, its ppO2 at the
// row's depth and open circuit; without one, the gas, ppO2 and circuit of the
// previous row (an empty label, no ppO2 and closed circuit on an empty list).
// The ceiling is the previous row's. Pressures use the depth when it is finite
// and not negative, else the surface; the row keeps the depth as passed.
plan::ScheduleStep gas_switch_step(const std::vector<plan::ScheduleStep>& steps,
                                      const plan::LoopMode& loop_mode, const plan::PlannerGas* gas,
                                      const SitePressures& site, double cns_percent, double otu, double time_min,
                                      double depth_m);

// Appends the gas-switch row of `gas_switch_step`, with the model's
// compartment report of `tissues` at the row's ambient pressure when
// `include_tissues` is set.
template <DecoModel M>
void push_schedule_step(const M& model, std::vector<plan::ScheduleStep>& steps, const typename M::State& tissues,
                        const plan::LoopMode& loop_mode, bool include_tissues, const plan::PlannerGas* gas,
                        const SitePressures& site, double cns_percent, double otu, double time_min, double depth_m) {
  plan::ScheduleStep row = gas_switch_step(steps, loop_mode, gas, site, cns_percent, otu, time_min, depth_m);
  if (include_tissues) {
    const double depth = std::isfinite(depth_m) && depth_m >= 0.0 ? depth_m : 0.0;
    row.tissues = model.compartment_report(tissues, site.ambient_at(depth), site);
  }
  steps.push_back(std::move(row));
}

}  // namespace quorvane::deco
