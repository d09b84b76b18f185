/*
 * Checks the gas accounting of a dive schedule, from the cylinders up to the finished ledger
 * entry, against litres and pressures worked out by hand. Planned cylinders are converted to
 * planner gases, numbered, and grouped by mix label. The plan and its rows give an accounting
 * context (breathing rates, ascent start, loop rules), and the plan's levels are matched to row
 * ranges. An entry is built from context, rows, ranges and group together, so these must all come
 * from the same plan and schedule. The last tests cover the order of entries and stepping through
 * them label by label.
 */
#include "deco/gas_ledger.hpp"

#include <gtest/gtest.h>

#include "support/schedule_fixture.hpp"

namespace quorvane::deco {
namespace {

using namespace plan;

using test::cylinder;
using test::gas;
using test::level;
using test::oc;
using test::plan;

// ---------------------------------------------------------------------------
// Groups

TEST(GasGroup, CylindersOfOneLabelAreAccountedTogether) {
  // The 50% cylinder sits between the air cylinders on purpose: the group has to collect by label
  // across the whole list and still report the original positions 0, 2 and 3.
  const std::vector<PlannerGas> gases{
      planner_gas_from_planned(cylinder(21, 0, PlannedGasUse::BottomGas, 12, 232)),
      planner_gas_from_planned(cylinder(50, 0, PlannedGasUse::DecoGas, 7, 200)),
      planner_gas_from_planned(cylinder(21, 0, PlannedGasUse::BottomGas, 12, 232)),
      planner_gas_from_planned(cylinder(21, 0, PlannedGasUse::BottomGas, 11.1, 200)),
  };
  const auto numbered = number_planner_gases(gases);
  const auto group = gas_group(numbered, "air");
  ASSERT_TRUE(group);
  EXPECT_NEAR(group->capacity_l, 35.1, 1e-12);
  // The fill pressure is weighted by cylinder size: 7788 L over 35.1 L gives 221.88 bar. A plain
  // mean of 232, 232 and 200 would give 221.33 bar and misstate the volume held.
  EXPECT_NEAR(group->fill_pressure_bar, (2 * 232 * 12 + 200 * 11.1) / 35.1, 1e-9);
  EXPECT_NEAR(group->fill_pressure_bar, 221.88, 0.005);
  // Cylinders entered separately are listed one by one even when they are equal; the "× 2" form
  // belongs to one entry with a count of two, as in the next test.
  EXPECT_EQ(group->cylinder_label, "12 L + 12 L + 11.1 L");
  EXPECT_EQ(group->gas_indices, (std::vector<uint64_t>{0, 2, 3}));
  EXPECT_EQ(group->o2_percent, 21);
  EXPECT_EQ(group->role, ReserveRole::BackGas);
  // A label that no gas carries gives no group at all, which differs from a group whose volume is
  // unknown.
  EXPECT_FALSE(gas_group(numbered, "32%"));
}

// A count of two doubles the capacity, 2 × 12 L = 24 L, but stays one item in the label. A gas
// without a cylinder size still forms a group, so its consumption can be reported without any
// balance.
TEST(GasGroup, TwinsAndCylindersWithoutASize) {
  const auto twin =
      number_planner_gases({planner_gas_from_planned(cylinder(18, 45, PlannedGasUse::BottomGas, 12, 232, 2))});
  const auto group = gas_group(twin, "18/45");
  EXPECT_EQ(group->cylinder_label, "12 L × 2");
  EXPECT_EQ(group->capacity_l, 24);
  EXPECT_EQ(group->he_percent, 45);

  const auto unsized = number_planner_gases({planner_gas_from_planned(gas(18, 45))});
  const auto none = gas_group(unsized, "18/45");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->volume_known());
  EXPECT_EQ(none->cylinder_label, "");
}

// The role follows from the use and, for an open-circuit bailout, from whether a switch depth is
// set: the same use gives Bailout without one and BailoutStage with one.
TEST(GasGroup, ReserveRoleFromTheFirstGas) {
  struct Case {
    PlannedGasUse use;
    bool switch_depth;
    ReserveRole role;
  };
  const Case cases[] = {
      {PlannedGasUse::DecoGas, false, ReserveRole::DecoGas},
      {PlannedGasUse::OcBailout, false, ReserveRole::Bailout},
      {PlannedGasUse::OcBailout, true, ReserveRole::BailoutStage},
      {PlannedGasUse::DiluentBailout, true, ReserveRole::BailoutStage},
      {PlannedGasUse::BottomGas, false, ReserveRole::BackGas},
      {PlannedGasUse::TravelGas, true, ReserveRole::StageGas},
  };
  for (const auto& c : cases) {
    PlannedGas g = gas(32, 0, c.use);
    // The depth is set on the planned gas before conversion, so the case also depends on the
    // conversion carrying it over to the planner gas.
    if (c.switch_depth) g.switchDepthM = 30;
    EXPECT_EQ(gas_group(number_planner_gases({planner_gas_from_planned(g)}), "32%")->role, c.role);
  }
}

// ---------------------------------------------------------------------------
// Reserve rules

GasReserveRule rule(GasReserveKind kind) {
  // Just the kind is set. The other fields keep their defaults, which the tests rely on: a
  // rock-bottom rule made here counts one diver at a stress factor of 1.5.
  GasReserveRule r;
  r.kind = kind;
  return r;
}

// The basis matters to the rock-bottom rule alone in these cases. With the defaults it gives 40 ×
// (1 × 1.5 − 1) = 20 bar. A reserve is capped at the fill pressure, and an empty or infinite fill
// or a negative basis gives 0 instead of a meaningless pressure.
TEST(ReserveRule, PressuresOfEachKind) {
  GasReserveRule rock = rule(GasReserveKind::RockBottom);
  rock.teamDivers = 2;
  rock.stressSacMultiplier = 1.5;
  GasReserveRule fixed = rule(GasReserveKind::FixedBar);
  fixed.fixedBar = 50;
  struct Case {
    GasReserveRule rule;
    double fill, basis, reserve;
  };
  const Case cases[] = {
      {rule(GasReserveKind::Thirds), 200, 0, 66.7},  // tenths-up of 66.666…
      {rule(GasReserveKind::Halves), 232, 0, 116},
      {rock, 200, 40, 80},                              // 40 × (2 × 1.5 − 1)
      {rock, 60, 40, 60},                               // never more than the fill
      {rule(GasReserveKind::RockBottom), 200, 40, 20},  // team 1, stress 1.5
      {fixed, 200, 0, 50},
      {fixed, 40, 0, 40},
      {rule(GasReserveKind::None), 200, 0, 0},
      {rule(GasReserveKind::Thirds), 0, 0, 0},
      {rule(GasReserveKind::Thirds), std::numeric_limits<double>::infinity(), 0, 0},
      {rock, 200, -5, 0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(reserve_pressure(c.rule, c.fill, c.basis), c.reserve)
        << reserve_rule_text(c.rule) << " " << c.fill;
  }
}

// The text shows the values after clamping, so it agrees with the pressure calculated: a
// multiplier of 0.5 reads as 1× and −3 bar as 0 bar. The team is mentioned when it has more than
// one diver.
TEST(ReserveRule, Texts) {
  GasReserveRule rock = rule(GasReserveKind::RockBottom);
  EXPECT_EQ(reserve_rule_text(rock), "Minimum gas (1.5× SAC)");
  rock.teamDivers = 0;             // counts as one diver
  rock.stressSacMultiplier = 0.5;  // never below 1
  EXPECT_EQ(reserve_rule_text(rock), "Minimum gas (1× SAC)");
  rock.teamDivers = 2;
  rock.stressSacMultiplier = 1.5;
  EXPECT_EQ(reserve_rule_text(rock), "Minimum gas (team of 2, 1.5× SAC)");
  GasReserveRule fixed = rule(GasReserveKind::FixedBar);
  fixed.fixedBar = 50;
  EXPECT_EQ(reserve_rule_text(fixed), "Fixed 50 bar");
  fixed.fixedBar = -3;
  EXPECT_EQ(reserve_rule_text(fixed), "Fixed 0 bar");
  EXPECT_EQ(reserve_rule_text(rule(GasReserveKind::Thirds)), "Rule of thirds");
  EXPECT_EQ(reserve_rule_text(rule(GasReserveKind::Halves)), "Rule of halves");
  EXPECT_EQ(reserve_rule_text(rule(GasReserveKind::None)), "No reserve");
}

TEST(ReserveRule, RuleOfTheRoleAndItsFallbacks) {
  GasReservePolicy policy;
  policy.backGas = rule(GasReserveKind::Halves);
  policy.stageGas = rule(GasReserveKind::FixedBar);
  policy.decoGas = rule(GasReserveKind::None);
  // This is a copy, so the bailout rule added to policy further down does not reach p. The
  // fallback checks in between need the bailout rule to be absent.
  const std::optional<GasReservePolicy> p = policy;
  EXPECT_EQ(reserve_rule_for_role(p, ReserveRole::BackGas, false).kind, GasReserveKind::Halves);
  EXPECT_EQ(reserve_rule_for_role(p, ReserveRole::StageGas, false).kind, GasReserveKind::FixedBar);
  EXPECT_EQ(reserve_rule_for_role(p, ReserveRole::DecoGas, false).kind, GasReserveKind::None);
  // Without a bailout rule: a bailout falls back on back gas, a staged one on stage gas.
  EXPECT_EQ(reserve_rule_for_role(p, ReserveRole::Bailout, false).kind, GasReserveKind::Halves);
  EXPECT_EQ(reserve_rule_for_role(p, ReserveRole::BailoutStage, false).kind, GasReserveKind::FixedBar);
  // On a loop plan every bailout is staged and every other gas is a stage.
  EXPECT_EQ(reserve_rule_for_role(p, ReserveRole::Bailout, true).kind, GasReserveKind::FixedBar);
  // The deco rule in this policy is None, so getting FixedBar shows that the loop flag sends the
  // gas to the stage rule and does not merely fill a gap.
  EXPECT_EQ(reserve_rule_for_role(p, ReserveRole::DecoGas, true).kind, GasReserveKind::FixedBar);
  policy.bailoutGas = rule(GasReserveKind::RockBottom);
  EXPECT_EQ(reserve_rule_for_role(policy, ReserveRole::Bailout, false).kind, GasReserveKind::RockBottom);
  // No policy, or no rule for the role: thirds.
  EXPECT_EQ(reserve_rule_for_role(std::nullopt, ReserveRole::DecoGas, false), GasReserveRule{});
  EXPECT_EQ(reserve_rule_for_role(GasReservePolicy{}, ReserveRole::BackGas, false).kind, GasReserveKind::Thirds);
}

// ---------------------------------------------------------------------------
// Accounting context and level ranges

std::vector<ScheduleStep> stop_at_index_5() {
  // A row gives the time and depth at the end of its stretch. The stop row at 24.5 min therefore
  // describes a stop that begins at 22.5 min, the time of the row before it.
  return {oc(0, 0, "air", StepType::Descent),
          oc(2, 40, "air", StepType::Descent),
          oc(12, 40, "air"),
          oc(20, 40, "air"),
          oc(22.5, 21, "air", StepType::Ascent),
          oc(24.5, 21, "air", StepType::Stop),
          oc(30, 0, "air", StepType::Ascent)};
}

// The ascent start is the beginning of the first stop, 22.5 min, and not the row time of the stop
// itself or the moment the diver leaves the bottom at 20 min.
TEST(GasAccountingContext, FirstStopTime) {
  const auto steps = stop_at_index_5();
  PlanInput in = plan({gas(21, 0)});
  auto c = gas_accounting_context(plan::test::context_of(in), steps);
  EXPECT_TRUE(c.ascent_start_found);
  EXPECT_EQ(c.ascent_start_min, 22.5);
  EXPECT_FALSE(c.every_segment_counts);

  // Turning the one stop into a level row leaves nothing to mark the ascent start. The context
  // then reports a tiny positive time together with a false flag, so callers can tell this from a
  // real stop.
  std::vector<ScheduleStep> no_stop = steps;
  no_stop[5].stepType = StepType::Level;
  c = gas_accounting_context(plan::test::context_of(in), no_stop);
  EXPECT_FALSE(c.ascent_start_found);
  EXPECT_EQ(c.ascent_start_min, 1e-9);

  in.config.ccrMode = true;
  struct Case {
    std::optional<double> delay;
    double first_stop;
  };
  // On a loop plan the bailout delay is added to the first stop: 22.5 + 5 = 27.5 min. A missing or
  // negative delay counts as 10 min, giving 32.5, while an explicit zero is respected and leaves
  // 22.5.
  for (const Case& k : {Case{std::nullopt, 32.5}, Case{0.0, 22.5}, Case{-3.0, 32.5}, Case{5.0, 27.5}}) {
    in.config.ccrBailoutDecoDelayMin = k.delay;
    c = gas_accounting_context(plan::test::context_of(in), steps);
    EXPECT_EQ(c.ascent_start_min, k.first_stop);
    EXPECT_TRUE(c.every_segment_counts);
    EXPECT_TRUE(c.closed_circuit_roles);
  }
}

// The bailout rates are stored in the plan either way but take effect in loop mode only; until
// then the ordinary 20 and 15 L/min hold. The empty schedule shows that the rates do not depend on
// any rows.
TEST(GasAccountingContext, BailoutRatesOnlyOnALoopPlan) {
  PlanInput in = plan({gas(21, 0)});
  in.config.ccrBailoutWorkingSacLPerMin = 25;
  in.config.ccrBailoutDecoSacLPerMin = 18;
  EXPECT_EQ(gas_accounting_context(plan::test::context_of(in), {}).working_sac_l_per_min, 20);
  EXPECT_EQ(gas_accounting_context(plan::test::context_of(in), {}).deco_sac_l_per_min, 15);
  in.config.ccrMode = true;
  EXPECT_EQ(gas_accounting_context(plan::test::context_of(in), {}).working_sac_l_per_min, 25);
  EXPECT_EQ(gas_accounting_context(plan::test::context_of(in), {}).deco_sac_l_per_min, 18);
  in.config.ccrBailoutWorkingSacLPerMin.reset();
  // Each bailout rate falls back on its ordinary counterpart when unset, here from 25 to 20 L/min.
  EXPECT_EQ(gas_accounting_context(plan::test::context_of(in), {}).working_sac_l_per_min, 20);
}

// A level of 2.5 min takes three rows, the last one for the started half minute. Ranges are
// inclusive row indices and are consumed in order, so the third level begins at row 5, where the
// first one ended plus one. A level of zero minutes takes no row and gets no range.
TEST(LevelStepRanges, OneLevelRowPerStartedMinute) {
  const std::vector<ScheduleStep> steps{oc(0, 0, "air", StepType::Descent),
                                        oc(1, 20, "air", StepType::Descent),
                                        oc(2, 20, "air"),
                                        oc(3, 20, "air"),
                                        oc(3.5, 20, "air"),
                                        oc(4.5, 20, "air"),
                                        oc(6, 0, "air", StepType::Ascent)};
  const auto ranges = level_step_ranges({level(20, 2.5), level(20, 0), level(20, 1), level(20, 5)}, steps);
  ASSERT_EQ(ranges.size(), 4u);
  EXPECT_EQ(ranges[0], (LevelStepRange{{2, 4}}));
  EXPECT_FALSE(ranges[1]);
  EXPECT_EQ(ranges[2], (LevelStepRange{{5, 5}}));
  EXPECT_FALSE(ranges[3]);  // more minutes than rows left
  // Durations that cannot be a row count must be refused before they are turned into an integer,
  // because converting NaN or 1e300 to an integer type is undefined behaviour in C++.
  EXPECT_FALSE(level_step_ranges({level(20, std::numeric_limits<double>::quiet_NaN())}, steps)[0]);
  EXPECT_FALSE(level_step_ranges({level(20, 1e300)}, steps)[0]);

  // A setpoint switched by time splits a minute: one Level row more, with the
  // switch row among the level's rows.
  const std::vector<ScheduleStep> split{oc(0, 0, "air", StepType::Descent),
                                        oc(1, 20, "air", StepType::Descent),
                                        oc(2, 20, "air"),
                                        oc(2.5, 20, "air"),
                                        oc(2.5, 20, "air", StepType::SetpointSwitch),
                                        oc(3.5, 20, "air"),
                                        oc(4, 20, "air"),
                                        oc(5, 20, "air"),
                                        oc(7, 0, "air", StepType::Ascent)};
  // Three minutes would be rows 2 to 4. The half-minute split adds one level row and the switch
  // adds another row, so the range runs to 6 and the next level starts at 7.
  const auto split_ranges = level_step_ranges({level(20, 3), level(20, 1)}, split);
  EXPECT_EQ(split_ranges[0], (LevelStepRange{{2, 6}}));
  EXPECT_EQ(split_ranges[1], (LevelStepRange{{7, 7}}));
}

// ---------------------------------------------------------------------------
// Ledger entries over one schedule
//
// Salt water at sea level, 20 L/min working and 15 L/min decompression. Air
// (2 × 12 L at 232 bar and 11.1 L at 200 bar) for 2 min at 30 m; 50 % (11.1 L
// at 200 bar) from 21.04 m. The first stop follows the row at 5.5 min, so the
// ascent rates change there.
struct LedgerFixture : ::testing::Test {
  // Tests change this plan before calling entry. Index 3 is the 50% cylinder, which several of
  // them replace with a smaller or unsized one.
  PlanInput in =
      plan({cylinder(21, 0, PlannedGasUse::BottomGas, 12, 232), cylinder(21, 0, PlannedGasUse::BottomGas, 12, 232),
            cylinder(21, 0, PlannedGasUse::BottomGas, 11.1, 200), cylinder(50, 0, PlannedGasUse::DecoGas, 11.1, 200)},
           {level(30, 2)});
  std::vector<ScheduleStep> steps{oc(0, 0, "air", StepType::Descent),
                                  oc(1.5, 30, "air", StepType::Descent),
                                  oc(2.5, 30, "air"),
                                  oc(3.5, 30, "air"),
                                  oc(4.5, 21.04, "air", StepType::Ascent),
                                  oc(5.5, 21.04, "50%", StepType::GasSwitch),
                                  oc(7.5, 21.04, "50%", StepType::Stop),
                                  oc(9.5, 6, "50%", StepType::Ascent),
                                  oc(12.5, 6, "50%", StepType::Stop),
                                  oc(13.5, 0, "50%", StepType::Ascent)};

  // Everything is derived anew from in and steps on each call, so a change made by a test reaches
  // the context, the groups and the level ranges alike. The last row index passed on is inclusive.
  GasLedgerEntry entry(const std::string& label) {
    const auto context = gas_accounting_context(plan::test::context_of(in), steps);
    const auto gases = number_planner_gases(context.gases);
    const auto ranges = level_step_ranges(in.levels, steps);
    return build_gas_ledger_entry(context, steps, ranges, steps.size() - 1, *gas_group(gases, label));
  }
};

// Litres are mean ambient pressure × minutes × rate. The first descent has a mean depth of 15 m,
// so 2.521 bar × 1.5 min × 20 L/min = 75.63 L. A label restricts the sum to stretches on that gas,
// and no label takes them all.
TEST_F(LedgerFixture, GasUsedBetweenRows) {
  const auto c = gas_accounting_context(plan::test::context_of(in), steps);
  EXPECT_NEAR(gas_used_between(steps, 0, 1, std::nullopt, c), 75.630673125, 1e-9);  // 15 m mean × 1.5 min × 20
  EXPECT_NEAR(gas_used_between(steps, 0, 9, "air", c), 308.351938265, 1e-8);
  EXPECT_NEAR(gas_used_between(steps, 5, 6, "50%", c), 93.844564170, 1e-8);  // after the ascent start: 15 L/min
  EXPECT_EQ(gas_used_between(steps, 4, 4, std::nullopt, c), 0);
  EXPECT_EQ(gas_used_between(steps, 4, 10, std::nullopt, c), 0);  // past the last row
  GasAccountingContext later = c;
  later.count_from_min = 2.5;  // stretches ending by 2.5 min are not counted
  // The stretches that remain are the second minute at 30 m, 4.0288 bar × 20 = 80.58 L, and the
  // ascent with a mean depth of 25.52 m, 3.5785 bar × 20 = 71.57 L.
  EXPECT_NEAR(gas_used_between(steps, 0, 4, "air", later), 80.5758975 + 71.56947014, 1e-8);
}

TEST_F(LedgerFixture, BackGasPhasesAndFigures) {
  const GasLedgerEntry air = entry("air");
  EXPECT_EQ(air.gasName, "air");
  EXPECT_EQ(air.gasIndices, (std::vector<uint64_t>{0, 1, 2}));
  EXPECT_EQ(air.cylinderLabel, "12 L + 12 L + 11.1 L");
  // Four stretches are breathed on air but three phases come out, because the two rows of the
  // level are merged through its row range.
  ASSERT_EQ(air.phases.size(), 3u);
  EXPECT_EQ(air.phases[0].label, "Descend to 30 m");
  EXPECT_NEAR(air.phases[0].usedL, 75.630673125, 1e-9);
  EXPECT_EQ(air.phases[0].sacLPerMin, 20);
  EXPECT_FALSE(air.phases[0].minimumGasBar);

  const GasLedgerPhase& lvl = air.phases[1];
  EXPECT_EQ(lvl.label, "Level 1 at 30 m");
  EXPECT_EQ(lvl.levelIndex, 0u);
  EXPECT_EQ(lvl.startTimeMin, 1.5);
  EXPECT_EQ(lvl.endTimeMin, 3.5);
  EXPECT_EQ(lvl.durationMin, 2);
  EXPECT_NEAR(lvl.usedL, 161.151795, 1e-9);
  EXPECT_NEAR(*lvl.balanceL, 7788 - 75.630673125 - 161.151795, 1e-9);
  EXPECT_NEAR(*lvl.gasToNextSwitchL, 71.56947014, 1e-8);  // the ascent to the switch
  EXPECT_NEAR(*lvl.gasToNextSwitchBar, 71.56947014 / 35.1, 1e-9);
  // Thirds of 221.88 bar: 73.96 -> 74.0 bar kept back.
  EXPECT_NEAR(*lvl.minimumGasBar, 71.56947014 / 35.1 + 74.0, 1e-9);
  // About 2.04 bar for the ascent plus 74.0 bar of reserve make 76.04 bar. Some 215 bar are left
  // at the end of the level, so the diver is well above the turn pressure.
  EXPECT_EQ(lvl.turnPressureBar, lvl.minimumGasBar);
  EXPECT_NEAR(*lvl.turnVolumeL, *lvl.minimumGasBar * 35.1, 1e-9);
  EXPECT_EQ(lvl.belowTurnPressure, false);

  // The depth is rounded up for label and phase, but the litres use the exact 21.04 m; calculating
  // from the rounded value would shift the expected volumes.
  EXPECT_EQ(air.phases[2].label, "Ascend to 21.1 m");
  EXPECT_EQ(air.phases[2].endDepthM, 21.1);
  EXPECT_FALSE(air.phases[2].levelIndex);

  EXPECT_NEAR(air.requiredL, 308.351938265, 1e-8);
  EXPECT_EQ(air.openingVolumeL, 7788);
  EXPECT_NEAR(*air.closingVolumeL, 7788 - 308.351938265, 1e-8);
  EXPECT_EQ(air.reservePressureBar, 74.0);
  EXPECT_NEAR(*air.reserveVolumeL, 74.0 * 35.1, 1e-9);
  EXPECT_NEAR(*air.marginL, *air.closingVolumeL - *air.reserveVolumeL, 1e-9);
  EXPECT_EQ(air.reserveRule, "Rule of thirds");
  EXPECT_EQ(air.verdict, GasVerdict::Ok);
  EXPECT_FALSE(air.shortfallL);
  // The first breath is the start of the first stretch on the gas, at the surface, not the end of
  // that stretch at 1.5 min and 30 m.
  EXPECT_EQ(air.firstBreathedAtMin, 0.0);
  EXPECT_EQ(air.firstBreathedDepthM, 0.0);
}

TEST_F(LedgerFixture, DecoGasPhasesLabelsAndRates) {
  const GasLedgerEntry deco = entry("50%");
  std::vector<std::string> labels;
  for (const auto& p : deco.phases) labels.push_back(p.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"Switch to 50% at 21.1 m", "Stop at 21.1 m", "Ascend to 6 m",
                                              "Stop at 6 m", "Ascend to 0 m"}));
  EXPECT_EQ(deco.phases[0].sacLPerMin, 20);  // the switch is before the first stop
  EXPECT_EQ(deco.phases[1].sacLPerMin, 15);
  EXPECT_EQ(deco.phases[1].startDepthM, 21.1);
  // The switch row ends at 5.5 min, but the new gas is breathed over the whole stretch leading to
  // it, so its first breath falls at 4.5 min.
  EXPECT_EQ(deco.firstBreathedAtMin, 4.5);
  EXPECT_EQ(deco.firstBreathedDepthM, 21.1);
  EXPECT_NEAR(deco.requiredL, 320.033494848, 1e-8);
  EXPECT_EQ(deco.verdict, GasVerdict::Ok);
  for (const auto& p : deco.phases) EXPECT_FALSE(p.exhausted);
}

