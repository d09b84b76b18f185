// The bailout analysis on a planner that records its calls: the fixed order
// of the producers, the work bound, the bailout point of an open-circuit
// dive, and the answer document.
#include "scenarios/bailout_analysis.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "json/parse.hpp"
#include "planner/plan_driver.hpp"
#include "scenarios/fake_planner.hpp"
#include "support/schedule_fixture.hpp"

namespace quorvane::scenarios {
namespace {

using plan::DecoAlgorithm;
using plan::PlanInput;
using plan::PlanIssueCode;
using plan::PlannedGasUse;
using plan::ScheduleStep;
using plan::test::gas;
using plan::test::level;
using plan::test::oc;
using test::FakePlanner;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A rebreather dive on 10/50 and oxygen with `bailout_gases` open-circuit
// bailouts on `levels` levels at 40 m.
PlanInput rebreather(std::size_t bailout_gases, std::size_t levels) {
  // The diluent takes index 0 and oxygen index 1, so bailout gases start at index 2; no_diluent
  // below relies on the diluent being first.
  std::vector<plan::PlannedGas> gases{gas(10, 50, PlannedGasUse::CcrDiluent),
                                         gas(100, 0, PlannedGasUse::CcrOxygen)};
  for (std::size_t i = 0; i < bailout_gases; ++i) gases.push_back(gas(15 + 5.0 * i, 20, PlannedGasUse::OcBailout));
  PlanInput in = plan::test::plan(std::move(gases), std::vector<plan::DiveLevel>(levels, level(40, 10)));
  in.config.ccrMode = true;
  return in;
}

// An open-circuit dive on 21/35 with 50 % and oxygen.
PlanInput open_circuit(std::size_t levels) {
  return plan::test::plan(
      {gas(21, 35), gas(50, 0, PlannedGasUse::DecoGas), gas(100, 0, PlannedGasUse::DecoGas)},
      std::vector<plan::DiveLevel>(levels, level(40, 10)));
}

PlanInput with_overruns(PlanInput in, std::size_t rows) {
  // Rows differ in their first number: 1, 2, 3 and so on. The analysis plans six at most, so a
  // larger count provokes the truncation issue.
  plan::OverrunConfig config{true, {}};
  for (std::size_t i = 0; i < rows; ++i) config.rows.push_back({1.0 + i, 0});
  in.config.overrunConfig = config;
  return in;
}

// The preceding dives start 100 min apart, from 0. With a start time the main dive begins 160 min
// after the last of them starts: three dives start at 0, 100 and 200, the main dive at 360.
// Without one they stay in the input, but the bound does not count them.
PlanInput with_preceding_dives(PlanInput in, std::size_t count, bool start_time) {
  for (std::size_t i = 0; i < count; ++i) {
    plan::PrecedingDive dive;
    dive.startOffsetMin = 100.0 * i;
    dive.levels = {level(20, 20)};
    dive.gases = {gas(21, 0)};
    in.precedingDives.push_back(dive);
  }
  if (start_time) in.startOffsetMin = 100.0 * count + 60;
  return in;
}

// ---------------------------------------------------------------------------
// The work bound

TEST(BailoutAnalysisBound, CountsTheLargestEnumerationOfEveryProducer) {
  // For a rebreather the bound is 54 plus seven plans a gas set: the scenario and its repeat on up
  // to six overrun rows. Five gases make 31 sets at the end of the bottom, so 54 + 7 × 31 = 271;
  // two earlier levels add 6 sets each, so 54 + 7 × 43 = 355. On open circuit 14 is fixed and two
  // deco gases make 3 loss sets: 3 + 6 × 3 = 21 more on one level, 9 + 6 × 3 = 27 on three, as
  // overruns do not repeat the earlier turns.
  const struct {
    const char* name;
    PlanInput input;
    uint64_t plans;
  } cases[] = {
      {"one bailout gas, one level", rebreather(1, 1), 54 + 7 * 1},
      {"five gases on one level", rebreather(5, 1), 271},
      {"five gases on three levels", rebreather(5, 3), 355},
      {"six gases combine no further", rebreather(6, 1), 54 + 7 * 7},
      {"six gases on two levels", rebreather(6, 2), 54 + 7 * (7 + 7)},
      {"open circuit, two deco gases", open_circuit(1), 35},
      {"open circuit, two deco gases on three levels", open_circuit(3), 14 + 9 * 3},
      {"open circuit, no deco gas", plan::test::plan({gas(21, 0)}, {level(30, 20)}), 14 + 7},
      {"replayed preceding dives multiply", with_preceding_dives(rebreather(5, 1), 3, true), 271 * 4},
      {"without a start time none is replayed", with_preceding_dives(rebreather(5, 1), 3, false), 271},
      {"at most 32 are replayed", with_preceding_dives(open_circuit(1), 40, true), 35 * 33},
  };
  // Replayed dives multiply the whole bound by their number plus one for the main dive: 3 give 271
  // × 4, and 40 count as 32, so 35 × 33.
  for (const auto& c : cases) EXPECT_EQ(analysis_plan_bound(c.input), c.plans) << c.name;
}

TEST(BailoutAnalysisBound, TooMuchWorkIsRefusedBeforeAnyPlan) {
  // Ten gases are past the five that combine, which leaves 11 sets a level: 54 + 7 × 11 × 100 =
  // 7754. Seven preceding dives give 271 × 8 = 2168, one dive more than the accepted case below.
  const struct {
    PlanInput input;
    const char* plans;
  } cases[] = {
      {rebreather(10, 100), "7754"},
      {with_preceding_dives(rebreather(5, 1), 7, true), "2168"},
  };
  for (const auto& c : cases) {
    FakePlanner fake;
    const auto result = run_bailout_analysis(c.input, fake.planners());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), std::string("This bailout analysis would need up to ") + c.plans +
                                  " dive plans; the most it computes at once is 2000. Plan fewer levels, bailout "
                                  "gases or preceding dives and run it again.");
    EXPECT_TRUE(fake.calls.empty());
  }
  // 6 replayed dives: 271 × 7 = 1897 plans are still made.
  FakePlanner fake;
  EXPECT_TRUE(run_bailout_analysis(with_preceding_dives(rebreather(5, 1), 6, true), fake.planners()).ok());
}

