// Overrun and loss-of-deco-gas scenarios on a planner that records its calls.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "scenarios/fake_planner.hpp"
#include "scenarios/loss_of_deco.hpp"
#include "scenarios/overruns.hpp"
#include "support/schedule_fixture.hpp"

namespace quorvane::scenarios {
namespace {

using plan::OverrunRow;
using plan::PlanIssue;
using plan::PlanIssueCode;
using plan::PlannedGasUse;
using plan::test::gas;
using plan::test::level;
using test::FakePlanner;
using test::plan_of;

// Each test builds a dive request, sets what the fake planner answers, runs a producer and then
// checks two sides: the options and issues that come back, and the requests recorded in
// `fake.calls`. No decompression model runs, so a runtime or time to surface in an expectation is
// one the test fed in through `answer`. The recorded calls pile up over a fake's life, so a test
// that counts or indexes them relies on what ran on that fake before. The planners keep a pointer
// to their fake, which must therefore outlive them. Overruns come first, then the loss sets, which
// overruns also nest.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---------------------------------------------------------------------------
// Overruns

plan::PlanInput with_overruns(plan::PlanInput in, std::vector<OverrunRow> rows) {
  // The request is taken by value, so the caller's copy keeps its own overrun settings; `true`
  // switches the overrun set on.
  in.config.overrunConfig = plan::OverrunConfig{true, std::move(rows)};
  return in;
}

// Gas 0 is the bottom gas and gas 1 the only deco gas. That index and mix are where "g1" and
// "Without 50%" in the expected ids and labels come from.
plan::PlanInput open_circuit(std::vector<plan::DiveLevel> levels) {
  return plan::test::plan({gas(21, 35), gas(50, 0, PlannedGasUse::DecoGas)}, std::move(levels));
}

TEST(Overruns, RowsBecomeIdsAndLabels) {
  FakePlanner fake;
  std::vector<PlanIssue> issues;
  // Six rows give five options: in {-2, NaN} neither value is a positive amount, so the row is
  // dropped without an issue. The fake's 10 min plans stay far below the 30 min base runtime,
  // which keeps the runtime warning out of this test.
  const auto options = overrun_scenarios(
      with_overruns(open_circuit({level(40, 20)}), {{5, 0}, {0, 3}, {-2, kNaN}, {5, 3}, {2.5, 0}, {1e21, 0}}), issues,
      30, fake.planners());
  std::vector<std::string> ids, labels;
  for (const auto& o : options) {
    ids.push_back(o.id);
    labels.push_back(o.label);
  }
  // Ids print numbers in plain decimal form: 5 has no trailing ".0", 2.5 keeps its fraction and
  // 1e21 is written out in full with no exponent.
  EXPECT_EQ(ids, (std::vector<std::string>{"ovr:5x0", "ovr:0x3", "ovr:5x3", "ovr:2.5x0", "ovr:1000000000000000000000x0"}));
  EXPECT_EQ(labels[0], "Overrun +5 min");
  EXPECT_EQ(labels[1], "Overrun +3 m");
  EXPECT_EQ(labels[2], "Overrun +5 min / +3 m");
  EXPECT_EQ(labels[3], "Overrun +2.5 min");
  EXPECT_TRUE(issues.empty());
  // Index 2 is the fourth input row, since the dropped row leaves no gap in the options.
  EXPECT_EQ(options[2].extraTimeMin, 5);
  EXPECT_EQ(options[2].extraDepthM, 3);
  // The overrun plan is scoped to its row and has no series of its own.
  EXPECT_FALSE(options[0].output.series);
}

TEST(Overruns, AtMostSixRows) {
  FakePlanner fake;
  std::vector<PlanIssue> issues;
  std::vector<OverrunRow> rows;
  // Eight distinct rows, 1 to 8 extra minutes, all usable, so only the cap can shorten the list.
  for (int i = 1; i <= 8; ++i) rows.push_back({static_cast<double>(i), 0});
  const auto options =
      overrun_scenarios(with_overruns(open_circuit({level(40, 20)}), rows), issues, 30, fake.planners());
  EXPECT_EQ(options.size(), 6U);
  // The two rows over the cap share one issue that carries their count, 8 - 6 = 2, and it goes to
  // the caller's list, not to an option.
  ASSERT_EQ(issues.size(), 1U);
  EXPECT_EQ(issues[0].code, PlanIssueCode::OverrunRowsTruncated);
  EXPECT_EQ(issues[0].message, "2 overrun row(s) omitted - the overrun set is capped at 6 scenarios");
}

TEST(Overruns, NoRowsNoScenarios) {
  FakePlanner fake;
  std::vector<PlanIssue> issues;
  auto in = with_overruns(open_circuit({level(40, 20)}), {{5, 0}});
  // Three ways to ask for nothing: the set switched off although it has a valid row, no overrun
  // settings at all, and rows with no positive amount. The last two checks of the test cover all
  // three at once, since the fake and the issue list are shared.
  in.config.overrunConfig->enabled = false;
  EXPECT_TRUE(overrun_scenarios(in, issues, 30, fake.planners()).empty());
  in.config.overrunConfig.reset();
  EXPECT_TRUE(overrun_scenarios(in, issues, 30, fake.planners()).empty());
  EXPECT_TRUE(overrun_scenarios(with_overruns(open_circuit({level(40, 20)}), {{0, 0}, {-1, kNaN}}), issues, 30,
                                fake.planners())
                  .empty());
  EXPECT_TRUE(fake.calls.empty());
  EXPECT_TRUE(issues.empty());
}

TEST(Overruns, TheDeepestLevelIsDeepenedAndLengthened) {
  // Two levels tie at 40 m and the later one is changed: 40 + 2 = 42 m and 10 + 5 = 15 min. The
  // earlier one stays as it was.
  const auto twice = overrun_input(open_circuit({level(40, 20), level(40, 10)}), 5, 2);
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->levels[0], level(40, 20));
  EXPECT_EQ(twice->levels[1], level(42, 15));

