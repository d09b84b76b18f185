/*
 * Checks that push_schedule_step appends one gas-switch row to a schedule and that step_loop_mode
 * turns the configured loop mode into the row's optional loopMode. Depth, time, CNS and OTU come
 * from the arguments, and the ceiling comes from the row before. Label, ppO₂ and circuit mode come
 * from the gas when one is passed, otherwise from the row before. The tissue report is filled when
 * the flag asks for it, at the ambient pressure of the step's depth.
 */
#include "deco/schedule_steps.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "deco/zhl16c.hpp"

namespace quorvane::deco {
namespace {

using plan::CircuitMode;
using plan::ScheduleStep;
using plan::StepType;

constexpr double kPs = 1.01325;
// Bar per metre of depth: 10 m adds about 1.005 bar to kPs.
constexpr double kK = 0.1005181625;

plan::PlannerGas gas(double o2, double he) {
  plan::PlannerGas g;
  g.o2_fraction = o2;
  g.he_fraction = he;
  return g;
}

TEST(PushScheduleStep, SwitchToFiftyPercentAtTwentyOneMetres) {
  const ZhL16cModel model;
  const SitePressures site = site_pressures(kPs, kK);
  const auto tissues = model.surface_state(site.plan_surface_bar);
  // One earlier row must exist, because the new row takes its ceiling from there.
  std::vector<ScheduleStep> steps(1);
  steps[0].ceilingM = 4.2;
  const plan::PlannerGas ean50 = gas(0.5, 0);
  push_schedule_step(model, steps, tissues, plan::loop_mode::Setpoint{}, false, &ean50, site, 12.5, 30.0, 41.0,
                     21.0);
  ASSERT_EQ(steps.size(), 2u);
  const ScheduleStep& row = steps[1];
  EXPECT_EQ(row.gas, "50%");
  ASSERT_TRUE(row.ppo2);
  // 1.01325 + 21 × 0.1005181625 = 3.1241314125 bar, and half of it is the ppO₂ expected below.
  EXPECT_DOUBLE_EQ(site.ambient_at(21.0), 3.1241314125);
  EXPECT_DOUBLE_EQ(*row.ppo2, 1.56206570625);
  EXPECT_EQ(row.mode, CircuitMode::OC);
  EXPECT_EQ(row.stepType, StepType::GasSwitch);
  EXPECT_EQ(row.ceilingM, 4.2);
  EXPECT_EQ(row.timeMin, 41.0);
  EXPECT_EQ(row.depthM, 21.0);
  EXPECT_EQ(row.cnsPercent, 12.5);
  EXPECT_EQ(row.otu, 30.0);
  // The flag passed was false, so no compartment report is attached.
  EXPECT_FALSE(row.tissues);
  EXPECT_FALSE(row.gasDetail);
  EXPECT_FALSE(row.loopMode);
  EXPECT_FALSE(row.limitUsedPercent);
}

TEST(PushScheduleStep, WithoutGasRepeatsThePreviousRow) {
  const ZhL16cModel model;
  const SitePressures site = site_pressures(kPs, kK);
  const auto tissues = model.surface_state(site.plan_surface_bar);
  std::vector<ScheduleStep> steps;
  // On an empty list: empty label, no ppO2, closed circuit, ceiling 0.
  push_schedule_step(model, steps, tissues, plan::loop_mode::Manual{}, false, nullptr, site, 0, 0, 0, 0);
  EXPECT_EQ(steps[0].gas, "");
  EXPECT_FALSE(steps[0].ppo2);
  EXPECT_EQ(steps[0].mode, CircuitMode::CC);
  EXPECT_EQ(steps[0].ceilingM, 0.0);
  EXPECT_EQ(steps[0].loopMode, plan::LoopModeKind::Manual);

  ScheduleStep loop;
  loop.gas = "10/50";
  loop.ppo2 = 1.3;
  loop.mode = CircuitMode::CC;
  // A type other than GasSwitch shows that the step type is set afresh and not copied with the gas
  // fields.
  loop.stepType = StepType::Stop;
  loop.ceilingM = 9.0;
  steps = {loop};
  push_schedule_step(model, steps, tissues, plan::loop_mode::Setpoint{}, true, nullptr, site, 5, 6, 50, 33);
  // Taken after the push, since growing the vector can move its rows.
  const ScheduleStep& row = steps.back();
  EXPECT_EQ(row.gas, "10/50");
  EXPECT_EQ(row.ppo2, 1.3);
  EXPECT_EQ(row.mode, CircuitMode::CC);
  EXPECT_EQ(row.ceilingM, 9.0);
  EXPECT_EQ(row.stepType, StepType::GasSwitch);
  ASSERT_TRUE(row.tissues);
  EXPECT_EQ(*row.tissues, compartment_report(tissues, site.ambient_at(33)));
}

TEST(PushScheduleStep, NegativeDepthIsKeptWhilePressuresUseTheSurface) {
  const ZhL16cModel model;
  const SitePressures site = site_pressures(kPs, kK);
  const auto tissues = model.surface_state(site.plan_surface_bar);
  std::vector<ScheduleStep> steps;
  const plan::PlannerGas air = gas(0.21, 0);
  push_schedule_step(model, steps, tissues, plan::loop_mode::Setpoint{}, true, &air, site, 0, 0, 1,
                     -std::numeric_limits<double>::infinity());
  EXPECT_EQ(steps[0].depthM, -std::numeric_limits<double>::infinity());
  // The ppO₂ is 0.21 × 1.01325 = 0.2127825 bar. Using the raw depth would make it minus infinity.
  EXPECT_DOUBLE_EQ(*steps[0].ppo2, 0.21 * kPs);
  EXPECT_EQ(*steps[0].tissues, compartment_report(tissues, kPs));
}

// Setpoint maps to no value, which is why setpoint rows above have an empty loopMode.
TEST(StepLoopMode, ByConfiguredLoopMode) {
  EXPECT_EQ(step_loop_mode(plan::loop_mode::Setpoint{}), std::nullopt);
  EXPECT_EQ(step_loop_mode(plan::loop_mode::Manual{}), plan::LoopModeKind::Manual);
  EXPECT_EQ(step_loop_mode(plan::loop_mode::SemiClosed{}), plan::LoopModeKind::SemiClosed);
}

}  // namespace
}  // namespace quorvane::deco
