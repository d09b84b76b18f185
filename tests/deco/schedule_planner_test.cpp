// The Bühlmann schedule planner: set-up, descent, levels, scenarios, gas
// subsets and the safety-stop rule, on whole plans.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "deco/gas_subset.hpp"
#include "deco/plan_run.hpp"
#include "deco/zhl16c.hpp"
#include "deco/schedule_planner.hpp"
#include "plan_fixture.hpp"
#include "plan/planner_gas.hpp"
#include "qv_test_paths.hpp"

namespace {

using namespace quorvane;
using deco::BuhlmannOutcome;
using plan::PlannedGas;
using plan::PlannedGasUse;
using plan::PlanInput;
using plan::ScheduleStep;
using plan::StepType;

using deco::test::plan;
using deco::test::planned;

// Plans the dive from the surface state that belongs to its own config, and returns the whole
// outcome: the result with its steps, warnings and summary, plus the figures and the exit state. A
// null event gives the primary plan; an event gives the scenario plan that starts from it.
BuhlmannOutcome run(const PlanInput& in, const deco::ScenarioEvent* event = nullptr) {
  return deco::buhlmann_schedule_planner(plan::make_plan_context(in), event, deco::buhlmann_surface_state(in.config));
}

// Looks at the warnings only. A plan that could not be made gives its reason in
// summary.unresolvable, so a false here does not mean that the plan succeeded.
bool has_code(const plan::PlanResult& r, plan::PlanIssueCode code) {
  for (const plan::PlanIssue& i : r.warnings)
    if (i.code == code) return true;
  return false;
}

// Works the descent by hand. At 20 m/min the first minute ends at 20 m, the 32 % mix reaches its
// limit at 30 m after 1.5 min, the switch row takes no time of its own, and the last 10 m end at 2
// min. 32 % at 1.3 bar allows 4.06 bar ambient, which is 30.3 m and counts as 30 m.
TEST(SchedulePlanner, DescentSwitchesFromTravelGasAtItsDepth) {
  PlannedGas travel = planned(32, 0, PlannedGasUse::TravelGas);
  travel.maxPpo2 = 1.3;  // MOD 30 m
  const PlanInput in = plan({{40, 1}}, {planned(18, 45, PlannedGasUse::BottomGas), travel});
  const BuhlmannOutcome out = run(in);
  const auto& s = out.result.steps;
  ASSERT_GE(s.size(), 6u);
  EXPECT_EQ(s[0].stepType, StepType::Level);
  EXPECT_EQ(s[0].timeMin, 0.0);
  EXPECT_EQ(s[0].depthM, 0.0);
  EXPECT_EQ(s[0].gas, "32%");
  const struct {
    StepType type;
    double depth, time;
    const char* gas;
  } expected[] = {{StepType::Descent, 20, 1, "32%"},
                  {StepType::Descent, 30, 1.5, "32%"},
                  {StepType::GasSwitch, 30, 1.5, "18/45"},
                  {StepType::Descent, 40, 2, "18/45"},
                  {StepType::Level, 40, 3, "18/45"}};
  // Row 0 is the surface row checked above, so expected row i is compared with step i + 1. The
  // earlier assertion of at least six steps keeps the highest index, 5, in range.
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(s[i + 1].stepType, expected[i].type);
    EXPECT_NEAR(s[i + 1].depthM, expected[i].depth, 1e-9);
    EXPECT_NEAR(s[i + 1].timeMin, expected[i].time, 1e-9);
    EXPECT_EQ(s[i + 1].gas, expected[i].gas);
  }
  EXPECT_EQ(s.back().depthM, 0.0);
  EXPECT_FALSE(out.result.summary.unresolvable.has_value());
}

