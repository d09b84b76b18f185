/*
 * Checks the notes the planner raises on a schedule: too little oxygen, helium-free gas too deep,
 * dense gas, HPNS risk, oxygen-limit issues moved back in time, and scrubber time. A test builds
 * rows and a plan of gases, and small wrappers place each row's gas label on the plan's list
 * before calling the planner's function. A row marks the end of a leg that starts at the row
 * before it, so the expected times come from straight-line interpolation along that leg. The note
 * functions return a new list, while the back-dating one edits the list it is given. The scrubber
 * and crossing-time tests pass plain numbers and need no schedule.
 */
#include "planner/profile_checks.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "plan/quantities.hpp"
#include "support/schedule_fixture.hpp"

using namespace quorvane::plan;

namespace quorvane::planner {
namespace {

using test::cc;
using test::codes;
using test::context_of;
using test::gas;
using test::gases_context;
using test::kSaltBarPerMetre;
using test::kSeaLevelBar;
using test::oc;
using test::plan;

// The tests write each row's gas as its label; the checks read the gas by
// its index in the plan's list, which the planner sets (test::on_gases).
using Rows = std::vector<ScheduleStep>;
// The span does not own the rows. In the wrappers below it is made from the result of on_gases and
// used within the same expression, so it must not be stored for later use.
std::span<const ScheduleStep> span_of(const Rows& rows) { return rows; }
// The wrapper has the same name as the function it calls. The planner:: prefix matters: qualified
// lookup takes a direct member of the namespace before it looks into the unnamed one, so the call
// reaches the planner's function and does not recurse.
std::vector<PlanIssue> hypoxic_floor_notes(const PlanContext& p, const Rows& rows) {
  return planner::hypoxic_floor_notes(p, span_of(test::on_gases(p, rows)));
}
// The default window is an empty-braced LoopCheckWindow, so a test that leaves it out has its late
// loop legs examined too. ScenarioWindow below compares the two cases.
std::vector<PlanIssue> helium_free_depth_notes(const PlanContext& p, const Rows& rows, LoopCheckWindow w = {}) {
  return planner::helium_free_depth_notes(p, span_of(test::on_gases(p, rows)), w);
}
std::vector<PlanIssue> gas_density_notes(const PlanContext& p, const Rows& rows, LoopCheckWindow w = {}) {
  return planner::gas_density_notes(p, span_of(test::on_gases(p, rows)), w);
}
std::vector<PlanIssue> hpns_notes(const PlanContext& p, const Rows& rows, LoopCheckWindow w = {}) {
  return planner::hpns_notes(p, span_of(test::on_gases(p, rows)), w);
}
// The rows are copied onto the plan's gas list for the call, but the issues go through by
// reference, because the tests read the changed times from their own vector.
void backdate_ppo2_issues(const PlanContext& p, const Rows& rows, std::vector<PlanIssue>& issues) {
  planner::backdate_ppo2_issues(p, span_of(test::on_gases(p, rows)), issues);
}

// Depth in salt water at sea level where the ambient pressure is `bar`.
double depth_at(double bar) { return (bar - kSeaLevelBar) / kSaltBarPerMetre; }

// ---------------------------------------------------------------------------
// Hypoxic floor

TEST(HypoxicFloor, AirNeverAndATenPercentMixFromTheSurfaceOnce) {
  // Air gives about 0.21 bar at the surface, its lowest value on this dive, so neither the first
  // row nor the ascent back to 0 m gets near the 0.16 bar floor.
  const std::vector<ScheduleStep> air{oc(0, 0, "air", StepType::Descent), oc(2, 40, "air", StepType::Descent),
                                      oc(3, 40, "air"), oc(8, 0, "air", StepType::Ascent)};
  EXPECT_TRUE(hypoxic_floor_notes(context_of(plan({gas(21, 0)})), air).empty());

  // The mix is under the floor twice, at the start and again near the end of the ascent. The
  // expected list still has one entry, dated at minute 0.
  const std::vector<ScheduleStep> thin{oc(0, 0, "10/50", StepType::Descent), oc(2, 40, "10/50", StepType::Descent),
                                       oc(3, 40, "10/50"), oc(8, 0, "10/50", StepType::Ascent)};
  const auto issues = hypoxic_floor_notes(context_of(plan({gas(10, 50)})), thin);
  ASSERT_EQ(codes(issues), std::vector{PlanIssueCode::Ppo2BelowHypoxicFloor});
  EXPECT_EQ(issues[0].timeMin, 0.0);
  EXPECT_EQ(issues[0].severity, Severity::Error);
  EXPECT_EQ(issues[0].message,
            "Not enough oxygen to stay conscious: 10/50 gives ppO₂ 0.10 bar at 0 m, below the 0.16 bar floor. Carry "
            "a travel or deco gas that is breathable at this depth.");
}

TEST(HypoxicFloor, AscentIsDatedWhereTheFloorIsCrossed) {
  // 12 % oxygen from 10 m to the surface: 0.242 bar down to 0.122 bar.
  const std::vector<ScheduleStep> steps{oc(0, 10, "12/60"), oc(20, 10, "12/60"), oc(22, 0, "12/60", StepType::Ascent)};
  const auto issues = hypoxic_floor_notes(context_of(plan({gas(12, 60)})), steps);
  ASSERT_EQ(issues.size(), 1u);
  // The floor is met at 0.16 / 0.12 = 1.333 bar, about 3.18 m in salt water. Climbing at 5 m/min
  // from 10 m, that is 6.82 m of ascent, or 1.363 min after minute 20.
  EXPECT_NEAR(*issues[0].timeMin, 21.363133354, 1e-8);
}

TEST(HypoxicFloor, ADescentIsJudgedAtItsStart) {
  // Leaving the surface on 12 %: 0.12 bar where the descent begins, 0.36 bar
  // at its end. The row at 20 m is judged at the surface row before it.
  const std::vector<ScheduleStep> steps{oc(0, 0, "air", StepType::Descent), oc(2, 20, "12/60", StepType::Descent)};
  const auto issues = hypoxic_floor_notes(context_of(plan({gas(21, 0), gas(12, 60)})), steps);
  // The row at 0 m is on air and raises nothing itself. The single issue belongs to 12/60, which
  // takes its depth and time from that row because the leg to 20 m starts there.
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].timeMin, 0.0);
  EXPECT_NE(issues[0].message.find("12/60 gives ppO₂ 0.12 bar at 0 m"), std::string::npos);
}

