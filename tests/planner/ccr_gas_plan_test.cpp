#include "planner/ccr_gas_plan.hpp"

#include <gtest/gtest.h>

#include "support/schedule_fixture.hpp"

using namespace quorvane::plan;

namespace quorvane::planner {
namespace {

using test::cc;
using test::context_of;
using test::cylinder;
using test::gas;
using test::kSaltBarPerMetre;
using test::kSeaLevelBar;
using test::level;
using test::plan;

PlanInput loop_plan(std::vector<PlannedGas> gases) {
  PlanInput in = plan(std::move(gases), {level(40, 2)});
  in.config.ccrMode = true;
  return in;
}

const std::vector<ScheduleStep> kDive{cc(0, 0, "21/35", 0.7, StepType::Descent),
                                      cc(2, 40, "21/35", 1.3, StepType::Descent),
                                      cc(3, 40, "21/35", 1.3),
                                      cc(4, 40, "21/35", 1.3),
                                      cc(8, 6, "21/35", 1.3, StepType::Ascent),
                                      cc(14, 6, "21/35", 1.3, StepType::Stop),
                                      cc(15, 0, "21/35", 0.7, StepType::Ascent)};

TEST(CcrGasPlan, NoneOnOpenCircuit) {
  PlanInput in = loop_plan({gas(21, 35, PlannedGasUse::CcrDiluent)});
  in.config.ccrMode = false;
  EXPECT_FALSE(prepare_ccr_gas_plan(context_of(in), kDive));
}

TEST(CcrGasPlan, DescentOnTheDiluentFillsTheLoop) {
  // 0 -> 40 m on 21/35 in salt water gains 40 × 0.1005181625 = 4.0207 bar;
  // the ascent adds nothing. Default loop of 5 L.
  const auto p = prepare_ccr_gas_plan(context_of(loop_plan({gas(21, 35, PlannedGasUse::CcrDiluent)})), kDive);
  ASSERT_TRUE(p);
  ASSERT_EQ(p->diluents.size(), 1u);
  const CcrDiluentBudget& dil = p->diluents[0];
  EXPECT_EQ(dil.gasName, "21/35");
  EXPECT_EQ(dil.depthM, 40);
  EXPECT_NEAR(dil.ambientBar, kSeaLevelBar + 40 * kSaltBarPerMetre, 1e-12);
  EXPECT_NEAR(dil.breakdown.descentFillL, 4.0207265 * 5, 1e-9);
  EXPECT_EQ(dil.gasIndex, 0u);
  EXPECT_EQ(p->loopConfig.loopVolumeL, 5);
}

TEST(CcrGasPlan, TimesSplitAtTheStopRows) {
  const auto p = prepare_ccr_gas_plan(context_of(loop_plan({gas(21, 35, PlannedGasUse::CcrDiluent)})), kDive);
  // 6 min on Stop rows at the deco workload (Rest, 1 L/min), 9 min other at Effort (3 L/min).
  EXPECT_NEAR(p->oxygen.breakdown.metabolicL, 9 * 3 + 6 * 1, 1e-12);
}

TEST(CcrGasPlan, OnlyTheDiluentsTheDiveUses) {
  PlanInput in = loop_plan({gas(21, 35, PlannedGasUse::CcrDiluent), gas(10, 70, PlannedGasUse::CcrDiluent),
                            gas(18, 45, PlannedGasUse::DiluentBailout), gas(15, 55, PlannedGasUse::OcBailout)});
  const auto names_of = [&in](const std::vector<ScheduleStep>& steps) {
    const auto plan = prepare_ccr_gas_plan(context_of(in), steps);
    std::vector<std::string> names;
    for (const auto& d : plan->diluents) names.push_back(d.gasName);
    return names;
  };
  // A loop diluent always has a row; a diluent bailout never breathed has none.
  EXPECT_EQ(names_of(kDive), (std::vector<std::string>{"21/35", "10/70"}));

  std::vector<ScheduleStep> bailed = kDive;
  bailed[4].gas = "18/45";
  bailed[4].mode = CircuitMode::OC;
  EXPECT_EQ(names_of(bailed), (std::vector<std::string>{"21/35", "10/70", "18/45"}));
}

TEST(CcrGasPlan, OxygenCylinder) {
  // 3 L twin-set at 200 bar: 6 L; at 150 bar and above 95 % is usable.
  PlanInput in =
      loop_plan({gas(21, 35, PlannedGasUse::CcrDiluent), cylinder(100, 0, PlannedGasUse::CcrOxygen, 3, 200, 2)});
  EXPECT_EQ(prepare_ccr_gas_plan(context_of(in), kDive)->oxygen.availableL, 1140.0);
  // Without an oxygen gas the configuration's cylinder, without a multiplier.
  in.gases.pop_back();
  in.config.ccrO2CylinderL = 3;
  in.config.ccrO2StartPressureBar = 200;
  EXPECT_EQ(prepare_ccr_gas_plan(context_of(in), kDive)->oxygen.availableL, 570.0);
  // An oxygen gas without a size falls back on the configuration too.
  in.gases.push_back(gas(100, 0, PlannedGasUse::CcrOxygen));
  EXPECT_EQ(prepare_ccr_gas_plan(context_of(in), kDive)->oxygen.availableL, 570.0);
  // Only one of the two figures: no cylinder.
  in.config.ccrO2StartPressureBar.reset();
  EXPECT_FALSE(prepare_ccr_gas_plan(context_of(in), kDive)->oxygen.availableL);
}

TEST(CcrGasPlan, ConfigurationDefaults) {
  PlanInput in = loop_plan({gas(21, 35, PlannedGasUse::CcrDiluent)});
  in.config.ccrGasReserveMultiple = 0.5;
  in.config.ccrLoopVolumeL = 0;
  const auto p = prepare_ccr_gas_plan(context_of(in), kDive);
  EXPECT_EQ(p->reserveMultiple, 2);
  EXPECT_EQ(p->loopConfig.loopVolumeL, 5);
  EXPECT_EQ(p->loopConfig.maskClearCount, 2u);
  // No setpoint above 0: the loop is filled to 0.7 bar from air.
  EXPECT_NEAR(p->oxygen.breakdown.loopFillL, (0.7 - 0.21 * kSeaLevelBar) * 5, 1e-12);
  in.config.ccrSetpoints = {CcrSetpoint{1.2, {}}, CcrSetpoint{1.3, {}}};
  in.config.ccrDecoSetpointBar = 1.4;
  EXPECT_NEAR(prepare_ccr_gas_plan(context_of(in), kDive)->oxygen.breakdown.loopFillL, (1.4 - 0.21 * kSeaLevelBar) * 5, 1e-12);
}

TEST(CcrGasPlan, DiluentDepthIsRoundedUpToATenth) {
  std::vector<ScheduleStep> steps = kDive;
  for (auto& s : steps) {
    if (s.depthM == 40) s.depthM = 60.04;
  }
  const auto p = prepare_ccr_gas_plan(context_of(loop_plan({gas(21, 35, PlannedGasUse::CcrDiluent)})), steps);
  EXPECT_EQ(p->diluents[0].depthM, 60.1);
}

TEST(CcrGasPlan, OffboardDiluentIsMarked) {
  PlanInput in = loop_plan({gas(21, 35, PlannedGasUse::CcrDiluent), gas(10, 70, PlannedGasUse::CcrDiluent)});
  in.gases[1].offboardDiluent = true;
  const auto p = prepare_ccr_gas_plan(context_of(in), kDive);
  EXPECT_FALSE(p->diluents[0].offboard);
  EXPECT_TRUE(p->diluents[1].offboard);
}

}  // namespace
}  // namespace quorvane::planner