  // Here the deepest level is the first, so depth decides and not position: 40 + 3 = 43 m for 20 +
  // 5 = 25 min, with the 30 m level untouched.
  auto in = with_overruns(open_circuit({level(40, 20), level(30, 10)}), {{5, 0}});
  const auto first = overrun_input(in, 5, 3);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->levels[0], level(43, 25));
  EXPECT_EQ(first->levels[1], level(30, 10));
  EXPECT_FALSE(first->config.overrunConfig);  // no overrun nests another

  // Without levels there is nothing to extend, and the result is empty.
  EXPECT_FALSE(overrun_input(open_circuit({}), 5, 0));
}

TEST(Overruns, RuntimeWarningAgainstThePlanItExtends) {
  FakePlanner fake;
  // 301 min is one minute over the limit of 5 × 60 = 300 min. The limit itself is still accepted,
  // as the 300 min answer further down shows.
  fake.answer = [](const test::PlannerCall&) { return ScenarioPlan{plan_of(301), 0, 0, std::nullopt}; };
  std::vector<PlanIssue> issues;
  auto in = with_overruns(open_circuit({level(40, 20)}), {{5, 0}});
  in.gases.pop_back();  // no deco gas: no nested scenarios to plan
  auto options = overrun_scenarios(in, issues, 60, fake.planners());
  ASSERT_EQ(options.size(), 1U);
  // This refers into `options`, so its checks have to come before `options` is assigned again
  // below.
  const auto& warnings = options[0].output.warnings;
  ASSERT_EQ(warnings.size(), 1U);
  EXPECT_EQ(warnings[0].code, PlanIssueCode::BailoutScenariosOmittedRuntime);
  EXPECT_EQ(warnings[0].scope, plan::PlanIssueScope(plan::scope::Overrun{"ovr:5x0", "Overrun +5 min"}));
  EXPECT_EQ(warnings[0].message,
            "Overrun +5 min - This overrun runs 301 min, beyond 5× the 60 min of the plan it extends, and is treated "
            "as not survivable.");

  // A base runtime of 0 turns the comparison off; otherwise any overrun would be beyond 5 × 0 min.
  options = overrun_scenarios(in, issues, 0, fake.planners());
  EXPECT_TRUE(options.at(0).output.warnings.empty());
  fake.answer = [](const test::PlannerCall&) { return ScenarioPlan{plan_of(300), 0, 0, std::nullopt}; };
  EXPECT_TRUE(overrun_scenarios(in, issues, 60, fake.planners()).at(0).output.warnings.empty());
  // The runtime warning belongs to the option it concerns and is not copied to the caller's issue
  // list.
  EXPECT_TRUE(issues.empty());
}