// 10/50 is breathable at 10 m (about 0.20 bar), so the switch back to it at minute 11 is fine, but
// the last ascent crosses the floor a second time. That later crossing must neither add an issue
// nor replace the time of the first.
TEST(HypoxicFloor, OneIssuePerGasAtItsFirstTime) {
  const std::vector<ScheduleStep> steps{oc(0, 0, "10/50", StepType::Descent),     oc(1, 10, "10/50", StepType::Descent),
                                        oc(2, 10, "air", StepType::GasSwitch),    oc(10, 10, "air"),
                                        oc(11, 10, "10/50", StepType::GasSwitch), oc(13, 0, "10/50", StepType::Ascent)};
  const auto issues = hypoxic_floor_notes(context_of(plan({gas(10, 50), gas(21, 0)})), steps);
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].timeMin, 0.0);
}

TEST(HypoxicFloor, FloorFollowsTheSurfacePressureAtAltitude) {
  // At 3000 m the floor is 0.2095 × 0.696 = 0.1458 bar: air at the surface (0.1462) passes.
  PlanInput in = plan({gas(21, 0)});
  in.config.altitudeM = 3000;
  const std::vector<ScheduleStep> steps{oc(0, 0, "air", StepType::Descent), oc(1, 10, "air", StepType::Descent)};
  // With the fixed sea-level floor of 0.16 bar this would fail, since 0.1462 bar is under it. The
  // context has to be built after the altitude is set.
  EXPECT_TRUE(hypoxic_floor_notes(context_of(in), steps).empty());
}

