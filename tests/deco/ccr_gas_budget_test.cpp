#include "deco/ccr_gas_budget.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace quorvane::deco {
namespace {

using plan::CcrGasTermKind;
using plan::GasSufficiency;
using plan::Workload;

CcrGasBudgetInput base() {
  CcrGasBudgetInput in;
  in.workingWorkload = Workload::Effort;
  in.decoWorkload = Workload::Rest;
  return in;
}

TEST(CcrGasBudget, MetabolicOxygenRoundedUpToFiveLitres) {
  CcrGasBudgetInput in = base();
  in.workingMinutes = 40;
  in.decoMinutes = 30;
  const auto plan = ccr_gas_budget(in);
  EXPECT_EQ(plan.oxygen.breakdown.metabolicL, 150.0);
  EXPECT_EQ(plan.oxygen.requiredL, 150.0);
  EXPECT_EQ(plan.oxygen.workingLPerMin, 3.0);
  EXPECT_EQ(plan.oxygen.decoLPerMin, 1.0);
  EXPECT_EQ(plan.oxygen.metabolicLPerMin, 3.0);
  ASSERT_EQ(plan.oxygen.terms.size(), 1u);
  EXPECT_EQ(plan.oxygen.terms[0].kind, CcrGasTermKind::MetabolicOxygen);
  EXPECT_FALSE(plan.oxygen.terms[0].bar);
  EXPECT_EQ(plan.oxygen.sufficiency, GasSufficiency::Unknown);

  struct Case {
    double metabolic, required;
  };
  for (const Case c : {Case{151, 155}, Case{150 + 4e-9, 150}, Case{0, 0}, Case{0.1, 5}}) {
    CcrGasBudgetInput one = base();
    one.metabolicO2LPerMin = 1.0;
    one.workingMinutes = c.metabolic;
    EXPECT_EQ(ccr_gas_budget(one).oxygen.requiredL, c.required) << c.metabolic;
  }
}

TEST(CcrGasBudget, ExplicitRateAndWorkloads) {
  CcrGasBudgetInput in = base();
  in.metabolicO2LPerMin = 1.5;
  in.workingMinutes = 10;
  in.decoMinutes = 10;
  const auto plan = ccr_gas_budget(in);
  EXPECT_EQ(plan.oxygen.workingLPerMin, 1.5);
  EXPECT_EQ(plan.oxygen.decoLPerMin, 1.5);
  EXPECT_EQ(plan.oxygen.breakdown.metabolicL, 30.0);
  EXPECT_EQ(workload_oxygen_rate(Workload::Moderate), 2.0);
  EXPECT_EQ(workload_oxygen_rate(Workload::Extreme), 5.0);
  in.metabolicO2LPerMin = 0.0;  // not positive: the workloads apply
  EXPECT_EQ(ccr_gas_budget(in).oxygen.workingLPerMin, 3.0);
}

TEST(CcrGasBudget, OxygenCylinderAvailability) {
  struct Case {
    double start;
    double available;
  };
  for (const Case c : {Case{200, 570}, Case{149, 447}, Case{150, 427}}) {
    CcrGasBudgetInput in = base();
    in.oxygenCylinder = OxygenCylinder{3, c.start};
    EXPECT_EQ(ccr_gas_budget(in).oxygen.availableL, c.available) << c.start;
  }
  CcrGasBudgetInput none = base();
  none.oxygenCylinder = OxygenCylinder{3, 0};
  EXPECT_FALSE(ccr_gas_budget(none).oxygen.availableL);
}

TEST(CcrGasBudget, SufficiencyAgainstTheReserve) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // 300 L against 150 L at a multiple of 2 is ample, 299 L thin, 149 L short.
  for (const auto& [available, status] : {std::pair{300.0, GasSufficiency::Ample}, std::pair{299.0, GasSufficiency::Thin},
                                          std::pair{149.0, GasSufficiency::Short}}) {
    CcrGasBudgetInput in = base();
    in.workingMinutes = 40;
    in.decoMinutes = 30;
    in.oxygenCylinder = OxygenCylinder{available, 1};
    EXPECT_EQ(ccr_gas_budget(in).oxygen.sufficiency, status) << available;
  }
  CcrGasBudgetInput reserve = base();
  reserve.reserveMultiple = 0.5;
  EXPECT_EQ(ccr_gas_budget(reserve).reserveMultiple, 2.0);
  reserve.reserveMultiple = nan;
  EXPECT_EQ(ccr_gas_budget(reserve).reserveMultiple, 2.0);
  reserve.reserveMultiple = 1.5;
  EXPECT_EQ(ccr_gas_budget(reserve).reserveMultiple, 1.5);
}

