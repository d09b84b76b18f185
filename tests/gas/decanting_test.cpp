// Decanting from supply cylinders: equalisation stages, order and skips,
// supply validation and the supply report.
#include "gas/decanting.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane::gas {
namespace {

// Numbers each cylinder by its place in the list, because a plan's sourceIndex has to name the
// cylinder as entered even after the sources are sorted by pressure.
SupplyGasEntry entry(SupplyGas gas, std::vector<SourceCylinder> cylinders) {
  SupplyGasEntry e{gas, std::vector<std::pair<uint32_t, SourceCylinder>>{}};
  for (std::size_t i = 0; i < cylinders.size(); ++i) e.cylinders->emplace_back(static_cast<uint32_t>(i), cylinders[i]);
  return e;
}

// Keeps the order of the warnings, so comparing the result pins their sequence as well as their
// texts.
std::vector<std::string> messages(const std::vector<Warning>& warnings) {
  std::vector<std::string> out;
  for (const Warning& w : warnings) out.push_back(w.message);
  return out;
}

TEST(DecantStep, OxygenFromTwoCylindersLowestPressureFirst) {
  // This is the oxygen step of a fill from 50 bar of air to 200 bar of EAN32. The tank holds 10.5
  // bar of oxygen and needs 64, so x + 0.21 × (150 − x) = 53.5 gives x = 27.848, and the step ends
  // at 77.848 bar.
  const double required = 77.848;
  const DecantPlan plan = decant_step(entry(SupplyGas::Oxygen, {{50, 120}, {10, 60}}), 12, 50, required);
  EXPECT_EQ(plan.gas, SupplyGas::Oxygen);
  ASSERT_EQ(plan.stages.size(), 2u);
  const DecantStage& first = plan.stages[0];
  // The 60 bar cylinder goes first although it is second in the list. Tank and source meet at (60
  // × 10 + 50 × 12) / (10 + 12) = 54.545 bar, which is why both end pressures below are the same.
  EXPECT_EQ(first.sourceIndex, 1u);
  EXPECT_EQ(first.sourceSizeL, 10);
  EXPECT_EQ(first.sourceStartBar, 60);
  EXPECT_NEAR(first.targetAfterBar, 54.545, 5e-4);
  EXPECT_NEAR(first.sourceAfterBar, 54.545, 5e-4);
  EXPECT_NEAR(first.transferredBar, 4.545, 5e-4);
  // Volume is the pressure rise times the tank size: 4.545 × 12 = 54.545 L. That the digits match
  // the end pressure is a coincidence of these sizes.
  EXPECT_NEAR(first.transferredVolumeL, 54.545, 5e-3);
  const DecantStage& second = plan.stages[1];
  EXPECT_EQ(second.sourceIndex, 0u);
  // Left to equalise, the 120 bar cylinder would bring the tank to (120 × 50 + 54.545 × 12) / 62 =
  // 107.3 bar, so this stage ends early. The comparison is exact: the plan must carry the required
  // value itself, not a nearby result.
  EXPECT_EQ(second.targetAfterBar, required);  // capped at the step's pressure
  EXPECT_NEAR(second.transferredBar, 23.303, 5e-4);
  EXPECT_NEAR(second.transferredVolumeL, 279.63, 5e-3);
  // A capped stage takes from the source just the gas passed on: 279.63 L / 50 L = 5.593 bar, from
  // 120 down to 114.407.
  EXPECT_NEAR(second.sourceAfterBar, 114.407, 5e-4);
  EXPECT_TRUE(plan.achievable);
  EXPECT_EQ(plan.shortfallBar, 0);
  EXPECT_EQ(plan.achievedPressureBar, required);
}

TEST(DecantStep, AirThatRunsShort) {
  const DecantPlan plan = decant_step(entry(SupplyGas::TopUp, {{12, 200}, {12, 200}}), 12, 77.848, 200);
  ASSERT_EQ(plan.stages.size(), 2u);
  // Equal pressures: list order.
  EXPECT_EQ(plan.stages[0].sourceIndex, 0u);
  EXPECT_EQ(plan.stages[1].sourceIndex, 1u);
  // Source and tank are both 12 L, so each stage ends halfway: (200 + 77.848) / 2 = 138.924, then
  // (200 + 138.924) / 2 = 169.462.
  EXPECT_NEAR(plan.stages[0].targetAfterBar, 138.924, 5e-4);
  EXPECT_NEAR(plan.stages[1].targetAfterBar, 169.462, 5e-4);
  EXPECT_FALSE(plan.achievable);
  // 200 − 169.462 = 30.538 bar is missing. A plan that falls short still keeps its stages and
  // tells how far it got.
  EXPECT_NEAR(plan.shortfallBar, 30.538, 5e-4);
  EXPECT_NEAR(plan.achievedPressureBar, 169.462, 5e-4);
}

// Gas does not flow between equal pressures, so the 50 bar cylinder is skipped like the 40 bar
// one, and neither leaves an empty stage. The cylinder that is used keeps its own number, 2.
TEST(DecantStep, CylindersNoFullerThanTheTankAreSkipped) {
  const DecantPlan plan = decant_step(entry(SupplyGas::Helium, {{50, 40}, {50, 50}, {50, 150}}), 12, 50, 80);
  ASSERT_EQ(plan.stages.size(), 1u);
  EXPECT_EQ(plan.stages[0].sourceIndex, 2u);
  EXPECT_TRUE(plan.achievable);
}

// The first cylinder could equalise at (200 × 50 + 50 × 12) / 62 = 171 bar, well above the 60
// needed, so the 210 bar cylinder gets no stage.
TEST(DecantStep, StopsOnceReached) {
  const DecantPlan plan = decant_step(entry(SupplyGas::Oxygen, {{50, 200}, {50, 210}}), 12, 50, 60);
  EXPECT_EQ(plan.stages.size(), 1u);
  EXPECT_TRUE(plan.achievable);
}

// The two 150 bar cylinders must stay in input order, 0 before 2. A sort that is not stable could
// swap them, and the stages of equally full cylinders would no longer follow the list.
TEST(OrderSources, AscendingAndStable) {
  const std::vector<std::pair<uint32_t, SourceCylinder>> in = {{0, {10, 150}}, {1, {10, 60}}, {2, {10, 150}}};
  const auto out = order_sources_by_pressure(in);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].first, 1u);
  EXPECT_EQ(out[1].first, 0u);
  EXPECT_EQ(out[2].first, 2u);
}