// On the loop the row's own ppO2 counts, not depth times oxygen fraction: air at 5 m would give
// more than 0.3 bar. The value falls from 0.2 to 0.1 bar over two minutes, so 0.16 is reached
// after 40 % of the leg, at 10 + 0.8 = 10.8.
TEST(HypoxicFloor, LoopRowsUseTheirPpo2AndTheCrossingOnTheLeg) {
  const std::vector<ScheduleStep> steps{cc(10, 5, "air", 0.2), cc(12, 0, "air", 0.1, StepType::Ascent)};
  const auto issues = hypoxic_floor_notes(context_of(plan({gas(21, 0, PlannedGasUse::CcrDiluent)})), steps);
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_NEAR(*issues[0].timeMin, 10.8, 1e-7);
  // A loop row without a ppO2 is not judged.
  const std::vector<ScheduleStep> no_ppo2{cc(10, 5, "air", std::nullopt)};
  EXPECT_TRUE(hypoxic_floor_notes(context_of(plan({})), no_ppo2).empty());
}

// ---------------------------------------------------------------------------
// Helium-free gas too deep

TEST(HeliumFreeDepth, AirPast55MetresOnOpenCircuit) {
  const std::vector<ScheduleStep> steps{oc(0, 0, "air", StepType::Descent), oc(2.8, 56, "air", StepType::Descent),
                                        oc(3.8, 56, "air"), oc(4.8, 56, "air")};
  const auto issues = helium_free_depth_notes(gases_context({gas(21, 0)}), steps);
  ASSERT_EQ(codes(issues), std::vector{PlanIssueCode::HeliumFreeGasTooDeep});
  EXPECT_EQ(issues[0].message, "Air past 56 m on open circuit: add helium for this depth.");
  // The descent runs at 20 m/min, so 55 m is passed at minute 2.75. The crossing is taken a
  // millionth of a metre beyond the limit, the same margin that lets a dive to exactly 55 m pass.
  // The message gives the deepest point, 56 m, not the crossing depth.
  EXPECT_NEAR(*issues[0].timeMin, 2.8 * 55.000001 / 56, 1e-12);
  // 55 m itself is within the limit.
  const std::vector<ScheduleStep> at_limit{oc(0, 0, "air", StepType::Descent), oc(2.75, 55, "air", StepType::Descent)};
  EXPECT_TRUE(helium_free_depth_notes(gases_context({gas(21, 0)}), at_limit).empty());
}

TEST(HeliumFreeDepth, LoopLimitIs40AndEachCircuitHasItsOwnIssue) {
  // The loop rows are past 40 m from the first one, so that issue is dated 0. The open-circuit leg
  // starts at 41 m and passes 55 m on its way to 56 m. One gas thus gives two issues, since the
  // limit and the wording depend on the circuit.
  const std::vector<ScheduleStep> steps{cc(0, 41, "air", 1.3), cc(1, 41, "air", 1.3),
                                        oc(2, 56, "air", StepType::Descent)};
  const auto issues = helium_free_depth_notes(gases_context({gas(21, 0, PlannedGasUse::DiluentBailout)}), steps);
  ASSERT_EQ(issues.size(), 2u);
  EXPECT_EQ(issues[0].message, "Air diluent past 41 m on the loop: add helium for this depth.");
  EXPECT_EQ(issues[0].timeMin, 0.0);
  EXPECT_EQ(issues[1].message, "Air past 56 m on open circuit: add helium for this depth.");
}

