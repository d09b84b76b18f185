/*
 * Checks the two hybrid planners, which build an ascent under a ceiling that combines the Bühlmann
 * and Thalmann models. An input becomes a plan context, a planner flies it from a carried entry
 * state, and the outcome holds the schedule together with the exit state for the next dive. Hybrid
 * OC climbs whenever the ceiling clears, while Hybrid Frontier searches for candidate rows and
 * flies the chosen one. Later tests fly hand-made rows, sweep many dives against their ceilings
 * and replay whole series. Tests that compare complete results freeze the search clock, so that
 * machine speed can't change them.
 */
#include "deco/hybrid_planner.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include <oneapi/tbb/task_arena.h>

#include "deco/frontier_search.hpp"
#include "deco/hybrid_series.hpp"
#include "deco/plan_entry.hpp"
#include "deco/zhl16c.hpp"
#include "deco/plan_fixture.hpp"
#include "plan/plan_context.hpp"
#include "plan/plan_note.hpp"
#include "plan/result_json.hpp"
#include "json/write.hpp"
#include "text/format.hpp"

namespace quorvane::deco {
namespace {

using plan::DecoAlgorithm;
using plan::FrontierChoice;
using plan::PlanIssueCode;
using plan::StepType;

// HybridMaxCeiling is served by hybrid_oc_planner and HybridFrontier by hybrid_frontier_planner.
// Tests that loop over both state rules the two must share.
constexpr DecoAlgorithm kBoth[] = {DecoAlgorithm::HybridMaxCeiling, DecoAlgorithm::HybridFrontier};

// A small search, so the tests stay quick under the sanitizers.
plan::FrontierConfig small_search() {
  plan::FrontierConfig f;
  f.dwellStepS = 60;
  f.maxLabelsPerDepth = 20;
  f.lambdaValues = {0, 1, 6, 40};
  f.maxRuntimeMs = 60000;
  return f;
}

// 40 m for 25 min on air under `algorithm`. At GF low 70 the search finds
// rows; at 30 (held all the way up) its hour-long holds never clear 3 m.
plan::PlanInput air_40(DecoAlgorithm algorithm, double gf_low = 0.7) {
  plan::PlanInput in =
      test::plan({{40, 25}}, {test::planned(21, 0, plan::PlannedGasUse::BottomGas)}, gf_low, 0.85);
  in.config.algorithm = algorithm;
  plan::HybridPlanConfig hybrid;
  // Both optionals are filled here because later tests write straight through hybridConfig and
  // frontierConfig, and an empty one would be undefined behaviour.
  hybrid.frontierConfig = small_search();
  in.config.hybridConfig = hybrid;
  return in;
}

// The entry state for a first dive. It takes the Thalmann set and altitude from the plan itself,
// so the carried tissues match the set that the planner goes on to use.
HybridCarryState surface(const plan::PlanContext& plan) {
  return surface_hybrid_carry_state(plan.config().thalmannVariant, plan.config().altitudeM);
}

// Sends every algorithm other than HybridFrontier to the Hybrid OC planner, so it is meant for the
// two values in kBoth only.
HybridOutcome run(const plan::PlanContext& plan, const HybridCarryState& entry, const HybridSearchOptions& o = {}) {
  return plan.config().algorithm == DecoAlgorithm::HybridFrontier ? hybrid_frontier_planner(plan, entry, o)
                                                                  : hybrid_oc_planner(plan, entry, o);
}

// Keeps the order of the warnings, since several tests depend on which note comes last or next to
// last.
std::vector<PlanIssueCode> codes(const plan::PlanResult& r) {
  std::vector<PlanIssueCode> out;
  for (const plan::PlanIssue& i : r.warnings) out.push_back(i.code);
  return out;
}

// A never-expiring clock: the search's time budget never stops a run.
std::chrono::nanoseconds frozen() { return std::chrono::nanoseconds(0); }

// Sorted keys make the text independent of insertion order, so comparing two strings compares
// every field that reaches the output, including ones added later.
std::string json_of(const plan::PlanResult& r) {
  return json::write(plan::plan_result_to_json(r), json::KeyOrder::Sorted);
}

TEST(HybridPlanners, NoStepBelowTheDepthReached) {
  for (DecoAlgorithm algorithm : kBoth) {
    // 40 m / 25 min on air at GF 30/80.
    plan::PlanInput in = air_40(algorithm, 0.3);
    in.config.gfHigh = 0.8;
    const plan::PlanContext plan = plan::make_plan_context(in);
    const plan::PlanResult r = run(plan, surface(plan)).result;
    // Zero doubles as "not found yet". That works because row 0 is the opening row at the surface
    // and can't be an ascent, and the assertion after the loop rejects a plan without one.
    std::size_t first_ascent = 0;
    for (std::size_t i = 0; i < r.steps.size(); ++i) {
      EXPECT_LE(r.steps[i].depthM, 40.0) << i;
      if (!first_ascent && r.steps[i].stepType == StepType::Ascent) first_ascent = i;
    }
    ASSERT_GT(first_ascent, 0u);
    EXPECT_EQ(r.steps[first_ascent - 1].depthM, 40.0);
  }
}

// Ties the rows, the summary, the hybrid output and the exit state of one plan together. The row
// before the first ascent must still be at 40 m, so the climb starts from the depth reached and
// not from a first stop.
TEST(HybridPlanners, StartTheAscentAtTheDepthReachedAndFlyEveryStepOfIt) {
  for (DecoAlgorithm algorithm : kBoth) {
    SCOPED_TRACE(static_cast<int>(algorithm));
    const plan::PlanContext plan = plan::make_plan_context(air_40(algorithm));
    const HybridOutcome out = run(plan, surface(plan));
    const plan::PlanResult& r = out.result;
    ASSERT_FALSE(r.summary.unresolvable);
    ASSERT_FALSE(r.steps.empty());
    EXPECT_EQ(r.steps.front().stepType, StepType::Level);
    EXPECT_EQ(r.steps.front().depthM, 0.0);
    // The size serves as "no ascent found", so the first hit is kept and the assertion below
    // catches a schedule without any ascent.
    std::size_t first_ascent = r.steps.size();
    for (std::size_t i = 0; i < r.steps.size(); ++i) {
      EXPECT_LE(r.steps[i].depthM, 40.0) << i;
      EXPECT_FALSE(r.steps[i].tissues || r.steps[i].gasDetail || r.steps[i].loopMode);
      if (first_ascent == r.steps.size() && r.steps[i].stepType == StepType::Ascent) first_ascent = i;
    }
    ASSERT_LT(first_ascent, r.steps.size());
    EXPECT_EQ(r.steps[first_ascent - 1].depthM, 40.0);
    EXPECT_EQ(r.steps.back().depthM, 0.0);
    EXPECT_EQ(r.summary.maxDepthM, 40.0);
    ASSERT_TRUE(r.summary.firstStopDepthM);
    // Whole minutes rounded up, as the schedule reads them.
    EXPECT_EQ(r.summary.totalRuntimeMin, std::ceil(r.steps.back().timeMin - 1e-9));
    // Descent at 20 m/min then 25 min: the ascent starts at 27 min.
    EXPECT_EQ(r.summary.ttsMin, std::ceil(r.steps.back().timeMin - 27.0 - 1e-9));
    ASSERT_TRUE(r.hybridOutput);
    EXPECT_FALSE(r.hybridOutput->fallbackUsed);
    EXPECT_FALSE(r.hybridOutput->frontier.empty());
    EXPECT_EQ(r.hybridOutput->timeline.size(), r.steps.size() - 1);  // every row but the opening one
    EXPECT_EQ(out.exit.oxygen.otu, r.summary.otu);
    // The exit state carries the dive's load: the fastest compartment must hold more nitrogen than
    // it did at the start. The next dive of a series begins from this state, so handing back the
    // entry state would lose the dive.
    EXPECT_GT(out.exit.tissues.buhlmann.n2[0], surface(plan).tissues.buhlmann.n2[0]);
  }
}

TEST(HybridPlanners, HybridOcHoldsOneRowPerHoldAndGoesUpWhenTheCeilingClears) {
  const plan::PlanContext plan = plan::make_plan_context(air_40(DecoAlgorithm::HybridMaxCeiling));
  const plan::PlanResult r = hybrid_oc_planner(plan, surface(plan)).result;
  // Starts at 1 because a row's length is its end time less that of the row before. Every held
  // minute has its own row, so a long stop shows up as several rows at one depth.
  for (std::size_t i = 1; i < r.steps.size(); ++i) {
    const plan::ScheduleStep& s = r.steps[i];
    if (s.stepType != StepType::Stop) continue;
    EXPECT_NEAR(s.timeMin - r.steps[i - 1].timeMin, 1.0, 1e-9);  // minStopTimeMin 1: one row a minute
    EXPECT_EQ(std::fmod(s.depthM, 3.0), 0.0) << s.depthM;
  }
  // 3 -> 0 at the surface rate (1 m/min by default): the last leg lasts 3 min.
  const plan::ScheduleStep& last = r.steps.back();
  const plan::ScheduleStep& before = r.steps[r.steps.size() - 2];
  EXPECT_EQ(before.depthM, 3.0);
  EXPECT_NEAR(last.timeMin - before.timeMin, 3.0 / plan.config().ascentRates.lastStopToSurface, 1e-9);
}

// Hybrid OC gets its schedule from the ceiling alone, and the search only adds the frontier beside
// it. The counter proves that the first run did not search. Steps, summary and exit state are
// compared, but not the hybrid output, since that is where the search's rows go.
TEST(HybridPlanners, HybridOcScheduleDoesNotDependOnTheSearch) {
  const plan::PlanContext plan = plan::make_plan_context(air_40(DecoAlgorithm::HybridMaxCeiling));
  std::atomic<uint64_t> searches{0};
  HybridSearchOptions off;
  off.search = false;
  off.execution.searches = &searches;
  const HybridOutcome without = hybrid_oc_planner(plan, surface(plan), off);
  const HybridOutcome with = hybrid_oc_planner(plan, surface(plan));
  EXPECT_EQ(searches.load(), 0u);
  EXPECT_EQ(without.result.steps, with.result.steps);
  EXPECT_EQ(without.result.summary, with.result.summary);
  EXPECT_EQ(without.exit, with.exit);
}

// The model weights and GF high must have no effect on either planner, down to the last byte of
// the output. The frozen clock keeps the time budget from cutting one of the compared searches
// short, which could change its rows.
TEST(HybridPlanners, SettingsTheHybridPlannersDoNotReadChangeNothing) {
  for (DecoAlgorithm algorithm : kBoth) {
    SCOPED_TRACE(static_cast<int>(algorithm));
    FrontierExecution exec;
    exec.clock = frozen;
    const plan::PlanInput base = air_40(algorithm);
    plan::PlanInput weights = base;
    weights.config.hybridConfig->buhlmannWeight = 0.9;
    weights.config.hybridConfig->thalmannWeight = 0.1;
    plan::PlanInput gf_high = base;
    gf_high.config.gfHigh = 0.95;
    const plan::PlanContext a = plan::make_plan_context(base);
    const std::string expected = json_of(run(a, surface(a), {true, exec}).result);
    for (const plan::PlanInput& other : {weights, gf_high}) {
      const plan::PlanContext b = plan::make_plan_context(other);
      EXPECT_EQ(json_of(run(b, surface(b), {true, exec}).result), expected);
    }
  }
}

// The planner does not climb to a shallower second level: its 5 minutes are added at 40 m. Rows 0
// to 2 are the opening and the two descent minutes, so the 25 + 5 bottom minutes fill rows 3 to
// 32, and row 33 is the first that is not Level.
TEST(HybridPlanners, AShallowerSecondLevelIsSpentAtTheFirstLevelsDepth) {
  for (DecoAlgorithm algorithm : kBoth) {
    plan::PlanInput in = air_40(algorithm);
    in.levels.push_back(in.levels.front());
    in.levels.back().depthM = 20;
    in.levels.back().bottomTimeMin = 5;
    const plan::PlanContext plan = plan::make_plan_context(in);
    const plan::PlanResult r = run(plan, surface(plan)).result;
    // Opening row, 2 descent rows, 25 + 5 bottom rows: all at 40 m.
    for (std::size_t i = 3; i < 33; ++i) {
      EXPECT_EQ(r.steps[i].stepType, StepType::Level);
      EXPECT_EQ(r.steps[i].depthM, 40.0);
    }
    EXPECT_NE(r.steps[33].stepType, StepType::Level);
  }
}

// Tests both lower limits. An increment of 0.5 m gives a grid of whole metres, and a minimum stop
// of 0 becomes a hold of one second, 1/60 min. Without such a floor a stop would take no time and
// the tissues would never clear.
TEST(HybridPlanners, HybridOcGridFromTheIncrementAndHoldsFromTheStopTime) {
  plan::PlanInput in = air_40(DecoAlgorithm::HybridMaxCeiling);
  in.config.stopIncrementM = 0.5;  // a 1 m grid
  in.config.minStopTimeMin = 0;    // holds of one second
  const plan::PlanContext plan = plan::make_plan_context(in);
  const plan::PlanResult r = hybrid_oc_planner(plan, surface(plan), {false, {}}).result;
  // The checks on hold length sit inside a filter, so a plan without stops would pass them all.
  // This flag makes sure that at least one was checked.
  bool any_stop = false;
  for (std::size_t i = 1; i < r.steps.size(); ++i) {
    const plan::ScheduleStep& s = r.steps[i];
    if (s.stepType == StepType::Ascent) {
      EXPECT_EQ(s.depthM, std::round(s.depthM));
    }
    if (s.stepType != StepType::Stop) continue;
    any_stop = true;
    EXPECT_NEAR(s.timeMin - r.steps[i - 1].timeMin, 1.0 / 60.0, 1e-9);
  }
  EXPECT_TRUE(any_stop);
}

// A conservatism multiplier of 100 keeps the combined ceiling deeper than the next stop for good,
// so the planner has to give up instead of looping. It then returns no rows, only the reason, the
// depth where it was stuck and the same finding as the first warning.
TEST(HybridPlanners, AStopThatNeverClearsEndsThePlanWithinADayAtThatStop) {
  for (DecoAlgorithm algorithm : {DecoAlgorithm::HybridMaxCeiling}) {
    plan::PlanInput in = air_40(algorithm);
    in.config.hybridConfig->thalmannConservatismMultiplier = 100;
    const plan::PlanContext plan = plan::make_plan_context(in);
    const HybridOutcome out = hybrid_oc_planner(plan, surface(plan), {false, {}});
    const plan::PlanResult& r = out.result;
    ASSERT_TRUE(r.summary.unresolvable);
    EXPECT_EQ(r.summary.unresolvable->reason, plan::UnresolvableReason::DecoNeverClears);
    ASSERT_TRUE(r.summary.unresolvable->depthM);
    const double depth = *r.summary.unresolvable->depthM;
    EXPECT_EQ(r.summary.unresolvable->detail,
              "Decompression never clears at " + text::shortest(depth) +
                  " m under the hybrid ceiling, so this dive has no schedule: the combined ceiling stays deeper "
                  "than the next stop however long the diver waits. Lower the Thalmann conservatism multiplier, "
                  "raise GF low or add a higher-O₂ decompression gas.");
    EXPECT_TRUE(r.steps.empty());
    ASSERT_FALSE(r.warnings.empty());
    EXPECT_EQ(r.warnings.front().code, PlanIssueCode::DecompressionDoesNotClear);
    EXPECT_NE(r.warnings.front().message.find("under the hybrid ceiling"), std::string::npos);
    // Even without a schedule the exit state holds the oxygen dose built up until then, so it is
    // not simply the entry state handed back.
    EXPECT_GT(out.exit.oxygen.otu, 0.0);  // the tissues and dose when the planner gave up
  }
}

// Without gases there is nothing to search or fly. The schedule comes from the plain Bühlmann
// planner, and the hybrid output is filled with neutral values: empty lists, an even split of
// control and the Balanced label.
TEST(HybridPlanners, NoGasesFallBackToTheBuhlmannPlanAndKeepTheCarriedState) {
  const std::pair<DecoAlgorithm, const char*> cases[] = {
      {DecoAlgorithm::HybridMaxCeiling, "Hybrid OC: no gases configured. Bühlmann ZHL-16C fallback used."},
      {DecoAlgorithm::HybridFrontier, "Hybrid Frontier: no gases configured. Bühlmann ZHL-16C fallback used."}};
  for (const auto& [algorithm, text] : cases) {
    plan::PlanInput in = air_40(algorithm);
    in.gases.clear();
    const plan::PlanContext plan = plan::make_plan_context(in);
    HybridCarryState entry = surface(plan);
    // A CNS value that a fresh surface state does not have. It shows that the fallback returns the
    // very entry state it was given and not a newly built one.
    entry.oxygen.cns_percent = 12;
    const HybridOutcome out = run(plan, entry);
    EXPECT_EQ(out.exit, entry);
    ASSERT_FALSE(out.result.warnings.empty());
    EXPECT_EQ(out.result.warnings.back().message, text);
    const plan::HybridOutput& h = *out.result.hybridOutput;
    EXPECT_TRUE(h.fallbackUsed);
    EXPECT_EQ(h.fallbackReason, "no gases configured");
    EXPECT_TRUE(h.frontier.empty());
    EXPECT_TRUE(h.timeline.empty());
    EXPECT_EQ(h.fractionBuhlmannControlled, 0.5);
    EXPECT_EQ(h.fractionThalmannControlled, 0.5);
    EXPECT_EQ(h.selectedLabel, FrontierChoice::Balanced);
  }
}

// Clearing the lambda values leaves the search with nothing to try, which forces the fallback. The
// steps and summary must then equal those of the plain planner, while the warnings gain two
// entries at the end.
TEST(HybridPlanners, FrontierFallbackFliesThePlainPlanAndHandsOnTheBottomState) {
  plan::PlanInput in = air_40(DecoAlgorithm::HybridFrontier);
  in.config.hybridConfig->frontierConfig->lambdaValues.clear();
  // The preceding dive and the start time make this a series, which is what brings in the second
  // note, that the carried state is only approximate after a fallback.
  in.startOffsetMin = 300;
  plan::PrecedingDive earlier;
  earlier.levels = in.levels;
  earlier.gases = in.gases;
  earlier.startOffsetMin = 0;
  in.precedingDives.push_back(earlier);
  const plan::PlanContext plan = plan::make_plan_context(in);
  const HybridOutcome out = hybrid_frontier_planner(plan, surface(plan));
  const plan::PlanResult& r = out.result;

  const plan::PlanResult plain = plan_entry(ZhL16cModel{}, plan, nullptr).result;
  EXPECT_EQ(r.steps, plain.steps);
  EXPECT_EQ(r.summary, plain.summary);
  const std::vector<PlanIssueCode> got = codes(r);
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got[got.size() - 2], PlanIssueCode::FrontierNoFeasibleSchedule);
  EXPECT_EQ(got.back(), PlanIssueCode::FrontierFallbackSeriesApproximate);
  EXPECT_EQ(r.warnings[got.size() - 2].message,
            "Hybrid Frontier: frontier solver found no feasible schedule. Bühlmann ZHL-16C fallback used.");
  for (std::size_t i = got.size() - 2; i < got.size(); ++i) EXPECT_EQ(r.warnings[i].timeMin, 27.0);

