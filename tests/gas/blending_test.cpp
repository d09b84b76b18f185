// Partial-pressure blending: the fill steps, bleed-down and unreachable
// targets, and the temperature and volume corrections.
#include "gas/blending.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvane::gas {
namespace {

TEST(BlendSteps, AirToNitrox32) {
  // Nitrogen comes only from the air: 136 bar wanted less 39.5 present is 96.5, and 96.5 / 0.79 =
  // 122.152 bar of air. That air brings 25.652 of the 53.5 bar of oxygen needed, leaving 27.848 to
  // add pure.
  const BlendPlan plan = blend_steps(21, 0, 50, 32, 0, 200);
  // Fatal, since the references below index into the list.
  ASSERT_EQ(plan.steps.size(), 2u);
  const BlendStep& o2 = plan.steps[0];
  EXPECT_EQ(o2.number, 1u);
  EXPECT_EQ(o2.action, "Add Oxygen");
  EXPECT_EQ(o2.amountBar, 28);
  // The running pressure keeps its fraction while amountBar and the text are rounded, so rounding
  // errors do not build up from step to step.
  EXPECT_NEAR(o2.afterPressureBar, 77.848, 5e-4);
  // 10.5 bar of oxygen from the old air plus 27.848 added, over 77.848 bar in total.
  EXPECT_NEAR(o2.afterO2Percent, 49.26, 5e-3);
  EXPECT_EQ(o2.afterHePercent, 0);
  EXPECT_EQ(o2.instruction, "Add 28 bar of oxygen. Tank pressure → 78 bar");
  const BlendStep& air = plan.steps[1];
  EXPECT_EQ(air.number, 2u);
  EXPECT_EQ(air.action, "Add Air");
  EXPECT_EQ(air.amountBar, 122);
  EXPECT_DOUBLE_EQ(air.afterPressureBar, 200);
  EXPECT_EQ(air.instruction, "Fill with air to 200 bar. Add 122 bar");
  EXPECT_DOUBLE_EQ(plan.finalO2Percent, 32);
  EXPECT_DOUBLE_EQ(plan.finalHePercent, 0);
  EXPECT_DOUBLE_EQ(plan.finalN2Percent, 68);
  EXPECT_DOUBLE_EQ(plan.finalPressureBar, 200);
  EXPECT_TRUE(plan.isValid);
  EXPECT_TRUE(plan.warnings.empty());
  EXPECT_FALSE(plan.bleedToBar.has_value());
  EXPECT_FALSE(plan.fillToBar.has_value());
}

TEST(BlendSteps, EmptyCylinderToTrimix) {
  const BlendPlan plan = blend_steps(21, 0, 0, 21, 35, 200);
  ASSERT_EQ(plan.steps.size(), 3u);
  EXPECT_EQ(plan.steps[0].action, "Add Oxygen");
  EXPECT_NEAR(plan.steps[0].afterPressureBar, 18.608, 5e-4);
  EXPECT_DOUBLE_EQ(plan.steps[0].afterO2Percent, 100);
  EXPECT_EQ(plan.steps[1].action, "Add Helium");
  EXPECT_NEAR(plan.steps[1].afterPressureBar - plan.steps[0].afterPressureBar, 70, 1e-9);
  // The gas before the last step must already hold 21 % oxygen, because air at 21 % is added
  // afterwards and the target is 21 % too: 18.608 / 88.608 = 0.21.
  EXPECT_NEAR(plan.steps[1].afterO2Percent, 21, 1e-9);
  EXPECT_NEAR(plan.steps[1].afterHePercent, 79, 1e-9);
  EXPECT_EQ(plan.steps[2].action, "Add Air");
  EXPECT_NEAR(plan.steps[2].afterPressureBar - plan.steps[1].afterPressureBar, 111.39, 5e-3);
  EXPECT_NEAR(plan.finalO2Percent, 21, 1e-9);
  EXPECT_NEAR(plan.finalHePercent, 35, 1e-9);
  EXPECT_NEAR(plan.finalN2Percent, 44, 1e-9);
  EXPECT_TRUE(plan.isValid);
}

TEST(BlendSteps, TopUpOfAnExistingTrimix) {
  // The old gas counts towards the target. Helium goes from 45 to 70 bar, hence 25. Nitrogen goes
  // from 37 to 88 bar, hence 64.557 of air, and 10.443 of oxygen makes up the rest.
  const BlendPlan plan = blend_steps(18, 45, 100, 21, 35, 200);
  ASSERT_EQ(plan.steps.size(), 3u);
  EXPECT_FALSE(plan.bleedToBar.has_value());
  EXPECT_NEAR(plan.steps[0].afterPressureBar - 100, 10.443, 5e-4);
  EXPECT_NEAR(plan.steps[1].afterPressureBar - plan.steps[0].afterPressureBar, 25, 1e-9);
  EXPECT_NEAR(plan.steps[2].afterPressureBar - plan.steps[1].afterPressureBar, 64.557, 5e-4);
  EXPECT_NEAR(plan.finalO2Percent, 21, 1e-9);
  EXPECT_NEAR(plan.finalHePercent, 35, 1e-9);
  EXPECT_NEAR(plan.finalPressureBar, 200, 1e-9);
  EXPECT_TRUE(plan.isValid);
}

TEST(BlendSteps, BleedDownTextReadsTheWholeBar) {
  // The exact bleed pressure comes out a hair under 100 bar; the diver must
  // still read 100, not 99.
  const BlendPlan plan = blend_steps(32, 0, 150, 32, 0, 100);
  // Once bled to 100 bar the cylinder already holds the target mix at the target pressure, so no
  // gas is left to add.
  EXPECT_TRUE(plan.steps.empty());
  ASSERT_TRUE(plan.bleedToBar.has_value());
  EXPECT_NEAR(*plan.bleedToBar, 100, 1e-9);
  // Needing a bleed-down makes a plan invalid, even though its figures are filled in.
  EXPECT_FALSE(plan.isValid);
  ASSERT_EQ(plan.warnings.size(), 1u);
  EXPECT_EQ(plan.warnings[0].code, PlanIssueCode::BlendRequiresBleedDown);
  EXPECT_EQ(plan.warnings[0].severity, Severity::Error);
  EXPECT_EQ(plan.warnings[0].message,
            "Bleed the cylinder from 150 bar down to 100 bar first: it already holds more of one gas than this mix "
            "allows");
}

TEST(BlendSteps, BleedToEmptyThenAir) {
  // Any 32 % gas left in the cylinder would keep the final oxygen above 21 %, since air is the
  // leanest oxygen source available for the nitrogen. The only start that works is an empty
  // cylinder.
  const BlendPlan plan = blend_steps(32, 0, 200, 21, 0, 200);
  ASSERT_TRUE(plan.bleedToBar.has_value());
  EXPECT_NEAR(*plan.bleedToBar, 0, 1e-9);
  ASSERT_EQ(plan.steps.size(), 1u);
  EXPECT_EQ(plan.steps[0].action, "Add Air");
  EXPECT_EQ(plan.steps[0].amountBar, 200);
  // The plan does have a step here, so it is the bleed-down that makes it invalid.
  EXPECT_FALSE(plan.isValid);
  ASSERT_EQ(plan.warnings.size(), 1u);
  EXPECT_EQ(plan.warnings[0].message,
            "Bleed the cylinder from 200 bar down to 0 bar first: it already holds more of one gas than this mix "
            "allows");
}

TEST(BlendSteps, UnreachableTargetLeavesTheCylinderAsItIs) {
  // Less than no helium cannot be reached even from an empty cylinder, so bleeding is not offered.
  // The final figures repeat the current contents, 21/0 at 50 bar, instead of the target.
  const BlendPlan plan = blend_steps(21, 0, 50, 21, -5, 200);
  EXPECT_TRUE(plan.steps.empty());
  EXPECT_FALSE(plan.bleedToBar.has_value());
  EXPECT_FALSE(plan.isValid);
  EXPECT_EQ(plan.finalO2Percent, 21);
  EXPECT_EQ(plan.finalHePercent, 0);
  EXPECT_EQ(plan.finalN2Percent, 79);
  EXPECT_EQ(plan.finalPressureBar, 50);
  ASSERT_EQ(plan.warnings.size(), 1u);
  EXPECT_EQ(plan.warnings[0].code, PlanIssueCode::BlendTargetUnreachable);
  EXPECT_EQ(plan.warnings[0].message, "This mix cannot be made by adding oxygen, helium and air to this cylinder");

  // A negative current pressure cannot be bled to anything.
  const BlendPlan negative = blend_steps(21, 0, -10, 10, 50, 200);
  EXPECT_EQ(negative.warnings.size(), 1u);
  EXPECT_EQ(negative.warnings[0].code, PlanIssueCode::BlendTargetUnreachable);
}

TEST(BlendSteps, NothingToDoIsNotValid) {
  const BlendPlan plan = blend_steps(32, 0, 200, 32, 0, 200);
  EXPECT_TRUE(plan.steps.empty());
  EXPECT_TRUE(plan.warnings.empty());
  // An empty step list is not valid even without a warning, so callers cannot read a false isValid
  // as proof of an error.
  EXPECT_FALSE(plan.isValid);
  EXPECT_DOUBLE_EQ(plan.finalPressureBar, 200);
}

TEST(BlendSteps, SmallAmountsMakeNoStep) {
  // A quarter bar of oxygen is below what a step is worth; the final mix shows it missing.
  const BlendPlan plan = blend_steps(21, 0, 100, 21.1, 0, 200);
  ASSERT_EQ(plan.steps.size(), 1u);
  EXPECT_EQ(plan.steps[0].action, "Add Air");
  EXPECT_NEAR(plan.finalO2Percent, 21, 1e-9);
}

TEST(BlendSteps, AmountsRoundHalvesAwayPressuresTiesToEven) {
  // Exactly 2.5 bar of helium into an empty cylinder; the oxygen needed is
  // too little for a step of its own.
  const BlendPlan plan = blend_steps(21, 0, 0, 20.5, 2.5, 100);
  ASSERT_EQ(plan.steps.size(), 2u);
  EXPECT_EQ(plan.steps[0].action, "Add Helium");
  // The skipped oxygen, about 0.03 bar, is not counted in the running pressure either, so this is
  // exactly 2.5 and hits both rounding rules.
  EXPECT_EQ(plan.steps[0].afterPressureBar, 2.5);
  EXPECT_EQ(plan.steps[0].amountBar, 3);
  // The amount 2.5 rounds away from zero to 3, while the pressure 2.5 goes to the even 2. The two
  // numbers in one sentence therefore disagree by design of this check.
  EXPECT_EQ(plan.steps[0].instruction, "Add 3 bar of helium. Tank pressure → 2 bar");
}

TEST(FillTemperature, CorrectsEveryStepAndThePlan) {
  BlendPlan plan = blend_steps(21, 0, 50, 32, 0, 200);
  // Changes the plan in place. The correction scales pressures by the ratio of absolute
  // temperatures and leaves the settled pressures as they were, which is why each step is compared
  // with its own afterPressureBar.
  apply_fill_temperature(plan, 40.0, 15.0);
  const double r = 313.15 / 288.15;
  ASSERT_TRUE(plan.fillToBar.has_value());
  EXPECT_DOUBLE_EQ(*plan.fillToBar, 200 * r);
  for (const BlendStep& step : plan.steps) {
    ASSERT_TRUE(step.fillToBar.has_value());
    EXPECT_DOUBLE_EQ(*step.fillToBar, step.afterPressureBar * r);
  }

  BlendPlan same = blend_steps(21, 0, 50, 32, 0, 200);
  apply_fill_temperature(same, 30.0, std::nullopt);
  // With no settled temperature, a 30 °C fill comes out with a factor of one. The value must still
  // be set, since an empty optional would not equal the pressure.
  EXPECT_EQ(same.fillToBar, same.finalPressureBar);
  EXPECT_EQ(same.steps[0].fillToBar, same.steps[0].afterPressureBar);
}

TEST(FillTemperature, OutOfRangeMeansNoCorrection) {
  struct Case {
    std::optional<double> fill, settled;
  };
  // Covers a value beyond each end and a missing fill temperature. One bad temperature cancels the
  // correction for the plan and for every step; it is not clamped.
  for (const Case& c : {Case{81.0, 15.0}, Case{40.0, -21.0}, Case{std::nullopt, 15.0}, Case{-20.5, std::nullopt}}) {
    BlendPlan plan = blend_steps(21, 0, 50, 32, 0, 200);
    apply_fill_temperature(plan, c.fill, c.settled);
    EXPECT_FALSE(plan.fillToBar.has_value());
    for (const BlendStep& step : plan.steps) EXPECT_FALSE(step.fillToBar.has_value());
  }
  BlendPlan edges = blend_steps(21, 0, 50, 32, 0, 200);
  // Both ends, -20 and 80 °C, are inside the range.
  apply_fill_temperature(edges, 80.0, -20.0);
  EXPECT_TRUE(edges.fillToBar.has_value());
}

TEST(AddedVolumes, LitresPerGasFromTheStartPressure) {
  const BlendPlan plan = blend_steps(21, 0, 50, 32, 0, 200);
  // Without a bleed-down the start pressure is the 50 bar passed in.
  const std::optional<AddedVolumes> v = added_volumes(plan, blend_start_pressure(plan, 50), 12.0);
  ASSERT_TRUE(v.has_value());
  // Volumes use the exact pressures: 27.848 × 12 is about 334 L, where the rounded 28 bar would
  // give 336.
  EXPECT_NEAR(v->oxygenL, (plan.steps[0].afterPressureBar - 50) * 12, 1e-9);
  EXPECT_EQ(v->heliumL, 0);
  EXPECT_NEAR(v->topUpL, (200 - plan.steps[0].afterPressureBar) * 12, 1e-9);

  // A zero, negative or missing cylinder size gives no volumes at all, which is different from
  // volumes of zero.
  EXPECT_FALSE(added_volumes(plan, 50, 0.0).has_value());
  EXPECT_FALSE(added_volumes(plan, 50, -12.0).has_value());
  EXPECT_FALSE(added_volumes(plan, 50, std::nullopt).has_value());

  // No steps: still present, all zero.
  const BlendPlan none = blend_steps(32, 0, 200, 32, 0, 200);
  const std::optional<AddedVolumes> zero = added_volumes(none, 200, 12.0);
  ASSERT_TRUE(zero.has_value());
  EXPECT_EQ(zero->oxygenL + zero->heliumL + zero->topUpL, 0);

  // After a bleed-down the volumes count from the bleed pressure.
  const BlendPlan bled = blend_steps(32, 0, 200, 21, 0, 200);
  // The bleed pressure, about 0 bar, replaces the 200 bar passed in. Counting from 200 would give
  // no added air instead of 200 × 10 = 2000 L.
  const std::optional<AddedVolumes> air = added_volumes(bled, blend_start_pressure(bled, 200), 10.0);
  ASSERT_TRUE(air.has_value());
  EXPECT_NEAR(air->topUpL, 2000, 1e-6);
}

}  // namespace
}  // namespace quorvane::gas