TEST(Overruns, RebreatherOverrunsNestTheirBailoutSet) {
  FakePlanner fake;
  // Only calls with a bailout spec get the descent warning. The overrun's own plan has none, so a
  // descent warning among its warnings would have leaked from the nested set.
  fake.answer = [](const test::PlannerCall& c) {
    plan::PlanResult plan = plan_of(30);
    if (c.spec) plan.warnings.push_back(plan::make_plan_issue(plan::note::DescentRateHigh{25, 20}, {}));
    return ScenarioPlan{std::move(plan), 25, 45, std::nullopt};
  };
  auto in = plan::test::plan({gas(21, 35, PlannedGasUse::CcrDiluent), gas(18, 45, PlannedGasUse::OcBailout),
                                 gas(50, 0, PlannedGasUse::OcBailout)},
                                {level(40, 20)});
  in.config.ccrMode = true;
  in.config.algorithm = plan::DecoAlgorithm::VpmB;
  std::vector<PlanIssue> issues;
  const auto options = overrun_scenarios(with_overruns(in, {{5, 0}}), issues, 30, fake.planners());
  ASSERT_EQ(options.size(), 1U);
  const auto& option = options[0];
  // Two bailout gases give three nested scenarios, the full set first and then gas 1. Their ids
  // are the overrun's id, a slash and the bailout's own id.
  ASSERT_EQ(option.bailouts.size(), 3U);
  EXPECT_TRUE(option.lossOfDeco.empty());
  EXPECT_EQ(option.bailouts[0].id, "ovr:5x0/all");
  EXPECT_EQ(option.bailouts[0].label, "All bailout gases");
  EXPECT_EQ(option.bailouts[1].id, "ovr:5x0/g1");
  const PlanIssue& nested = option.bailouts[0].output.warnings.at(0);
  EXPECT_EQ(nested.scope, plan::PlanIssueScope(plan::scope::Overrun{
                              "ovr:5x0/all", "Overrun +5 min - bailout on All bailout gases"}));
  // `rfind` with position 0 can match only at the start, so a result of 0 means that the message
  // begins with this prefix.
  EXPECT_EQ(nested.message.rfind("Overrun +5 min - bailout on All bailout gases - ", 0), 0U);
  // The nested set's own issue (VPM-B planned on Bühlmann) belongs to the overrun.
  ASSERT_EQ(option.output.warnings.size(), 1U);
  EXPECT_EQ(option.output.warnings[0].code, PlanIssueCode::VpmNotImplemented);
  EXPECT_EQ(option.output.warnings[0].scope,
            plan::PlanIssueScope(plan::scope::Overrun{"ovr:5x0", "Overrun +5 min"}));
  // The nested set plans the deepened dive.
  EXPECT_EQ(fake.calls.back().input.levels.at(0), level(40, 25));
}

TEST(Overruns, AFailedOverrunHasNoNestedScenarios) {
  FakePlanner fake;
  fake.answer = [](const test::PlannerCall&) {
    plan::PlanResult failed = plan_of(0);
    // Marking the plan unresolvable is what makes it count as failed. The option is still returned
    // so that the failure can be shown.
    failed.summary.unresolvable = plan::UnresolvablePlan{};
    return ScenarioPlan{std::move(failed), 0, 0, std::nullopt};
  };
  std::vector<PlanIssue> issues;
  const auto options =
      overrun_scenarios(with_overruns(open_circuit({level(40, 20)}), {{5, 0}}), issues, 30, fake.planners());
  ASSERT_EQ(options.size(), 1U);
  EXPECT_TRUE(options[0].output.summary.unresolvable);
  EXPECT_TRUE(options[0].lossOfDeco.empty());
  // The single call is the overrun itself: the nested loss set is not started, not even its intact
  // dive.
  EXPECT_EQ(fake.calls.size(), 1U);
}

TEST(Overruns, OpenCircuitOverrunsNestTheirLossOfDecoWithoutTurnPoints) {
  FakePlanner fake;
  std::vector<PlanIssue> issues;
  // Two levels would normally also give a scenario that turns after the first one, as "lod:l0:g1"
  // does in the loss tests below. Inside an overrun only the whole dive is used.
  const auto options = overrun_scenarios(with_overruns(open_circuit({level(40, 20), level(30, 10)}), {{0, 3}}),
                                         issues, 30, fake.planners());
  ASSERT_EQ(options.size(), 1U);
  ASSERT_EQ(options[0].lossOfDeco.size(), 1U);
  EXPECT_EQ(options[0].lossOfDeco[0].id, "ovr:0x3/lod:g1");
  EXPECT_EQ(options[0].lossOfDeco[0].label, "Without 50%");
  EXPECT_TRUE(options[0].bailouts.empty());
}

