/*
 * Checks the gas a closed-circuit dive needs: the tests start from base(), run ccr_gas_budget and
 * compare the returned plan with figures worked out by hand. Oxygen need adds metabolic use and
 * the loop fill; diluent need adds the descent fill, mask clears, flushes, lift gas and a buffer.
 * The sum is rounded up, turned into bar through the cylinder size, and set against the available
 * litres to grade sufficiency.
 */
#include "deco/ccr_gas_budget.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace quorvane::deco {
namespace {

using plan::CcrGasTermKind;
using plan::GasSufficiency;
using plan::Workload;

// Pins both workloads, so that tests without an explicit rate can count on 3 L/min while working
// and 1 L/min during deco.
CcrGasBudgetInput base() {
  CcrGasBudgetInput in;
  in.working_workload = Workload::Effort;
  in.deco_workload = Workload::Rest;
  return in;
}

TEST(CcrGasBudget, MetabolicOxygenRoundedUpToFiveLitres) {
  CcrGasBudgetInput in = base();
  in.working_minutes = 40;
  in.deco_minutes = 30;
  const auto plan = ccr_gas_budget(in);
  // 40 min × 3 L/min + 30 min × 1 L/min = 150 L, already a multiple of five, so rounding adds
  // nothing here.
  EXPECT_EQ(plan.oxygen.breakdown.metabolicL, 150.0);
  EXPECT_EQ(plan.oxygen.requiredL, 150.0);
  EXPECT_EQ(plan.oxygen.workingLPerMin, 3.0);
  EXPECT_EQ(plan.oxygen.decoLPerMin, 1.0);
  EXPECT_EQ(plan.oxygen.metabolicLPerMin, 3.0);
  ASSERT_EQ(plan.oxygen.terms.size(), 1u);
  EXPECT_EQ(plan.oxygen.terms[0].kind, CcrGasTermKind::MetabolicOxygen);
  // Without a cylinder there is no size to turn litres into bar and no supply to compare with,
  // hence no bar and Unknown.
  EXPECT_FALSE(plan.oxygen.terms[0].bar);
  EXPECT_EQ(plan.oxygen.sufficiency, GasSufficiency::Unknown);

  struct Case {
    double metabolic, required;
  };
  // At 1 L/min the minutes equal the litres. An excess of 4e-9 L over 150 counts as floating-point
  // noise and must not cost another five litres.
  for (const Case c : {Case{151, 155}, Case{150 + 4e-9, 150}, Case{0, 0}, Case{0.1, 5}}) {
    CcrGasBudgetInput one = base();
    one.metabolic_o2_l_per_min = 1.0;
    one.working_minutes = c.metabolic;
    EXPECT_EQ(ccr_gas_budget(one).oxygen.requiredL, c.required) << c.metabolic;
  }
}

TEST(CcrGasBudget, ExplicitRateAndWorkloads) {
  CcrGasBudgetInput in = base();
  // An explicit rate replaces both workload rates: 1.5 × (10 + 10) = 30 L, where the workloads
  // would give 30 + 10 = 40 L.
  in.metabolic_o2_l_per_min = 1.5;
  in.working_minutes = 10;
  in.deco_minutes = 10;
  const auto plan = ccr_gas_budget(in);
  EXPECT_EQ(plan.oxygen.workingLPerMin, 1.5);
  EXPECT_EQ(plan.oxygen.decoLPerMin, 1.5);
  EXPECT_EQ(plan.oxygen.breakdown.metabolicL, 30.0);
  EXPECT_EQ(workload_oxygen_rate(Workload::Moderate), 2.0);
  EXPECT_EQ(workload_oxygen_rate(Workload::Extreme), 5.0);
  in.metabolic_o2_l_per_min = 0.0;  // not positive: the workloads apply
  EXPECT_EQ(ccr_gas_budget(in).oxygen.workingLPerMin, 3.0);
}

TEST(CcrGasBudget, OxygenCylinderAvailability) {
  struct Case {
    double start;
    double available;
  };
  // Below 150 bar the 3 L cylinder counts in full, 3 × 149 = 447. The figures from 150 bar up are
  // 5% lower: 600 becomes 570, and 450 becomes 427.5, cut to 427. More pressure can therefore mean
  // fewer litres at that boundary.
  for (const Case c : {Case{200, 570}, Case{149, 447}, Case{150, 427}}) {
    CcrGasBudgetInput in = base();
    in.oxygen_cylinder = OxygenCylinder{3, c.start};
    EXPECT_EQ(ccr_gas_budget(in).oxygen.availableL, c.available) << c.start;
  }
  CcrGasBudgetInput none = base();
  none.oxygen_cylinder = OxygenCylinder{3, 0};
  // An empty cylinder gives no availability at all, not a value of 0 L.
  EXPECT_FALSE(ccr_gas_budget(none).oxygen.availableL);
}

TEST(CcrGasBudget, SufficiencyAgainstTheReserve) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // 300 L against 150 L at a multiple of 2 is ample, 299 L thin, 149 L short.
  for (const auto& [available, status] : {std::pair{300.0, GasSufficiency::Ample}, std::pair{299.0, GasSufficiency::Thin},
                                          std::pair{149.0, GasSufficiency::Short}}) {
    CcrGasBudgetInput in = base();
    in.working_minutes = 40;
    in.deco_minutes = 30;
    // At 1 bar the cylinder size equals the available litres, and the pressure stays clear of the
    // reduction seen at 150 bar.
    in.oxygen_cylinder = OxygenCylinder{available, 1};
    EXPECT_EQ(ccr_gas_budget(in).oxygen.sufficiency, status) << available;
  }
  CcrGasBudgetInput reserve = base();
  // A multiple of 0.5 or NaN is replaced by the default of 2, while 1.5 is kept.
  reserve.reserve_multiple = 0.5;
  EXPECT_EQ(ccr_gas_budget(reserve).reserveMultiple, 2.0);
  reserve.reserve_multiple = nan;
  EXPECT_EQ(ccr_gas_budget(reserve).reserveMultiple, 2.0);
  reserve.reserve_multiple = 1.5;
  EXPECT_EQ(ccr_gas_budget(reserve).reserveMultiple, 1.5);
}