TEST_F(LedgerFixture, OnlyThePhaseThatEmptiesTheCylinderIsExhausted) {
  // 1 L at 200 bar: 200 L, passed in the third phase (62.6, 156.4, 227.6 L used).
  in.gases[3] = cylinder(50, 0, PlannedGasUse::DecoGas, 1, 200);
  const GasLedgerEntry deco = entry("50%");
  std::vector<bool> exhausted;
  for (const auto& p : deco.phases) exhausted.push_back(p.exhausted);
  EXPECT_EQ(exhausted, (std::vector<bool>{false, false, true, false, false}));
  // The balance stops at zero instead of going to −120 L; the missing gas appears in the shortfall
  // fields. With a 1 L cylinder the shortfall is the same number in litres and in bar.
  EXPECT_EQ(deco.phases[4].balanceL, 0.0);
  EXPECT_EQ(deco.verdict, GasVerdict::Short);
  EXPECT_NEAR(*deco.shortfallL, 320.033494848 - 200, 1e-8);
  EXPECT_NEAR(*deco.shortfallBar, 120.033494848, 1e-8);
  EXPECT_EQ(deco.deliveredL, 200.0);
  EXPECT_EQ(deco.closingVolumeL, 0.0);
}

TEST_F(LedgerFixture, IntoReserveWhenTheMarginIsNegative) {
  // 2 L at 200 bar holds 400 L: 320 L fit, but not with a third (66.7 bar) kept back.
  in.gases[3] = cylinder(50, 0, PlannedGasUse::DecoGas, 2, 200);
  const GasLedgerEntry deco = entry("50%");
  // About 40 bar remain, so the cylinder does not run out, but the reserve asks for 66.7 bar. The
  // margin is about −26.7 bar, which is the case between Ok and Short.
  EXPECT_EQ(deco.verdict, GasVerdict::IntoReserve);
  EXPECT_LT(*deco.marginL, 0);
  EXPECT_NEAR(*deco.marginBar, (400 - 320.033494848) / 2 - 66.7, 1e-8);
}