TEST(HeliumFreeDepth, TheDeepestPointOfTheGasIsReported) {
  // Time and depth come from different rows: the gas is past 55 m already at minute 0, but its
  // deepest point, 60 m, comes at minute 1. The shallower row at 57 m must not lower the reported
  // depth.
  const std::vector<ScheduleStep> steps{oc(0, 58, "32%"), oc(1, 60, "32%", StepType::Descent), oc(2, 57, "32%")};
  const auto issues = helium_free_depth_notes(gases_context({gas(32, 0)}), steps);
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].message, "32% past 60 m on open circuit: add helium for this depth.");
  EXPECT_EQ(issues[0].timeMin, 0.0);
}

TEST(HeliumFreeDepth, HalfAPercentOfHeliumIsNotHeliumFree) {
  // The threshold is 0.5 % helium: 0.5 counts as a helium mix, 0.4 does not. Row labels have to
  // match the label the plan gives the gas, because a label that cannot be placed also returns an
  // empty list.
  const std::vector<ScheduleStep> steps{oc(0, 60, "21/1"), oc(1, 60, "21/1")};
  EXPECT_TRUE(helium_free_depth_notes(gases_context({gas(21, 0.5)}), steps).empty());
  const std::vector<ScheduleStep> trace{oc(0, 60, "air"), oc(1, 60, "air")};
  EXPECT_EQ(helium_free_depth_notes(gases_context({gas(21, 0.4)}), trace).size(), 1u);
}

TEST(HeliumFreeDepth, ARowNamingNoGasOfThePlanIsNeverTakenForAir) {
  // The checks know a row's gas by its index in the plan's list; a label they
  // cannot place is not read as air (which would call this trimix helium-free).
  const std::vector<ScheduleStep> steps{oc(0, 60, "Trimix 18/45"), oc(1, 60, "Trimix 18/45")};
  EXPECT_TRUE(helium_free_depth_notes(gases_context({gas(18, 45)}), steps).empty());
}

TEST(ScenarioWindow, LateLoopLegsAreSkippedButNotByTheHypoxicCheck) {
  // The leg ends at minute 11, well after the window's 5.0, so the windowed checks leave it out.
  // The HPNS pair shows the effect, with no issue inside the window and one without it. The
  // hypoxic check takes no window and still reports 0.09 bar.
  const std::vector<ScheduleStep> steps{cc(10, 170, "10/80", 0.09), cc(11, 170, "10/80", 0.09)};
  const LoopCheckWindow window{true, 5.0};
  EXPECT_TRUE(helium_free_depth_notes(gases_context({gas(10, 80)}), steps, window).empty());
  EXPECT_TRUE(hpns_notes(gases_context({gas(10, 80)}), steps, window).empty());
  EXPECT_EQ(hpns_notes(gases_context({gas(10, 80)}), steps).size(), 1u);
  EXPECT_EQ(hypoxic_floor_notes(context_of(plan({gas(10, 80)})), steps).size(), 1u);
  // Within the window (end time up to 1e-6 later) the leg is examined.
  EXPECT_EQ(hpns_notes(gases_context({gas(10, 80)}), steps, LoopCheckWindow{true, 11.0 - 5e-7}).size(), 1u);
}

// ---------------------------------------------------------------------------
// Gas density

// Depth at which air's density is exactly 5.2 g/L as the planner computes
// it, by bisection on the depth.
double depth_of_density(double target) {
  // Bisection that keeps one rule: the density at lo is not above the target and the density at hi
  // is. It needs a target that is reached between 0 and 100 m, and relies on density rising with
  // depth.
  double lo = 0;
  double hi = 100;
  const auto density = [](double d) {
    return gas_density(false, 0.21, 0.0, ambient_pressure_at_depth(kSeaLevelBar, d, kSaltBarPerMetre).value(), 0)
        .value();
  };
  // 200 halvings are far more than a double can resolve. Once lo and hi are neighbouring values,
  // mid rounds to one of them and further rounds change nothing, so the result is exact to the
  // last bit.
  for (int i = 0; i < 200; ++i) {
    const double mid = (lo + hi) / 2;
    (density(mid) > target ? hi : lo) = mid;
  }
  return lo;  // the deepest depth whose density is not above the target
}