// Plans that are long each add up: past the bound on their rows the analysis
// plans no more and is refused, whatever its plans would have said.
TEST(BailoutAnalysisBound, PlansPastTheRowBoundAreRefused) {
  // One input takes the rebreather path, the other the open-circuit path. Their plan bounds, 271
  // and 41, are far below 2000, so the refusal can come from the rows alone.
  for (const PlanInput& input : {with_overruns(rebreather(5, 1), 6), with_overruns(open_circuit(3), 6)}) {
    FakePlanner fake;
    fake.answer = [](const test::PlannerCall&) {
      plan::PlanResult plan = test::plan_of(20000);
      plan.steps.assign(20000, oc(1, 30, "air"));
      return ScenarioPlan{std::move(plan), 20, 40, std::nullopt};
    };
    const auto result = run_bailout_analysis(input, fake.planners());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(),
              "This bailout analysis is too long to compute: its scenario plans would run past 250,000 rows in all "
              "(one a minute at the levels and stops). Plan fewer levels, bailout gases or overrun rows, or shorter "
              "dives, and run it again.");
    // Twelve plans come to 240,000 rows, still under 250,000; the thirteenth takes the sum to
    // 260,000, and no fourteenth is made.
    EXPECT_EQ(fake.calls.size(), 13U);  // 13 × 20,000 rows pass the bound
  }
}

// The most expensive request of its kind plans exactly as many dives as the
// bound allows for.
TEST(BailoutAnalysisBound, TheLargestRequestsPlanUpToTheBound) {
  // Five gases are the most that combine and six overrun rows the most that are planned;
  // contingencies are switched on as well. The calls must then equal the bound: a lower bound
  // would let oversized requests through, a higher one would refuse requests that fit.
  PlanInput ccr = with_overruns(rebreather(5, 3), 6);
  ccr.config.contingencyConfig = plan::ContingencyConfig{};
  ccr.config.contingencyConfig->enabled = true;
  ccr.config.contingencyConfig->exitTimeMin = 10;
  FakePlanner fake_ccr;
  ASSERT_TRUE(run_bailout_analysis(ccr, fake_ccr.planners()).ok());
  EXPECT_EQ(fake_ccr.calls.size(), 355U);

  FakePlanner fake_oc;
  ASSERT_TRUE(run_bailout_analysis(with_overruns(open_circuit(1), 6), fake_oc.planners()).ok());
  EXPECT_EQ(fake_oc.calls.size(), 35U);
}

// ---------------------------------------------------------------------------
// The analysis