// Consumption needs only the schedule, so it is still reported. Figures that need a cylinder
// volume are left empty instead of zero, since zero would read as an empty cylinder.
TEST_F(LedgerFixture, GasWithoutCylinderSizeHasNoBalances) {
  in.gases[3] = gas(50, 0, PlannedGasUse::DecoGas);
  const GasLedgerEntry deco = entry("50%");
  EXPECT_EQ(deco.verdict, GasVerdict::Unknown);
  EXPECT_NEAR(deco.requiredL, 320.033494848, 1e-8);
  EXPECT_FALSE(deco.openingVolumeL);
  EXPECT_FALSE(deco.reservePressureBar);
  EXPECT_FALSE(deco.marginL);
  EXPECT_FALSE(deco.phases[0].balanceL);
  EXPECT_EQ(deco.reserveRule, "Rule of thirds");
}

// An unused cylinder still gets an entry with its reserve, 200 / 3 rounded up to 66.7 bar, and its
// verdict is Ok because nothing is drawn from it.
TEST_F(LedgerFixture, GasNeverBreathed) {
  in.gases.push_back(cylinder(100, 0, PlannedGasUse::DecoGas, 3, 200));
  const GasLedgerEntry oxygen = entry("100%");
  EXPECT_EQ(oxygen.requiredL, 0);
  EXPECT_TRUE(oxygen.phases.empty());
  EXPECT_FALSE(oxygen.firstBreathedAtMin);
  EXPECT_EQ(oxygen.verdict, GasVerdict::Ok);
  EXPECT_EQ(oxygen.reservePressureBar, 66.7);
  EXPECT_EQ(oxygen.gasIndices, std::vector<uint64_t>{4});
}