// ---------------------------------------------------------------------------
// Loss of deco gas

struct LossRun {
  // The ids and labels below follow the order of these options, so one index fits all three lists.
  std::vector<plan::GasLossOption> options;
  std::vector<std::string> ids;
  std::vector<std::string> labels;
};

// Runs the producer with a scope that passes each id and label straight through, so the warnings
// can be checked against them. The fake is taken by reference because the callers read its
// recorded calls afterwards.
LossRun run_loss(const plan::PlanInput& in, FakePlanner& fake, bool no_turn_points = false) {
  const GasLossScopeFn scope = [](const std::string& id, const std::string& label) {
    return plan::PlanIssueScope(plan::scope::LossOfDeco{id, label});
  };
  LossRun run{loss_of_deco_scenarios(in, scope, no_turn_points, fake.planners()), {}, {}};
  for (const auto& o : run.options) {
    run.ids.push_back(o.id);
    run.labels.push_back(o.label);
  }
  return run;
}

TEST(LossOfDeco, OneDecoGasOnTwoLevelsWithTurnPoints) {
  FakePlanner fake;
  // The 40.4 m depth shows that rounding is for the label only: it reads "Turning at 40 m", while
  // the planned level keeps 40.4.
  const auto in = open_circuit({level(40.4, 20), level(30, 10)});
  LossRun run = run_loss(in, fake);
  EXPECT_EQ(run.ids, (std::vector<std::string>{"lod:g1", "lod:l0:g1"}));
  EXPECT_EQ(run.labels, (std::vector<std::string>{"Without 50%", "Turning at 40 m - Without 50%"}));
  // Lost and kept gases are both given as indices into the original request.
  EXPECT_EQ(run.options[0].lostGasIndices, std::vector<uint64_t>{1});
  EXPECT_EQ(run.options[0].gasIndices, std::vector<uint64_t>{0});
  // The intact dive, then the scenarios; the turn cuts the dive after level 0.
  ASSERT_EQ(fake.calls.size(), 3U);
  EXPECT_EQ(fake.calls[0].input.gases.size(), 2U);
  EXPECT_EQ(fake.calls[1].input.gases, std::vector<plan::PlannedGas>{gas(21, 35)});
  EXPECT_EQ(fake.calls[2].input.levels, std::vector<plan::DiveLevel>{level(40.4, 20)});

  FakePlanner whole;
  run = run_loss(in, whole, true);
  EXPECT_EQ(run.ids, std::vector<std::string>{"lod:g1"});
}

TEST(LossOfDeco, DecoGasesAreDecoAndBailoutGases) {
  FakePlanner fake;
  // Gases 1 and 2 can be lost, by their deco and bailout uses. The travel gas at index 3 cannot,
  // so it stays in the kept list even when every deco gas is gone.
  auto in = plan::test::plan({gas(21, 35), gas(50, 0, PlannedGasUse::DecoGas), gas(100, 0, PlannedGasUse::OcBailout),
                                 gas(32, 0, PlannedGasUse::TravelGas)},
                                {level(40, 20), level(30, 10), level(20, 10)});
  const LossRun run = run_loss(in, fake);
  // With two gases to lose, the "all" case differs from each single loss and is listed first; with
  // one gas it would equal "g1" and is left out. No turn is listed after the last level, as that
  // is the whole dive.
  EXPECT_EQ(run.ids, (std::vector<std::string>{"lod:all", "lod:g1", "lod:g2", "lod:l0:all", "lod:l0:g1", "lod:l0:g2",
                                               "lod:l1:all", "lod:l1:g1", "lod:l1:g2"}));
  EXPECT_EQ(run.labels[0], "Without any deco gas");
  EXPECT_EQ(run.labels[2], "Without 100%");
  EXPECT_EQ(run.labels[6], "Turning at 30 m - Without any deco gas");
  EXPECT_EQ(run.options[0].gasIndices, (std::vector<uint64_t>{0, 3}));
  // Three dive lengths (whole, turned after level 0, turned after level 1) times three losses
  // (all, g1, g2), plus the intact dive, make 10 calls.
  EXPECT_EQ(fake.calls.size(), 1U + 3U * 3U);  // the intact dive and L·G scenarios

  // No deco gas, a rebreather or an invalid request: nothing, nothing planned.
  FakePlanner none;
  EXPECT_TRUE(run_loss(plan::test::plan({gas(21, 35), gas(32, 0, PlannedGasUse::TravelGas)}, {level(40, 20)}), none)
                  .options.empty());
  in.config.ccrMode = true;
  EXPECT_TRUE(run_loss(in, none).options.empty());
  // Rebreather mode goes back off so that the negative depth alone has to stop the next run.
  in.config.ccrMode = false;
  in.levels[0].depthM = -5;
  EXPECT_TRUE(run_loss(in, none).options.empty());
  EXPECT_TRUE(none.calls.empty());
}