TEST(BailoutAnalysis, RebreatherRunsTheSetsInOrderWithoutTissues) {
  // Six gases and eight overrun rows pass their limits of five and six, so both issues are raised
  // and their order can be checked.
  PlanInput in = with_overruns(rebreather(6, 1), 8);
  in.config.includeTissues = true;
  FakePlanner fake;
  const auto result = run_bailout_analysis(in, fake.planners());
  ASSERT_TRUE(result.ok()) << result.error();
  // Six gases: all, each alone.
  ASSERT_EQ(result->scenarios.size(), 7U);
  EXPECT_EQ(result->scenarios[0].id, "all");
  EXPECT_EQ(result->bailout_at_min, 20);
  EXPECT_EQ(result->bailout_depth_m, 40);
  // The set's issues, then the overruns'.
  EXPECT_EQ(plan::test::codes(result->warnings),
            (std::vector<PlanIssueCode>{PlanIssueCode::BailoutCombinationsOmitted,
                                        PlanIssueCode::OverrunRowsTruncated}));
  // Two of the eight rows are cut; each row that stays repeats the whole set of seven scenarios.
  EXPECT_EQ(result->overruns.size(), 6U);
  EXPECT_EQ(result->overruns[0].bailouts.size(), 7U);
  // No contingency is configured, so the list and both worst ids stay empty; loss_of_deco is
  // filled on the open-circuit path.
  EXPECT_TRUE(result->contingencies.empty());
  EXPECT_FALSE(result->worst_deco_scenario_id);
  EXPECT_FALSE(result->worst_gas_scenario_id);
  EXPECT_TRUE(result->loss_of_deco.empty());
  // The first plan is the loop dive; every plan leaves its tissues out.
  EXPECT_EQ(fake.calls[0].entry, "buhlmann");
  EXPECT_FALSE(fake.calls[0].spec);
  for (const auto& call : fake.calls) EXPECT_FALSE(call.input.config.includeTissues);
}

TEST(BailoutAnalysis, RebreatherRefusalsComeBeforeAnyPlan) {
  PlanInput no_diluent = rebreather(2, 1);
  no_diluent.gases.erase(no_diluent.gases.begin());
  PlanInput frontier = rebreather(2, 1);
  frontier.config.algorithm = DecoAlgorithm::HybridFrontier;
  PlanInput gf_solver = rebreather(2, 1);
  gf_solver.config.algorithm = DecoAlgorithm::ThalmannGfSolver;
  PlanInput no_bailout = rebreather(0, 1);
  PlanInput bad_gf = rebreather(2, 1);
  // A NaN gfHigh has to be caught before planning too. It is tested apart from the table because
  // its error text is not pinned.
  bad_gf.config.gfHigh = kNaN;
  const struct {
    PlanInput input;
    const char* error;
  } cases[] = {
      {no_diluent, "A closed-circuit plan needs a diluent. Add one before planning."},
      {frontier, "Bailout planning supports the Bühlmann and Thalmann algorithms."},
      {gf_solver, "Bailout planning supports the Bühlmann and Thalmann algorithms."},
      {no_bailout, "Add an OC bailout or diluent bailout gas to plan bailout scenarios."},
  };
  for (const auto& c : cases) {
    FakePlanner fake;
    const auto result = run_bailout_analysis(c.input, fake.planners());
    ASSERT_FALSE(result.ok()) << c.error;
    EXPECT_EQ(result.error(), c.error);
    EXPECT_TRUE(fake.calls.empty()) << c.error;
  }
  FakePlanner fake;
  EXPECT_FALSE(run_bailout_analysis(bad_gf, fake.planners()).ok());
  EXPECT_TRUE(fake.calls.empty());
}

TEST(BailoutAnalysis, OpenCircuitTakesTheDeepestStepAndOnlyTheOverrunIssues) {
  FakePlanner fake;
  fake.answer = [](const test::PlannerCall&) {
    plan::PlanResult plan = test::plan_of(30);
    // Two steps share the greatest depth, 40 m at 2 and at 10 min. The later one is the bailout
    // point, hence the 10 expected below; the two zeros answered beside the plan play no part.
    plan.steps = {oc(2, 40, "21/35"), oc(10, 40, "21/35"), oc(15, 21, "50%"), oc(30, 0, "100%")};
    // Each plan brings this issue along, yet it must not reach the analysis's warnings, which hold
    // just the overruns' truncation.
    plan.warnings = {plan::make_plan_issue(plan::note::VpmNotImplemented{}, {})};
    return ScenarioPlan{plan, 0, 0, std::nullopt};
  };
  PlanInput in = with_overruns(open_circuit(2), 7);
  in.config.includeTissues = true;
  const auto result = run_bailout_analysis(in, fake.planners());
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->bailout_at_min, 10);
  EXPECT_EQ(result->bailout_depth_m, 40);
  EXPECT_EQ(plan::test::codes(result->warnings),
            std::vector<PlanIssueCode>{PlanIssueCode::OverrunRowsTruncated});
  // Whole dive and turning after the first level, each: all, 50 %, oxygen.
  ASSERT_EQ(result->loss_of_deco.size(), 6U);
  // Index 3 opens the second group: the first three belong to the whole dive, and l0 names the
  // first level.
  EXPECT_EQ(result->loss_of_deco[3].id, "lod:l0:all");
  ASSERT_EQ(result->overruns.size(), 6U);
  // An overrun row repeats the whole dive's three losses, without the turn after the first level.
  EXPECT_EQ(result->overruns[0].lossOfDeco.size(), 3U);
  EXPECT_TRUE(result->scenarios.empty());
  EXPECT_TRUE(result->contingencies.empty());
  EXPECT_FALSE(result->worst_deco_scenario_id);
  EXPECT_FALSE(result->worst_gas_scenario_id);
  for (const auto& call : fake.calls) EXPECT_FALSE(call.input.config.includeTissues);
}