TEST_F(LedgerFixture, LoopPlanCountsEveryStretchForEachBailout) {
  in.config.ccrMode = true;
  in.gases.push_back(cylinder(18, 45, PlannedGasUse::OcBailout, 11.1, 200));
  // No row names 18/45 any more, so the phases can come only from the loop rule that counts each
  // stretch for the bailout. Nine stretches make eight phases, as the two level rows are merged.
  for (auto& s : steps) s.gas = "21/35";
  const GasLedgerEntry bailout = entry("18/45");
  ASSERT_EQ(bailout.phases.size(), 8u);
  // The switch phase names the ledger's own gas: a bail-out there is onto it.
  EXPECT_EQ(bailout.phases[3].label, "Switch to 18/45 at 21.1 m");
  EXPECT_EQ(bailout.firstBreathedAtMin, 0.0);
  // The ascent start is the first stop plus the 10 min bailout delay: all at working rate here.
  for (const auto& p : bailout.phases) EXPECT_EQ(p.sacLPerMin, 20);
}

TEST(PhaseLabel, TenthsUpOfTheEndDepth) {
  PlanInput in = plan({cylinder(50, 0, PlannedGasUse::DecoGas, 11.1, 200)});
  // Rounding up to tenths needs a small tolerance: 21.04 becomes 21.1, but floating-point noise
  // above 21 must not turn a 21 m stop into 21.1 m.
  for (const auto& [depth, label] : {std::pair{21.04, "Stop at 21.1 m"}, std::pair{21.0000000001, "Stop at 21 m"}}) {
    const std::vector<ScheduleStep> steps{oc(0, depth, "50%", StepType::Stop), oc(1, depth, "50%", StepType::Stop)};
    const auto c = gas_accounting_context(plan::test::context_of(in), steps);
    const auto gases = number_planner_gases(c.gases);
    const auto e = build_gas_ledger_entry(c, steps, {}, 1, *gas_group(gases, "50%"));
    ASSERT_EQ(e.phases.size(), 1u);
    EXPECT_EQ(e.phases[0].label, label);
  }
}

