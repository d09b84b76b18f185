/*
 * Builds the part of a schedule row that needs no tissue model; the templated push_schedule_step
 * then adds the compartment report if asked and appends the row. Gas data comes from the given gas
 * or else from the last row, which is read and not changed.
 */
#include "deco/schedule_steps.hpp"

#include <cmath>
#include <variant>

#include "plan/quantities.hpp"

namespace quorvane::deco {

std::optional<plan::LoopModeKind> step_loop_mode(const plan::LoopMode& mode) {
  if (std::holds_alternative<plan::loop_mode::Manual>(mode)) return plan::LoopModeKind::Manual;
  if (std::holds_alternative<plan::loop_mode::SemiClosed>(mode)) return plan::LoopModeKind::SemiClosed;
  return std::nullopt;
}

plan::ScheduleStep gas_switch_step(const std::vector<plan::ScheduleStep>& steps,
                                      const plan::LoopMode& loop_mode, const plan::PlannerGas* gas,
                                      const SitePressures& site, double cns_percent, double otu, double time_min,
                                      double depth_m) {
  plan::ScheduleStep row;
  // A depth of NaN or -3 counts as 0 m for the pressures, while depthM below still receives the
  // raw value.
  const double depth = std::isfinite(depth_m) && depth_m >= 0.0 ? depth_m : 0.0;
  if (gas) {
    const double ambient = site.ambient_at(depth);
    row.gas = plan::gas_label(gas->o2_fraction, gas->he_fraction);
    row.ppo2 = plan::oxygen_partial_pressure(gas->o2_fraction, ambient).value();
    row.mode = plan::CircuitMode::OC;
  } else if (!steps.empty()) {
    row.gas = steps.back().gas;
    // Only this branch sets gasIndex; the other two leave it at the default of a new row.
    row.gasIndex = steps.back().gasIndex;
    row.ppo2 = steps.back().ppo2;
    row.mode = steps.back().mode;
  } else {
    row.gas.clear();
    row.ppo2.reset();
    row.mode = plan::CircuitMode::CC;
  }
  row.ceilingM = steps.empty() ? 0.0 : steps.back().ceilingM;
  row.stepType = plan::StepType::GasSwitch;
  row.loopMode = step_loop_mode(loop_mode);
  row.timeMin = time_min;
  row.depthM = depth_m;
  row.cnsPercent = cns_percent;
  row.otu = otu;
  return row;
}

}  // namespace quorvane::deco
