/*
 * Checks the report that compares a planned dive profile with the recorded one: its score,
 * deviations, stop times, ascent rate, ppO2 figures, and the differences with their texts. Small
 * builders turn literal time and depth pairs into the two lists, adherence_report computes the
 * result, and lookup helpers pick differences out of it by id. Expected numbers are worked out by
 * hand for the single rules. The last test instead recomputes the figures with plain linear loops
 * on generated profiles. The tests share no mutable state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "json/write.hpp"
#include "tools/adherence.hpp"

namespace quorvane::tools {
namespace {

// Literal form of a planned step. A null type leaves the step's own default in place, which is how
// the tests write a step that is not a stop.
struct P {
  double time;
  double depth;
  const char* type = nullptr;
};

// Keeps the points in the order given, without sorting or checking them. It has no way to give a
// ppO2, so tests that need one assign it to the returned steps afterwards.
std::vector<PlannedStep> plan(std::initializer_list<P> points) {
  std::vector<PlannedStep> out;
  for (const P& p : points) {
    PlannedStep s;
    s.time = p.time;
    s.depth = p.depth;
    if (p.type) s.type = p.type;
    out.push_back(s);
  }
  return out;
}

// Each pair is minutes, then metres. The two optional readings stay empty, and tests about oxygen
// fill in ppo2Bar on the returned samples.
std::vector<ActualSample> flown(std::initializer_list<std::pair<double, double>> points) {
  std::vector<ActualSample> out;
  for (const auto& [t, d] : points) out.push_back(ActualSample{t, d, std::nullopt, std::nullopt});
  return out;
}

// Keeps the report's order, so comparing the result with a list checks the ranking as well as
// which differences were raised, and also that no others were.
std::vector<std::string> ids(const AdherenceReport& r) {
  std::vector<std::string> out;
  for (const auto& d : r.differences) out.push_back(d.id);
  return out;
}

// Returns a pointer into the report's own list, so the report must be a named object that outlives
// it. An absent id gives nullptr, which is why callers assert before they read the detail, or use
// the null to show that nothing was raised.
const AdherenceDifference* find(const AdherenceReport& r, const std::string& id) {
  for (const auto& d : r.differences) {
    if (d.id == id) return &d;
  }
  return nullptr;
}

// With nothing to compare, the within-plan fraction is 1.0 and not a division of zero by zero, and
// the score stays at 100.
TEST(Adherence, EmptyListsGiveAPerfectReport) {
  const auto r = adherence_report({}, {});
  // The whole text is compared, so member order, the trailing .0 on whole numbers, and the choice
  // between null (not graded) and 0.0 (measured as nothing) are all fixed here.
  EXPECT_EQ(json::write(adherence_report_json(r)),
            R"({"adherenceScore":100.0,"descentDelayMin":0.0,"maxDepthDeltaM":0.0,"meanDepthDeviationM":0.0,)"
            R"("withinPlanFraction":1.0,"runtimeDeltaMin":0.0,"peakAscentRateMpm":0.0,"stops":[],)"
            R"("differences":[{"id":"on_plan","severity":"info","title":"Actual dive tracked the plan closely",)"
            R"("detail":"Depth, timing, and ascent all stayed close to the planned profile. Nicely flown."}],)"
            R"("ascentRateOrdinal":null,"stopPlannedMin":0.0,"stopHeldMin":0.0,"stopShortfallOrdinal":null,)"
            R"("stopShapeOrdinal":null,"plannedDeepStopPercent":null,"actualDeepStopPercent":null,)"
            R"("sawtoothOscillations":null,"sawtoothProfile":null,"sawtoothReversalM":4.0,)"
            R"("meanSetpointDeviationBar":null,"setpointStabilityOrdinal":null,"peakPpo2Bar":null,)"
            R"("plannedPeakPpo2Bar":null,"ppo2LimitBar":1.6,"ppo2Exceeded":null})");
}

TEST(Adherence, ThreeMetresOffIsStillWithinPlan) {
  // A flat plan makes the deviation simply the recorded depth minus 10. 13.0 gives exactly 3.0,
  // which still counts as within, while 13.01 falls outside.
  const auto planned = plan({{0, 10}, {10, 10}});
  const auto within = adherence_report(planned, flown({{5, 13.0}}));
  EXPECT_EQ(within.withinPlanFraction, 1.0);
  EXPECT_EQ(within.meanDepthDeviationM, 3.0);
  const auto off = adherence_report(planned, flown({{5, 13.01}}));
  EXPECT_EQ(off.withinPlanFraction, 0.0);
  const auto* d = find(off, "off_plan");
  ASSERT_NE(d, nullptr);
  // The single compared sample is off, hence 100%. The mean is 3.01 and is shown as 3.0, so the
  // text can name the limit itself although the limit was passed.
  EXPECT_EQ(d->detail, "About 100% of the dive was more than 3 m off the planned depth (mean 3.0 m).");
}

TEST(Adherence, DeviationIsInterpolatedAndStopsAtTheShorterProfile) {
  // Planned 0 -> 20 m over 2 min: at 1 min the plan is at 10 m. The sample at
  // 30 min lies past the plan's end and is not compared.
  const auto r = adherence_report(plan({{0, 0}, {2, 20}, {10, 20}}), flown({{1, 12}, {10, 20}, {30, 0}}));
  // Two samples are compared: 12 m against 10 m, and 20 m against 20 m, so the mean is (2 + 0) /
  // 2. Counting the sample at 30 min would add a 20 m error.
  EXPECT_EQ(r.meanDepthDeviationM, 1.0);
  EXPECT_EQ(r.withinPlanFraction, 1.0);
  // The runtime still uses the last sample, 30 - 10, even though that sample is left out of the
  // depth comparison.
  EXPECT_EQ(r.runtimeDeltaMin, 20.0);
}

TEST(Adherence, DescentDelay) {
  struct Case {
    double arrival;  // actual arrival at 30 m; planned at 2 min
    const char* id;  // the descent difference, if any
    const char* detail;
  };
  // The limit of 1.5 min is inclusive in both directions: 3.5 - 2 and 0.5 - 2 raise a difference,
  // while 3.49 - 2 = 1.49 raises none. The late and early texts have separate ids.
  const std::vector<Case> cases = {
      {3.5, "descent_late",
       "You arrived at working depth about 1.5 min later than the plan - a slower descent shortens usable bottom "
       "time and shifts the whole schedule."},
      {3.49, nullptr, nullptr},
      {0.5, "descent_fast",
       "You reached working depth about 1.5 min earlier than planned - extra time deep adds inert-gas loading."},
  };
  for (const auto& c : cases) {
    const auto r = adherence_report(plan({{0, 0}, {2, 30}, {20, 30}}), flown({{0, 0}, {c.arrival, 30}, {20, 30}}));
    // The delay is signed, negative for an early arrival. The tolerance is there because 3.49 has
    // no exact binary form.
    EXPECT_NEAR(r.descentDelayMin, c.arrival - 2, 1e-12);
    if (c.id) {
      const auto* d = find(r, c.id);
      ASSERT_NE(d, nullptr) << c.arrival;
      EXPECT_EQ(d->detail, c.detail);
    } else {
      EXPECT_EQ(find(r, "descent_late"), nullptr);
      EXPECT_EQ(find(r, "descent_fast"), nullptr);
    }
  }
  // 1.5 min late on an otherwise exact dive: 4.5 points, 95.5 rounds away from zero.
  const auto late = adherence_report(plan({{0, 0}, {2, 30}, {20, 30}}), flown({{0, 0}, {3.5, 30}, {20, 30}}));
  // Only recorded moments are compared with the plan, and the samples at 0, 3.5 and 20 min all
  // match its depth there. The mean deviation is therefore zero and the delay is the only cost, at
  // 3 points a minute.
  EXPECT_EQ(late.descentDelayMin, 1.5);
  EXPECT_EQ(late.differences[0].severity, DifferenceSeverity::Note);
  EXPECT_EQ(late.adherenceScore, 96.0);
  // Arriving early costs nothing by itself.
  EXPECT_EQ(adherence_report(plan({{0, 30}, {2, 30}, {20, 30}}), flown({{0, 30}, {20, 30}})).adherenceScore, 100.0);
}

// Planned: 30 m bottom, ascent to a 3-minute stop at 6 m from 22 to 25 min.
// Flown: the same profile with `held` minutes recorded inside 6 +- 1.5 m.
std::vector<ActualSample> stop_dive(double held_after_arrival) {
  // The samples lie on the planned line, so a short stop is the only thing that can cost points.
  // Time between two samples counts for the stop when the later one is inside the band: the half
  // minute from 21.5 to 22 counts, the stretch ending at 3 m in 25.5 min does not. The time held
  // is therefore the argument plus 0.5, and the argument must stay below 3.5 to keep the times
  // rising.
  return flown({{0, 0}, {1, 20}, {20, 20}, {21.5, 9.5}, {22, 6}, {22 + held_after_arrival, 6}, {25.5, 3}, {26, 0}});
}
// A stop's planned time is the gap between its step and the one before, here 25 - 22 = 3 min. The
// untyped step at 22 min marks the arrival, so the ascent is not counted as stop time.
const std::vector<PlannedStep> kStopPlan = plan({{0, 0}, {1, 20}, {20, 20}, {22, 6}, {25, 6, "stop"}, {26, 0}});

TEST(Adherence, ShortStop) {
  // 0.5 min arriving + 1.4 min at the stop = 1.9 min: short by 1.1, 3.3 points.
  const auto r = adherence_report(kStopPlan, stop_dive(1.4));
  ASSERT_EQ(r.stops.size(), 1u);
  EXPECT_EQ(r.stops[0].depthM, 6.0);
  EXPECT_EQ(r.stops[0].plannedMin, 3.0);
  // A tolerance is needed since 23.4 - 22 is not exactly 1.4 in binary.
  EXPECT_NEAR(r.stops[0].actualMin, 1.9, 1e-9);
  EXPECT_EQ(ids(r), std::vector<std::string>{"stop_short_6"});
  EXPECT_EQ(r.differences[0].title, "6 m stop was short");
  // 100 - 3.3 = 96.7, rounded to a whole score.
  EXPECT_EQ(r.adherenceScore, 97.0);
  EXPECT_NEAR(r.stopPlannedMin, 3.0, 0);
  EXPECT_NEAR(r.stopHeldMin, 1.9, 1e-9);
  EXPECT_EQ(r.stopShortfallOrdinal, 3);  // 1.1 of 3 min missing: 0.37

  // The shortfall is 1.5 min, which costs 4.5 points. The score lands exactly on a half and so
  // fixes the rounding direction.
  const auto exact = adherence_report(kStopPlan, stop_dive(1.0));  // 1.5 min held
  EXPECT_EQ(exact.differences[0].detail, "Planned 3 min at 6 m, but about 1.5 min was recorded there.");
  EXPECT_EQ(exact.adherenceScore, 96.0);  // 95.5 rounds away from zero

  // A stop one minute short is neither reported nor charged, whereas 1.1 min short in the first
  // case was. Any penalty applied below the reporting limit would show up in the score of 100.
  const auto held = adherence_report(kStopPlan, stop_dive(1.5));  // 2.0 min: not short
  EXPECT_EQ(ids(held), std::vector<std::string>{"on_plan"});
  EXPECT_EQ(held.adherenceScore, 100.0);
}

// Sample times such as 23.4 or 20.1 are not exact in binary, so differences
// of them carry a remainder; every figure the diver reads is shown to the
// tenth it was recorded at (percentages whole) while the numbers stay exact.
TEST(Adherence, TextsShowRecordedFiguresToTheirPrecision) {
  const auto bottom = plan({{0, 0}, {1, 20}, {20, 20}, {22, 6}, {25, 6, "stop"}, {26, 0}});
  // The name is only used to trace a failing case, and it states the raw value whose remainder
  // must not reach the text.
  struct Case {
    const char* name;
    std::vector<PlannedStep> planned;
    std::vector<ActualSample> actual;
    const char* id;
    const char* detail;
  };
  // Some of the sums behind the texts: one deviation of 4.3 m over three samples has a mean of
  // 1.43, two have 2.87, and 20 - 16.79 = 3.21 m in 0.3 min is 10.7 m/min.
  const std::vector<Case> cases = {
      {"stop held 1.3999999999999986 + 0.5 min", bottom,
       flown({{0, 0}, {1, 20}, {20, 20}, {21.5, 9.5}, {22, 6}, {23.4, 6}, {25.5, 3}, {26, 0}}), "stop_short_6",
       "Planned 3 min at 6 m, but about 1.9 min was recorded there."},
      {"one sample in three off plan", plan({{0, 10}, {10, 10}}), flown({{0.1, 10}, {0.7, 10}, {2.3, 14.3}}),
       "off_plan", "About 33% of the dive was more than 3 m off the planned depth (mean 1.4 m)."},
      {"two samples in three off plan", plan({{0, 10}, {10, 10}}), flown({{0.1, 10}, {0.7, 14.3}, {2.3, 14.3}}),
       "off_plan", "About 67% of the dive was more than 3 m off the planned depth (mean 2.9 m)."},
      {"surfaced 2.3000000000000007 min early", bottom, flown({{0, 0}, {1, 20}, {20, 20}, {22, 6}, {23.7, 0}}),
       "runtime_short", "The dive was 2.3 min shorter than planned - check that no decompression was cut."},
      {"ascent at 10.700000000000104 m/min", bottom, flown({{0, 0}, {1, 20}, {20.1, 20}, {20.4, 16.79}, {26, 0}}),
       "ascent_fast",
       "Your ascent peaked near 10.7 m/min. Keeping ascents to ~9-10 m/min gives tissues time to off-gas."},
      {"73.2 ft recorded as 22.31136 m", bottom, flown({{0, 0}, {1, 22.31136}, {20, 20}, {26, 0}}), "depth_exceeded",
       "Your maximum depth was 2.3 m past the plan (22.3 m vs 20 m planned), increasing decompression obligation."},
      {"arrived 1.6 min late", bottom, flown({{0, 0}, {2.6, 20}, {20, 20}, {26, 0}}), "descent_late",
       "You arrived at working depth about 1.6 min later than the plan - a slower descent shortens usable bottom "
       "time and shifts the whole schedule."},
      {"arrived 1.5999999999999999 min early", plan({{0, 0}, {1.9, 20}, {20, 20}}),
       flown({{0, 0}, {0.3, 20}, {20, 20}}), "descent_fast",
       "You reached working depth about 1.6 min earlier than planned - extra time deep adds inert-gas loading."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = adherence_report(c.planned, c.actual);
    // Looked up by id because a case may raise other differences too, and those are not the
    // subject here.
    const auto* d = find(r, c.id);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->detail, c.detail);
  }
  // The answer's numbers are not rounded with the texts.
  const auto held = adherence_report(cases[0].planned, cases[0].actual);
  // Exact equality is intended. The right side repeats the sum of the two counted intervals,
  // remainder included, so rounding the stored number to 1.9 would fail.
  EXPECT_EQ(held.stops[0].actualMin, (23.4 - 22) + (22 - 21.5));
  // The total held is the planned time less the shortfall, and in binary that need not equal the
  // recorded minutes to the last bit. The expectation therefore follows the same two subtractions.
  EXPECT_EQ(held.stopHeldMin, 3 - (3 - held.stops[0].actualMin));
  EXPECT_EQ(adherence_report(cases[1].planned, cases[1].actual).withinPlanFraction, 2.0 / 3);
  // A wild recorded depth is still written as the number it is.
  const auto wild = adherence_report(bottom, flown({{0, 0}, {1, 1e308}}));
  // Rounding to a tenth by scaling 1e308 by ten would overflow a double to infinity, so the text
  // must not come from that product.
  EXPECT_EQ(find(wild, "depth_exceeded")->detail.find("inf"), std::string::npos);
}

TEST(Adherence, PlannedStopsMergeByDepthAndOnlyLowerCaseStopCounts) {
  // The two steps at 6 m add up to (13 - 12) + (15 - 13) = 3 min, and the one at 3 m lasts 17 - 16
  // = 1 min. The step typed "Stop" creates no entry at 9 m, though its time still ends where the
  // next stop begins.
  const auto planned = plan({{0, 0}, {1, 21}, {10, 21}, {12, 6}, {13, 6, "stop"}, {15, 6, "stop"},
                             {16, 9, "Stop"}, {17, 3, "stop"}, {18, 0}});
  // The planned stops are listed even when nothing was recorded.
  const auto r = adherence_report(planned, {});
  ASSERT_EQ(r.stops.size(), 2u);
  EXPECT_EQ(r.stops[0].depthM, 6.0);
  EXPECT_EQ(r.stops[0].plannedMin, 3.0);
  EXPECT_EQ(r.stops[1].depthM, 3.0);
  EXPECT_EQ(r.stops[1].plannedMin, 1.0);
}

TEST(Adherence, DepthAscentAndRuntimeDifferencesInRuleOrder) {
  // 2 m deeper, an ascent at 10.5 m/min, surfaced 3 min early, a stop skipped.
  const auto planned = plan({{0, 0}, {1, 20}, {20, 20}, {22, 6}, {25, 6, "stop"}, {26, 0}});
  // The fastest stretch is (22 - 6.25) / (21.5 - 20) = 10.5 m/min, and the dive ends at 23 min
  // against 26. The numbers are exact in binary, which allows plain equality below.
  const auto r = adherence_report(planned, flown({{0, 0}, {1, 22}, {20, 22}, {21.5, 6.25}, {23, 0}}));
  EXPECT_EQ(r.maxDepthDeltaM, 2.0);
  EXPECT_EQ(r.peakAscentRateMpm, 10.5);
  EXPECT_EQ(r.ascentRateOrdinal, 1);
  // Warnings first in rule order, then the note that was raised between them.
  EXPECT_EQ(ids(r), (std::vector<std::string>{"depth_exceeded", "ascent_fast", "runtime_short", "stop_short_6",
                                              "off_plan"}));
  EXPECT_EQ(find(r, "ascent_fast")->detail,
            "Your ascent peaked near 10.5 m/min. Keeping ascents to ~9-10 m/min gives tissues time to off-gas.");
  // The excess keeps its decimal as 2.0, while the depths in the same sentence, and the 3 min in
  // the runtime text, drop a decimal that is zero.
  EXPECT_EQ(find(r, "depth_exceeded")->detail,
            "Your maximum depth was 2.0 m past the plan (22 m vs 20 m planned), increasing decompression obligation.");
  EXPECT_EQ(find(r, "runtime_short")->detail,
            "The dive was 3 min shorter than planned - check that no decompression was cut.");
}

TEST(Adherence, ScorePenaltiesAndCaps) {
  const auto planned = plan({{0, 0}, {1, 20}, {30, 20}});
  // 2 m deeper throughout the bottom: deviation and depth both cost.
  const auto deeper = adherence_report(planned, flown({{0, 0}, {1, 22}, {30, 22}}));
  // mean deviation 4/3 -> 5.33 points, depth 8 points.
  EXPECT_EQ(deeper.adherenceScore, 87.0);
  // 10 m deeper: depth capped at 20, deviation at 30.
  const auto much = adherence_report(planned, flown({{0, 0}, {1, 30}, {30, 30}}));
  // The deviations 0, 10 and 10 average 20 / 3, which costs 26.7 points and stays under its cap of
  // 30. Only the depth penalty, 4 points a metre, is cut here, from 40 to 20.
  EXPECT_EQ(much.adherenceScore, std::round(100 - 4 * (20.0 / 3) - 20));
  // 60 m deeper reaches both caps, so 100 - 30 - 20 leaves 50.
  const auto worst = adherence_report(planned, flown({{0, 0}, {1, 80}, {30, 80}}));
  EXPECT_EQ(worst.adherenceScore, 50.0);
}

TEST(Adherence, AscentRateOrdinals) {
  struct Case {
    double rate;
    std::optional<uint8_t> ordinal;
  };
  // The ascent lasts exactly one minute, so metres equal the rate. Without an ascent there is no
  // grade at all, which differs from grade 0. The value 18 still belongs to grade 3 and only
  // something faster reaches 4.
  for (const Case& c : std::vector<Case>{{0, std::nullopt}, {10, 0}, {12, 1}, {15, 2}, {18, 3}, {18.5, 4}}) {
    const auto r = adherence_report({}, flown({{0, 20}, {1, 20 - c.rate}}));
    EXPECT_EQ(r.ascentRateOrdinal, c.ordinal) << c.rate;
  }
}

TEST(Adherence, StopShapeComparesDeepHalfShares) {
  const auto planned = plan({{0, 0}, {1, 30}, {20, 30}, {22, 9}, {23, 9, "stop"}, {24, 6}, {26, 6, "stop"},
                             {27, 3}, {30, 3, "stop"}, {31, 0}});
  // 2 min recorded at 9 m, 2 at 6 m, 3 at 3 m.
  const auto r = adherence_report(
      planned, flown({{0, 0}, {1, 30}, {20, 30}, {21, 16}, {22, 9}, {23, 9}, {24, 6}, {25, 6}, {27, 3}, {28, 3}, {29, 0}}));
  ASSERT_EQ(r.stops.size(), 3u);
  EXPECT_EQ(r.stops[0].actualMin, 2.0);
  EXPECT_EQ(r.stops[1].actualMin, 2.0);
  EXPECT_EQ(r.stops[2].actualMin, 3.0);
  EXPECT_EQ(r.stopShortfallOrdinal, 0);
  // Of three stops only the deepest makes up the deep half: 1 of 6 planned minutes against 2 of 7
  // recorded ones. Recording too little at the shallow stops raises the share as much as staying
  // longer at the deep one.
  EXPECT_NEAR(*r.plannedDeepStopPercent, 100.0 / 6, 1e-12);
  EXPECT_NEAR(*r.actualDeepStopPercent, 200.0 / 7, 1e-12);
  EXPECT_EQ(r.stopShapeOrdinal, 1);  // shift 0.119

  // Two stops are too few for a shape.
  const auto two = adherence_report(plan({{0, 0}, {1, 30}, {20, 30}, {22, 9}, {23, 9, "stop"}, {24, 6}, {26, 6, "stop"}}),
                                    flown({{0, 0}, {1, 30}, {20, 30}, {22, 9}, {23, 9}, {24, 6}, {26, 6}}));
  // Too few stops leave the grade and the share empty. A zero would read as a perfect match.
  EXPECT_FALSE(two.stopShapeOrdinal);
  EXPECT_FALSE(two.plannedDeepStopPercent);
}

// Samples are one minute apart, so the index of a depth is also its time, and the number of depths
// decides whether the dive is graded.
std::vector<ActualSample> samples_of(const std::vector<double>& depths) {
  std::vector<ActualSample> out;
  for (std::size_t i = 0; i < depths.size(); ++i) out.push_back({static_cast<double>(i), depths[i], {}, {}});
  return out;
}

TEST(Adherence, Sawtooth) {
  const auto planned = plan({{0, 0}, {1, 20}, {17, 20}, {19, 0}});
  // 20 samples with one excursion 6 m up: two extra reversals, not yet a sawtooth.
  std::vector<double> one = {0, 20, 20, 20, 14, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 10, 0};
  // The turn up to 14 m and the turn back down are the two counted reversals. The final ascent
  // that ends any dive is not counted.
  const auto r1 = adherence_report(planned, samples_of(one));
  EXPECT_EQ(r1.sawtoothOscillations, 2u);
  EXPECT_EQ(r1.sawtoothProfile, false);
  // Two excursions: four extra reversals.
  std::vector<double> two = one;
  // Minute 8 was at 20 m, so this adds a second separate excursion and leaves the sample count at
  // 20.
  two[8] = 14;
  const auto r2 = adherence_report(planned, samples_of(two));
  EXPECT_EQ(r2.sawtoothOscillations, 4u);
  EXPECT_EQ(r2.sawtoothProfile, true);
  // Within the 4 m hysteresis nothing reverses.
  std::vector<double> small = one;
  // Rising from 20 to 16.5 m is a swing of 3.5 m, less than the 4 m a reversal takes.
  small[4] = 16.5;
  EXPECT_EQ(adherence_report(planned, samples_of(small)).sawtoothOscillations, 0u);
  // 19 samples, or a dive shallower than 10 m, are not graded.
  std::vector<double> nineteen(two.begin(), two.end() - 1);
  // Built from the dive that was graded a sawtooth, so the missing sample is the only reason for
  // the empty result.
  EXPECT_FALSE(adherence_report(planned, samples_of(nineteen)).sawtoothOscillations);
  // Twenty samples satisfy the count, which leaves the depth of 9.9 m as the sole reason not to
  // grade.
  std::vector<double> shallow(20, 9.9);
  shallow[0] = 0;
  const auto r3 = adherence_report(planned, samples_of(shallow));
  EXPECT_FALSE(r3.sawtoothOscillations);
  EXPECT_FALSE(r3.sawtoothProfile);
}

TEST(Adherence, SetpointDeviation) {
  auto planned = plan({{0, 0}, {2, 20}, {30, 20}});
  // Each planned ppO2 holds until a later step gives another. The step at 30 min has none, so 1.3
  // applies from 2 min onwards.
  planned[0].ppO2 = 0.7;
  planned[1].ppO2 = 1.3;
  auto actual = flown({{2, 10}, {3, 20}, {4, 20}, {5, 20}});
  actual[1].ppo2Bar = 1.25;  // arriving from 10 m at 10 m/min: passed over
  actual[2].ppo2Bar = 1.25;
  actual[3].ppo2Bar = 1.4;
  const auto r = adherence_report(planned, actual);
  ASSERT_TRUE(r.meanSetpointDeviationBar);
  // The two steady readings deviate by 0.05 and 0.1, with a mean of 0.075. Including the reading
  // taken while descending would pull it down to about 0.067.
  EXPECT_NEAR(*r.meanSetpointDeviationBar, 0.075, 1e-12);
  EXPECT_EQ(r.setpointStabilityOrdinal, 1);
  EXPECT_EQ(r.peakPpo2Bar, 1.4);
  EXPECT_EQ(r.plannedPeakPpo2Bar, 1.3);
  EXPECT_EQ(r.ppo2Exceeded, false);

  // Fewer than half of the readings have a planned ppO2 to compare with: no grade.
  auto late_plan = plan({{0, 0}, {2, 20}, {4, 20}, {30, 20}});
  // The first planned ppO2 comes at 4 min, so only the reading at 5 min has a target. One of four
  // is below half, but the recorded peak needs no target and is still given.
  late_plan[2].ppO2 = 1.3;
  auto readings = flown({{1, 10}, {2, 20}, {3, 20}, {5, 20}});
  for (auto& sample : readings) sample.ppo2Bar = 1.3;
  const auto sparse = adherence_report(late_plan, readings);
  EXPECT_FALSE(sparse.meanSetpointDeviationBar);
  EXPECT_FALSE(sparse.setpointStabilityOrdinal);
  EXPECT_EQ(sparse.peakPpo2Bar, 1.3);
}

TEST(Adherence, PpO2ExceededFallsBackToThePlan) {
  auto planned = plan({{0, 0}, {2, 40}});
  // With no recorded ppO2 the planned peak of 1.7 is judged against the limit of 1.6. Once a
  // reading exists, the plan no longer decides.
  planned[1].ppO2 = 1.7;
  EXPECT_EQ(adherence_report(planned, flown({{1, 5}})).ppo2Exceeded, true);
  auto actual = flown({{1, 5}});
  actual[0].ppo2Bar = 1.6;
  EXPECT_EQ(adherence_report(planned, actual).ppo2Exceeded, false);  // recorded wins, 1.6 is not above
  const auto none = adherence_report(plan({{0, 0}, {2, 40}}), flown({{1, 5}}));
  EXPECT_FALSE(none.peakPpo2Bar);
  EXPECT_FALSE(none.plannedPeakPpo2Bar);
  // With neither a reading nor a plan value the question has no answer, so the flag is empty and
  // not false.
  EXPECT_FALSE(none.ppo2Exceeded);
  EXPECT_FALSE(none.meanSetpointDeviationBar);
  EXPECT_FALSE(none.setpointStabilityOrdinal);
}

}  // namespace
}  // namespace quorvane::tools

namespace quorvane::tools {
namespace {

// The planned depth and ppO₂ are looked up for every sample by bisection;
// on profiles in any order, with repeated and out-of-order times, the figures
// are those of the plain rules (the first planned step at or after a sample,
// interpolated from the one before; the last step in list order with a ppO₂
// and a time no later), term for term.
TEST(Adherence, LookupsAgreeWithThePlainRulesOnProfilesInAnyOrder) {
  // The ends are taken by position in the list, not by smallest and largest time, which matters
  // for unsorted plans. A pair with no time between its steps, or with time running backwards,
  // yields the later step's depth, which also avoids dividing by zero.
  const auto depth_at = [](const std::vector<PlannedStep>& planned, double t) {
    if (t <= planned.front().time) return planned.front().depth;
    if (t >= planned.back().time) return planned.back().depth;
    for (std::size_t i = 0; i + 1 < planned.size(); ++i) {
      const PlannedStep& a = planned[i];
      const PlannedStep& b = planned[i + 1];
      if (t <= b.time) return b.time - a.time <= 0.0 ? b.depth : a.depth + (t - a.time) / (b.time - a.time) * (b.depth - a.depth);
    }
    return planned.back().depth;
  };
  // A later list entry replaces an earlier one even when its time is smaller, so on unsorted plans
  // the result is not always the value with the latest time.
  const auto ppo2_at = [](const std::vector<PlannedStep>& planned, double t) {
    std::optional<double> target;
    for (const PlannedStep& p : planned) {
      if (p.time <= t && p.ppO2) target = p.ppO2;
    }
    return target;
  };
  // A fixed seed makes each run produce the same profiles, so a failing round can be repeated from
  // its number.
  uint64_t state = 12345;
  const auto next = [&](int range) {
    // Unsigned arithmetic wraps by definition, which this generator relies on. The result is taken
    // from the high bits because the low bits of such a sequence repeat after short cycles.
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<int>((state >> 33) % static_cast<uint64_t>(range));
  };
  for (int round = 0; round < 200; ++round) {
    // At least one step, since both reference lookups and the limit below read the first or last
    // entry. Whole-number times below 60 make repeated times common.
    std::vector<PlannedStep> planned(1 + static_cast<std::size_t>(next(30)));
    for (PlannedStep& p : planned) {
      p.time = next(60);
      p.depth = next(50);
      if (next(3) == 0) p.ppO2 = 0.5 + next(10) / 10.0;
    }
    // Half of the rounds use a plan sorted by time and the other half keep it as generated. The
    // order of equal times after the sort does not matter, because the references and the report
    // read the same list.
    if (round % 2 == 0) {
      std::sort(planned.begin(), planned.end(), [](const PlannedStep& a, const PlannedStep& b) { return a.time < b.time; });
    }
    std::vector<ActualSample> actual(1 + static_cast<std::size_t>(next(40)));
    // Starting before zero lets samples precede the plan's first step. An advance of 0 to 1.5 min
    // keeps the times from decreasing while still producing repeats.
    double t = -2;
    for (ActualSample& s : actual) {
      t += next(4) * 0.5;
      s.timeMin = t;
      s.depthM = next(50);
      // Each sample gets a reading, so the reference may dereference it, and the number of samples
      // equals the number of readings in the half rule below.
      s.ppo2Bar = 1.0 + next(5) / 10.0;
    }
    const double limit = std::min(planned.back().time, actual.back().timeMin);
    double sum = 0;
    std::size_t count = 0;
    std::size_t within = 0;
    for (const ActualSample& s : actual) {
      // Stopping at the first sample past the limit is enough only because the sample times never
      // decrease.
      if (s.timeMin > limit) break;
      const double deviation = std::fabs(s.depthM - depth_at(planned, s.timeMin));
      // Added in sample order. Floating-point sums depend on the order, and the comparison below
      // demands equal bits.
      sum += deviation;
      ++count;
      if (deviation <= 3.0) ++within;
    }
    std::size_t used = 0;
    double setpoint_sum = 0;
    for (std::size_t i = 0; i < actual.size(); ++i) {
      const std::optional<double> target = ppo2_at(planned, actual[i].timeMin);
      if (!target) continue;
      if (i > 0) {
        const double dt = actual[i].timeMin - actual[i - 1].timeMin;
        // Readings taken while the depth changes faster than 5 m/min are passed over. A repeated
        // time has no rate and stays in, and the first sample has no predecessor to judge it by.
        if (dt > 0 && std::fabs(actual[i].depthM - actual[i - 1].depthM) / dt > 5.0) continue;
      }
      setpoint_sum += std::fabs(*actual[i].ppo2Bar - *target);
      ++used;
    }
    const AdherenceReport r = adherence_report(planned, actual);
    SCOPED_TRACE(round);
    // No sample may fall within the limit, for instance when an unsorted plan ends with an early
    // time. There is then no mean to compare.
    if (count > 0) {
      EXPECT_EQ(r.meanDepthDeviationM, sum / static_cast<double>(count));
      EXPECT_EQ(r.withinPlanFraction, static_cast<double>(within) / static_cast<double>(count));
    }
    // Exactly half of the readings is enough: 5 used of 10 gives a grade, 4 of 10 does not.
    if (used > 0 && 2 * used >= actual.size()) {
      ASSERT_TRUE(r.meanSetpointDeviationBar);
      EXPECT_EQ(*r.meanSetpointDeviationBar, setpoint_sum / static_cast<double>(used));
    } else {
      EXPECT_FALSE(r.meanSetpointDeviationBar);
    }
  }
}

}  // namespace
}  // namespace quorvane::tools