TEST(SchedulePlanner, LevelsWriteOneRowPerMinute) {
  // The descent reaches 20 m at 1 min, and level times count from arrival. The first level writes
  // 2 and 3 min and then its half-minute remainder at 3.5. The second starts its own minutes from
  // there, 4.5 and 5.5, and even a remainder of a ten-millionth of a minute gets a row of its own.
  const BuhlmannOutcome out = run(plan({{20, 2.5}, {20, 2.0000001}}, {planned(21, 0, PlannedGasUse::BottomGas)}));
  std::vector<double> times;
  for (const ScheduleStep& s : out.result.steps)
    if (s.stepType == StepType::Level && s.depthM == 20) times.push_back(s.timeMin);
  ASSERT_EQ(times.size(), 6u);
  const double expected[] = {2, 3, 3.5, 4.5, 5.5, 5.5000001};
  for (std::size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(times[i], expected[i], 1e-9);
}

TEST(SchedulePlanner, RateNotesAtTheirExclusiveLimits) {
  // A rate exactly on its limit raises no note, half a metre per minute above it raises one, and a
  // rate that is not a number raises none. The codes are compared as a list, so their order is
  // checked too: descent, to the first stop, between stops, to the surface.
  const struct {
    double descent, to_first, between, surface;
    std::vector<plan::PlanIssueCode> codes;
  } cases[] = {
      {20, 10, 6, 3, {}},
      {20.5, 10.5, 6.5, 3.5,
       {plan::PlanIssueCode::DescentRateHigh, plan::PlanIssueCode::AscentRateToFirstStopHigh,
        plan::PlanIssueCode::AscentRateBetweenStopsHigh, plan::PlanIssueCode::AscentRateToSurfaceHigh}},
      {NAN, NAN, NAN, NAN, {}},
  };
  for (const auto& c : cases) {
    PlanInput in = plan({{10, 5}}, {planned(21, 0, PlannedGasUse::BottomGas)});
    in.config.descentSegments = {{std::nullopt, c.descent}};
    in.config.ascentRates = {c.to_first, c.between, c.surface};
    const BuhlmannOutcome out = run(in);
    std::vector<plan::PlanIssueCode> codes;
    for (const auto& i : out.result.warnings) codes.push_back(i.code);
    EXPECT_EQ(codes, c.codes) << c.descent;
  }
}

// The summary's run time is the schedule's in whole minutes rounded up: 41.5
// and 41.49 min both read 42, and a run time of exactly 41 min reads 41.
TEST(SchedulePlanner, RuntimeRoundsUp) {
  // The 10 m descent at 20 m/min takes 0.5 min and the ascent at 10 m/min takes 1 min, so a level
  // of 40 min gives 41.5 min and one of 39.5 min gives exactly 41.
  for (auto [level, runtime] : {std::pair{40.0, 42.0}, std::pair{39.99, 42.0}, std::pair{39.5, 41.0}}) {
    PlanInput in = plan({{10, level}}, {planned(21, 0, PlannedGasUse::BottomGas)}, 1, 1);
    // With the last stop at the level's own depth, equal ascent rates and gradient factors of 100
    // %, the way up is a plain 10 m at one speed. The run time then depends on the level time
    // alone.
    in.config.lastStopDepthM = 10;
    in.config.ascentRates = {10, 10, 10};
    const BuhlmannOutcome out = run(in);
    EXPECT_EQ(out.result.summary.totalRuntimeMin, runtime) << level;
    EXPECT_EQ(out.result.summary.ttsMin, 1.0);
  }
}

TEST(SchedulePlanner, NoGasFailsWithNoBreathableGas) {
  PlanInput in = plan({{30, 20}}, {});
  // 25 m/min is above the 20 m/min limit of the descent note. The single warning expected below
  // therefore also shows that a plan refused for want of gas carries no rate notes.
  in.config.descentSegments = {{std::nullopt, 25}};
  const BuhlmannOutcome out = run(in);
  EXPECT_TRUE(out.result.steps.empty());
  ASSERT_EQ(out.result.warnings.size(), 1u);
  EXPECT_EQ(out.result.warnings[0].code, plan::PlanIssueCode::NoGasConfigured);
  ASSERT_TRUE(out.result.summary.unresolvable.has_value());
  EXPECT_EQ(out.result.summary.unresolvable->reason, plan::UnresolvableReason::NoBreathableGas);
  EXPECT_EQ(out.result.summary.unresolvable->detail,
            "This scenario leaves no gas to breathe, so it has no schedule: there is nothing to ascend on. Keep at "
            "least one cylinder the diver can breathe at every depth of the dive.");
  EXPECT_FALSE(out.result.summary.unresolvable->depthM.has_value());
}

TEST(SchedulePlanner, HostileRequestsEndAsInvalidRequests) {
  // The first case is too long at the level. In the last, 40 m at 1e-6 m/min would take 40 million
  // minutes of descent. Both must come back as a refused plan with no rows, not as a run that goes
  // on for ever or an ordinary short schedule.
  const struct {
    double time, rate;
  } cases[] = {{1e9, 20}, {10, 1e-300}, {10, 1e-6}};
  for (const auto& c : cases) {
    PlanInput in = plan({{40, c.time}}, {planned(21, 0, PlannedGasUse::BottomGas)});
    in.config.descentSegments = {{std::nullopt, c.rate}};
    const BuhlmannOutcome out = run(in);
    if (c.rate == 1e-300) {  // too slow to move at all: the fallback rate
      EXPECT_FALSE(out.result.summary.unresolvable.has_value());
      // Step 1 is the row after the first minute of descent, so 20 m here means that the fallback
      // rate is 20 m/min.
      EXPECT_NEAR(out.result.steps[1].depthM, 20.0, 1e-9);
      continue;
    }
    ASSERT_TRUE(out.result.summary.unresolvable.has_value()) << c.time;
    EXPECT_EQ(out.result.summary.unresolvable->reason, plan::UnresolvableReason::InvalidRequest);
    EXPECT_NE(out.result.summary.unresolvable->detail.find("too long to compute"), std::string::npos);
    EXPECT_TRUE(out.result.steps.empty());
  }
}

// A deco gas limited to 1.4 bar on open circuit is first breathed where that
// limit allows (MOD 17 m, so 15 m on the 3 m grid), not at its 1.6 bar MOD.
TEST(SchedulePlanner, AscentSwitchHonoursTheGasOwnOpenCircuitLimit) {
  for (const bool limited : {false, true}) {
    PlannedGas ean50 = planned(50, 0, PlannedGasUse::DecoGas);
    if (limited) ean50.limitsOc = plan::GasCircuitLimits{1.4, std::nullopt};
    const BuhlmannOutcome out = run(plan({{40, 25}}, {planned(21, 0, PlannedGasUse::BottomGas), ean50}));
    const ScheduleStep* sw = nullptr;
    // Keeps the last switch row it meets. Only one deco gas is carried and the bottom gas is
    // breathed from the start, so that row is the ascent switch to 50 %.
    for (const ScheduleStep& s : out.result.steps) {
      if (s.stepType == StepType::GasSwitch) sw = &s;
    }
    ASSERT_NE(sw, nullptr) << limited;
    EXPECT_EQ(sw->gas, "50%");
    const double depth = limited ? 15.0 : 21.0;
    EXPECT_EQ(sw->depthM, depth) << limited;
    // Works the oxygen pressure out from surface pressure plus depth: 0.5 × 3.124 = 1.562 bar at
    // 21 m, within 1.6, and 0.5 × 2.521 = 1.261 bar at 15 m, within 1.4. At 18 m it would be 1.411
    // bar, which is why the limited gas has to wait for the next step of the grid.
    EXPECT_NEAR(*sw->ppo2, 0.5 * (1.01325 + 0.1005181625 * depth), 1e-12) << limited;
    for (const ScheduleStep& s : out.result.steps) {
      if (s.gas == "50%") {
        EXPECT_LE(*s.ppo2, limited ? 1.4 : 1.6) << s.timeMin;
      }
    }
  }
}

// An ascent leg is one row however long it takes, so a crawl of an ascent
// rate is stopped by the bound on the plan's run time, not by the row cap.
TEST(SchedulePlanner, RunTimeBoundStopsACrawlingAscent) {
  PlanInput in = plan({{40, 10}}, {planned(21, 0, PlannedGasUse::BottomGas)});
  in.config.ascentRates = {1e-6, 1e-6, 1e-6};
  const BuhlmannOutcome out = run(in);
  ASSERT_TRUE(out.result.summary.unresolvable.has_value());
  EXPECT_EQ(*out.result.summary.unresolvable, deco::schedule_too_long_failure());
  EXPECT_TRUE(out.result.steps.empty());
  // A refused plan reports no rows and zero totals. How far the run got can only be read from the
  // exit state, which is why the last check looks there and not at the summary.
  EXPECT_EQ(out.result.summary.totalRuntimeMin, 0.0);
  EXPECT_EQ(out.result.summary.cnsPercent, 0.0);
  // The run stopped after the one leg (a million minutes) that passed the
  // bound instead of crawling on to the surface.
  EXPECT_LT(out.exit.exposure.cns_percent, 1e6);
}

// Rows that carry compartment reports have a bound of their own, far below
// the plan's: a run stops at it and says which bound stopped it, and the plan
// is refused with its own sentence. Rows without reports go on to the plan's
// bound.
TEST(SchedulePlanner, RowsWithCompartmentReportsHaveTheirOwnBound) {
  for (const bool reports : {false, true}) {
    deco::PlanRun<deco::ZhL16cModel> run;
    ScheduleStep row;
    if (reports) row.tissues.emplace();
    // Rows are pushed straight into a run, without a planner, until one is refused. The loop also
    // has a ceiling one above the plan's bound, so a run that never refused would end with too
    // large a count instead of hanging the test.
    std::size_t written = 0;
    while (written <= deco::kMaxScheduleRows && run.push_row(ScheduleStep(row))) ++written;
    EXPECT_EQ(written, reports ? 5000U : 20000U);
    EXPECT_TRUE(run.row_limit_reached);
    // Both runs set the general flag when they refuse a row. Only this second flag tells the
    // compartment bound from the plan's own, and the two lead to different failure sentences.
    EXPECT_EQ(run.tissue_limit_reached, reports);
  }

  // Four days at 5 m: some 5,800 rows.
  PlanInput in = plan({{5, 1440}, {5, 1440}, {5, 1440}, {5, 1440}}, {planned(21, 0, PlannedGasUse::BottomGas)});
  // The four levels alone write 5,760 rows, more than the 5,000 allowed with reports and far fewer
  // than the 20,000 allowed without. The same dive is therefore refused here and planned at the
  // end of the test, when only the report setting has changed.
  in.config.includeTissues = true;
  const BuhlmannOutcome out = run(in);
  ASSERT_TRUE(out.result.summary.unresolvable);
  EXPECT_EQ(*out.result.summary.unresolvable, deco::tissue_report_too_long_failure());
  EXPECT_EQ(out.result.summary.unresolvable->detail,
            "This plan is too long to report its compartments at every row: with them its schedule may have at "
            "most 5,000 rows (one a minute at the levels and stops). Shorten the bottom times, or plan without the "
            "compartment report, and plan again.");
  EXPECT_TRUE(out.result.steps.empty());
  in.config.includeTissues = false;
  EXPECT_FALSE(run(in).result.summary.unresolvable);
}

// After 30 min at 45 m on air the diver cannot go straight to 21 m, so the move between the levels
// needs stops and raises its own warning. The deepest depth reported must still be exactly the
// configured 45 m.
TEST(SchedulePlanner, MultiLevelTransitNamesTheConfiguredDepth) {
  const BuhlmannOutcome out = run(plan({{45, 30}, {21, 10}}, {planned(21, 0, PlannedGasUse::BottomGas)}));
  EXPECT_TRUE(has_code(out.result, plan::PlanIssueCode::TransitRequiredDecoStops));
  EXPECT_EQ(out.result.summary.maxDepthM, 45.0);
}

TEST(SchedulePlanner, NoLevelsStartsAndEndsAtTheSurface) {
  const BuhlmannOutcome out = run(plan({}, {planned(21, 0, PlannedGasUse::BottomGas)}));
  ASSERT_EQ(out.result.steps.size(), 1u);
  EXPECT_EQ(out.result.summary.maxDepthM, 0.0);
  EXPECT_EQ(out.figures.ascent_start_depth_m, 0.0);
}

// ---- Scenarios ---------------------------------------------------------------

PlanInput ccr_plan(double bailout_switch_depth, double bailout_o2 = 50) {
  // The bailout mix is gas 1, after the diluent at index 0, and the scenario events below name it
  // by that index. A switch depth of 0 leaves the field unset, so the oxygen limit alone decides
  // how deep the mix may be breathed.
  PlannedGas bail = planned(bailout_o2, 0, PlannedGasUse::OcBailout);
  if (bailout_switch_depth > 0) bail.switchDepthM = bailout_switch_depth;
  PlanInput in = plan({{40, 20}}, {planned(21, 0, PlannedGasUse::CcrDiluent), bail});
  in.config.ccrMode = true;
  in.config.ccrSetpoints = {{0.7, {plan::SetpointSwitch::Kind::AtDepth, 0}},
                            {1.3, {plan::SetpointSwitch::Kind::AtDepth, 20}}};
  return in;
}

// A bailout starts where the loop is left: with no bailout gas breathable
// there it is a failed scenario, never an ascent on the loop it replaces.
TEST(SchedulePlanner, BailoutWithNoGasBreathableAtTheBailDepthFails) {
  struct Case {
    const char* name;
    PlanInput in;
    const char* detail;
    double depth;
  };
  PlanInput oxygen_only = ccr_plan(0, 100);  // 100 % at 1.6 bar: MOD 5 m
  oxygen_only.levels = {{60, 25}};
  const Case cases[] = {
      {"50% from 40 m", ccr_plan(0),
       "No bailout gas can be breathed at 40 m, where the diver leaves the loop: the deepest any of them reaches is "
       "21 m. This bailout has no way to the surface and was not planned. Carry a bailout mix that reaches the bail "
       "depth.",
       40},
      {"oxygen from 60 m", oxygen_only,
       "No bailout gas can be breathed at 60 m, where the diver leaves the loop: the deepest any of them reaches is "
       "5 m. This bailout has no way to the surface and was not planned. Carry a bailout mix that reaches the bail "
       "depth.",
       60},
  };
  // At 1.6 bar, 50 % reaches 21.75 m and oxygen 5.84 m. The messages give these as whole metres
  // rounded down, since rounding up would name a depth beyond the limit.
  for (const Case& c : cases) {
    const deco::ScenarioEvent event{deco::ScenarioTrigger::AfterBottom, 0, deco::OpenCircuitBailout{{1}}};
    const BuhlmannOutcome out = run(c.in, &event);
    const auto& r = out.result;
    ASSERT_TRUE(r.summary.unresolvable) << c.name;
    EXPECT_EQ(r.summary.unresolvable->reason, plan::UnresolvableReason::NoBreathableGas) << c.name;
    EXPECT_EQ(r.summary.unresolvable->detail, c.detail);
    EXPECT_EQ(r.summary.unresolvable->depthM, c.depth) << c.name;
    EXPECT_TRUE(r.steps.empty()) << c.name;
    EXPECT_EQ(r.summary.ttsMin, 0.0) << c.name;
    // The lack of gas is reported once, as the reason for the failure, and not a second time as a
    // warning. The figures still hold the depth where the loop was left, although there are no
    // steps to read it from.
    EXPECT_FALSE(has_code(r, plan::PlanIssueCode::BailoutGasNotBreathableBelow)) << c.name;
    EXPECT_EQ(out.figures.ascent_start_depth_m, c.depth) << c.name;
  }
}

TEST(SchedulePlanner, BailoutJustInsideTheSwitchDepthHoldsNothing) {
  // The switch depth is 5 mm shallower than the 40 m level. A strict comparison would call the mix
  // out of reach there and fail the scenario as in the test above, so the plan has to allow for
  // this small difference and end on open circuit.
  const PlanInput in = ccr_plan(39.995, 30);  // 30 % reaches 42 m at 1.6 bar: the switch depth rules
  const deco::ScenarioEvent event{deco::ScenarioTrigger::AfterBottom, 0, deco::OpenCircuitBailout{{1}}};
  const BuhlmannOutcome out = run(in, &event);
  ASSERT_FALSE(out.result.summary.unresolvable);
  EXPECT_EQ(out.result.steps.back().mode, plan::CircuitMode::OC);
}

TEST(SchedulePlanner, EmptyBailoutSetFailsWithNoBreathableGas) {
  const PlanInput in = ccr_plan(0);
  // The set is not empty as written: it names gas 7 of a plan that has two gases. An index beyond
  // the list is dropped, which leaves nothing to breathe and gives the same failure reason as a
  // plan with no gas at all.
  const deco::ScenarioEvent event{deco::ScenarioTrigger::AfterBottom, 0, deco::OpenCircuitBailout{{7}}};
  const BuhlmannOutcome out = run(in, &event);
  ASSERT_TRUE(out.result.summary.unresolvable.has_value());
  EXPECT_EQ(out.result.summary.unresolvable->reason, plan::UnresolvableReason::NoBreathableGas);
  EXPECT_TRUE(out.result.steps.empty());
}

TEST(SchedulePlanner, LoopFailureHoldWritesLevelRowsOnThePluggedGas) {
  PlanInput in = ccr_plan(0);
  in.gases.push_back(planned(10, 50, PlannedGasUse::DiluentBailout));
  deco::LoopFailure failure;
  failure.exit_rule = deco::LoopExitRule::HoldAtDepth;
  failure.exit_time_min = 2.5;
  failure.loop_mode = plan::loop_mode::Manual{0.7, std::nullopt};
  // Index 2 is the 10/50 mix just added. The bottom is dived on the other diluent, so level rows
  // that carry the name 10/50 can only belong to the hold, and the filter below relies on that.
  failure.plug_gas_index = 2;
  const deco::ScenarioEvent event{deco::ScenarioTrigger::AfterBottom, 0, failure};
  const BuhlmannOutcome out = run(in, &event);
  std::vector<double> hold;
  for (const ScheduleStep& s : out.result.steps)
    if (s.stepType == StepType::Level && s.gas == "10/50") hold.push_back(s.timeMin);
  // The hold counts from the moment of the failure and writes its rows as a level does: two whole
  // minutes and then the half minute left over. The ascent starts only after the full 2.5 min.
  const double start = out.figures.switch_at_min;
  ASSERT_EQ(hold.size(), 3u);
  EXPECT_NEAR(hold[0], start + 1, 1e-9);
  EXPECT_NEAR(hold[1], start + 2, 1e-9);
  EXPECT_NEAR(hold[2], start + 2.5, 1e-9);
  EXPECT_NEAR(out.figures.ascent_start_min, start + 2.5, 1e-9);
  EXPECT_TRUE(out.result.summary.gasConsumption.empty());
}

TEST(SchedulePlanner, EndOfLevelFliesOnlyTheNamedLevels) {
  const PlanInput in = plan({{20, 5}, {30, 5}, {25, 5}}, {planned(21, 0, PlannedGasUse::BottomGas)});
  // The 0 is the index of the level at whose end the event happens. Flying any level after it
  // would raise the greatest depth to 30 m.
  const deco::ScenarioEvent event{deco::ScenarioTrigger::EndOfLevel, 0, deco::OpenCircuitBailout{{0}}};
  const BuhlmannOutcome out = run(in, &event);
  EXPECT_EQ(out.result.summary.maxDepthM, 20.0);
}

TEST(GasSubset, WorkedExamples) {
  const double ps = 1.01325, k = 0.1005181625;
  auto g = [](double o2, std::optional<double> sw, std::optional<double> oc_max) {
    PlannedGas p = planned(o2, 0, PlannedGasUse::DecoGas);
    p.maxPpo2 = 1.6;
    p.switchDepthM = sw;
    if (oc_max) p.limitsOc = plan::GasCircuitLimits{oc_max, std::nullopt};
    return plan::planner_gas_from_planned(p);
  };
  // The depths come from dividing the limit by the oxygen fraction, less surface pressure, in
  // whole metres rounded down: 1.6 / 0.5 gives 21.75 and so 21 m, 1.4 / 0.5 gives 17.8 and so 17
  // m. A configured switch depth wins over this. A mix without oxygen has no depth, and 0.5 / 0.6
  // = 0.83 bar, less than surface pressure, stops at 0 m.
  const struct {
    plan::PlannerGas gas;
    std::optional<double> switch_depth;
    double max_ppo2;
  } cases[] = {{g(50, std::nullopt, std::nullopt), 21.0, 1.6},
               {g(50, 18.0, std::nullopt), 18.0, 1.6},
               {g(50, std::nullopt, 1.4), 17.0, 1.4},
               {g(100, std::nullopt, std::nullopt), 5.0, 1.6},
               {g(0, std::nullopt, std::nullopt), std::nullopt, 1.6},
               {g(60, std::nullopt, 0.5), 0.0, 0.5}};
  plan::PlanConfig cfg;
  for (const auto& c : cases) {
    const std::vector<plan::PlannerGas> gases{c.gas};
    const std::vector<uint64_t> idx{0};
    const deco::GasSubset s = deco::gas_subset_for_scenario(cfg, gases, ps, k, 1.6, idx);
    ASSERT_EQ(s.gases.size(), 1u);
    EXPECT_EQ(s.gases[0].switch_depth_m, c.switch_depth) << c.gas.o2_fraction;
    EXPECT_EQ(s.gases[0].max_ppo2, c.max_ppo2);
  }
}

TEST(GasSubset, IndicesAndAirBreaks) {
  std::vector<plan::PlannerGas> gases;
  for (double o2 : {21.0, 50.0, 100.0}) gases.push_back(plan::planner_gas_from_planned(planned(o2, 0, PlannedGasUse::DecoGas)));
  plan::PlanConfig cfg;
  cfg.ccrMode = true;
  cfg.airBreaks = plan::AirBreakConfig{true, std::nullopt, 0.0, 12, 6, 2u, std::nullopt};
  // The subset keeps the caller's order and repeats, so its first gas is oxygen, index 2 of the
  // full list. The break gas index has to follow: 2 in the full list becomes 0, the first place
  // that gas takes in the subset.
  const std::vector<uint64_t> repeated{2, 0, 2};
  const deco::GasSubset a = deco::gas_subset_for_scenario(cfg, gases, 1.01325, 0.1, 1.6, repeated);
  EXPECT_EQ(a.indices, repeated);
  ASSERT_EQ(a.gases.size(), 3u);
  EXPECT_EQ(a.gases[0].o2_fraction, 1.0);
  EXPECT_FALSE(a.config.ccrMode);
  ASSERT_TRUE(a.config.airBreaks.has_value());
  EXPECT_EQ(a.config.airBreaks->breakGasIndex, 0u);
  // Index 5 lies beyond the three gases and is dropped. The break gas is then not in the subset
  // either, so the air breaks go as well; kept, they would point at a gas that is not there.
  const std::vector<uint64_t> beyond{5};
  const deco::GasSubset b = deco::gas_subset_for_scenario(cfg, gases, 1.01325, 0.1, 1.6, beyond);
  EXPECT_TRUE(b.gases.empty());
  EXPECT_TRUE(b.indices.empty());
  EXPECT_FALSE(b.config.airBreaks.has_value());
}

TEST(SafetyStopRule, NoStopDiveKeepsItsSafetyStopDecoDiveDropsIt) {
  for (auto [minutes, expect_safety] : {std::pair{10.0, true}, std::pair{60.0, false}}) {
    PlanInput in = plan({{20, minutes}}, {planned(21, 0, PlannedGasUse::BottomGas)});
    in.config.safetyStop = plan::SafetyStopConfig{5, 3};
    // Calls the planner that applies the safety stop rule, not the run helper, which goes to the
    // schedule planner directly. Each dive must show exactly one kind of stop: 10 min at 20 m only
    // the safety stop, 60 min only decompression stops.
    const BuhlmannOutcome out =
        deco::buhlmann_plan_with_safety_stop(plan::make_plan_context(in), nullptr, deco::buhlmann_surface_state(in.config));
    bool safety = false, stop = false;
    for (const ScheduleStep& s : out.result.steps) {
      safety |= s.stepType == StepType::SafetyStop;
      stop |= s.stepType == StepType::Stop;
    }
    EXPECT_EQ(safety, expect_safety) << minutes;
    EXPECT_EQ(stop, !expect_safety) << minutes;
  }
}

// ---- Trial schedules ------------------------------------------------------------

// Dives a solver plans trials of: one level with deco gases (its bottom is
// shared by the trials), two levels with a transit (planned whole each time),
// a short air dive with a safety stop.
std::vector<PlanInput> trial_dives() {
  PlanInput trimix = plan({{60, 25}}, {planned(18, 45, PlannedGasUse::BottomGas), planned(50, 0, PlannedGasUse::DecoGas),
                                       planned(100, 0, PlannedGasUse::DecoGas)});
  trimix.gases[1].switchDepthM = 21;
  trimix.gases[2].switchDepthM = 6;
  PlanInput levels = plan({{45, 20}, {25, 15}}, {planned(21, 35, PlannedGasUse::BottomGas)});
  PlanInput air = plan({{20, 40}}, {planned(21, 0, PlannedGasUse::BottomGas)});
  air.config.safetyStop = plan::SafetyStopConfig{5, 3};
  return {trimix, levels, air};
}

TEST(FactorTrials, EveryTrialIsTheWholePlannersSchedule) {
  const deco::ZhL16cModel model;
  for (const PlanInput& in : trial_dives()) {
    const plan::PlanContext context = plan::make_plan_context(in);
    const deco::BuhlmannDiveState entry = deco::buhlmann_surface_state(in.config);
    // One object serves all the factor pairs of a dive, so whatever it keeps from one trial is
    // there for the next. The pair 0.3/0.8 comes twice, with other pairs between, to show that
    // earlier trials do not change a later answer.
    deco::FactorTrials<deco::ZhL16cModel> trials(model, context, entry);
    for (auto [low, high] : {std::pair{0.3, 0.8}, {0.1, 0.9}, {0.55, 0.7}, {0.3, 0.8}, {1.0, 1.0}, {0.05, 0.35}}) {
      plan::PlanContext trial = context;
      trial.input.config.gfLow = low;
      trial.input.config.gfHigh = high;
      BuhlmannOutcome got = trials.plan(trial);
      BuhlmannOutcome want = deco::buhlmann_plan_with_safety_stop(trial, nullptr, entry);
      const std::string where = std::to_string(in.levels.front().depthM) + " m at " + std::to_string(low) + "/" +
                                std::to_string(high);
      // A trial's rows are the whole planner's rows without their gas detail,
      // and a trial keeps no notes.
      for (ScheduleStep& s : want.result.steps) s.gasDetail.reset();
      for (const ScheduleStep& s : got.result.steps) EXPECT_FALSE(s.gasDetail) << where;
      EXPECT_TRUE(got.result.warnings.empty()) << where;
      EXPECT_EQ(got.result.steps, want.result.steps) << where;
      EXPECT_EQ(got.result.summary.firstStopDepthM, want.result.summary.firstStopDepthM) << where;
      EXPECT_EQ(got.result.summary.totalRuntimeMin, want.result.summary.totalRuntimeMin) << where;
      EXPECT_EQ(got.result.summary.unresolvable.has_value(), want.result.summary.unresolvable.has_value()) << where;
      // Compares for equality and not within a tolerance. A trial that takes a shortcut has to
      // arrive at the very same numbers as the full plan, not merely close ones.
      EXPECT_EQ(got.exit.tissues.n2, want.exit.tissues.n2) << where;
      // This moves the rows out of the result, so it has to stay after the last check that reads
      // them.
      deco::give_back_row_buffer(trial.scratch, std::move(got.result.steps));  // the next trial writes into it
    }
  }
}

TEST(ScheduleNeedsStop, AgreesWithTheWholeSchedule) {
  const deco::ZhL16cModel model;
  for (PlanInput in : trial_dives()) {
    in.config.safetyStop.reset();
    const deco::BuhlmannDiveState entry = deco::buhlmann_surface_state(in.config);
    int with_stop = 0;
    for (double minutes : {1.0, 3.0, 6.0, 9.0, 12.0, 20.0, 40.0}) {
      in.levels.back().bottomTimeMin = minutes;
      const plan::PlanContext context = plan::make_plan_context(in);
      const BuhlmannOutcome whole = deco::buhlmann_schedule_planner(context, nullptr, entry);
      // A dive that cannot be planned counts as needing a stop, so a caller looking for the
      // longest time without one does not take a failed plan for a clear one.
      bool stop = whole.result.summary.unresolvable.has_value();
      for (const ScheduleStep& s : whole.result.steps) stop |= s.stepType == StepType::Stop;
      EXPECT_EQ(deco::schedule_needs_stop(model, context, entry), stop) << minutes;
      with_stop += stop;
    }
    EXPECT_GT(with_stop, 0);  // the table reaches past the limit
  }
}

// Trials of the last level's time answer what the whole schedule answers, in
// any order of times: rising (each trial goes on from the last one that
// needed no stop), falling and mixed (trials shorter than that one start at
// the level). The dives: the solver's (a shared open-circuit level with deco
// gases, a transit to a second level, a safety stop planned whole), air
// without a safety stop, a shallower level after a short deeper one, and a
// rebreather level (its minutes always planned from the level's start).
TEST(LevelTimeTrials, EveryTrialIsTheWholeSchedulesAnswerInAnyOrder) {
  const deco::ZhL16cModel model;
  std::vector<PlanInput> dives = trial_dives();
  PlanInput air = plan({{24, 1}}, {planned(21, 0, PlannedGasUse::BottomGas)});
  air.config.gfLow = 0.4;
  air.config.gfHigh = 0.85;
  dives.push_back(air);
  dives.push_back(plan({{36, 6}, {18, 1}}, {planned(32, 0, PlannedGasUse::BottomGas)}));
  PlanInput ccr = ccr_plan(0);
  // The half minute puts this setpoint change between two whole-minute trials, inside the level's
  // time. Shorter trials end before it and longer ones run through it.
  ccr.config.ccrSetpoints.push_back({1.2, {plan::SetpointSwitch::Kind::AtTime, 14.5}});
  dives.push_back(ccr);
  std::vector<uint32_t> rising;
  for (uint32_t m = 1; m <= 40; ++m) rising.push_back(m);
  const std::vector<uint32_t> falling(rising.rbegin(), rising.rend());
  std::vector<uint32_t> mixed;
  // 41 is prime, so the products visit each number from 1 to 40 once and never give 0. The order
  // starts 17, 34, 10, 27, 3 and so jumps both up and down.
  for (uint32_t i = 1; i <= 40; ++i) mixed.push_back(i * 17 % 41);
  const std::vector<uint32_t>* orders[] = {&rising, &falling, &mixed};
  int clear = 0;
  for (const PlanInput& in : dives) {
    const deco::BuhlmannDiveState entry = deco::buhlmann_surface_state(in.config);
    for (int o = 0; o < 3; ++o) {
      // Each order gets a fresh object, so what one order leaves behind cannot help or spoil the
      // next. The expected answer is planned anew for every time by the function that the test
      // above compares with whole schedules.
      deco::LevelTimeTrials<deco::ZhL16cModel> trials(model, plan::make_plan_context(in), entry);
      int stops = 0;
      for (uint32_t minutes : *orders[o]) {
        PlanInput whole = in;
        whole.levels.back().bottomTimeMin = minutes;
        const bool want = deco::schedule_needs_stop(model, plan::make_plan_context(whole), entry);
        EXPECT_EQ(trials.needs_stop(minutes), want)
            << in.levels.back().depthM << " m for " << minutes << " min, order " << o;
        stops += want;
      }
      EXPECT_GT(stops, 0);  // the times reach past the limit
      clear += 40 - stops;
    }
  }
  // The check on stops shows that each run reaches times that need one. This is the other side: of
  // the 720 trials, over 50 must need none, or an answer that is always yes would pass.
  EXPECT_GT(clear, 50);
}

// ---- Regression golden --------------------------------------------------------

std::string schedule_text(const BuhlmannOutcome& out) {
  // Two fixed decimals keep tiny floating-point differences out of the text, and -1 stands for a
  // value that is not there. The golden file holds this exact text, so a change of format here
  // means writing it again.
  std::ostringstream os;
  os.setf(std::ios::fixed);
  os.precision(2);
  for (const ScheduleStep& s : out.result.steps) {
    os << plan::step_type_name(s.stepType) << ' ' << s.timeMin << ' ' << s.depthM << ' ' << s.ceilingM << ' '
       << s.gas << ' ' << (s.ppo2 ? *s.ppo2 : -1) << '\n';
  }
  const auto& sum = out.result.summary;
  os << "runtime " << sum.totalRuntimeMin << " tts " << sum.ttsMin << " firstStop "
     << (sum.firstStopDepthM ? *sum.firstStopDepthM : -1) << " cns " << sum.cnsPercent << " otu " << sum.otu << '\n';
  return os.str();
}

TEST(SchedulePlanner, TrimixDiveMatchesItsReviewedGolden) {
  // Reviewed by eye: first stop 33 m (committed at GF 30), stops on the 3 m
  // grid, 50 % from 21 m and oxygen from 6 m, the diver surfacing after about
  // an hour of decompression.
  PlannedGas oxygen = planned(100, 0, PlannedGasUse::DecoGas);
  // At 1.6 bar oxygen reaches only 5 m in whole metres, and the next stop of the 3 m grid above
  // that is 3 m. The explicit depth is what brings the switch to the 6 m stop.
  oxygen.switchDepthM = 6;
  PlanInput in = plan({{60, 25}}, {planned(21, 35, PlannedGasUse::BottomGas), planned(50, 0, PlannedGasUse::DecoGas),
                                   oxygen});
  const BuhlmannOutcome out = run(in);
  const std::string text = schedule_text(out);
  const std::string path = std::string(QV_SOURCE_DIR) + "/tests/data/deco/trimix_60m_25min.golden";
  // With the variable set, even to an empty value, the file is rewritten first and then read back,
  // so the comparison passes on whatever was just planned. The unnamed stream closes at the end of
  // its statement, so the text is on file before it is opened for reading.
  if (std::getenv("QV_UPDATE_GOLDEN")) {
    std::ofstream(path) << text;
  }
  std::ifstream file(path);
  ASSERT_TRUE(file) << path;
  std::stringstream golden;
  golden << file.rdbuf();
  EXPECT_EQ(text, golden.str());
}

}  // namespace