TEST(LossOfDeco, TimeToSurfaceWarning) {
  struct Case {
    double intact, scenario;
    bool warned;
  };
  // The warning starts at 80 min against 20, a factor of 4.0, and also at 360 min against 200, a
  // factor of only 1.8; one minute less draws none in either case. Going from 0.5 to 3 min is a
  // factor of 6 but draws none.
  for (const Case c : {Case{0.5, 3, false}, Case{20, 80, true}, Case{20, 79, false}, Case{200, 359, false},
                       Case{200, 360, true}}) {
    FakePlanner fake;
    fake.answer = [&](const test::PlannerCall& call) {
      // The fake tells the calls apart by gas count: the intact dive has both gases, the scenario
      // only the bottom gas.
      const bool intact = call.input.gases.size() == 2;
      return ScenarioPlan{plan_of(100, intact ? c.intact : c.scenario), 0, 0, std::nullopt};
    };
    const LossRun run = run_loss(open_circuit({level(40, 20)}), fake);
    ASSERT_EQ(run.options.size(), 1U);
    const auto& warnings = run.options[0].output.warnings;
    EXPECT_EQ(warnings.size(), c.warned ? 1U : 0U) << c.intact << " " << c.scenario;
    // The expected text holds the numbers of the 20 to 80 min case, so it is compared for that
    // case only.
    if (c.warned && c.intact == 20) {
      EXPECT_EQ(warnings[0].code, PlanIssueCode::LossOfDecoTtsMultiple);
      EXPECT_EQ(warnings[0].scope, plan::PlanIssueScope(plan::scope::LossOfDeco{"lod:g1", "Without 50%"}));
      EXPECT_EQ(warnings[0].message,
                "Loss of deco plan (Without 50%) - Without this gas the ascent takes 80 min, 4.0x the planned 20 min. "
                "This is not a survivable plan in practice: carry the deco gas. Most of the time is the 3 m last "
                "stop waiting for the slowest tissues to clear on back gas.");
    }
  }
  // A failed intact dive or a failed scenario: no warning.
  FakePlanner failed;
  failed.answer = [](const test::PlannerCall& call) {
    plan::PlanResult plan = plan_of(100, 400);
    // Only the two-gas call, the intact dive, is marked as failed. The scenario's 400 min then has
    // no planned time to be measured against.
    if (call.input.gases.size() == 2) plan.summary.unresolvable = plan::UnresolvablePlan{};
    return ScenarioPlan{std::move(plan), 0, 0, std::nullopt};
  };
  EXPECT_TRUE(run_loss(open_circuit({level(40, 20)}), failed).options.at(0).output.warnings.empty());
}

TEST(LossOfDeco, BreakGasFollowsTheKeptGases) {
  auto in = plan::test::plan({gas(21, 35), gas(50, 0, PlannedGasUse::DecoGas), gas(21, 0, PlannedGasUse::DecoGas),
                                 gas(100, 0, PlannedGasUse::DecoGas)},
                                {level(40, 20)});
  in.config.airBreaks = plan::AirBreakConfig{};
  in.config.airBreaks->enabled = true;
  // The break gas is an index into the gas list, and that list shrinks with each loss. After
  // losing gas 1 the list is 21/35, 21%, 100%: an unchanged index 2 would point at the 100%, so it
  // has to become 1. If the break gas itself is lost, the air break settings go with it.
  in.config.airBreaks->breakGasIndex = 2;
  FakePlanner fake;
  const LossRun run = run_loss(in, fake);
  ASSERT_EQ(run.ids, (std::vector<std::string>{"lod:all", "lod:g1", "lod:g2", "lod:g3"}));
  // Calls: intact, all (break gas lost), g1 (break gas now 1), g2 (lost), g3 (still 2).
  ASSERT_EQ(fake.calls.size(), 5U);
  EXPECT_FALSE(fake.calls[1].input.config.airBreaks);
  EXPECT_EQ(fake.calls[2].input.config.airBreaks->breakGasIndex, 1U);
  EXPECT_FALSE(fake.calls[3].input.config.airBreaks);
  EXPECT_EQ(fake.calls[4].input.config.airBreaks->breakGasIndex, 2U);
}