TEST(GasDensity, ExactlyTheAdvisoryRaisesNothing) {
  const double d = depth_of_density(5.2);
  const std::vector<ScheduleStep> at{oc(0, d, "air"), oc(1, d, "air")};
  EXPECT_TRUE(gas_density_notes(context_of(plan({gas(21, 0)})), at).empty());
  // The next double above d is the smallest step that puts the density over 5.2 g/L. Both rows are
  // level, so the whole leg sits at that depth and the pair of cases pins the comparison as
  // strictly greater.
  const double deeper = std::nextafter(d, 100.0);
  const std::vector<ScheduleStep> past{oc(0, deeper, "air"), oc(1, deeper, "air")};
  EXPECT_EQ(codes(gas_density_notes(context_of(plan({gas(21, 0)})), past)), std::vector{PlanIssueCode::GasDensityAboveAdvisory});
}

TEST(GasDensity, PastTheLimitGivesBothIssuesSortedByTime) {
  // Air to 35 m (advisory only), 28 % at 35 m (advisory at once), air on to 40 m (limit).
  const std::vector<ScheduleStep> steps{oc(0, 0, "air", StepType::Descent), oc(3.5, 35, "air", StepType::Descent),
                                        oc(4.5, 35, "28%", StepType::GasSwitch), oc(5.5, 40, "air", StepType::Descent)};
  const auto issues = gas_density_notes(context_of(plan({gas(21, 0), gas(28, 0)})), steps);
  ASSERT_EQ(codes(issues), (std::vector{PlanIssueCode::GasDensityAboveAdvisory, PlanIssueCode::GasDensityAboveAdvisory,
                                        PlanIssueCode::GasDensityAboveLimit}));
  // The first advisory is dated on the first descent, yet it quotes 6.5 g/L, the density air
  // reaches at 40 m later on. Value and time are kept apart here as well.
  EXPECT_EQ(issues[0].message,
            "Air is getting dense this deep: 6.5 g/L, past the SPUMS advisory of 5.2 g/L. Consider adding helium.");
  EXPECT_EQ(issues[1].message,
            "28% is getting dense this deep: 5.9 g/L, past the SPUMS advisory of 5.2 g/L. Consider adding helium.");
  EXPECT_EQ(issues[1].timeMin, 3.5);
  EXPECT_EQ(
      issues[2].message,
      "Air is too dense this deep: 6.5 g/L, past the NEDU limit of 6.2 g/L. Adding helium is highly recommended.");
  EXPECT_LT(*issues[0].timeMin, 3.5);
  EXPECT_GT(*issues[2].timeMin, 4.5);
  EXPECT_LT(*issues[2].timeMin, 5.5);
}

TEST(GasDensity, WaterTemperatureCorrectsTheDensity) {
  // 6.48 g/L at 0 °C is 6.04 g/L at 20 °C: the limit issue disappears.
  PlanInput in = plan({gas(21, 0)});
  const std::vector<ScheduleStep> steps{oc(0, 40, "air"), oc(1, 40, "air")};
  EXPECT_EQ(gas_density_notes(context_of(in), steps).size(), 2u);
  in.config.waterTemperatureC = 20;
  // Warmer gas is thinner in proportion to absolute temperature: 6.48 × 273.15 / 293.15 = 6.04
  // g/L. That is under the 6.2 limit but still over the 5.2 advisory, so one of the two issues
  // remains.
  EXPECT_EQ(codes(gas_density_notes(context_of(in), steps)), std::vector{PlanIssueCode::GasDensityAboveAdvisory});
}