// The one-minute level covers row 2 alone. The level row after the setpoint change lies outside
// any range, so its label has no level number.
TEST(PhaseLabel, EveryStepType) {
  PlanInput in = plan({cylinder(21, 0, PlannedGasUse::BottomGas, 12, 200)}, {level(20, 1)});
  const std::vector<ScheduleStep> steps{oc(0, 0, "air", StepType::Descent),
                                        oc(1, 20, "air", StepType::Descent),
                                        oc(2, 20, "air"),
                                        oc(3, 20, "air", StepType::SetpointSwitch),
                                        oc(4, 20, "air"),
                                        oc(5, 5, "air", StepType::Ascent),
                                        oc(8, 5, "air", StepType::SafetyStop),
                                        oc(9, 0, "air", StepType::Ascent)};
  const auto c = gas_accounting_context(plan::test::context_of(in), steps);
  const auto gases = number_planner_gases(c.gases);
  const auto ranges = level_step_ranges(in.levels, steps);
  const auto e = build_gas_ledger_entry(c, steps, ranges, steps.size() - 1, *gas_group(gases, "air"));
  std::vector<std::string> labels;
  for (const auto& p : e.phases) labels.push_back(p.label);
  EXPECT_EQ(labels,
            (std::vector<std::string>{"Descend to 20 m", "Level 1 at 20 m", "Setpoint change at 20 m", "Level at 20 m",
                                      "Ascend to 5 m", "Safety stop at 5 m", "Ascend to 0 m"}));
}

