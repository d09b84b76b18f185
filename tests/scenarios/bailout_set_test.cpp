// The shared scenario steps (scoping, the failed-loop ppO2) and the bailout
// scenario set, on a planner that records its calls.
#include "scenarios/bailout_set.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "planner/gas_supply_notes.hpp"
#include "scenarios/fake_planner.hpp"
#include "support/schedule_fixture.hpp"

namespace quorvane::scenarios {
namespace {

using plan::DecoAlgorithm;
using plan::PlanIssue;
using plan::PlanIssueCode;
using plan::PlannedGasUse;
using plan::test::gas;
using plan::test::level;
using test::FakePlanner;
using test::plan_of;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The default scope marks an issue as the plan's own, the kind that scope_scenario_plan moves into
// a scenario.
PlanIssue primary(plan::PlanNote n) { return plan::make_plan_issue(std::move(n), {}); }

// ---------------------------------------------------------------------------
// Scoping

plan::PlanResult plan_with_gas_issues() {
  // The warning names air and 12, the ledger 21/35 and 30. They differ so that an issue remade
  // from the ledger can be told from one that was merely kept.
  plan::PlanResult plan = plan_of(40);
  plan.warnings = {primary(plan::note::GasShort{"air", 12, ""}),
                   primary(plan::note::DescentRateHigh{25, 20}),
                   primary(plan::note::LoopGasThin{"Oxygen", "1.5"})};
  plan::GasLedgerEntry short_gas;
  short_gas.gasName = "21/35";
  short_gas.verdict = plan::GasVerdict::Short;
  short_gas.shortfallL = 30;
  plan.summary.gasLedger.push_back(short_gas);
  return plan;
}

TEST(ScopeScenarioPlan, PrimaryScopeChangesNothing) {
  plan::PlanResult plan = plan_with_gas_issues();
  const plan::PlanResult before = plan;
  // Even with the ledger check switched on, the primary scope must leave the old gas issues as
  // they are.
  scope_scenario_plan(plan, plan::scope::Primary{}, true);
  EXPECT_EQ(plan, before);
}

TEST(ScopeScenarioPlan, ScenarioScopeRemakesGasIssuesAndPrefixesTheRest) {
  plan::PlanResult plan = plan_with_gas_issues();
  const std::string descent = plan.warnings[1].message;
  const plan::PlanIssueScope scope = plan::scope::Contingency{"c1", "Diluent 21/35"};
  // An issue that already belongs to another scenario keeps its scope.
  plan.warnings.push_back(plan::make_plan_issue(plan::note::VpmNotImplemented{},
                                                   plan::scope::Overrun{"ovr:5x0", "Overrun +5 min"}));
  const PlanIssue foreign = plan.warnings.back();
  scope_scenario_plan(plan, scope, true);

  // Four issues become three: the air shortage and the thin loop gas are dropped, the descent rate
  // and the foreign issue keep their order, and the shortage found in the ledger is added at the
  // end.
  ASSERT_EQ(plan.warnings.size(), 3U);
  EXPECT_EQ(plan.warnings[0].code, PlanIssueCode::DescentRateHigh);
  EXPECT_EQ(plan.warnings[0].message, "O₂ failure plan (Diluent 21/35) - " + descent);
  EXPECT_EQ(plan.warnings[0].scope, scope);
  EXPECT_EQ(plan.warnings[1], foreign);
  EXPECT_EQ(plan.warnings[2].code, PlanIssueCode::GasShort);
  EXPECT_EQ(plan.warnings[2].scope, scope);
  EXPECT_EQ(plan.warnings[2].message,
            "O₂ failure plan (Diluent 21/35) does not have enough gas - 21/35 short by 30 L");

  // Without the ledger's checks only the loop gases would be looked at.
  plan::PlanResult unchecked = plan_with_gas_issues();
  // The old gas issues go in either case; with false the ledger's short 21/35 is not reported in
  // their place.
  scope_scenario_plan(unchecked, scope, false);
  EXPECT_EQ(plan::test::codes(unchecked.warnings), std::vector<PlanIssueCode>{PlanIssueCode::DescentRateHigh});
}

TEST(FailedLoopPpo2, ManualIsTheLowerOfTargetAndPlugGasAndSemiClosedUsesTheLoopModel) {
  // The plug gas gives its oxygen fraction times the pressure: 0.1 × 1.01325 = 0.101325 is under
  // the target of 1.3 and is the answer, while 0.21 × 10 = 2.1 is over it, so 1.3 holds.
  const LoopFailureModel manual = plan::loop_mode::Manual{1.3, std::nullopt};
  EXPECT_NEAR(failed_loop_ppo2(manual, 0.1, 1.01325), 0.101325, 1e-12);
  EXPECT_DOUBLE_EQ(failed_loop_ppo2(manual, 0.21, 10), 1.3);
  const LoopFailureModel floor =
      plan::loop_mode::SemiClosed{plan::scr_model::MaintainFloor{0.4, 1, 6}, std::nullopt};
  // At a pressure of 7 the gas itself would give 0.1 × 7 = 0.7, and the loop is taken at its floor
  // of 0.4. At 2 the gas gives 0.2, which the floor does not raise.
  EXPECT_DOUBLE_EQ(failed_loop_ppo2(floor, 0.1, 7), 0.4);
  EXPECT_DOUBLE_EQ(failed_loop_ppo2(floor, 0.1, 2), 0.2);
  EXPECT_TRUE(std::holds_alternative<plan::loop_mode::SemiClosed>(loop_mode_of(floor)));
}

// ---------------------------------------------------------------------------
// The bailout set

plan::PlanInput rebreather(std::vector<plan::PlannedGas> gases, std::vector<plan::DiveLevel> levels) {
  plan::PlanInput in = plan::test::plan(std::move(gases), std::move(levels));
  in.config.ccrMode = true;
  return in;
}

// A diluent, oxygen and bailout gases at the given indices (the other places
// hold deco gases, which are no bailout gases).
std::vector<plan::PlannedGas> gases_with_bailout_at(std::vector<std::size_t> at, std::size_t count) {
  // Place 0 is overwritten by the diluent, then the places in at by 15/40, 20/35, 25/30 and so on.
  // count must be at least 1 and each place must lie from 1 to count - 1: 0 would replace the
  // diluent, and the subscript is not range-checked.
  std::vector<plan::PlannedGas> gases;
  for (std::size_t i = 0; i < count; ++i) gases.push_back(gas(50, 0, PlannedGasUse::DecoGas));
  gases[0] = gas(21, 35, PlannedGasUse::CcrDiluent);
  for (std::size_t i = 0; i < at.size(); ++i) {
    const double step = 5.0 * static_cast<double>(i);
    gases[at[i]] = gas(15 + step, 40 - step, PlannedGasUse::OcBailout);
  }
  return gases;
}

struct SetRun {
  Result<BailoutSetOutcome> outcome;
  std::vector<PlanIssue> issues;
  std::vector<std::string> scopes;  // "id|label|time|depth" of each scope made
};

SetRun run_set(const plan::PlanInput& in, FakePlanner& fake) {
  std::vector<PlanIssue> issues;
  std::vector<std::string> scopes;
  // Notes its arguments at each call, so a test sees which scopes were asked for and in what
  // order. It refers to locals of run_set, which are therefore moved out after scenario_set has
  // returned.
  const ScenarioScopeFn scope_fn = [&](const std::string& id, const std::string& label, double at, double depth) {
    scopes.push_back(id + "|" + label + "|" + std::to_string(at) + "|" + std::to_string(depth));
    return plan::PlanIssueScope(plan::scope::Bailout{id, label, at, depth});
  };
  auto outcome = scenario_set(in, issues, scope_fn, fake.planners());
  return SetRun{std::move(outcome), std::move(issues), std::move(scopes)};
}

std::vector<std::string> ids(const BailoutSetOutcome& o) {
  std::vector<std::string> out;
  for (const auto& b : o.options) out.push_back(b.id);
  return out;
}
std::vector<std::string> labels(const BailoutSetOutcome& o) {
  std::vector<std::string> out;
  for (const auto& b : o.options) out.push_back(b.label);
  return out;
}

TEST(BailoutSet, OneBailoutGasOnThreeLevels) {
  FakePlanner fake;
  const auto in = rebreather(gases_with_bailout_at({2}, 3), {level(45.4, 10), level(30, 10), level(20, 10)});
  const SetRun run = run_set(in, fake);
  ASSERT_TRUE(run.outcome.ok());
  // A single gas gets no separate "all" scenario. The prefixes l0 and l1 mark the two earlier
  // levels; the last level has none, as its end is the end of the bottom. Depths in labels are
  // rounded, 45.4 m to 45 m.
  EXPECT_EQ(ids(*run.outcome), (std::vector<std::string>{"g2", "l0:g2", "l1:g2"}));
  EXPECT_EQ(labels(*run.outcome), (std::vector<std::string>{"15/40", "From 45 m - 15/40", "From 30 m - 15/40"}));
  EXPECT_TRUE(run.issues.empty());

  // The loop dive once, then each scenario, all on one context of the request.
  ASSERT_EQ(fake.calls.size(), 4U);
  EXPECT_FALSE(fake.calls[0].spec);
  EXPECT_EQ(fake.calls[1].spec->trigger, BailoutPointKind::AfterBottom);
  EXPECT_EQ(fake.calls[2].spec->trigger, BailoutPointKind::EndOfLevel);
  EXPECT_EQ(fake.calls[2].spec->level_index, 0U);
  EXPECT_EQ(fake.calls[3].spec->level_index, 1U);
  for (const auto& c : fake.calls) EXPECT_EQ(c.entry, "buhlmann");
}

TEST(BailoutSet, TwoBailoutGasesOnOneAndTwoLevels) {
  FakePlanner fake;
  auto in = rebreather(gases_with_bailout_at({1, 3}, 4), {level(40, 20)});
  SetRun run = run_set(in, fake);
  ASSERT_TRUE(run.outcome.ok());
  // Ids use a gas's place in the whole gas list, so a deco gas between the two bailout gases makes
  // them g1 and g3.
  EXPECT_EQ(ids(*run.outcome), (std::vector<std::string>{"all", "g1", "g3"}));
  EXPECT_EQ(labels(*run.outcome), (std::vector<std::string>{"All bailout gases", "15/40", "20/35"}));

  FakePlanner two;
  in.levels.push_back(level(30, 10));
  run = run_set(in, two);
  ASSERT_TRUE(run.outcome.ok());
  EXPECT_EQ(ids(*run.outcome), (std::vector<std::string>{"all", "g1", "g3", "l0:all", "l0:g1", "l0:g3"}));
  EXPECT_EQ(run.outcome->options[3].label, "From 40 m - All bailout gases");
  // One entry a scenario; the loop dive, which has no spec, is not listed. On the earlier level
  // {1} comes from leaving out gas 3, and {3} from leaving out gas 1.
  EXPECT_EQ(two.bailout_gases(), (std::vector<std::vector<uint64_t>>{{1, 3}, {1}, {3}, {1, 3}, {1}, {3}}));
}

TEST(BailoutSet, CombinationsUpToFiveGasesThenOnlyAllAndSingles) {
  FakePlanner five;
  SetRun run = run_set(rebreather(gases_with_bailout_at({1, 2, 3, 4, 5}, 6), {level(40, 20)}), five);
  ASSERT_TRUE(run.outcome.ok());
  // Five gases have 2^5 - 1 = 31 non-empty sets: the full one, 5 singles and 25 between.
  EXPECT_EQ(run.outcome->options.size(), 31U);
  EXPECT_TRUE(run.issues.empty());
  EXPECT_EQ(five.calls.size(), 32U);  // the loop dive and each scenario
  // All, the singles, then the pairs by bit mask.
  EXPECT_EQ(run.outcome->options[0].id, "all");
  EXPECT_EQ(run.outcome->options[5].id, "g5");
  // With g1 as the lowest bit, the first three pairs have the masks 3, 5 and 6.
  EXPECT_EQ(run.outcome->options[6].id, "g1+g2");
  EXPECT_EQ(run.outcome->options[7].id, "g1+g3");
  EXPECT_EQ(run.outcome->options[8].id, "g2+g3");
  // Mask 30, with each bit set but the lowest. Mask 31 is the full set, which already stands first
  // as "all".
  EXPECT_EQ(run.outcome->options[30].id, "g2+g3+g4+g5");

  // Six gases would have 63 sets. Past five, just the full set and the singles are planned, and
  // one issue says so.
  FakePlanner six;
  run = run_set(rebreather(gases_with_bailout_at({1, 2, 3, 4, 5, 6}, 7), {level(40, 20)}), six);
  ASSERT_TRUE(run.outcome.ok());
  EXPECT_EQ(ids(*run.outcome), (std::vector<std::string>{"all", "g1", "g2", "g3", "g4", "g5", "g6"}));
  ASSERT_EQ(run.issues.size(), 1U);
  EXPECT_EQ(run.issues[0].code, PlanIssueCode::BailoutCombinationsOmitted);
  EXPECT_EQ(run.issues[0].message,
            "More than 5 open-circuit-capable gases - combination scenarios omitted (planned: all gases and each "
            "individual gas)");
}

TEST(BailoutSet, EarlierLevelsLeaveOutOneGasAtATimeFromTheLast) {
  std::vector<PlanIssue> issues;
  // points[0] is the end of the bottom, points[1] the end of the first of two levels. An earlier
  // level takes n + 1 sets instead of 2^n - 1: here all three, then without 3, without 2 and
  // without 1.
  const auto points = bailout_points(2, {1, 2, 3}, issues);
  ASSERT_EQ(points.size(), 2U);
  EXPECT_EQ(points[1].combinations,
            (std::vector<std::vector<uint64_t>>{{1, 2, 3}, {1, 2}, {1, 3}, {2, 3}}));
  // The last argument is the number of bailout gases, which tells a full set from a part. A lone
  // gas is named g4 and not "all", although it is the full set of one.
  EXPECT_EQ(bailout_scenario_id(points[1].point, {1, 3}, 3), "l0:g1+g3");
  EXPECT_EQ(bailout_scenario_id(points[0].point, {4}, 1), "g4");
}

TEST(BailoutSet, RuntimeCutOffAtFiveTimesTheLoopDive) {
  FakePlanner fake;
  // The loop dive runs 10 min; the scenarios 50, just above 50, 70, and one
  // whose runtime does not compare.
  const std::vector<double> runtimes{50, std::nextafter(50.0, 100.0), 70, kNaN};
  fake.answer = [&, n = 0](const test::PlannerCall& c) mutable {
    if (!c.spec) return ScenarioPlan{plan_of(10), 0, 0, std::nullopt};
    // Read before n++, so the seven scenarios bail out at 20 to 26 min. The loop dive returns
    // earlier and does not advance n.
    const double at = 20.0 + n;
    return ScenarioPlan{plan_of(runtimes[n++ % runtimes.size()]), at, 40, std::nullopt};
  };
  const SetRun run =
      run_set(rebreather(gases_with_bailout_at({1, 2, 3}, 4), {level(40, 20)}), fake);  // 7 scenarios
  ASSERT_TRUE(run.outcome.ok());
  EXPECT_EQ(ids(*run.outcome), (std::vector<std::string>{"all", "g3", "g1+g2"}));
  EXPECT_EQ(run.outcome->primary_runtime_min, 10);
  // The last end-of-bottom scenario planned sets the bailout point, kept or not.
  EXPECT_EQ(run.outcome->bailout_at_min, 26);
  ASSERT_EQ(run.issues.size(), 1U);
  EXPECT_EQ(run.issues[0].code, PlanIssueCode::BailoutScenariosOmittedRuntime);
  EXPECT_EQ(run.issues[0].message,
            "4 bailout scenario(s) omitted - runtime beyond 5× the loop plan (50 min) is treated as not survivable");
}

TEST(BailoutSet, WrittenAsPlannedTheSameScenariosAsKeptWhole) {
  // The loop dive runs 10 min; the scenarios 70 (left out, beyond five
  // times the loop dive), 50 and 30, in turn; overrun sets prefix their ids.
  const auto planners_for = [](FakePlanner& fake) {
    // The counter lives in the lambda, so each fake starts again at 0 and both runs get the same
    // answers in the same order. It is raised before use: bailout times start at 21.
    fake.answer = [n = 0](const test::PlannerCall& c) mutable {
      if (!c.spec) return ScenarioPlan{plan_of(10), 0, 0, std::nullopt};
      const double runtimes[] = {70, 50, 30};
      ++n;
      return ScenarioPlan{plan_of(runtimes[(n - 1) % 3]), 20.0 + n, 40, std::nullopt};
    };
    return fake.planners();
  };
  const plan::PlanInput in = rebreather(gases_with_bailout_at({1, 2, 3}, 4), {level(40, 20), level(30, 10)});
  const ScenarioScopeFn scope_fn = [](const std::string& id, const std::string& label, double at, double depth) {
    return plan::PlanIssueScope(plan::scope::Bailout{id, label, at, depth});
  };
  for (const std::string prefix : {"", "ovr:5x0/"}) {
    SCOPED_TRACE(prefix);
    FakePlanner whole_fake;
    std::vector<PlanIssue> whole_issues;
    // With nullptr the options are kept in the outcome; with &texts below they are handed over as
    // text and the outcome's list stays empty.
    const auto whole = scenario_set(in, whole_issues, scope_fn, planners_for(whole_fake), nullptr, prefix);
    FakePlanner written_fake;
    std::vector<PlanIssue> written_issues;
    OptionTexts texts;
    const auto written = scenario_set(in, written_issues, scope_fn, planners_for(written_fake), &texts, prefix);
    ASSERT_TRUE(whole.ok());
    ASSERT_TRUE(written.ok());

    // 7 scenarios at the end of the bottom, 4 at the end of the first level:
    // every third is left out, from the first.
    ASSERT_EQ(whole->options.size(), 7U);
    // Of the eleven planned, the 1st, 4th, 7th and 10th run 70 min and go: all, g3, g2+g3 and
    // l0:g1+g3. That leaves g1 as the first kept and l0:g2+g3 as the last.
    EXPECT_EQ(whole->options[0].id, prefix + "g1");
    EXPECT_EQ(whole->options[6].id, prefix + "l0:g2+g3");
    EXPECT_TRUE(written->options.empty());
    EXPECT_EQ(texts.size(), 7U);
    std::string expected;
    plan::write_option_list(expected, whole->options);
    TextPieces pieces;
    texts.take_list(pieces);
    // The list written from the whole options is the yardstick; the joined pieces must match it
    // character for character.
    EXPECT_EQ(join_pieces(std::move(pieces)), expected);

    EXPECT_EQ(written_issues, whole_issues);
    ASSERT_EQ(whole_issues.size(), 1U);
    EXPECT_EQ(whole_issues[0].code, PlanIssueCode::BailoutScenariosOmittedRuntime);
    // The four scenarios on the first level are planned later but do not move this point.
    EXPECT_EQ(written->bailout_at_min, whole->bailout_at_min);
    EXPECT_EQ(whole->bailout_at_min, 27);  // the seventh scenario's, left out
  }
}

TEST(BailoutSet, AFailedLoopPlanKeepsEveryScenario) {
  FakePlanner fake;
  fake.answer = [](const test::PlannerCall& c) {
    if (!c.spec) {
      plan::PlanResult failed = plan_of(0);
      // An unresolvable loop dive gives no runtime to measure against, so the cut-off is not
      // applied. With it the limit would be 5 × 0 = 0 min, and all three scenarios of 90 min would
      // be left out.
      failed.summary.unresolvable = plan::UnresolvablePlan{};
      return ScenarioPlan{std::move(failed), 0, 0, std::nullopt};
    }
    return ScenarioPlan{plan_of(90), 25, 40, 21.0};
  };
  const SetRun run = run_set(rebreather(gases_with_bailout_at({1, 2}, 3), {level(40, 20)}), fake);
  ASSERT_TRUE(run.outcome.ok());
  EXPECT_EQ(run.outcome->options.size(), 3U);
  EXPECT_TRUE(run.issues.empty());
  EXPECT_EQ(run.outcome->options[0].loopAssumedToM, 21.0);
}

TEST(BailoutSet, OptionsCarryTheirScopeAndLoseTheSeries) {
  FakePlanner fake;
  fake.answer = [](const test::PlannerCall& c) {
    plan::PlanResult plan = plan_of(c.spec ? 30 : 20);
    plan.warnings.push_back(primary(plan::note::DescentRateHigh{25, 20}));
    return ScenarioPlan{std::move(plan), 22.4, 45.1, std::nullopt};
  };
  const SetRun run = run_set(rebreather(gases_with_bailout_at({2}, 3), {level(45, 20)}), fake);
  ASSERT_TRUE(run.outcome.ok());
  const plan::BailoutOption& option = run.outcome->options.at(0);
  // Time and depth come from the planner's answer, 22.4 and 45.1, not from the level's 20 min and
  // 45 m, so the scope can be made only once the scenario is planned. std::to_string writes six
  // decimals.
  EXPECT_EQ(run.scopes, std::vector<std::string>{"g2|15/40|22.400000|45.100000"});
  EXPECT_FALSE(option.output.series);
  EXPECT_EQ(option.output.warnings.at(0).scope,
            plan::PlanIssueScope(plan::scope::Bailout{"g2", "15/40", 22.4, 45.1}));
  // A result of 0 from rfind at position 0 means the message starts with this text. The text
  // rounds to 45 m and 22 min, while scope and option keep the exact values.
  EXPECT_EQ(option.output.warnings.at(0).message.rfind("OC bailout plan (15/40, from 45 m at 22 min) - ", 0), 0U);
  EXPECT_EQ(option.gasIndices, std::vector<uint64_t>{2});
  EXPECT_EQ(option.bailoutAtMin, 22.4);
  EXPECT_EQ(option.bailoutDepthM, 45.1);
  EXPECT_EQ(run.outcome->bailout_depth_m, 45.1);
}

TEST(BailoutSet, AlgorithmsAndGasRoles) {
  {  // VPM-B: planned on Bühlmann, said once before anything else.
    FakePlanner fake;
    // Six gases raise the omitted-combinations issue as well, which shows that the VPM issue comes
    // first, and once, though eight dives are planned.
    auto in = rebreather(gases_with_bailout_at({1, 2, 3, 4, 5, 6}, 7), {level(40, 20)});
    in.config.algorithm = DecoAlgorithm::VpmB;
    const SetRun run = run_set(in, fake);
    ASSERT_TRUE(run.outcome.ok());
    EXPECT_EQ(plan::test::codes(run.issues),
              (std::vector<PlanIssueCode>{PlanIssueCode::VpmNotImplemented, PlanIssueCode::BailoutCombinationsOmitted}));
    for (const auto& c : fake.calls) EXPECT_EQ(c.entry, "buhlmann");
  }
  {  // Thalmann: every plan on the configured set's entry.
    FakePlanner fake;
    auto in = rebreather(gases_with_bailout_at({2}, 3), {level(40, 20)});
    in.config.algorithm = DecoAlgorithm::Thalmann;
    ASSERT_TRUE(run_set(in, fake).outcome.ok());
    ASSERT_EQ(fake.calls.size(), 2U);
    for (const auto& c : fake.calls) EXPECT_EQ(c.entry, "thalmann");
  }
  {  // A lone diluent bailout is a bailout gas.
    FakePlanner fake;
    const auto in = rebreather({gas(21, 35, PlannedGasUse::CcrDiluent), gas(18, 45, PlannedGasUse::DiluentBailout)},
                               {level(40, 20)});
    const SetRun run = run_set(in, fake);
    ASSERT_TRUE(run.outcome.ok());
    EXPECT_EQ(ids(*run.outcome), std::vector<std::string>{"g1"});
  }
  const std::string no_gas = "Add an OC bailout or diluent bailout gas to plan bailout scenarios.";
  const std::string unsupported = "Bailout planning supports the Bühlmann and Thalmann algorithms.";
  // HybridMaxCeiling is refused further down even with a bailout gas, yet here the missing gas is
  // what is reported: the gas check comes before the algorithm check.
  for (const DecoAlgorithm algorithm : {DecoAlgorithm::Buhlmann, DecoAlgorithm::HybridMaxCeiling}) {
    FakePlanner fake;
    auto in = rebreather({gas(21, 35, PlannedGasUse::CcrDiluent), gas(50, 0, PlannedGasUse::DecoGas)}, {level(40, 20)});
    in.config.algorithm = algorithm;
    const SetRun run = run_set(in, fake);
    ASSERT_FALSE(run.outcome.ok());
    EXPECT_EQ(run.outcome.error(), no_gas);
    EXPECT_TRUE(fake.calls.empty());
  }
  for (const DecoAlgorithm algorithm :
       {DecoAlgorithm::HybridMaxCeiling, DecoAlgorithm::HybridFrontier, DecoAlgorithm::ThalmannGfSolver}) {
    FakePlanner fake;
    // A bailout gas is present, so the algorithm alone causes the refusal, and it comes before any
    // issue is added.
    auto in = rebreather(gases_with_bailout_at({1}, 2), {level(40, 20)});
    in.config.algorithm = algorithm;
    const SetRun run = run_set(in, fake);
    ASSERT_FALSE(run.outcome.ok());
    EXPECT_EQ(run.outcome.error(), unsupported);
    EXPECT_EQ(run.outcome.error_kind(), ErrorKind::Unsupported);
    EXPECT_TRUE(run.issues.empty());
  }
}

}  // namespace
}  // namespace quorvane::scenarios