TEST(GasDensity, ALabelNoPlanGasCarriesIsNotExamined) {
  // Air at 60 m is far over both thresholds, so the empty result can come only from the label: the
  // plan holds 32% and the row's gas has no place in its list.
  const std::vector<ScheduleStep> steps{oc(0, 60, "air"), oc(1, 60, "air")};
  EXPECT_TRUE(gas_density_notes(context_of(plan({gas(32, 0)})), steps).empty());
}

// ---------------------------------------------------------------------------
// HPNS

TEST(Hpns, TrimixPast150MetresOncePerCircuitAtTheCrossing) {
  const std::vector<ScheduleStep> steps{oc(10, 140, "10/70", StepType::Descent),
                                        oc(12, 160, "10/70", StepType::Descent), oc(13, 160, "10/70"),
                                        cc(14, 160, "10/70", 1.3)};
  const auto issues = hpns_notes(gases_context({gas(10, 70)}), steps);
  ASSERT_EQ(codes(issues), (std::vector{PlanIssueCode::HpnsRisk, PlanIssueCode::HpnsRisk}));
  // The leg from 140 to 160 m runs at 10 m/min and passes 150 m at minute 11. The crossing lies a
  // millionth of a metre deeper, which adds 1e-7 min.
  EXPECT_NEAR(*issues[0].timeMin, 11.0000001, 1e-9);
  EXPECT_EQ(issues[0].message,
            "HPNS risk below 150 m on 10/70: slow the descent, and consider adding nitrogen to the mix.");
  // The loop leg ends at minute 14 but starts at 13, already at 160 m, so its issue is dated at
  // the start of the leg.
  EXPECT_EQ(issues[1].timeMin, 13.0);
}

TEST(Hpns, AirTo151MetresRaisesNothing) {
  // The same profile is run on air and on 10/70. Depth alone is not enough to raise the note: the
  // gas must contain helium.
  const std::vector<ScheduleStep> steps{oc(0, 0, "air", StepType::Descent), oc(8, 151, "air", StepType::Descent)};
  EXPECT_TRUE(hpns_notes(gases_context({gas(21, 0)}), steps).empty());
  const std::vector<ScheduleStep> trimix{oc(0, 0, "10/70", StepType::Descent), oc(8, 151, "10/70", StepType::Descent)};
  EXPECT_EQ(hpns_notes(gases_context({gas(10, 70)}), trimix).size(), 1u);
}

// ---------------------------------------------------------------------------
// Back-dating of oxygen-limit issues

PlanIssue absolute_at(double t) { return make_plan_issue(note::Ppo2AbsoluteExceeded{1.7, t}, scope::Primary{}); }

TEST(BackdatePpo2, MovedToWhereTheLimitWasCrossed) {
  // 50 % from 3.0 to 3.4 bar between minutes 25 and 30: ppO2 1.5 -> 1.7 bar, 1.6 at 27.5.
  const std::vector<ScheduleStep> steps{oc(0, 0, "50%", StepType::Descent),
                                        oc(25, depth_at(3.0), "50%", StepType::Descent),
                                        oc(30, depth_at(3.4), "50%", StepType::Descent)};
  std::vector<PlanIssue> issues{absolute_at(30), make_plan_issue(note::CnsAdvisoryExceeded{85}, scope::Primary{})};
  backdate_ppo2_issues(context_of(plan({gas(50, 0)})), steps, issues);
  // Back-dating changes the time alone. The message still quotes the 1.70 bar reached at minute
  // 30, and the CNS issue, which has no time, stays without one.
  EXPECT_NEAR(*issues[0].timeMin, 27.5, 1e-9);
  EXPECT_EQ(issues[0].message, "ppO₂ 1.70 bar exceeds absolute limit 1.6 bar");
  EXPECT_FALSE(issues[1].timeMin);
}