TEST(SortLedger, ByFirstBreathNeverBreathedLast) {
  std::vector<GasLedgerEntry> entries(4);
  entries[0].gasName = "a";
  entries[0].firstBreathedAtMin = 12;
  entries[1].gasName = "b";
  entries[2].gasName = "c";
  entries[2].firstBreathedAtMin = 3;
  entries[3].gasName = "d";
  // Gases that were not breathed have no time to compare and go behind those that were, keeping
  // their given order: b stays ahead of d.
  sort_ledger_by_first_breath(entries);
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.gasName);
  EXPECT_EQ(names, (std::vector<std::string>{"c", "a", "b", "d"}));
}

// Labels without a matching gas are skipped, so the first call passes over "32%" and returns air.
// After the last match the iteration returns nothing, and calling it again stays harmless.
TEST(GasLedgerIteration, OneEntryPerLabelThatAGasCarries) {
  PlanInput in = plan({cylinder(21, 0, PlannedGasUse::BottomGas, 12, 200)});
  const std::vector<ScheduleStep> steps{oc(0, 0, "air", StepType::Descent), oc(1, 10, "air", StepType::Descent)};
  const auto c = gas_accounting_context(plan::test::context_of(in), steps);
  GasLedgerIteration it({"32%", "air", "18/45"}, number_planner_gases(c.gases), c, steps, {});
  const auto first = it.next_gas_ledger_entry();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->gasName, "air");
  EXPECT_FALSE(it.next_gas_ledger_entry());
  EXPECT_FALSE(it.next_gas_ledger_entry());
}

}  // namespace
}  // namespace quorvane::deco