TEST(PrepareSupply, WarningsForEveryBadCylinderAndTheTarget) {
  BlendingSupply supply;
  supply.targetSizeL = 0;
  supply.oxygenSources = {{0, 100}, {10, -1}};
  supply.heliumSources = {{10, 100}, {-5, 100}, {10, 100}};
  supply.topUpSources = {{12, 200}, {12, 200}, {12, 200}};
  // The target size is reported first, then oxygen, helium and top-up, with a truncation notice
  // ahead of that gas's cylinder errors. Messages number the sources from 1, while sourceIndex
  // counts from 0.
  const PreparedSupply p = prepare_supply(supply);
  EXPECT_FALSE(p.target_size_valid);
  EXPECT_FALSE(p.achievable);
  EXPECT_EQ(messages(p.warnings), (std::vector<std::string>{
                                      "Target cylinder size must be a positive number of litres",
                                      "Oxygen source 1: cylinder size must be a positive number of litres",
                                      "Oxygen source 2: pressure must be a non-negative number of bar",
                                      "Helium: only the first 2 source cylinders are used",
                                      "Helium source 2: cylinder size must be a positive number of litres",
                                      "Top-up: only the first 2 source cylinders are used",
                                  }));
  EXPECT_EQ(p.warnings[0].code, PlanIssueCode::SupplyTargetSizeInvalid);
  EXPECT_EQ(p.warnings[0].severity, Severity::Error);
  EXPECT_EQ(p.warnings[3].code, PlanIssueCode::SupplySourcesTruncated);
  EXPECT_EQ(p.warnings[3].severity, Severity::Warning);
  EXPECT_FALSE(p.entries[0].cylinders.has_value());
  // One bad cylinder drops the gas's whole list: helium loses its valid first cylinder too. The
  // top-up list was merely shortened, so it survives, even with an invalid target size.
  EXPECT_FALSE(p.entries[1].cylinders.has_value());
  ASSERT_TRUE(p.entries[2].cylinders.has_value());
  EXPECT_EQ(p.entries[2].cylinders->size(), 2u);
}

TEST(PrepareSupply, TruncationAloneKeepsItAchievable) {
  BlendingSupply supply;
  supply.targetSizeL = 12;
  supply.oxygenSources = {{10, 100}, {10, 100}, {10, 100}};
  const PreparedSupply p = prepare_supply(supply);
  // Cutting a list to two cylinders is a warning and leaves the flag set, unlike a bad size or
  // pressure. The gases without sources add no warning.
  EXPECT_TRUE(p.achievable);
  EXPECT_EQ(p.warnings.size(), 1u);
  // -0 bar is a valid (empty) cylinder.
  supply.oxygenSources = {{10, -0.0}};
  EXPECT_TRUE(prepare_supply(supply).warnings.empty());
}

// The full fill of the air-to-EAN32 example: oxygen and air from supplies.
std::vector<BlendStep> nitrox_steps() { return blend_steps(21, 0, 50, 32, 0, 200).steps; }