TEST(LossOfDeco, PlansNameTheRequestsCylindersAndDropGasSetNotes) {
  auto in = plan::test::plan({gas(21, 35), gas(50, 0, PlannedGasUse::DecoGas), gas(100, 0, PlannedGasUse::DecoGas)},
                                {level(40, 20)});
  FakePlanner fake;
  // The fake answers in indices of the shortened list it was given, as a planner would. The
  // expectations below are in indices of the full request.
  fake.answer = [](const test::PlannerCall&) {
    plan::PlanResult plan = plan_of(60);
    plan::CylinderUsage back, deco;
    back.gasIndex = 0;
    back.gasIndices = {0};
    deco.gasIndex = 1;
    // Index 7 fits no gas in any of the lists, to show that an unknown index passes through
    // unchanged.
    deco.gasIndices = {1, 7};
    plan.summary.gasConsumption = {back, deco};
    plan::GasLedgerEntry ledger;
    ledger.gasIndices = {1};
    plan.summary.gasLedger = {ledger};
    // The first three notes are expected to be dropped from every scenario; the descent rate note
    // is the one that must survive.
    plan.warnings = {plan::make_plan_issue(plan::note::LevelTimeZero{1}, {}),
                     plan::make_plan_issue(plan::note::GasSetNoDecoGas{false}, {}),
                     plan::make_plan_issue(plan::note::DecoGasNeverBreathed{"50%", 1.6, 21, 3, 1.6}, {}),
                     plan::make_plan_issue(plan::note::DescentRateHigh{25, 20}, {})};
    return ScenarioPlan{std::move(plan), 0, 0, std::nullopt};
  };
  const LossRun run = run_loss(in, fake);
  ASSERT_EQ(run.ids, (std::vector<std::string>{"lod:all", "lod:g1", "lod:g2"}));
  // Without gas 1 the kept list is {0, 2}, so planner index 1 maps back to request index 2 and
  // index 0 stays 0. Cylinder usage and the gas ledger are both translated.
  const plan::PlanSummary& without_g1 = run.options[1].output.summary;  // kept gases 0 and 2
  EXPECT_EQ(without_g1.gasConsumption[0].gasIndex, 0U);
  EXPECT_EQ(without_g1.gasConsumption[1].gasIndex, 2U);
  EXPECT_EQ(without_g1.gasConsumption[1].gasIndices, (std::vector<uint64_t>{2, 7}));
  EXPECT_EQ(without_g1.gasLedger[0].gasIndices, std::vector<uint64_t>{2});
  for (const auto& option : run.options) {
    EXPECT_EQ(plan::test::codes(option.output.warnings),
              std::vector<PlanIssueCode>{PlanIssueCode::DescentRateHigh});
  }
}

TEST(LossOfDeco, LookupRebuildsOneScenarioById) {
  const auto in = open_circuit({level(40, 20), level(30, 10)});
  FakePlanner fake;
  // The full set for this request would take three calls, the intact dive and two scenarios. The
  // lookup plans only the scenario asked for, next to the intact dive.
  const auto found = find_gas_loss_scenario(in, "lod:l0:g1", fake.planners());
  ASSERT_TRUE(found);
  EXPECT_EQ(found->label, "Turning at 40 m - Without 50%");
  EXPECT_EQ(fake.calls.size(), 2U);  // the intact dive and that scenario
  EXPECT_EQ(fake.calls[1].input.levels.size(), 1U);

  FakePlanner none;
  // Ids must match exactly: a capital letter or a trailing space finds nothing, and then not even
  // the intact dive is planned.
  EXPECT_FALSE(find_gas_loss_scenario(in, "lod:G1", none.planners()));
  EXPECT_FALSE(find_gas_loss_scenario(in, "lod:g1 ", none.planners()));
  EXPECT_TRUE(none.calls.empty());
}

}  // namespace
}  // namespace quorvane::scenarios
