/*
 * Runs finish_plan on hand-made model results and checks what it makes of them: gas ledgers, a row
 * per level, warnings in their order, rounded depths and the limit used on a step. result_of fills
 * the summary's depth and run time from the rows, and a test sets other figures, such as the first
 * stop depth, on the model itself. finish_plan gets the plan's context, the model's result and the
 * notes of the request. Changes to the plan or the model must come before that call, with the
 * context built from the changed plan. One test calls the choice of bailout gas directly.
 */
#include "planner/result_assembly.hpp"
#include "planner/finish_plan.hpp"

#include <gtest/gtest.h>

#include "support/schedule_fixture.hpp"

using namespace quorvane::plan;

namespace quorvane::planner {
namespace {

using test::cc;
using test::codes;
using test::context_of;
using test::cylinder;
using test::gas;
using test::level;
using test::oc;
using test::plan;

// Derives the summary figures from the rows: the largest depth, and the time of the last row as
// the run time. It reads r.steps because the parameter has been moved from by then. With no rows
// both figures keep their defaults.
PlanResult result_of(std::vector<ScheduleStep> steps) {
  PlanResult r;
  r.steps = std::move(steps);
  for (const auto& s : r.steps) r.summary.maxDepthM = std::max(r.summary.maxDepthM, s.depthM);
  if (!r.steps.empty()) r.summary.totalRuntimeMin = r.steps.back().timeMin;
  return r;
}

PlanIssue level_time_zero(uint64_t level) { return make_plan_issue(note::LevelTimeZero{level}, scope::Primary{}); }

// The open-circuit dive of the ledger tests: air (2 × 12 L at 232 bar and
// 11.1 L at 200 bar) for 2 min at 30 m, 50 % (11.1 L at 200 bar) from 21.04 m.
struct OpenCircuitDive : ::testing::Test {
  // GoogleTest builds a new fixture object for each test, so a test can change the plan and the
  // model freely without affecting the others.
  PlanInput in =
      plan({cylinder(21, 0, PlannedGasUse::BottomGas, 12, 232), cylinder(21, 0, PlannedGasUse::BottomGas, 12, 232),
            cylinder(21, 0, PlannedGasUse::BottomGas, 11.1, 200), cylinder(50, 0, PlannedGasUse::DecoGas, 11.1, 200)},
           {level(30, 2)});
  PlanResult model = [] {
    PlanResult r = result_of({oc(0, 0, "air", StepType::Descent), oc(1.5, 29.99, "air", StepType::Descent),
                              oc(2.5, 30, "air"), oc(3.5, 30, "air"), oc(4.5, 21.04, "air", StepType::Ascent),
                              oc(5.5, 21.04, "50%", StepType::GasSwitch), oc(7.5, 21.04, "50%", StepType::Stop),
                              oc(9.5, 6, "50%", StepType::Ascent), oc(12.5, 6, "50%", StepType::Stop),
                              oc(13.5, 1e-7, "50%", StepType::Ascent)});
    // result_of does not work out a first stop, so it is set by hand. It has to agree with the
    // stop row at 21.04 m.
    r.summary.firstStopDepthM = 21.04;
    return r;
  }();
};

TEST_F(OpenCircuitDive, LedgersChecksAndRounding) {
  const PlanResult r = finish_plan(context_of(in), {model, {}}, nullptr, {});
  // Four cylinders give two ledger rows, because the three air cylinders are counted together as
  // one gas.
  ASSERT_EQ(r.summary.gasLedger.size(), 2u);
  EXPECT_EQ(r.summary.gasLedger[0].gasName, "air");
  EXPECT_EQ(r.summary.gasLedger[1].gasName, "50%");
  EXPECT_FALSE(r.summary.ccrGasPlan);

  ASSERT_EQ(r.summary.levelGasLedger.size(), 1u);
  const LevelGasEntry& row = r.summary.levelGasLedger[0];
  EXPECT_EQ(row.levelIndex, 0u);
  // The descent ends at minute 1.5 and the level lasts 2 min, so the row describes minute 3.5, the
  // end of the level.
  EXPECT_EQ(row.runtimeMin, 3.5);
  EXPECT_EQ(row.depthM, 30);
  EXPECT_EQ(row.gasName, "air");
  // Air held: 24 L × 232 bar + 11.1 L × 200 bar = 7788 L in 35.1 L of cylinders, or about 221.9
  // bar as a shared pressure.
  EXPECT_NEAR(*row.startPressureBar, 7788 / 35.1, 1e-9);
  // Used so far: the descent and the level; needed: the ascent to the switch.
  EXPECT_NEAR(*row.waypointRemainingBar, 7788 / 35.1 - 236.757338584375 / 35.1, 1e-9);
  EXPECT_NEAR(*row.gasToNextSwitchL, 71.56947014, 1e-8);
  // A third of the starting pressure is 221.88 / 3 = 73.96 bar, shown as 74.0. The minimum adds
  // the ascent, 71.57 / 35.1 = 2.04 bar, for about 76.0 bar. Some 215 bar remain at this point, so
  // the level is not below its turn pressure and no deficit is given.
  EXPECT_EQ(row.reserveBar, 74.0);
  EXPECT_EQ(row.reserveRule, "Rule of thirds");
  EXPECT_NEAR(*row.minimumGasBar, 71.56947014 / 35.1 + 74.0, 1e-9);
  EXPECT_EQ(row.turnPressureBar, row.minimumGasBar);
  EXPECT_EQ(row.belowTurnPressure, false);
  EXPECT_FALSE(row.deficitBar);
  EXPECT_FALSE(row.deficitL);

  EXPECT_EQ(r.steps[1].depthM, 30.0);  // 29.99 shown as 30.0
  EXPECT_EQ(r.steps[2].depthM, 30.0);
  // Depths are rounded up to a tenth of a metre: 21.04 becomes 21.1, where rounding to the nearest
  // would give 21.0. The last row needs the surface tolerance, since 1e-7 m rounded up would
  // otherwise show as 0.1 m.
  EXPECT_EQ(r.steps[4].depthM, 21.1);
  EXPECT_EQ(r.steps[9].depthM, 0.0);  // up to 1e-6 m is the surface
  EXPECT_EQ(r.summary.maxDepthM, 30.0);
  EXPECT_EQ(r.summary.firstStopDepthM, 21.1);
  EXPECT_TRUE(r.warnings.empty());
}

TEST_F(OpenCircuitDive, LevelRowOfACylinderThatCannotCoverTheRest) {
  in.gases[0] = cylinder(21, 0, PlannedGasUse::BottomGas, 1, 200);
  // The end of the range is exclusive, so this removes the second and third air cylinders and
  // leaves one small air cylinder and the 50 %.
  in.gases.erase(in.gases.begin() + 1, in.gases.begin() + 3);
  const PlanResult r = finish_plan(context_of(in), {model, {}}, nullptr, {});
  const LevelGasEntry& row = r.summary.levelGasLedger[0];
  // 200 L held, 236.8 L gone by the end of the level: empty there, and the
  // whole ascent to the switch (71.6 L) is missing; 308.3 L in all.
  EXPECT_EQ(row.waypointRemainingBar, 0.0);
  EXPECT_NEAR(*row.deficitBar, 71.56947014, 1e-8);
  EXPECT_NEAR(*row.deficitL, 71.56947014, 1e-8);
  EXPECT_EQ(row.belowTurnPressure, true);
  EXPECT_EQ(codes(r.warnings), std::vector{PlanIssueCode::GasShort});
  // The warning covers the whole dive: 308.33 - 200 = 108.33 L, shown rounded up as 109 L. In a 1
  // L cylinder that is also 108.33 bar, shown as 108.4. The level row's deficit is smaller because
  // it covers only the ascent still ahead.
  EXPECT_EQ(r.warnings[0].message, "Air runs out before the dive ends. You need 109 L (108.4 bar) more");
}

TEST_F(OpenCircuitDive, LevelWithoutCylinderFiguresHasNoGas) {
  // Indices 0 to 2 are the air cylinders. Without their size no pressure can be worked out, so the
  // level row keeps its run time but has no gas, reserve rule or minimum, and the air verdict is
  // Unknown.
  for (int i = 0; i < 3; ++i) in.gases[i].tankSizeL.reset();
  const PlanResult r = finish_plan(context_of(in), {model, {}}, nullptr, {});
  const LevelGasEntry& row = r.summary.levelGasLedger[0];
  EXPECT_EQ(row.runtimeMin, 3.5);
  EXPECT_FALSE(row.gasName);
  EXPECT_FALSE(row.reserveRule);
  EXPECT_FALSE(row.minimumGasBar);
  EXPECT_EQ(r.summary.gasLedger[0].verdict, GasVerdict::Unknown);
}

TEST_F(OpenCircuitDive, IssueOrder) {
  // A never-breathed oxygen and a short deco gas after the model's own issue:
  // each lands in its place.
  in.gases[3] = cylinder(50, 0, PlannedGasUse::DecoGas, 1, 200);
  in.gases.push_back(gas(100, 0, PlannedGasUse::DecoGas));
  // At 1.2 bar pure oxygen has an MOD of 1 m, shallower than the stops, so it is reported as never
  // breathed. The 1 L cylinder of 50 % is what runs short. The model's issue comes first, then the
  // request's note, then these two.
  in.config.maxPpo2Deco = 1.2;
  model.warnings.push_back(make_plan_issue(note::CnsAdvisoryExceeded{85}, scope::Primary{}));
  const PlanResult r = finish_plan(context_of(in), {model, {}}, nullptr, {level_time_zero(2)});
  EXPECT_EQ(codes(r.warnings), (std::vector{PlanIssueCode::CnsAdvisoryExceeded, PlanIssueCode::LevelTimeZero,
                                            PlanIssueCode::DecoGasNeverBreathed, PlanIssueCode::GasShort}));
}

// A schedule whose surface row is on a gas too thin to breathe (10/50 at
// 0.10 bar) is no schedule: it fails naming the gas, the depth and the ppO2,
// keeps the model's and the request's notes, and loses its figures and the
// dose of the dive it will not fly.
TEST_F(OpenCircuitDive, ARowOnAHypoxicGasFailsThePlan) {
  in.gases.push_back(gas(10, 50));
  model.steps[0].gas = "10/50";
  // The gas must be in the plan before this line, as the index is that of the last entry. Label
  // and index are set together so that both name 10/50.
  model.steps[0].gasIndex = static_cast<uint32_t>(in.gases.size() - 1);
  model.warnings.push_back(make_plan_issue(note::CnsAdvisoryExceeded{85}, scope::Primary{}));
  model.warnings.push_back(make_plan_issue(note::GasSwitchPpo2Exceeded{"50%", 21, 1.7, 30}, scope::Primary{}));
  const PlanResult r = finish_plan(context_of(in), {model, {}}, nullptr, {level_time_zero(2)});
  ASSERT_TRUE(r.summary.unresolvable);
  EXPECT_EQ(r.summary.unresolvable->reason, UnresolvableReason::NoBreathableGas);
  EXPECT_EQ(r.summary.unresolvable->depthM, 0.0);
  EXPECT_EQ(r.summary.unresolvable->detail,
            "On 10/50 the diver breathes ppO₂ 0.10 bar at the surface before the descent, below the 0.16 bar "
            "hypoxia threshold - too little oxygen to stay conscious, so this dive was not planned. Carry a gas that "
            "is breathable there.");
  EXPECT_TRUE(r.steps.empty());
  EXPECT_EQ(r.summary.cnsPercent, 0.0);
  // The CNS issue goes with the dropped dose, while the gas-switch issue stays ahead of the
  // request's note. The hypoxic gas adds no warning of its own, because the unresolvable detail
  // already describes it.
  EXPECT_EQ(codes(r.warnings), (std::vector{PlanIssueCode::GasSwitchPpo2Exceeded, PlanIssueCode::LevelTimeZero}));
}

TEST(ResultAssembly, SingleStepScheduleHasLevelRowsOnly) {
  PlanInput in = plan({cylinder(21, 0, PlannedGasUse::BottomGas, 12, 200)}, {level(20, 10), level(12.5, 5)});
  PlanResult model = result_of({oc(0, 0, "air", StepType::Descent)});
  // A placeholder entry is put in the model's ledger to show that it is cleared. With a single row
  // there is no leg to draw gas from, so the level rows carry just their index, depth and a run
  // time of 0.
  model.summary.gasLedger.push_back(GasLedgerEntry{});
  const PlanResult r = finish_plan(context_of(in), {model, {}}, nullptr, {});
  ASSERT_EQ(r.summary.levelGasLedger.size(), 2u);
  EXPECT_EQ(r.summary.levelGasLedger[1], (LevelGasEntry{1, 12.5, 0}));
  EXPECT_TRUE(r.summary.gasLedger.empty());
}

TEST(ResultAssembly, LevelWithoutRowsKeepsItsOwnDepth) {
  // Both levels are at 20 m, so depth cannot tell them apart. The first lasts 0 min and owns no
  // row, and the minute at 20 m ending at minute 2 goes to the second. The whole-entry comparison
  // below also shows that the first has no gas figures.
  PlanInput in = plan({cylinder(21, 0, PlannedGasUse::BottomGas, 12, 200)}, {level(20, 0), level(20, 1)});
  const PlanResult model = result_of({oc(0, 0, "air", StepType::Descent), oc(1, 20, "air", StepType::Descent),
                                      oc(2, 20, "air"), oc(4, 0, "air", StepType::Ascent)});
  const PlanResult r = finish_plan(context_of(in), {model, {}}, nullptr, {level_time_zero(1)});
  ASSERT_EQ(r.summary.levelGasLedger.size(), 2u);
  EXPECT_EQ(r.summary.levelGasLedger[0], (LevelGasEntry{0, 20, 0}));
  EXPECT_EQ(r.summary.levelGasLedger[1].runtimeMin, 2);
  EXPECT_EQ(r.summary.levelGasLedger[1].gasName, "air");
  EXPECT_EQ(codes(r.warnings), std::vector{PlanIssueCode::LevelTimeZero});
}

TEST(ResultAssembly, NoDecoGasOnlyForADiveWithStops) {
  PlanInput in = plan({gas(21, 0), gas(100, 0, PlannedGasUse::CcrOxygen)}, {level(25, 20)});
  PlanResult model = result_of({oc(0, 0, "air", StepType::Descent), oc(2, 25, "air", StepType::Descent),
                                oc(30, 3, "air", StepType::Stop), oc(31, 0, "air", StepType::Ascent)});
  // The rows already hold a Stop step, yet nothing is raised until the summary has a first stop
  // depth, so that figure decides. The loop's oxygen does not count as a deco gas, whereas the
  // travel gas added at the end does.
  EXPECT_TRUE(finish_plan(context_of(in), {model, {}}, nullptr, {}).warnings.empty());
  model.summary.firstStopDepthM = 3;
  const PlanResult r = finish_plan(context_of(in), {model, {}}, nullptr, {});
  ASSERT_EQ(codes(r.warnings), std::vector{PlanIssueCode::GasSetNoDecoGas});
  EXPECT_EQ(r.warnings[0].message,
            "This dive has decompression stops and no deco gas: every stop is on the bottom gas.");
  in.gases.push_back(gas(50, 0, PlannedGasUse::TravelGas));
  EXPECT_TRUE(finish_plan(context_of(in), {model, {}}, nullptr, {}).warnings.empty());
}

TEST(ResultAssembly, OxygenDecoGasAboveTheLastStop) {
  PlanInput in =
      plan({gas(21, 0), gas(100, 0, PlannedGasUse::DecoGas), gas(100, 0, PlannedGasUse::DecoGas)}, {level(25, 20)});
  PlanResult model = result_of({oc(0, 0, "air", StepType::Descent), oc(2, 25, "air", StepType::Descent),
                                oc(30, 3, "air", StepType::Stop), oc(31, 0, "air", StepType::Ascent)});
  model.summary.firstStopDepthM = 3;
  // maxPpo2 1.6: MOD 5 m, below the 3 m last stop: breathable there.
  EXPECT_TRUE(finish_plan(context_of(in), {model, {}}, nullptr, {}).warnings.empty());
  in.config.maxPpo2Deco = 1.2;  // MOD 1 m
  const PlanResult r = finish_plan(context_of(in), {model, {}}, nullptr, {});
  // Two oxygen cylinders give one issue. The 1.32 bar in its message is the ppO2 of pure oxygen at
  // 3 m, about 1.315 bar, rounded up so that the suggested limit does allow the stop.
  ASSERT_EQ(codes(r.warnings), std::vector{PlanIssueCode::DecoGasNeverBreathed});
  EXPECT_EQ(r.warnings[0].severity, Severity::Info);
  EXPECT_EQ(r.warnings[0].message,
            "100% is never breathed: its MOD at 1.20 bar is 1 m, shallower than the 3 m last stop. Use a 3 m last "
            "stop, or a 1.32 bar limit for this gas.");
  // A gas the schedule breathes, or one with a switch depth, is not reported.
  PlanResult breathed = model;
  breathed.steps[2].gas = "100%";
  EXPECT_TRUE(finish_plan(context_of(in), {breathed, {}}, nullptr, {}).warnings.empty());
  // The two cylinders carry their switch depth in different places, one on the gas itself and one
  // in its open-circuit limits. Either form keeps the gas out of the report.
  in.gases[1].switchDepthM = 6;
  in.gases[2].limitsOc = GasCircuitLimits{std::nullopt, 6.0};
  EXPECT_TRUE(finish_plan(context_of(in), {model, {}}, nullptr, {}).warnings.empty());
}

TEST(ResultAssembly, LimitUsedFromTheControllingCompartment) {
  PlanInput in = plan({gas(21, 0)}, {level(20, 1)});
  PlanResult model = result_of(
      {oc(0, 0, "air", StepType::Descent), oc(1, 20, "air"), oc(2, 20, "air"), oc(4, 0, "air", StepType::Ascent)});
  // Builds two compartments. The first has 99 % and is never the controlling one, so a result of
  // 57.5 shows that the flag picks the compartment and not the largest figure.
  const auto rows = [](double gf, bool controlling) {
    std::vector<CompartmentReport> r(2);
    r[0].gfPercent = 99;
    r[1].gfPercent = gf;
    r[1].isControlling = controlling;
    return r;
  };
  model.steps[0].tissues = rows(57.5, true);
  model.steps[1].tissues = rows(0, true);
  model.steps[2].tissues = rows(57.5, false);
  model.steps[3].limitUsedPercent = 12;  // no rows: absent
  const PlanResult r = finish_plan(context_of(in), {model, {}}, nullptr, {});
  EXPECT_EQ(r.steps[0].limitUsedPercent, 57.5);
  // A controlling value of 0 is reported as absent. So is a step where no compartment is flagged,
  // and a step without rows loses the 12 it came with.
  EXPECT_FALSE(r.steps[1].limitUsedPercent);
  EXPECT_FALSE(r.steps[2].limitUsedPercent);
  EXPECT_FALSE(r.steps[3].limitUsedPercent);
}

TEST(DeepestLevelBailout, LeanestGasWithinTheBottomLimit) {
  PlanInput in = plan({gas(21, 35, PlannedGasUse::CcrDiluent), gas(18, 45, PlannedGasUse::OcBailout),
                       gas(15, 55, PlannedGasUse::DiluentBailout), gas(21, 35, PlannedGasUse::OcBailout)},
                      {level(40, 10), level(60, 10)});
  in.config.ccrMode = true;
  // 7.044 bar at 60 m: 18/45 1.27 bar and 15/55 1.06 bar are within 1.4, 21/35 (1.48) is not.
  EXPECT_EQ(deepest_level_bailout_label(context_of(in)), "15/55");
  in.config.maxPpo2Bottom = 1.0;
  // 15/55 gives 1.06 bar at 60 m, just over the lowered limit of 1.0, so no gas qualifies and
  // there is no label.
  EXPECT_FALSE(deepest_level_bailout_label(context_of(in)));
  // Equal oxygen: the later gas.
  in.config.maxPpo2Bottom = 1.4;
  in.gases = {gas(15, 55, PlannedGasUse::OcBailout), gas(15, 50, PlannedGasUse::OcBailout)};
  EXPECT_EQ(deepest_level_bailout_label(context_of(in)), "15/50");
}

TEST(ResultAssembly, LoopPlanLevelRowsAndLedgerDescribeTheBailout) {
  PlanInput in =
      plan({cylinder(21, 35, PlannedGasUse::CcrDiluent, 3, 200), cylinder(18, 45, PlannedGasUse::OcBailout, 11.1, 200),
            cylinder(15, 55, PlannedGasUse::DiluentBailout, 11.1, 200),
            cylinder(21, 35, PlannedGasUse::OcBailout, 11.1, 200), cylinder(100, 0, PlannedGasUse::CcrOxygen, 3, 200)},
           {level(60, 2)});
  in.config.ccrMode = true;
  PlanResult model =
      result_of({cc(0, 0, "21/35", 0.7, StepType::Descent), cc(3, 60, "21/35", 1.3, StepType::Descent),
                 cc(4, 60, "21/35", 1.3), cc(5, 60, "21/35", 1.3), cc(12, 0, "21/35", 0.7, StepType::Ascent)});
  const PlanResult r = finish_plan(context_of(in), {model, {}}, nullptr, {});
  const LevelGasEntry& row = r.summary.levelGasLedger[0];
  EXPECT_EQ(row.gasName, "15/55");
  // Still full on the loop; needs the ascent at the bailout rate.
  EXPECT_EQ(row.waypointRemainingBar, 200.0);
  EXPECT_EQ(row.startPressureBar, 200.0);
  EXPECT_GT(*row.gasToNextSwitchL, 0);
  // The ledger lists the bailout gases only, each carrying every stretch.
  std::vector<std::string> names;
  for (const auto& e : r.summary.gasLedger) names.push_back(e.gasName);
  EXPECT_EQ(names, (std::vector<std::string>{"18/45", "15/55", "21/35"}));
  // Both figures are equal because each bailout gas is costed as if it had to carry the diver
  // alone. The volume depends on depth and time, not on the mix.
  EXPECT_EQ(r.summary.gasLedger[0].requiredL, r.summary.gasLedger[1].requiredL);
  ASSERT_TRUE(r.summary.ccrGasPlan);
  // 15/55 is planned as diluent and bailout but is not in this list, which holds only the 21/35
  // that the loop rows breathe.
  ASSERT_EQ(r.summary.ccrGasPlan->diluents.size(), 1u);
  EXPECT_EQ(r.summary.ccrGasPlan->diluents[0].gasName, "21/35");
  // The ledger's verdicts are not raised on a loop plan; the loop budget's are.
  for (const auto& w : r.warnings) {
    EXPECT_NE(w.code, PlanIssueCode::GasShort);
    EXPECT_NE(w.code, PlanIssueCode::GasIntoReserve);
  }
}

TEST(ResultAssembly, ScrubberFromTheTotalRunTime) {
  PlanInput in = plan({gas(21, 35, PlannedGasUse::CcrDiluent)}, {level(30, 1)});
  in.config.ccrMode = true;
  in.config.scrubberDurationMin = 120;
  PlanResult model = result_of({cc(0, 0, "21/35", 0.7, StepType::Descent), cc(1.5, 30, "21/35", 1.3),
                                cc(95, 0, "21/35", 0.7, StepType::Ascent)});
  const PlanResult r = finish_plan(context_of(in), {model, {}}, nullptr, {});
  std::vector<PlanIssueCode> scrubber;
  // Other warnings may be present on this plan, so the two scrubber codes are picked out first.
  // The run time of 95 min comes from the last row and is past 120 - 60 and 120 - 30.
  for (const auto& w : r.warnings) {
    if (w.code == PlanIssueCode::ScrubberNearCaution || w.code == PlanIssueCode::ScrubberNearCritical) {
      scrubber.push_back(w.code);
    }
  }
  EXPECT_EQ(scrubber, (std::vector{PlanIssueCode::ScrubberNearCaution, PlanIssueCode::ScrubberNearCritical}));
}

}  // namespace
}  // namespace quorvane::planner