TEST(BackdatePpo2, WithinTheLimitOnTheFirstLegKeepsTheTime) {
  // The issue is raised at minute 25, where 50 % at 3.0 bar gives 1.5 bar. The leg that ends there
  // never reaches 1.6, so there is no crossing to move to. The later climb to 1.7 bar must not be
  // used, as it lies after the issue.
  const std::vector<ScheduleStep> steps{oc(0, 0, "50%", StepType::Descent),
                                        oc(25, depth_at(3.0), "50%", StepType::Descent),
                                        oc(30, depth_at(3.4), "50%", StepType::Descent)};
  std::vector<PlanIssue> issues{absolute_at(25)};
  backdate_ppo2_issues(context_of(plan({gas(50, 0)})), steps, issues);
  EXPECT_EQ(issues[0].timeMin, 25.0);
}

TEST(BackdatePpo2, BottomLimitOfTheConfiguration) {
  PlanInput in = plan({gas(50, 0)});
  in.config.maxPpo2Bottom = 1.4;
  // 50 % goes from 1.3 bar at minute 0 to 1.5 bar at minute 10, so the limit of 1.4 bar is met
  // halfway, at 5.0. Against the absolute limit of 1.6 bar this leg would show no crossing.
  const std::vector<ScheduleStep> steps{oc(0, depth_at(2.6), "50%"), oc(10, depth_at(3.0), "50%", StepType::Descent)};
  std::vector<PlanIssue> issues{make_plan_issue(note::Ppo2BottomExceeded{1.5, 1.4, 20, 1, 10}, scope::Primary{})};
  backdate_ppo2_issues(context_of(in), steps, issues);
  EXPECT_NEAR(*issues[0].timeMin, 5.0, 1e-9);
}

TEST(BackdatePpo2, AnEarlierLevelRowStopsTheWalk) {
  // Above the limit on every row since the descent: the issue goes back to
  // the end of the level row before the one it was raised on.
  const std::vector<ScheduleStep> steps{oc(0, 0, "50%", StepType::Descent),
                                        oc(2, depth_at(3.4), "50%", StepType::Descent), oc(3, depth_at(3.4), "50%"),
                                        oc(4, depth_at(3.4), "50%")};
  std::vector<PlanIssue> issues{absolute_at(4)};
  backdate_ppo2_issues(context_of(plan({gas(50, 0)})), steps, issues);
  EXPECT_EQ(issues[0].timeMin, 3.0);
}

TEST(BackdatePpo2, LoopRowsWithoutPpo2LeaveTheIssue) {
  // The leg has a ppO2 at its end but none at its start, so nothing can be interpolated and minute
  // 5 is kept. The same vector is then passed again with both figures present.
  const std::vector<ScheduleStep> steps{cc(0, 0, "21/35", std::nullopt), cc(5, 30, "21/35", 1.7)};
  std::vector<PlanIssue> issues{absolute_at(5)};
  backdate_ppo2_issues(context_of(plan({})), steps, issues);
  EXPECT_EQ(issues[0].timeMin, 5.0);
  // With loop figures the crossing is on the loop ppO2: 1.2 -> 1.7 reaches 1.6 at 4/5.
  const std::vector<ScheduleStep> loop{cc(0, 0, "21/35", 1.2), cc(5, 30, "21/35", 1.7)};
  backdate_ppo2_issues(context_of(plan({})), loop, issues);
  EXPECT_NEAR(*issues[0].timeMin, 4.0, 1e-9);
}

TEST(BackdatePpo2, AnIssueBeforeTheFirstRowOrWithoutTimeStays) {
  const std::vector<ScheduleStep> steps{oc(5, 30, "50%")};
  std::vector<PlanIssue> issues{absolute_at(1), make_plan_issue(note::Ppo2AbsoluteExceeded{1.7, 0}, scope::Primary{})};
  // The issue is made with a time of 0, which is cleared here to get one with no time at all.
  issues[1].timeMin.reset();
  backdate_ppo2_issues(context_of(plan({gas(50, 0)})), steps, issues);
  EXPECT_EQ(issues[0].timeMin, 1.0);
  EXPECT_FALSE(issues[1].timeMin);
}