TEST(BailoutAnalysis, OpenCircuitWithoutScheduleBailsOutAtTheSurface) {
  FakePlanner fake;
  // A plan of 0 min is answered, not refused: the bailout point falls back to 0 min at 0 m.
  fake.answer = [](const test::PlannerCall&) { return ScenarioPlan{test::plan_of(0), 0, 0, std::nullopt}; };
  const auto result = run_bailout_analysis(open_circuit(1), fake.planners());
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->bailout_at_min, 0);
  EXPECT_EQ(result->bailout_depth_m, 0);
}

// A later step takes over unless it is shallower by more than 1e-9 m. After 30 + 5e-10 a step at
// 30 is 5e-10 shallower and still wins; after 30 + 2e-9 it does not. Comparisons with NaN are
// false, and there too the later step is chosen.
TEST(DeepestStep, TheLastOfTheDeepestSteps) {
  const struct {
    std::vector<double> depths;
    std::ptrdiff_t chosen;  // -1: none
  } cases[] = {
      {{}, -1},
      {{10, 30, 30, 20}, 2},
      {{30, 30 + 5e-10}, 1},
      {{30 + 5e-10, 30}, 1},  // within 1e-9 m: equally deep
      {{30 + 2e-9, 30}, 0},
      {{30, kNaN}, 1},  // a depth that does not compare hands the choice on
  };
  for (const auto& c : cases) {
    std::vector<ScheduleStep> steps;
    for (std::size_t i = 0; i < c.depths.size(); ++i) steps.push_back(oc(static_cast<double>(i), c.depths[i], "air"));
    const ScheduleStep* deepest = deepest_step(steps);
    if (c.chosen < 0) {
      EXPECT_EQ(deepest, nullptr);
    } else {
      // Addresses are compared, so equal steps are told apart. The pointer leads into steps and
      // must not outlive it.
      EXPECT_EQ(deepest, &steps[static_cast<std::size_t>(c.chosen)]);
    }
  }
}

// ---------------------------------------------------------------------------
// The answer document

TEST(BailoutAnswer, MembersInTheirOrderAndNestedKeysSorted) {
  ScenarioSetResult result;
  // JSON has no NaN, so this value is written as null.
  result.bailout_at_min = kNaN;
  result.bailout_depth_m = 40;
  plan::BailoutOption option;
  option.id = "all";
  option.label = "All bailout gases";
  result.scenarios.push_back(option);
  result.worst_gas_scenario_id = "o2fail:abort:l0:g0";
  const std::string text = bailout_answer_json(result);
  // The top-level members keep a fixed order that is not alphabetical: warnings stands before
  // contingencies. Inside a scenario the keys are sorted, so bailoutAtMin leads although id and
  // label were set first.
  EXPECT_TRUE(text.starts_with(R"({"bailoutAtMin":null,"bailoutDepthM":40.0,"scenarios":[{"bailoutAtMin":0.0,)"))
      << text;
  // An unset worst id is written as null and empty lists as [], so no member drops out.
  EXPECT_TRUE(text.ends_with(R"("warnings":[],"contingencies":[],"worstDecoScenarioId":null,)"
                             R"("worstGasScenarioId":"o2fail:abort:l0:g0","lossOfDeco":[],"overruns":[]})"))
      << text;
  const auto parsed = json::parse(text);
  ASSERT_TRUE(parsed.ok());
  std::vector<std::string> keys;
  for (const auto& member : parsed->as_object()) keys.push_back(member.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"bailoutAtMin", "bailoutDepthM", "scenarios", "warnings", "contingencies",
                                            "worstDecoScenarioId", "worstGasScenarioId", "lossOfDeco", "overruns"}));
}

}  // namespace
}  // namespace quorvane::scenarios