TEST(CcrGasBudget, OxygenBarAndLoopFill) {
  CcrGasBudgetInput in = base();
  in.working_minutes = 40;
  in.deco_minutes = 30;
  in.loop_volume_l = 6;
  in.loop_fill_target_bar = 0.7;
  in.oxygen_cylinder = OxygenCylinder{3, 200};
  const auto plan = ccr_gas_budget(in);
  // The loop is taken to hold air at surface pressure already, so only the missing oxygen is
  // added: (0.7 - 0.213) × 6 = 2.92 L. With 150 L metabolic that is 152.92 L, rounded up to 155.
  const double fill = (0.7 - 0.21 * 1.01325) * 6;
  EXPECT_DOUBLE_EQ(plan.oxygen.breakdown.loopFillL, fill);
  EXPECT_EQ(plan.oxygen.requiredL, 155.0);
  EXPECT_EQ(plan.oxygen.requiredBar, 52.0);  // ceil(155 / 3)
  ASSERT_EQ(plan.oxygen.terms.size(), 2u);
  EXPECT_EQ(plan.oxygen.terms[1].kind, CcrGasTermKind::OxygenLoopFill);
  // A single term keeps its unrounded bar, about 0.97 here; only the total goes up to whole bar.
  EXPECT_DOUBLE_EQ(*plan.oxygen.terms[1].bar, fill / 3);
  EXPECT_EQ(plan.oxygen.sufficiency, GasSufficiency::Ample);
}

TEST(CcrGasBudget, LoopGasAtThirtyMetres) {
  CcrGasBudgetInput in = base();
  in.loop_volume_l = 6;
  in.mask_clear_volume_l = 1;
  in.mask_clear_count = 2;
  in.surface_pressure_bar = 1.01325;
  in.water_type = plan::WaterType::Salt;
  GasBudgetEntry loop;
  loop.gas_name = "21/35";
  loop.gas_index = 1;
  loop.gas_id = "dil";
  loop.depth_m = 30;
  loop.loop_gas = true;
  loop.cylinder_size_l = 3;
  loop.available_l = 600.4;
  GasBudgetEntry other;
  other.gas_name = "air";
  in.gases = {loop, other};
  const auto plan = ccr_gas_budget(in);
  ASSERT_EQ(plan.diluents.size(), 2u);
  const auto& row = plan.diluents[0];
  // Salt water adds about 0.1005 bar per metre. The descent fill uses only the pressure gained
  // since the surface, whereas each mask clear costs its volume at full ambient pressure.
  const double p = 1.01325 + 30 * 0.1005181625;
  EXPECT_DOUBLE_EQ(row.ambientBar, p);
  EXPECT_NEAR(row.ambientBar, 4.03, 0.005);
  EXPECT_DOUBLE_EQ(row.breakdown.descentFillL, (p - 1.01325) * 6);
  EXPECT_NEAR(row.breakdown.descentFillL, 18.1, 0.05);
  EXPECT_DOUBLE_EQ(row.breakdown.maskClearL, 2 * p);
  EXPECT_NEAR(row.breakdown.maskClearL, 8.06, 0.005);
  // 18.09 + 8.06 = 26.15 L, rounded up to 30, which is 10 bar in the 3 L cylinder.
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
  in.loop_volume_l = 5;
  in.flush_count = 1;
  in.loop_volumes_per_flush = 2;
  in.wing_lift_l = 4;
  in.wing_from_loop_gas = true;
  in.suit_lift_l = 3;
  in.suit_from_loop_gas = false;
  in.buffer_l = 7;
  GasBudgetEntry loop;
  loop.gas_name = "air";
  loop.depth_m = 20;
  loop.fill_pressure_bar = 5;  // more than the depth gives
  loop.loop_gas = true;
  in.gases = {loop};
  const auto row = ccr_gas_budget(in).diluents.at(0);
  const double p = 1.01325 + 20 * 0.1005181625;
  // The given fill pressure wins over the depth: 5 bar × 5 L = 25 L, where the 2.01 bar gained by
  // 20 m would need only about 10 L.
  EXPECT_DOUBLE_EQ(row.breakdown.descentFillL, 25.0);
  EXPECT_DOUBLE_EQ(row.breakdown.flushL, 10 * p);
  EXPECT_DOUBLE_EQ(row.breakdown.wingL, 4 * p);
  EXPECT_EQ(row.breakdown.suitL, 0.0);
  EXPECT_EQ(row.breakdown.bufferL, 7.0);
  EXPECT_FALSE(row.requiredBar);
  // Diluent rounds up to tens, not to fives as oxygen does; steps of five would stop at 75.
  EXPECT_EQ(row.requiredL, 80.0);  // 25 + 30.24 + 12.09 + 7 = 74.3
}

}  // namespace
}  // namespace quorvane::deco