TEST(DecantSteps, ReportAfterAFill) {
  BlendingSupply supply;
  supply.targetSizeL = 12;
  supply.oxygenSources = {{50, 120}, {10, 60}, };
  supply.topUpSources = {{12, 200}, {12, 200}};
  PreparedSupply p = prepare_supply(supply);
  std::vector<BlendStep> steps = nitrox_steps();
  decant_steps(p, steps, 50);
  ASSERT_TRUE(steps[0].decant.has_value());
  EXPECT_TRUE(steps[0].decant->achievable);
  ASSERT_TRUE(steps[1].decant.has_value());
  EXPECT_FALSE(steps[1].decant->achievable);
  // The air step starts where the oxygen step was to end.
  EXPECT_EQ(steps[1].decant->stages[0].targetAfterBar,
            (200 * 12 + steps[0].afterPressureBar * 12) / 24);

  // The prepared supply is moved in, so p must not be read after this call.
  const SupplyReport report = supply_report(std::move(p), steps);
  EXPECT_FALSE(report.achievable);
  // Running short shows in the achievable flag and adds no warning.
  EXPECT_TRUE(report.warnings.empty());
  ASSERT_EQ(report.remaining.size(), 4u);
  // Rows go gas by gas in the order entered, not in the order of decanting: oxygen cylinder 0
  // comes first here although it was opened second.
  EXPECT_EQ(report.remaining[0].gas, SupplyGas::Oxygen);
  EXPECT_EQ(report.remaining[0].sourceIndex, 0u);
  EXPECT_NEAR(report.remaining[0].remainingPressureBar, 114.407, 5e-4);
  EXPECT_NEAR(report.remaining[0].deliveredVolumeL, 279.63, 5e-3);
  EXPECT_EQ(report.remaining[1].sourceIndex, 1u);
  EXPECT_NEAR(report.remaining[1].remainingPressureBar, 54.545, 5e-4);
  EXPECT_EQ(report.remaining[2].gas, SupplyGas::TopUp);
  EXPECT_EQ(report.remaining[2].startPressureBar, 200);
}

TEST(DecantSteps, UnusedCylinderIsListedAsItWas) {
  BlendingSupply supply;
  supply.targetSizeL = 12;
  supply.oxygenSources = {{10, 40}, {50, 200}};  // the first is emptier than the tank
  PreparedSupply p = prepare_supply(supply);
  std::vector<BlendStep> steps = nitrox_steps();
  decant_steps(p, steps, 50);
  EXPECT_FALSE(steps[1].decant.has_value());  // no air supply: the air step is not decanted
  const SupplyReport report = supply_report(std::move(p), steps);
  EXPECT_TRUE(report.achievable);  // only the gases with a supply count
  ASSERT_EQ(report.remaining.size(), 2u);
  // The 40 bar cylinder has no stage, as the tank starts at 50 bar, yet it still gets a row with
  // its starting pressure and nothing delivered.
  EXPECT_EQ(report.remaining[0].remainingPressureBar, 40);
  EXPECT_EQ(report.remaining[0].deliveredVolumeL, 0);
  EXPECT_LT(report.remaining[1].remainingPressureBar, 200);
}

TEST(DecantSteps, InvalidTargetSizeDecantsNothing) {
  BlendingSupply supply;
  supply.targetSizeL = 0;
  supply.oxygenSources = {{50, 120}};
  PreparedSupply p = prepare_supply(supply);
  std::vector<BlendStep> steps = nitrox_steps();
  decant_steps(p, steps, 50);
  EXPECT_FALSE(steps[0].decant.has_value());
  const SupplyReport report = supply_report(std::move(p), steps);
  EXPECT_FALSE(report.achievable);
  // The cylinder itself is valid, so it stays in the report at its full 120 bar although no step
  // was decanted.
  ASSERT_EQ(report.remaining.size(), 1u);
  EXPECT_EQ(report.remaining[0].remainingPressureBar, 120);
  EXPECT_EQ(messages(report.warnings),
            std::vector<std::string>{"Target cylinder size must be a positive number of litres"});
}

TEST(DecantSteps, StepsThatCannotBePlanned) {
  BlendingSupply supply;
  supply.targetSizeL = 12;
  supply.oxygenSources = {{50, 120}};
  supply.topUpSources = {{50, 220}};

  // A negative start pressure.
  PreparedSupply p = prepare_supply(supply);
  std::vector<BlendStep> steps = nitrox_steps();
  decant_steps(p, steps, -1);
  EXPECT_FALSE(p.achievable);
  EXPECT_FALSE(steps[0].decant.has_value());
  // Having a plan does not mean the pressure is reached: (220 × 50 + 77.848 × 12) / 62 = 192.5
  // bar, short of 200.
  EXPECT_TRUE(steps[1].decant.has_value());  // the next step starts where the first was to end
  ASSERT_EQ(p.warnings.size(), 1u);
  EXPECT_EQ(p.warnings[0].message, "starting pressure must be a non-negative number of bar");
  EXPECT_EQ(p.warnings[0].code, PlanIssueCode::SupplyStepNotPlannable);

  // A step that would end below where it starts.
  PreparedSupply q = prepare_supply(supply);
  // Planning writes warnings and the achievable flag into the prepared supply, so this scenario
  // needs a supply and steps of its own.
  std::vector<BlendStep> down = nitrox_steps();
  // The oxygen step ends at 77.848 bar, below the 100 bar start, and is refused. The air step
  // starts from 77.848 again, not from 100, so it adds no second warning.
  decant_steps(q, down, 100);
  EXPECT_FALSE(q.achievable);
  ASSERT_EQ(q.warnings.size(), 1u);
  EXPECT_EQ(q.warnings[0].message, "required pressure must be a finite number of bar at or above the start");
}

}  // namespace
}  // namespace quorvane::gas
