/*
 * Checks how ambient pressure, gas fractions and the breathing mode become the partial pressures
 * of oxygen, nitrogen and helium that the diver inspires. The early tests pin the building blocks
 * with hand-worked numbers: open circuit, a loop held at a setpoint, the choice of that setpoint,
 * a loop at a given oxygen target, and the semi-closed oxygen models. The last test then compares
 * the dispatcher with those same functions by exact equality, so it proves the routing and relies
 * on the earlier tests for the values. Inert pressures are worked out after taking 0.0627 bar off
 * ambient, whereas open-circuit oxygen uses the full ambient pressure.
 */
#include "deco/inspired_gas.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorvane::deco {
namespace {

using plan::CcrSetpoint;
using plan::PlanConfig;
using plan::PlannerGas;
using plan::SetpointSwitch;

PlannerGas gas(double o2, double he) {
  PlannerGas g;
  g.o2_fraction = o2;
  g.he_fraction = he;
  return g;
}

CcrSetpoint at_depth(double ppo2, double depth) { return CcrSetpoint{ppo2, SetpointSwitch{SetpointSwitch::Kind::AtDepth, depth}}; }
CcrSetpoint at_time(double ppo2, double minutes) { return CcrSetpoint{ppo2, SetpointSwitch{SetpointSwitch::Kind::AtTime, minutes}}; }

TEST(InspiredGas, OpenCircuitAir) {
  const InspiredGas air = inspired_gas_open_circuit(0.21, 0.0, 4.0);
  // (4.0 - 0.0627) * 0.79 = 3.110467, while oxygen is simply 0.21 * 4.0 = 0.84. The parts
  // therefore add up to less than ambient.
  EXPECT_NEAR(air.pp_n2, 3.110467, 1e-12);
  EXPECT_EQ(air.pp_he, 0.0);
  EXPECT_DOUBLE_EQ(air.pp_o2, 0.84);
  const InspiredGas trimix = inspired_gas_open_circuit(0.18, 0.45, 5.0);
  EXPECT_NEAR(trimix.pp_he, 0.45 * (5.0 - 0.0627), 1e-12);
  // Nitrogen is the remainder, 1 - 0.18 - 0.45 = 0.37.
  EXPECT_NEAR(trimix.pp_n2, 0.37 * (5.0 - 0.0627), 1e-12);
}

TEST(InspiredGas, SetpointLoop) {
  // The setpoint above ambient: the loop is all oxygen.
  const InspiredGas shallow = inspired_gas_at_setpoint(1.1, 1.3, 0.79, 0.0);
  // Oxygen is capped at the 1.1 bar ambient, and the inert pressure stops at exactly zero instead
  // of going negative.
  EXPECT_EQ(shallow.pp_o2, 1.1);
  EXPECT_EQ(shallow.pp_n2, 0.0);
  // Pure oxygen on the loop carries no inert gas.
  EXPECT_EQ(loop_inspired_with_diluent(3.0, 1.3, 1.0, 0.0).pp_n2, 0.0);
  // Diluent 21/0 at 7 bar gives more oxygen than a 1.3 setpoint.
  const InspiredGas rich = loop_inspired_with_diluent(7.0, 1.3, 0.21, 0.0);
  EXPECT_DOUBLE_EQ(rich.pp_o2, 1.47);
  // 7.0 - 0.0627 - 1.3 = 5.6373: the inert pressure is reckoned from the 1.3 setpoint, although
  // the oxygen reported is 0.21 * 7.0 = 1.47.
  EXPECT_NEAR(rich.pp_n2, 5.6373, 1e-12);
  // A trimix diluent splits the inert share by its fractions.
  const InspiredGas tx = loop_inspired_with_diluent(5.0, 1.3, 0.1, 0.5);
  EXPECT_EQ(tx.pp_o2, 1.3);
  // Nitrogen and helium share 3.6373 bar in the ratio 0.4 to 0.5, the nitrogen fraction being 1 -
  // 0.1 - 0.5.
  EXPECT_NEAR(tx.pp_n2 + tx.pp_he, 5.0 - 0.0627 - 1.3, 1e-12);
  EXPECT_NEAR(tx.pp_he / tx.pp_n2, 0.5 / 0.4, 1e-12);
}

TEST(InspiredGas, SetpointSchedule) {
  PlanConfig config;
  config.ccrSetpoints = {at_depth(0.7, 0), at_depth(1.3, 20)};
  struct Case {
    double depth;
    double sp;
  };
  // A depth switch is inclusive: exactly 20 m already takes 1.3, while 15 m has reached only the
  // entry at 0 m.
  for (const Case& c : {Case{30, 1.3}, Case{15, 0.7}, Case{20, 1.3}}) {
    EXPECT_EQ(active_setpoint(config, false, 0.0, c.depth), c.sp) << c.depth;
  }
  config.ccrSetpoints = {};
  // An empty schedule falls back to 1.0 bar, as does one whose entries have not been reached yet
  // (minute 2 below).
  EXPECT_EQ(active_setpoint(config, false, 10, 30), 1.0);
  config.ccrSetpoints = {at_time(2.0, 0)};
  // The scheduled 2.0 is limited to 1.6 bar.
  EXPECT_EQ(active_setpoint(config, false, 10, 30), 1.6);
  config.ccrSetpoints = {at_time(1.2, 5), at_time(0.9, 3)};  // the last reached entry in list order wins
  EXPECT_EQ(active_setpoint(config, false, 10, 0), 0.9);
  // At minute 4 only the entry for minute 3 has been reached; at minute 10 both have, and 0.9 wins
  // by its place in the list, not by its time.
  EXPECT_EQ(active_setpoint(config, false, 4, 0), 0.9);
  EXPECT_EQ(active_setpoint(config, false, 2, 0), 1.0);
  config.ccrDecoSetpointBar = 0.2;
  // During decompression the separate setpoint replaces the schedule and is raised from 0.2 to the
  // 0.4 bar minimum. Outside decompression it has no effect.
  EXPECT_EQ(active_setpoint(config, true, 10, 30), 0.4);
  EXPECT_EQ(active_setpoint(config, false, 10, 0), 0.9);
  config.ccrDecoSetpointBar = std::numeric_limits<double>::quiet_NaN();
  // A NaN setpoint gives the 1.0 default, not the 0.9 that the schedule would supply at minute 10.
  EXPECT_EQ(active_setpoint(config, true, 10, 30), 1.0);
}

TEST(InspiredGas, TargetLoop) {
  // Pure oxygen at a target without fallback: no inert gas at all.
  const InspiredGas o2 = inspired_gas_at_target(std::nullopt, 3.0, 1.2, 1.0, 0.0);
  EXPECT_EQ(o2.pp_o2, 1.2);
  EXPECT_EQ(o2.pp_n2 + o2.pp_he, 0.0);
  // With a fallback {79, 21} the inert share splits 79:21.
  const InspiredGas split = inspired_gas_at_target(plan::InertSplit{79, 21}, 3.0, 1.2, 1.0, 0.0);
  EXPECT_NEAR(split.pp_n2 + split.pp_he, 3.0 - 0.0627 - 1.2, 1e-12);
  // The split lists nitrogen first: of the 1.7373 bar of inert gas, 79 parts are nitrogen and 21
  // helium.
  EXPECT_NEAR(split.pp_n2 / split.pp_he, 79.0 / 21.0, 1e-12);
  // The target above what the gas gives: the gas's own oxygen, and never less
  // inert gas than open circuit would give.
  const InspiredGas lean = inspired_gas_at_target(std::nullopt, 2.0, 1.3, 0.21, 0.0);
  EXPECT_DOUBLE_EQ(lean.pp_o2, 0.42);
  // Subtracting the 1.3 target would leave only 0.6373 bar of nitrogen, so the open-circuit
  // amount, 1.9373 * 0.79 = 1.530467, applies instead.
  EXPECT_NEAR(lean.pp_n2, (2.0 - 0.0627) * 0.79, 1e-12);
}

TEST(InspiredGas, SemiClosedModels) {
  namespace scr = plan::scr_model;
  // The loop fraction is (10 * 0.4 - 1) / (10 - 1) = 1/3, which at 3 bar gives 1.0 bar.
  EXPECT_NEAR(semi_closed_loop_oxygen(scr::ConstantFlow{10, 1}, 0.4, 3.0), 1.0, 1e-12);
  EXPECT_EQ(semi_closed_loop_oxygen(scr::ConstantFlow{1, 1}, 0.4, 3.0), 0.0);
  const auto no_steady = semi_closed_loop_model_oxygen(scr::ConstantFlow{1, 1}, 0.4, 3.0);
  ASSERT_FALSE(no_steady.ok());
  EXPECT_EQ(no_steady.error(),
            "A 1.0 L/min flow does not exceed the diver's own 1.0 L/min oxygen consumption - the loop has no steady "
            "state");
  // Here the flow exceeds consumption, but it brings only 2 * 0.4 = 0.8 L/min of oxygen against
  // 1.0 used, hence a different error from the one above.
  const auto empty = semi_closed_loop_model_oxygen(scr::ConstantFlow{2, 1}, 0.4, 3.0);
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(), "A 2.0 L/min flow off this diluent leaves no oxygen in the loop");
  EXPECT_EQ(semi_closed_loop_oxygen(scr::MaintainFloor{0.7, 1, 6}, 0.32, 3.0), 0.7);
  // The floor cannot exceed what the gas itself gives at this pressure, 0.32 * 3.0 = 0.96 bar.
  EXPECT_DOUBLE_EQ(semi_closed_loop_oxygen(scr::MaintainFloor{1.2, 1, 6}, 0.32, 3.0), 0.96);
  // (1 − 0.4) × 1 / 6 = 0.1 bar per minute over 2 minutes.
  EXPECT_NEAR(semi_closed_loop_oxygen(scr::FixedInterval{2, 1, 6}, 0.4, 3.0), 1.0, 1e-12);
  // A drop of 0.1 bar a minute for 100 minutes would pass far below zero, so the result stops at
  // 0. With a loop volume of 0 below, no drop is applied and the fresh gas's 0.4 * 3.0 = 1.2
  // remains.
  EXPECT_EQ(semi_closed_loop_oxygen(scr::FixedInterval{100, 1, 6}, 0.4, 3.0), 0.0);
  EXPECT_DOUBLE_EQ(semi_closed_loop_oxygen(scr::FixedInterval{100, 1, 0}, 0.4, 3.0), 1.2);
}

