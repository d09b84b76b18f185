#pragma once
// The partial pressures a diver actually inspires, for every breathing mode
// the planner supports: open circuit, a closed loop at a setpoint (whose
// diluent may carry more oxygen than the setpoint), a manually flown loop at a
// target and a semi-closed loop under one of three flow models.
//
// Inert pressures are alveolar (water vapour removed), oxygen is inspired.
// Every value is checked as a typed quantity where it is made; a violation is
// a program fault (plan::InvariantViolation), which planner input cannot
// reach.
#include <optional>

#include "core/result.hpp"
#include "deco/site.hpp"
#include "plan/plan_config.hpp"
#include "plan/planner_gas.hpp"

namespace quorvane::deco {

struct InspiredGas {
  double pp_n2 = 0;
  double pp_he = 0;
  double pp_o2 = 0;
  InertPressures inert() const { return {pp_n2, pp_he}; }
  friend bool operator==(const InspiredGas&, const InspiredGas&) = default;
};

// Setpoints the loop is flown at stay within [0.4, 1.6] bar, 1.0 by default.
inline constexpr double kMinSetpointBar = 0.4;
inline constexpr double kMaxSetpointBar = 1.6;
inline constexpr double kDefaultSetpointBar = 1.0;

// A setpoint held within [0.4, 1.6] bar; 1.0 when not finite.
double clamp_setpoint(double setpoint_bar);

// What the diver breathes at ambient pressure P (bar). On open circuit the gas
// itself; on closed circuit the loop gas when given, else the gas, under the
// configuration's loop mode. `time_min` and `setpoint_depth_m` select the
// scheduled setpoint (the planner passes its run time and deepest depth).
InspiredGas inspired_gas(const plan::PlanConfig& config, const plan::PlannerGas& gas,
                         const plan::PlannerGas* loop_gas, bool decompression, double ambient_bar, double time_min,
                         double setpoint_depth_m);

InspiredGas inspired_gas_open_circuit(double o2_fraction, double he_fraction, double ambient_bar);

// The decompression setpoint when flagged and configured, else the last entry
// of the setpoint schedule whose time or depth threshold is reached (1.0 when
// none); held within [0.4, 1.6].
double active_setpoint(const plan::PlanConfig& config, bool decompression, double time_min,
                       double setpoint_depth_m);

// A loop at `setpoint_bar` whose inert share splits by the given fractions.
InspiredGas inspired_gas_at_setpoint(double ambient_bar, double setpoint_bar, double n2_fraction,
                                     double he_fraction);

// A setpoint loop on a diluent: when the diluent alone gives more oxygen than
// the setpoint, the loop carries the diluent's oxygen (never above P) while
// the inert pressures stay those of the setpoint.
InspiredGas loop_inspired_with_diluent(double ambient_bar, double setpoint_bar, double o2_fraction,
                                       double he_fraction);

// A loop flown at a target oxygen pressure; a gas without inert gas takes its
// inert split from `inert_fallback` when given.
InspiredGas inspired_gas_at_target(const std::optional<plan::InertSplit>& inert_fallback, double ambient_bar,
                                   double target_ppo2_bar, double o2_fraction, double he_fraction);

// Oxygen pressure of a semi-closed loop (bar). A constant-flow model without a
// steady state, or one whose flow leaves no oxygen in the loop, is an error
// with the reason as the message.
Result<double> semi_closed_loop_model_oxygen(const plan::ScrModel& model, double o2_fraction, double ambient_bar);

// The same, with 0 bar in place of either failure: the planner models such a
// loop as holding no oxygen and reports nothing itself.
double semi_closed_loop_oxygen(const plan::ScrModel& model, double o2_fraction, double ambient_bar);

}  // namespace quorvane::deco