// ---------------------------------------------------------------------------
// Scrubber

TEST(Scrubber, ThresholdsAgainstTheRatedDuration) {
  // A warning needs a loop time past its threshold: 60 for caution, 90 for critical and 120 for
  // exceeded when the rated duration is 120. A loop time of exactly 60 therefore gives an empty
  // list. NaN is listed because it compares false with any number, so a test for duration <= 0
  // would miss it.
  struct Case {
    double duration, loop_time;
    std::vector<PlanIssueCode> expected;
  };
  const Case cases[] = {
      {120, 85, {PlanIssueCode::ScrubberNearCaution}},
      {120, 95, {PlanIssueCode::ScrubberNearCaution, PlanIssueCode::ScrubberNearCritical}},
      {120,
       130,
       {PlanIssueCode::ScrubberNearCaution, PlanIssueCode::ScrubberNearCritical,
        PlanIssueCode::ScrubberDurationExceeded}},
      {120, 60, {}},
      {0, 60, {PlanIssueCode::ScrubberDurationNotPositive}},
      {std::numeric_limits<double>::quiet_NaN(), 60, {PlanIssueCode::ScrubberDurationNotPositive}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(codes(scrubber_notes(true, true, c.duration, c.loop_time)), c.expected)
        << c.duration << " " << c.loop_time;
  }
}

TEST(Scrubber, TimesAndMessages) {
  const auto issues = scrubber_notes(true, true, 120, 130);
  ASSERT_EQ(issues.size(), 3u);
  // Each issue is dated at its threshold and not at surfacing: 120 - 60, 120 - 30 and 120 itself.
  // The excess in the last message is 130 - 120 = 10 min. For a rated 40 min the first would fall
  // at -20, so it is held at 0.
  EXPECT_EQ(issues[0].timeMin, 60.0);
  EXPECT_EQ(issues[0].message, "Scrubber within 60 min of its 120 min rated duration");
  EXPECT_EQ(issues[1].timeMin, 90.0);
  EXPECT_EQ(issues[1].message, "Scrubber within 30 min of its 120 min rated duration");
  EXPECT_EQ(issues[2].timeMin, 120.0);
  EXPECT_EQ(issues[2].message, "Scrubber rated duration 120 min exceeded by 10 min at surfacing");
  // A short rated time dates the warnings at the start of the dive.
  EXPECT_EQ(scrubber_notes(true, true, 40, 45)[0].timeMin, 0.0);
}

TEST(Scrubber, OnlyForALoopPlanWithARatedDuration) {
  EXPECT_TRUE(scrubber_notes(false, true, 120, 130).empty());
  // The second flag says whether a duration was given. With it false, a duration of 0 is silent,
  // while the table above expects the same 0 to be reported when the flag is true.
  EXPECT_TRUE(scrubber_notes(true, false, 0, 130).empty());
}

TEST(CrossingTime, InterpolatesClampsAndHandlesFlatLegs) {
  // The arguments are start time, end time, start value, end value and limit. A quarter of the way
  // from 0 to 10 gives 12.5, and a limit outside the leg's values gives the nearer end of the leg.
  EXPECT_DOUBLE_EQ(crossing_time(10, 20, 0, 10, 2.5), 12.5);
  EXPECT_DOUBLE_EQ(crossing_time(10, 20, 0, 10, -5), 10);
  EXPECT_DOUBLE_EQ(crossing_time(10, 20, 0, 10, 50), 20);
  // A rise of 1e-13 counts as flat and returns the end time. Plain interpolation would return the
  // start, 10, and on a truly flat leg it would divide by zero.
  EXPECT_DOUBLE_EQ(crossing_time(10, 20, 5, 5 + 1e-13, 5), 20);
}

}  // namespace
}  // namespace quorvane::planner