TEST(InspiredGas, DispatchByBreathingMode) {
  PlanConfig config;
  const PlannerGas bottom = gas(0.21, 0.35);
  const PlannerGas diluent = gas(0.10, 0.50);
  // Open circuit ignores the loop gas.
  EXPECT_EQ(inspired_gas(config, bottom, &diluent, false, 4.0, 0, 30), inspired_gas_open_circuit(0.21, 0.35, 4.0));
  config.ccrMode = true;
  config.ccrSetpoints = {at_depth(1.3, 0)};
  EXPECT_EQ(inspired_gas(config, bottom, &diluent, false, 4.0, 0, 30), loop_inspired_with_diluent(4.0, 1.3, 0.10, 0.50));
  // Without a loop gas, the bottom gas serves as the diluent.
  EXPECT_EQ(inspired_gas(config, bottom, nullptr, false, 4.0, 0, 30), loop_inspired_with_diluent(4.0, 1.3, 0.21, 0.35));
  // The manual 0.9 takes precedence over the 1.3 schedule, which is still configured.
  config.loopMode = plan::loop_mode::Manual{0.9, std::nullopt};
  EXPECT_EQ(inspired_gas(config, bottom, &diluent, false, 4.0, 0, 30),
            inspired_gas_at_target(std::nullopt, 4.0, 0.9, 0.10, 0.50));
  config.loopMode = plan::loop_mode::SemiClosed{plan::scr_model::ConstantFlow{10, 1}, std::nullopt};
  EXPECT_EQ(inspired_gas(config, bottom, nullptr, false, 3.0, 0, 30),
            inspired_gas_at_target(std::nullopt, 3.0, semi_closed_loop_oxygen(plan::scr_model::ConstantFlow{10, 1}, 0.21, 3.0),
                                   0.21, 0.35));
}

}  // namespace
}  // namespace quorvane::deco