  const plan::HybridOutput& h = *r.hybridOutput;
  EXPECT_TRUE(h.fallbackUsed);
  EXPECT_EQ(h.fallbackReason, "Frontier solver found no feasible schedule; Bühlmann fallback used.");
  // After a fallback the timeline covers just the part the hybrid planner flew itself, the descent
  // and bottom, although the steps go on to the surface with the plain plan. Both notes carry the
  // same end time, 27 min.
  ASSERT_EQ(h.timeline.size(), 27u);  // 2 descent minutes and 25 at the bottom
  EXPECT_EQ(h.timeline.back().timeMin, 27.0);
  EXPECT_EQ(h.timeline.back().depthM, 40.0);
  // The state at the end of the bottom: what the Hybrid OC flight has there.
  EXPECT_GT(out.exit.tissues.buhlmann.n2[0], 3.0);
}

// A clock far past the search's budget (a machine far too slow or too busy)
// stops the search: the diver is told that the answer depended on the
// machine, beside the fallback notes.
TEST(HybridPlanners, ASearchTheClockStoppedIsToldToTheDiver) {
  for (DecoAlgorithm algorithm : kBoth) {
    SCOPED_TRACE(static_cast<int>(algorithm));
    const plan::PlanContext plan = plan::make_plan_context(air_40(algorithm));
    FrontierExecution exec;
    // The clock object is copied along with the options, and the shared pointer lets all copies
    // advance one counter. It is atomic so that readings from several threads stay well defined.
    // Each reading is an hour after the last, far beyond the 60-second budget.
    auto readings = std::make_shared<std::atomic<int64_t>>(0);
    exec.clock = [readings] { return std::chrono::nanoseconds(std::chrono::hours(readings->fetch_add(1))); };
    const plan::PlanResult r = run(plan, surface(plan), {true, exec}).result;
    const std::vector<PlanIssueCode> got = codes(r);
    EXPECT_NE(std::find(got.begin(), got.end(), PlanIssueCode::FrontierSearchClockGuard), got.end());
    EXPECT_TRUE(r.hybridOutput->solverStats.timeoutHit);
    // Only the Frontier planner needs the search for its schedule, so only it falls back. Hybrid
    // OC still flies its own plan and just adds the note.
    EXPECT_EQ(r.hybridOutput->fallbackUsed, algorithm == DecoAlgorithm::HybridFrontier);
    for (const plan::PlanIssue& i : r.warnings) {
      if (i.code != PlanIssueCode::FrontierSearchClockGuard) continue;
      EXPECT_EQ(i.message,
                "Frontier search: stopped by the clock before it finished, as this computer was too slow or too "
                "busy, so this schedule can differ on another computer or under another load. Plan again when the "
                "computer is less busy.");
    }
    // Without the guard firing there is no such note.
    exec.clock = frozen;
    const std::vector<PlanIssueCode> calm = codes(run(plan, surface(plan), {true, exec}).result);
    EXPECT_EQ(std::find(calm.begin(), calm.end(), PlanIssueCode::FrontierSearchClockGuard), calm.end());
  }
}

// With two or three rows none is labelled Balanced, and the first, the fastest, is chosen. With
// four, the labels run Fast, Robust, Balanced, Conservative, so the third is taken. An empty list
// gives a null pointer, which callers have to check.
TEST(HybridPlanners, TheChosenRowIsTheFirstBalancedElseTheFirst) {
  auto rows = [](std::vector<double> runtimes) {
    std::vector<plan::FrontierLabel> out;
    for (double t : runtimes) {
      plan::FrontierLabel row;
      row.totalRuntimeS = t;
      out.push_back(row);
    }
    return choose_frontier_rows(out);
  };
  EXPECT_EQ(chosen_frontier_row(rows({100, 200}))->label, FrontierChoice::Fast);
  EXPECT_EQ(chosen_frontier_row(rows({100, 200, 300}))->label, FrontierChoice::Fast);
  // Kept in a variable because the chosen row is a pointer into this vector and not a copy. The
  // earlier checks read the label within the same statement, while their temporary vector still
  // exists.
  const std::vector<plan::FrontierLabel> four = rows({100, 200, 300, 400});
  const plan::FrontierLabel* chosen = chosen_frontier_row(four);
  EXPECT_EQ(chosen->label, FrontierChoice::Balanced);
  EXPECT_EQ(chosen, &four[2]);  // Fast, Robust, Balanced, Conservative
  EXPECT_EQ(chosen_frontier_row({}), nullptr);
}

// Disagreement is the gap between the two ceilings before each stop, weighted by its seconds: (2 *
// 60 + 0 * 120 + 1 * 60) / 240 = 0.75 m. An Equal stop gives half its time to each model, so
// control is (60 + 60) / 240 = 0.5 on both sides.
TEST(HybridPlanners, ChosenRowFiguresWeighTheStopsByTheirDuration) {
  plan::FrontierLabel row;
  row.maxModelDisagreementM = 2;
  auto stop = [](double s, double b, double t, plan::ControllingModel m) {
    plan::FrontierStop x;
    x.durationS = s;
    x.buhlmannCeilingBeforeM = b;
    x.thalmannCeilingBeforeM = t;
    x.controllingModel = m;
    return x;
  };
  row.stops = {stop(60, 6, 4, plan::ControllingModel::Buhlmann),
               stop(120, 3, 3, plan::ControllingModel::Equal),
               stop(60, 1, 2, plan::ControllingModel::Thalmann)};
  plan::HybridOutput out;
  set_chosen_row(out, &row);
  EXPECT_DOUBLE_EQ(out.meanModelDisagreementM, (2 * 60 + 0 + 1 * 60) / 240.0);
  EXPECT_DOUBLE_EQ(out.fractionBuhlmannControlled, 0.5);
  EXPECT_DOUBLE_EQ(out.fractionThalmannControlled, 0.5);
  // Removing the Thalmann stop leaves 180 s, with 60 + 60 for Bühlmann and 60 for Thalmann, so the
  // fractions become 2/3 and 1/3 and still add up to 1.
  row.stops.pop_back();
  set_chosen_row(out, &row);
  EXPECT_DOUBLE_EQ(out.fractionBuhlmannControlled, 120 / 180.0);
  EXPECT_DOUBLE_EQ(out.fractionThalmannControlled, 60 / 180.0);
  // A row without stops has a total duration of 0. The result must then be the neutral 0 m and
  // 0.5, not the outcome of a division by zero.
  row.stops.clear();
  plan::HybridOutput none;
  set_chosen_row(none, &row);
  EXPECT_EQ(none.meanModelDisagreementM, 0);
  EXPECT_EQ(none.fractionBuhlmannControlled, 0.5);
}

TEST(HybridPlanners, DisagreementNoteNamesTheFrontierPlanner) {
  EXPECT_EQ(plan::make_plan_issue(plan::note::HybridModelDisagreement{6.24}, plan::scope::Primary{}).message,
            "Hybrid Frontier: maximum model disagreement 6.2m - consider a more conservative schedule.");
}

// The Frontier flight along a given row.

plan::FrontierLabel row_of(std::vector<std::pair<double, double>> stops, double disagreement = 0) {
  plan::FrontierLabel row;
  row.maxModelDisagreementM = disagreement;
  for (auto [depth, seconds] : stops) {
    plan::FrontierStop stop;
    stop.depthM = depth;
    stop.durationS = seconds;
    row.stops.push_back(stop);
  }
  return row;
}

// 40 m for 2 min on air: no stop needed, so the flight flies any row handed
// to it as it stands.
plan::PlanInput short_air_40() {
  plan::PlanInput in = air_40(DecoAlgorithm::HybridFrontier);
  in.levels.front().bottomTimeMin = 2;
  return in;
}

// (from depth, to depth, minutes) of every ascent leg after the bottom.
std::vector<std::tuple<double, double, double>> legs_of(const plan::PlanResult& r) {
  std::vector<std::tuple<double, double, double>> out;
  for (std::size_t i = 1; i < r.steps.size(); ++i) {
    if (r.steps[i].stepType != StepType::Ascent) continue;
    out.emplace_back(r.steps[i - 1].depthM, r.steps[i].depthM, r.steps[i].timeMin - r.steps[i - 1].timeMin);
  }
  return out;
}

TEST(HybridFrontierFlight, LegsGoAtTheSurfaceRateOnlyFromTheLastStopToTheSurface) {
  // betweenStops 9 m/min (3 m in 1/3 min), lastStopToSurface 1 m/min.
  const double fast = 3.0 / 9.0;
  // The slow surface rate needs both a leg that ends at the surface and a start no deeper than the
  // last-stop depth. With the last stop at 6 m, the leg from 6 to 3 m still goes fast. With it at
  // 2 m, even 3 m to the surface goes fast, as 3 m is deeper than the last stop.
  const std::pair<double, std::vector<double>> cases[] = {{3, {fast, fast, 3.0}}, {6, {fast, fast, 3.0}},
                                                          {2, {fast, fast, fast}}};
  for (const auto& [last_stop, minutes] : cases) {
    SCOPED_TRACE(last_stop);
    plan::PlanInput in = short_air_40();
    in.config.lastStopDepthM = last_stop;
    in.config.ascentRates.betweenStops = 9;
    in.config.ascentRates.lastStopToSurface = 1;
    const plan::PlanContext plan = plan::make_plan_context(in);
    const auto legs = legs_of(fly_frontier_row(plan, surface(plan), row_of({{9, 60}, {6, 60}, {3, 60}})).result);
    ASSERT_EQ(legs.size(), 4u);
    EXPECT_EQ(std::get<0>(legs[0]), 40.0);
    EXPECT_NEAR(std::get<2>(legs[0]), 31.0 / 9.0, 1e-9);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(std::get<2>(legs[i + 1]), minutes[i], 1e-9) << i;
  }
}

// A stop of 150 s is cut into rows of 1, 1 and 0.5 min. The stop of 0.1 s at 3 m is too short for
// a row, but the diver still passes through 3 m, so the climb has separate legs above and below
// it.
TEST(HybridFrontierFlight, StopsAreFlownInMinuteRowsAndTheirTimeGoesToTheSchedule) {
  const plan::PlanContext plan = plan::make_plan_context(short_air_40());
  const plan::PlanResult r = fly_frontier_row(plan, surface(plan), row_of({{6, 150}, {3, 0.1}})).result;
  std::vector<double> stop_rows;
  for (std::size_t i = 1; i < r.steps.size(); ++i) {
    if (r.steps[i].stepType == StepType::Stop) stop_rows.push_back(r.steps[i].timeMin - r.steps[i - 1].timeMin);
  }
  ASSERT_EQ(stop_rows.size(), 3u);  // none at 3 m
  EXPECT_NEAR(stop_rows[0], 1.0, 1e-9);
  EXPECT_NEAR(stop_rows[1], 1.0, 1e-9);
  EXPECT_NEAR(stop_rows[2], 0.5, 1e-9);
  EXPECT_EQ(r.summary.firstStopDepthM, 6.0);
  // 40 -> 6, the 2.5-min stop, 6 -> 3, 3 -> 0 at the configured rates.
  const plan::AscentRates& rates = plan.config().ascentRates;
  // The leading 4 is 2 min of descent and 2 min at the bottom. The 34 m from 40 to 6 and the 3 m
  // from 6 to 3 go at the rate between stops, and only the last 3 m at the surface rate. The
  // dropped 0.1 s is not in the total.
  const double expected = 4.0 + 34.0 / rates.betweenStops + 2.5 + 3.0 / rates.betweenStops + 3.0 / rates.lastStopToSurface;
  EXPECT_NEAR(r.steps.back().timeMin, expected, 1e-9);
  const plan::HybridOutput& h = *r.hybridOutput;
  EXPECT_EQ(h.fractionBuhlmannControlled + h.fractionThalmannControlled, 1.0);
}

// With no stop there is no last stop either, so all 40 m go at the rate between stops and the slow
// surface rate is never used.
TEST(HybridFrontierFlight, ARowWithoutStopsIsOneAscent) {
  const plan::PlanContext plan = plan::make_plan_context(short_air_40());
  const HybridOutcome out = fly_frontier_row(plan, surface(plan), row_of({}));
  const auto legs = legs_of(out.result);
  ASSERT_EQ(legs.size(), 1u);
  EXPECT_NEAR(std::get<2>(legs[0]), 40.0 / plan.config().ascentRates.betweenStops, 1e-9);
  EXPECT_EQ(out.result.hybridOutput->fractionBuhlmannControlled, 0.5);
  EXPECT_EQ(out.result.hybridOutput->meanModelDisagreementM, 0.0);
  EXPECT_FALSE(out.result.summary.firstStopDepthM);
}

// The note needs a disagreement strictly above 6 m and the setting that exposes it: 6.0 is silent,
// 6.24 is noted and shown as 6.2, and 9.0 is silent when the setting is off.
TEST(HybridFrontierFlight, DisagreementNoteAboveSixMetresWhenExposed) {
  const std::tuple<double, bool, bool> cases[] = {{6.0, true, false}, {6.24, true, true}, {9.0, false, false}};
  for (const auto& [disagreement, expose, noted] : cases) {
    plan::PlanInput in = air_40(DecoAlgorithm::HybridFrontier);
    in.config.hybridConfig->exposeModelDisagreement = expose;
    const plan::PlanContext plan = plan::make_plan_context(in);
    const plan::PlanResult r = fly_frontier_row(plan, surface(plan), row_of({{6, 60}}, disagreement)).result;
    const std::vector<PlanIssueCode> got = codes(r);
    const bool has = std::find(got.begin(), got.end(), PlanIssueCode::HybridModelDisagreement) != got.end();
    EXPECT_EQ(has, noted) << disagreement;
    if (has) {
      EXPECT_EQ(r.warnings.back().message,
                "Hybrid Frontier: maximum model disagreement 6.2m - consider a more conservative schedule.");
    }
  }
}

// ---------------------------------------------------------------------------
// The flown ascent against its ceilings, over gases, depths, gradient factors,
// Thalmann sets and both circuits. The diver leaves a depth only when the
// ceiling lets him reach the next depth of the search's grid; every row the
// search offers is flown just as it was planned, each stop on the gas the row
// names (on a loop, its diluent), with no stop the flight has to add.

struct SweepDive {
  std::vector<plan::PlannedGas> gases;
  bool loop = false;
  double depthM = 0;
  double minutes = 0;
};

// Ten dives, four with air as bottom gas, three with trimix and three on the loop. Combined with
// the four gradient-factor pairs this gives the 40 plans that the sweep's minimum count relies on.
std::vector<SweepDive> sweep_dives() {
  using U = plan::PlannedGasUse;
  const auto g = [](double o2, double he, U use) { return test::planned(o2, he, use); };
  const std::vector<plan::PlannedGas> air{g(21, 0, U::BottomGas)};
  const std::vector<plan::PlannedGas> air_50{g(21, 0, U::BottomGas), g(50, 0, U::DecoGas)};
  const std::vector<plan::PlannedGas> tx21{g(21, 35, U::BottomGas), g(50, 0, U::DecoGas), g(100, 0, U::DecoGas)};
  const std::vector<plan::PlannedGas> tx18{g(18, 45, U::BottomGas), g(50, 0, U::DecoGas), g(100, 0, U::DecoGas)};
  const std::vector<plan::PlannedGas> ccr{g(21, 35, U::CcrDiluent), g(50, 0, U::OcBailout)};
  return {{air, false, 30, 35},    {air, false, 40, 20},    {air_50, false, 40, 25}, {air_50, false, 45, 20},
          {tx21, false, 50, 20},   {tx21, false, 60, 15},   {tx18, false, 60, 25},   {ccr, true, 40, 30},
          {ccr, true, 50, 25},     {ccr, true, 60, 20}};
}

plan::PlanInput sweep_input(const SweepDive& dive, std::pair<double, double> gf, plan::ThalmannVariant set) {
  plan::PlanInput in = test::plan({{dive.depthM, dive.minutes}}, dive.gases, gf.first, gf.second);
  in.config.algorithm = DecoAlgorithm::HybridFrontier;
  in.config.thalmannVariant = set;
  in.config.ccrMode = dive.loop;
  // A loop dive needs setpoints: a low one of 0.7 bar and a high one of 1.3 bar with a switch
  // value of 10. Open-circuit dives leave the list as the fixture made it.
  if (dive.loop) {
    plan::CcrSetpoint low;
    low.ppo2Bar = 0.7;
    plan::CcrSetpoint high;
    high.ppo2Bar = 1.3;
    high.setpointSwitch.value = 10;
    in.config.ccrSetpoints = {low, high};
  }
  plan::HybridPlanConfig hybrid;
  hybrid.frontierConfig = small_search();
  in.config.hybridConfig = hybrid;
  return in;
}

// The first row of the ascent: the first after the opening row that is
// neither a descent nor a bottom row.
std::size_t ascent_start(const plan::PlanResult& r) {
  for (std::size_t i = 1; i < r.steps.size(); ++i) {
    if (r.steps[i].stepType != StepType::Descent && r.steps[i].stepType != StepType::Level) return i;
  }
  return r.steps.size();
}

// Every depth the diver leaves, with the ceiling when he leaves it, against
// the next depth of the grid; and every leg's end against its ceiling.
void expect_ceilings_kept(const plan::PlanContext& plan, const plan::PlanResult& r) {
  const double start = r.summary.maxDepthM;
  const std::vector<double> grid = frontier_search_depths(plan.config(), plan.gases, start);
  // Returns the first grid depth that is more than 0.01 m shallower, which needs the grid to run
  // from deep to shallow. From 21 m on a grid of 21, 18, 15 it gives 18. Past the last grid depth
  // the next one is the surface, 0.
  const auto next_grid = [&](double d) {
    for (double g : grid) {
      if (g < d - 0.01) return g;
    }
    return 0.0;
  };
  for (std::size_t i = ascent_start(r); i < r.steps.size(); ++i) {
    const plan::ScheduleStep& here = r.steps[i - 1];
    const plan::ScheduleStep& step = r.steps[i];
    if (step.stepType != StepType::Ascent) continue;
    // The ceiling of the row before is the one the diver has when leaving. It is held against the
    // next grid depth and not the end of the leg, since a leg may pass several grid depths with
    // the ceiling clearing on the way. The 0.1 m is the allowed margin, and 1e-9 absorbs rounding.
    EXPECT_LE(here.ceilingM, next_grid(here.depthM) + 0.1 + 1e-9)
        << "leaves " << here.depthM << " m at " << here.timeMin << " min";
    EXPECT_LE(step.ceilingM, step.depthM + 0.1 + 1e-9) << "arrives at " << step.depthM << " m";
  }
}

// (depth, minutes, gas) of every stop flown after the bottom.
std::vector<std::tuple<double, double, std::string>> flown_stops(const plan::PlanResult& r) {
  std::vector<std::tuple<double, double, std::string>> out;
  for (std::size_t i = ascent_start(r); i < r.steps.size(); ++i) {
    const plan::ScheduleStep& s = r.steps[i];
    if (s.stepType != StepType::Stop) continue;
    const double minutes = s.timeMin - r.steps[i - 1].timeMin;
    // Joins the minute rows of one stop, so a stop of 150 s reads as one entry of 2.5 min and can
    // be compared with the search's row. A climb in between, even of no depth, starts a new entry.
    // The gas is that of the first row of the stop.
    if (!out.empty() && r.steps[i - 1].stepType == StepType::Stop && std::get<0>(out.back()) == s.depthM) {
      std::get<1>(out.back()) += minutes;
    } else {
      out.emplace_back(s.depthM, minutes, s.gas);
    }
  }
  return out;
}

// Runs the search for every dive and gradient pair, checks the chosen flight against its ceilings,
// then flies every row on offer again. Each row must come out with the same stops, times and
// gases, so that what the diver is shown as a choice is what would be flown.
TEST(HybridFrontierSweep, FlownRowsKeepTheDiverBelowTheCeilingOnTheGasTheyName) {
  const std::pair<double, double> gfs[] = {{0.3, 0.8}, {0.5, 0.8}, {0.7, 0.85}, {0.85, 0.9}};
  const plan::ThalmannVariant sets[] = {plan::ThalmannVariant::VVal79, plan::ThalmannVariant::XValHe9040};
  FrontierExecution exec;
  exec.clock = frozen;
  int plans = 0;
  int rows = 0;
  std::size_t set = 0;
  for (const SweepDive& dive : sweep_dives()) {
    for (const auto& gf : gfs) {
      // The set alternates from plan to plan. As there are four gradient pairs for each dive, GF
      // lows of 0.3 and 0.7 run with VVal79, and 0.5 and 0.85 with XValHe9040.
      const plan::PlanInput in = sweep_input(dive, gf, sets[set++ % 2]);
      SCOPED_TRACE(testing::Message() << dive.gases.front().o2Percent << "/" << dive.gases.front().hePercent << " +"
                                      << dive.gases.size() - 1 << (dive.loop ? " loop " : " ") << dive.depthM
                                      << " m " << dive.minutes << " min GF " << gf.first << "/" << gf.second);
      const plan::PlanContext plan = plan::make_plan_context(in);
      const plan::PlanResult r = hybrid_frontier_planner(plan, surface(plan), {true, exec}).result;
      ASSERT_FALSE(r.summary.unresolvable);
      ASSERT_TRUE(r.hybridOutput);
      // A fallback plan is flown under plain Bühlmann rules and has no frontier to check. Skipping
      // it is kept in bounds by the minimum count at the end.
      if (r.hybridOutput->fallbackUsed) continue;
      ++plans;
      expect_ceilings_kept(plan, r);
      for (const plan::FrontierLabel& row : r.hybridOutput->frontier) {
        ++rows;
        const plan::PlanResult flown = fly_frontier_row(plan, surface(plan), row).result;
        ASSERT_FALSE(flown.summary.unresolvable);
        expect_ceilings_kept(plan, flown);
        const auto stops = flown_stops(flown);
        // Reports the mismatch and goes on to the next row. Comparing stop by stop would read past
        // the end of the shorter list, and a fatal assertion would hide the results of the
        // remaining dives.
        if (stops.size() != row.stops.size()) {
          ADD_FAILURE() << "lambda " << row.lambda << ": " << stops.size() << " stops flown, " << row.stops.size()
                        << " in the row";
          continue;
        }
        for (std::size_t i = 0; i < stops.size(); ++i) {
          EXPECT_EQ(std::get<0>(stops[i]), row.stops[i].depthM);
          EXPECT_NEAR(std::get<1>(stops[i]), row.stops[i].durationS / 60.0, 1e-9);
          EXPECT_EQ(std::get<2>(stops[i]), row.stops[i].gasLabel) << row.stops[i].depthM << " m";
          if (dive.loop) {
            // On the loop the diver stays on the diluent at every stop. The EAN50 carried as
            // bailout must not be named, since the search may not credit gas that is kept for an
            // emergency.
            EXPECT_EQ(row.stops[i].gasLabel, "21/35");
          }
        }
      }
    }
  }
  // At least 36 of the 40 plans must come from the search, so at most four may fall back. More
  // rows than plans means that some searches offered a real choice.
  EXPECT_GE(plans, 36);
  EXPECT_GT(rows, plans);
}

// A row handed to the flight that would take the diver above the ceiling
// (straight up from 40 m after 25 minutes) is flown with the stops the
// ceiling needs, each at a depth of the grid.
TEST(HybridFrontierSweep, ARowThatLeavesTooSoonGetsTheStopsTheCeilingNeeds) {
  // The row is empty, so every stop found below was added by the flight itself. Checking each
  // against the grid matters because an added stop at any other depth would not match the depths
  // that the search and the ceiling check work with.
  const plan::PlanContext plan = plan::make_plan_context(air_40(DecoAlgorithm::HybridFrontier));
  const plan::PlanResult r = fly_frontier_row(plan, surface(plan), row_of({})).result;
  ASSERT_FALSE(r.summary.unresolvable);
  expect_ceilings_kept(plan, r);
  const auto stops = flown_stops(r);
  ASSERT_FALSE(stops.empty());
  const std::vector<double> grid = frontier_search_depths(plan.config(), plan.gases, 40);
  for (const auto& [depth, minutes, gas] : stops) {
    EXPECT_NE(std::find(grid.begin(), grid.end(), depth), grid.end()) << depth;
    EXPECT_EQ(gas, "air");
  }
}

// 40 m on air with EAN50: the row's stops are flown on the gas the diver is
// on there, and no ceiling is left above him; the search once credited EAN50
// for the whole climb from 40 m, which the flight makes on air.
TEST(HybridFrontierSweep, AirWithEan50SwitchesOnlyWhereTheDiverStops) {
  using U = plan::PlannedGasUse;
  plan::PlanInput in = test::plan({{40, 25}}, {test::planned(21, 0, U::BottomGas), test::planned(50, 0, U::DecoGas)},
                                     0.3, 0.8);
  in.config.algorithm = DecoAlgorithm::HybridFrontier;
  const plan::PlanContext plan = plan::make_plan_context(in);
  FrontierExecution exec;
  exec.clock = frozen;
  const plan::PlanResult r = hybrid_frontier_planner(plan, surface(plan), {true, exec}).result;
  ASSERT_FALSE(r.hybridOutput->fallbackUsed);
  expect_ceilings_kept(plan, r);
  const auto stops = flown_stops(r);
  ASSERT_FALSE(stops.empty());
  // The switch happens at 21 m: EAN50 there has an oxygen pressure of about (1.01 + 2.11) * 0.5 =
  // 1.56 bar. Stops deeper than that must be on air, stops at 21 m and above on the 50% mix.
  for (const auto& [depth, minutes, gas] : stops) EXPECT_EQ(gas, depth <= 21 ? "50%" : "air") << depth;
  // The stops flown are the chosen row's, none added on the way.
  const plan::FrontierLabel* chosen = chosen_frontier_row(r.hybridOutput->frontier);
  ASSERT_EQ(stops.size(), chosen->stops.size());
  for (std::size_t i = 0; i < stops.size(); ++i) {
    EXPECT_EQ(std::get<0>(stops[i]), chosen->stops[i].depthM);
    EXPECT_NEAR(std::get<1>(stops[i]), chosen->stops[i].durationS / 60.0, 1e-9);
  }
}

// 60 m for 25 min on 18/45 with EAN50 and oxygen at GF 50/80, the default
// search: the chosen row stops at 21 m on EAN50 and next at 15 m, passing 18 m
// where the ceiling had cleared. The leg was one row from 21 m to 15 m with a
// 16.2 m ceiling at 21 m; no row may end above the ceiling the diver had when
// he set off on it, so the leg is written to 18 m and on from there, and the
// stops and times stay the chosen row's.
TEST(HybridFrontierSweep, NoRowEndsAboveTheCeilingItSetOffUnder) {
  using U = plan::PlannedGasUse;
  plan::PlanInput in = test::plan(
      {{60, 25}},
      {test::planned(18, 45, U::BottomGas), test::planned(50, 0, U::DecoGas), test::planned(100, 0, U::DecoGas)}, 0.5,
      0.8);
  in.config.algorithm = DecoAlgorithm::HybridFrontier;
  const plan::PlanContext plan = plan::make_plan_context(in);
  FrontierExecution exec;
  exec.clock = frozen;
  const plan::PlanResult r = hybrid_frontier_planner(plan, surface(plan), {true, exec}).result;
  ASSERT_FALSE(r.summary.unresolvable);
  ASSERT_FALSE(r.hybridOutput->fallbackUsed);
  // The case of interest is the departure from 21 m. The flag makes the test fail if a changed
  // search no longer stops there, instead of letting the check inside the loop be skipped
  // silently.
  bool left_21 = false;
  for (std::size_t i = ascent_start(r); i < r.steps.size(); ++i) {
    const plan::ScheduleStep& here = r.steps[i - 1];
    const plan::ScheduleStep& next = r.steps[i];
    if (!(next.depthM < here.depthM)) continue;
    // Stricter than expect_ceilings_kept: the ceiling at departure is held against the depth where
    // this very row ends, and not just against the next grid depth. A row from 21 to 15 m under a
    // 16.2 m ceiling passes there but fails here.
    EXPECT_LE(here.ceilingM, next.depthM + 0.1 + 1e-9)
        << "leaves " << here.depthM << " m at " << here.timeMin << " min for " << next.depthM << " m";
    if (here.depthM == 21 && here.stepType == StepType::Stop) {
      left_21 = true;
      EXPECT_EQ(next.depthM, 18);
    }
  }
  EXPECT_TRUE(left_21);
  const plan::FrontierLabel* chosen = chosen_frontier_row(r.hybridOutput->frontier);
  // Writing the leg in two rows must not create a stop at 18 m. The list of stops therefore still
  // has to match the chosen row in number, depth and minutes.
  const auto stops = flown_stops(r);
  ASSERT_EQ(stops.size(), chosen->stops.size());
  for (std::size_t i = 0; i < stops.size(); ++i) {
    EXPECT_EQ(std::get<0>(stops[i]), chosen->stops[i].depthM);
    EXPECT_NEAR(std::get<1>(stops[i]), chosen->stops[i].durationS / 60.0, 1e-9);
  }
}

// ---------------------------------------------------------------------------
// The series

plan::PlanInput series_of(DecoAlgorithm algorithm, std::size_t preceding) {
  // Builds a series of equal 12 m dives of 10 min that start 200 min apart, followed by the
  // planned 40 m dive. With two preceding dives they start at 0 and 200, and the planned one at
  // 400, so the start times are already in order.
  plan::PlanInput in = air_40(algorithm);
  for (std::size_t i = 0; i < preceding; ++i) {
    plan::PrecedingDive d;
    d.levels = in.levels;
    d.levels.front().depthM = 12;
    d.levels.front().bottomTimeMin = 10;
    d.gases = in.gases;
    d.startOffsetMin = 200.0 * static_cast<double>(i);
    in.precedingDives.push_back(d);
  }
  in.startOffsetMin = 200.0 * static_cast<double>(preceding);
  return in;
}

// Of 40 preceding dives the last 32 are kept and replayed, which makes 33 legs with the planned
// dive, numbered from 0 without gaps. Replays only need the exit state, and for Hybrid OC that
// does not depend on the search, so a single search is enough.
TEST(HybridSeries, KeepsTheLast32DivesAndReplaysHybridOcWithoutSearching) {
  const plan::PlanContext plan = plan::make_plan_context(series_of(DecoAlgorithm::HybridMaxCeiling, 40));
  std::atomic<uint64_t> searches{0};
  HybridSeriesOptions options;
  options.execution.searches = &searches;
  options.execution.clock = frozen;
  const plan::PlanResult r = plan_hybrid(plan, options);
  EXPECT_EQ(searches.load(), 1u);  // the planned dive's only
  ASSERT_FALSE(r.warnings.empty());
  EXPECT_EQ(r.warnings.front().code, PlanIssueCode::SeriesTruncated);
  EXPECT_EQ(r.warnings.front().message, plan::make_plan_issue(plan::note::SeriesTruncated{32, 40},
                                                                  plan::scope::Primary{})
                                            .message);
  ASSERT_TRUE(r.series);
  ASSERT_EQ(r.series->legs.size(), 33u);
  for (std::size_t i = 0; i < 33; ++i) EXPECT_EQ(r.series->legs[i].index, i);
  EXPECT_TRUE(r.series->legs.back().isPlannedDive);
  EXPECT_FALSE(r.series->legs.front().surfaceIntervalMin);
  // The first kept leg has no surface interval, as nothing is flown before it. The second must
  // start with more inert gas than a saturated surface diver has, which proves that tissues are
  // carried from leg to leg.
  EXPECT_GT(r.series->legs[1].entryMaxInertBar, r.series->legs[1].surfaceEquilibriumInertBar);

  HybridSeriesOptions forced = options;
  // Forces a search on all 33 dives. The output must not change, and the counter, shared through
  // the copied pointer, rises from 1 to 34, which proves that the extra searches really ran.
  forced.search_replayed_dives = true;
  EXPECT_EQ(json_of(plan_hybrid(plan, forced)), json_of(r));
  EXPECT_EQ(searches.load(), 1u + 33u);
}

// Without a start time no interval to the earlier dives can be worked out, so they are dropped
// with a warning. The steps must then equal those of the same dive planned alone.
TEST(HybridSeries, WithoutAStartTimeThePrecedingDivesAreIgnored) {
  plan::PlanInput in = series_of(DecoAlgorithm::HybridMaxCeiling, 2);
  in.startOffsetMin.reset();
  const plan::PlanContext plan = plan::make_plan_context(in);
  const plan::PlanResult r = plan_hybrid(plan);
  EXPECT_EQ(r.warnings.front().code, PlanIssueCode::SeriesStartTimeMissing);
  EXPECT_FALSE(r.series);
  plan::PlanInput alone = air_40(DecoAlgorithm::HybridMaxCeiling);
  const plan::PlanContext plan_alone = plan::make_plan_context(alone);
  EXPECT_EQ(r.steps, plan_hybrid(plan_alone).steps);
}

TEST(HybridSeries, AManualIntervalLongerThanTheClockIsUsedAndReported) {
  plan::PlanInput in = series_of(DecoAlgorithm::HybridFrontier, 1);
  const plan::PlanContext first = plan::make_plan_context(in);
  // Plans once just to learn how long the earlier dive lasts. It starts at 0, so its runtime is
  // also the time it ends, and a start 120 min later gives a clock interval of exactly 120.
  const double end = plan_hybrid(first).series->legs.front().runtimeMin;
  in.startOffsetMin = end + 120;
  in.surfaceIntervalOverrideMin = 300;
  const plan::PlanContext plan = plan::make_plan_context(in);
  const plan::PlanResult r = plan_hybrid(plan);
  EXPECT_EQ(r.warnings.front().code, PlanIssueCode::SurfaceIntervalManualExceedsDerived);
  EXPECT_EQ(r.warnings.front().message,
            plan::make_plan_issue(plan::note::SurfaceIntervalManualExceedsDerived{300, 120},
                                     plan::scope::Primary{})
                .message);
  // The manual 300 min is the interval used for the planned dive, while the 120 min from the clock
  // is kept next to it. The warning names both, since the longer manual value credits the diver
  // with more time to off-gas than the start times allow.
  const plan::SeriesEntry& planned = r.series->legs.back();
  EXPECT_EQ(planned.surfaceIntervalMin, 300);
  EXPECT_EQ(planned.clockSurfaceIntervalMin, 120);
}

// Plans the same series twice on one thread and once on eight, and expects identical text. The
// order in which parallel work finishes must therefore never decide between equally good rows.
TEST(HybridSeries, SameRequestSamePlanWhateverThePool) {
  for (DecoAlgorithm algorithm : kBoth) {
    const plan::PlanContext plan = plan::make_plan_context(series_of(algorithm, 2));
    oneapi::tbb::task_arena one(1);
    oneapi::tbb::task_arena eight(8);
    HybridSeriesOptions a;
    a.execution.clock = frozen;
    // The options hold plain pointers to the arenas, so both arenas have to outlive the calls
    // below. Copying the options keeps everything else equal, and only the pool differs.
    a.execution.pool = &one;
    HybridSeriesOptions b = a;
    b.execution.pool = &eight;
    const std::string first = json_of(plan_hybrid(plan, a));
    EXPECT_EQ(json_of(plan_hybrid(plan, a)), first);
    EXPECT_EQ(json_of(plan_hybrid(plan, b)), first);
  }
}

}  // namespace
}  // namespace quorvane::deco
