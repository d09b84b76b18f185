// The contingency settings, the values derived once per request, and (below)
// the failed-loop simulation of one point.
#include "scenarios/contingency_settings.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "support/schedule_fixture.hpp"

namespace quorvane::scenarios {
namespace {

using planner::PlannedGasUse;
using planner::test::gas;
using planner::test::level;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

planner::PlanInput rebreather_plan(std::vector<planner::PlannedGas> gases) {
  planner::PlanInput in = planner::test::plan(std::move(gases), {level(60, 20)});
  in.config.ccrMode = true;
  in.config.contingencyConfig = planner::ContingencyConfig{};
  in.config.contingencyConfig->enabled = true;
  return in;
}

ContingencyValues values_of(const planner::PlanInput& in) {
  return contingency_values(planner::make_plan_context(in));
}

TEST(ContingencyValues, MetabolicRateAndLoopVolumeFallBack) {
  planner::PlanInput in = rebreather_plan({gas(10, 50, PlannedGasUse::CcrDiluent)});
  in.config.ccrMetabolicO2LPerMin = 0;
  EXPECT_EQ(values_of(in).metabolicO2LPerMin, 1.0);
  in.config.ccrMetabolicO2LPerMin = 1.3;
  EXPECT_EQ(values_of(in).metabolicO2LPerMin, 1.3);
  in.config.contingencyConfig->metabolicO2LPerMin = 0.8;
  EXPECT_EQ(values_of(in).metabolicO2LPerMin, 0.8);
  for (const double volume : {0.0, kNaN, -2.0}) {
    in.config.contingencyConfig->loopVolumeL = volume;
    EXPECT_EQ(values_of(in).loopVolumeL, 6.0);
  }
  in.config.contingencyConfig->loopVolumeL = 7.5;
  EXPECT_EQ(values_of(in).loopVolumeL, 7.5);

  EXPECT_FALSE(values_of(in).exitTimeMin);
  in.config.contingencyConfig->exitTimeMin = 3000;
  EXPECT_EQ(values_of(in).exitTimeMin, 1440.0);
  in.config.contingencyConfig->exitTimeMin = -1;
  EXPECT_FALSE(values_of(in).exitTimeMin);
}

TEST(ContingencyValues, LoopGasesHandoffGasesAndDiluentMix) {
  planner::PlanInput in =
      rebreather_plan({gas(10, 50, PlannedGasUse::CcrDiluent), gas(100, 0, PlannedGasUse::CcrOxygen),
                       gas(21, 0, PlannedGasUse::OcBailout), gas(50, 0, PlannedGasUse::DecoGas)});
  in.config.contingencyConfig->loopGasIndices = {5, 1};
  EXPECT_EQ(values_of(in).loopGases, std::vector<uint64_t>{1});
  in.config.contingencyConfig->loopGasIndices = {1, 1, 0, 1};
  EXPECT_EQ(values_of(in).loopGases, (std::vector<uint64_t>{1, 0}));
  in.config.contingencyConfig->loopGasIndices = {};
  const ContingencyValues v = values_of(in);
  EXPECT_EQ(v.loopGases, (std::vector<uint64_t>{0, 1, 2}));
  EXPECT_EQ(v.handoffGases, std::vector<uint64_t>{2});
  ASSERT_TRUE(v.diluentMix);
  EXPECT_DOUBLE_EQ(v.diluentMix->n2Percent, 40);
  EXPECT_DOUBLE_EQ(v.diluentMix->hePercent, 50);
  EXPECT_DOUBLE_EQ(v.surfaceBar, 1.01325);
  EXPECT_DOUBLE_EQ(v.decoPpo2LimitBar, 1.6);
  // Air at the deco limit of 1.6 bar: floor((1.6 / 0.21 − 1.01325) / k).
  EXPECT_EQ(v.deepestHandoffDepthM, 65.0);
}

TEST(ContingencyValues, HandoffGasDepthLimits) {
  std::vector<planner::PlannedGas> gases{gas(21, 0, PlannedGasUse::OcBailout), gas(0, 0, PlannedGasUse::OcBailout),
                                         gas(50, 0, PlannedGasUse::OcBailout)};
  gases[0].limitsOc = planner::GasCircuitLimits{1.4, std::nullopt};
  gases[2].switchDepthM = 21;
  const planner::PlanContext plan = planner::make_plan_context(rebreather_plan(gases));
  const auto limits = bailout_gas_depth_limits({0, 1, 2, 9}, plan.gases, 1.01325, 0.1005181625, 1.6);
  ASSERT_EQ(limits.size(), 3U);
  EXPECT_EQ(limits[0], 56.0);
  EXPECT_FALSE(limits[1]);  // no oxygen and no switch depth: nothing limits it
  EXPECT_EQ(limits[2], 21.0);

  // A gas without oxygen is no handoff gas: it would make the handoff
  // reach every depth.
  const ContingencyValues v = contingency_values(plan);
  EXPECT_EQ(v.handoffGases, (std::vector<uint64_t>{0, 2}));
  EXPECT_EQ(v.deepestHandoffDepthM, 56.0);
  gases[0].o2Percent = 0;
  gases[2].o2Percent = 0;
  EXPECT_FALSE(values_of(rebreather_plan(gases)).deepestHandoffDepthM);
}

}  // namespace
}  // namespace quorvane::scenarios