TEST(CcrGasBudget, OxygenBarAndLoopFill) {
  CcrGasBudgetInput in = base();
  in.workingMinutes = 40;
  in.decoMinutes = 30;
  in.loopVolumeL = 6;
  in.loopFillTargetBar = 0.7;
  in.oxygenCylinder = OxygenCylinder{3, 200};
  const auto plan = ccr_gas_budget(in);
  const double fill = (0.7 - 0.21 * 1.01325) * 6;
  EXPECT_DOUBLE_EQ(plan.oxygen.breakdown.loopFillL, fill);
  EXPECT_EQ(plan.oxygen.requiredL, 155.0);
  EXPECT_EQ(plan.oxygen.requiredBar, 52.0);  // ceil(155 / 3)
  ASSERT_EQ(plan.oxygen.terms.size(), 2u);
  EXPECT_EQ(plan.oxygen.terms[1].kind, CcrGasTermKind::OxygenLoopFill);
  EXPECT_DOUBLE_EQ(*plan.oxygen.terms[1].bar, fill / 3);
  EXPECT_EQ(plan.oxygen.sufficiency, GasSufficiency::Ample);
}

TEST(CcrGasBudget, LoopGasAtThirtyMetres) {
  CcrGasBudgetInput in = base();
  in.loopVolumeL = 6;
  in.maskClearVolumeL = 1;
  in.maskClearCount = 2;
  in.surfacePressureBar = 1.01325;
  in.waterType = plan::WaterType::Salt;
  GasBudgetEntry loop;
  loop.gasName = "21/35";
  loop.gasIndex = 1;
  loop.gasId = "dil";
  loop.depthM = 30;
  loop.loopGas = true;
  loop.cylinderSizeL = 3;
  loop.availableL = 600.4;
  GasBudgetEntry other;
  other.gasName = "air";
  in.gases = {loop, other};
  const auto plan = ccr_gas_budget(in);
  ASSERT_EQ(plan.diluents.size(), 2u);
  const auto& row = plan.diluents[0];
  const double p = 1.01325 + 30 * 0.1005181625;
  EXPECT_DOUBLE_EQ(row.ambientBar, p);
  EXPECT_NEAR(row.ambientBar, 4.03, 0.005);
  EXPECT_DOUBLE_EQ(row.breakdown.descentFillL, (p - 1.01325) * 6);
  EXPECT_NEAR(row.breakdown.descentFillL, 18.1, 0.05);
  EXPECT_DOUBLE_EQ(row.breakdown.maskClearL, 2 * p);
  EXPECT_NEAR(row.breakdown.maskClearL, 8.06, 0.005);
  EXPECT_EQ(row.requiredL, 30.0);
  EXPECT_EQ(row.requiredBar, 10.0);
  EXPECT_EQ(row.availableL, 600.0);
  EXPECT_EQ(row.sufficiency, GasSufficiency::Ample);
  EXPECT_EQ(row.gasIndex, 1u);
  EXPECT_EQ(row.gasId, "dil");
  ASSERT_EQ(row.terms.size(), 2u);
  EXPECT_EQ(row.terms[0].kind, CcrGasTermKind::LoopFill);
  EXPECT_EQ(row.terms[1].kind, CcrGasTermKind::MaskClear);
  // Not a loop gas and nothing gained on the way down: nothing required.
  const auto& none = plan.diluents[1];
  EXPECT_EQ(none.requiredL, 0.0);
  EXPECT_TRUE(none.terms.empty());
  EXPECT_EQ(none.sufficiency, GasSufficiency::Unknown);
  EXPECT_EQ(plan.loopConfig.maskClearCount, 2u);
  EXPECT_EQ(plan.loopConfig.loopVolumeL, 6.0);
}

TEST(CcrGasBudget, LoopHandlingEvents) {
  CcrGasBudgetInput in = base();
  in.loopVolumeL = 5;
  in.flushCount = 1;
  in.loopVolumesPerFlush = 2;
  in.wingLiftL = 4;
  in.wingFromLoopGas = true;
  in.suitLiftL = 3;
  in.suitFromLoopGas = false;
  in.bufferL = 7;
  GasBudgetEntry loop;
  loop.gasName = "air";
  loop.depthM = 20;
  loop.fillPressureBar = 5;  // more than the depth gives
  loop.loopGas = true;
  in.gases = {loop};
  const auto row = ccr_gas_budget(in).diluents.at(0);
  const double p = 1.01325 + 20 * 0.1005181625;
  EXPECT_DOUBLE_EQ(row.breakdown.descentFillL, 25.0);
  EXPECT_DOUBLE_EQ(row.breakdown.flushL, 10 * p);
  EXPECT_DOUBLE_EQ(row.breakdown.wingL, 4 * p);
  EXPECT_EQ(row.breakdown.suitL, 0.0);
  EXPECT_EQ(row.breakdown.bufferL, 7.0);
  EXPECT_FALSE(row.requiredBar);
  EXPECT_EQ(row.requiredL, 80.0);  // 25 + 30.24 + 12.09 + 7 = 74.3
}

}  // namespace
}  // namespace quorvane::deco
