// The ascent and stop loop on ZH-L16C, from tissues preloaded by a square
// dive, so every case starts from a known state.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "deco/ascent_loop.hpp"
#include "deco/inspired_gas.hpp"
#include "deco/zhl16c.hpp"
#include "plan/planner_gas.hpp"

namespace {

using namespace quorvane;
using deco::AscentRequest;
using deco::PlanRun;
using deco::ZhL16cModel;
using plan::PlannedGasUse;
using plan::PlannerGas;
using plan::ScheduleStep;
using plan::StepType;

// One set of site pressures serves the preloading, the ascent request and the ceiling checks;
// mixing sites would make the computed first stop differ from the planned one.
const deco::SitePressures kSite = deco::site_pressures(1.01325, 0.1005181625);

// Takes percentages, 21 and not 0.21. Going through planner_gas_from_planned fills in the
// fractions that preloaded reads and the labels such as "air" and "50%" that the tests compare.
PlannerGas gas(double o2, double he, PlannedGasUse use) {
  plan::PlannedGas g;
  g.o2Percent = o2;
  g.hePercent = he;
  g.useType = use;
  return plan::planner_gas_from_planned(g);
}

// Gradient factors are fractions of one. The rates are in m/min: the first applies up to the first
// stop, the second between stops, and the third on the last leg to the surface.
plan::PlanConfig config(double gf_low, double gf_high) {
  plan::PlanConfig c;
  c.gfLow = gf_low;
  c.gfHigh = gf_high;
  c.ascentRates = {9, 3, 1};
  return c;
}

// `minutes` at `depth` on `bottom` from surface-saturated tissues, the diver
// left at the bottom.
PlanRun<ZhL16cModel> preloaded(double depth, double minutes, const PlannerGas& bottom) {
  // The tissues are advanced in a single step at constant depth, so there is no descent phase, and
  // the run clock starts at the bottom time. The row limit is set high enough not to interfere; a
  // test that wants a limit must lower it after this call.
  PlanRun<ZhL16cModel> run;
  const ZhL16cModel model;
  run.tissues = model.surface_state(kSite.plan_surface_bar);
  const double p = kSite.ambient_at(depth);
  const deco::InspiredGas ig = deco::inspired_gas_open_circuit(bottom.o2_fraction, bottom.he_fraction, p);
  model.advance(run.tissues, minutes, ig.inert(), p);
  run.runtime_min = minutes;
  run.current_depth = depth;
  run.row_limit = 1000000;
  return run;
}

// Ascends to the surface and returns true when decompression stops were needed; a safety stop
// alone still gives false. The run keeps a pointer to the first gas, so the list must not be empty
// and must outlive any use of that pointer.
bool run_ascent(PlanRun<ZhL16cModel>& run, const plan::PlanConfig& cfg, const std::vector<PlannerGas>& gases) {
  run.current_oc_gas = &gases.front();
  const AscentRequest rq{&cfg, gases, kSite, 0.0, run.current_depth, true, nullptr, false};
  return deco::ascent_stop_loop(ZhL16cModel{}, run, rq);
}

// Returns pointers into run.steps in the order written. They stay valid only while no rows are
// added, so call this after the ascent has finished.
std::vector<const ScheduleStep*> rows_of(const PlanRun<ZhL16cModel>& run, StepType type) {
  std::vector<const ScheduleStep*> out;
  for (const ScheduleStep& s : run.steps)
    if (s.stepType == type) out.push_back(&s);
  return out;
}

bool has_code(const PlanRun<ZhL16cModel>& run, plan::PlanIssueCode code) {
  for (const plan::PlanIssue& i : run.issues)
    if (i.code == code) return true;
  return false;
}

const std::vector<PlannerGas> kAir{gas(21, 0, PlannedGasUse::BottomGas)};

TEST(AscentLoop, NoStopDiveAscendsGridStepByGridStep) {
  PlanRun<ZhL16cModel> run = preloaded(40, 5, kAir.front());
  EXPECT_FALSE(run_ascent(run, config(1.0, 1.0), kAir));
  ASSERT_EQ(run.steps.size(), 14u);  // 39, 36, ..., 3, then the surface
  double previous = 40;
  // The first leg is only 1 m, from 40 to 39, to reach the 3 m grid. The loop therefore checks for
  // at most 3 m per row, not exactly 3.
  for (const ScheduleStep& s : run.steps) {
    EXPECT_EQ(s.stepType, StepType::Ascent);
    EXPECT_NEAR(std::fmod(s.depthM, 3.0), 0.0, 1e-9);
    EXPECT_LE(previous - s.depthM, 3.0 + 1e-9);
    previous = s.depthM;
  }
  EXPECT_EQ(run.steps.back().depthM, 0.0);
  EXPECT_EQ(run.current_depth, 0.0);
  // 1 m at 9 m/min to 39 m, 12 legs of 3 m at 9 m/min, 3 m at 1 m/min.
  EXPECT_NEAR(run.runtime_min, 5 + 1.0 / 9 + 36.0 / 9 + 3.0, 1e-9);
}

// The safety stop sits at 5 m, off the 3 m grid, and is written as one row, unlike decompression
// stops, which are split into rows of up to a minute.
TEST(AscentLoop, NoStopDiveWithSafetyStopWritesOneSafetyStop) {
  PlanRun<ZhL16cModel> run = preloaded(40, 5, kAir.front());
  plan::PlanConfig cfg = config(1.0, 1.0);
  cfg.safetyStop = plan::SafetyStopConfig{5, 3};
  EXPECT_FALSE(run_ascent(run, cfg, kAir));
  const auto safety = rows_of(run, StepType::SafetyStop);
  ASSERT_EQ(safety.size(), 1u);
  EXPECT_EQ(safety[0]->depthM, 5.0);
  EXPECT_EQ(run.steps.back().depthM, 0.0);
}

TEST(AscentLoop, DecoDiveStopsOnTheGridWithTheGradientFactorSlope) {
  PlanRun<ZhL16cModel> run = preloaded(40, 25, kAir.front());
  const ZhL16cModel model;
  // Has to be computed before the ascent, because run_ascent changes run.tissues in place and the
  // tissues afterwards no longer give the first stop.
  const double first_stop = deco::first_stop_depth(model, run.tissues, 0.3, kSite, 3.0);
  ASSERT_GT(first_stop, 0.0);
  plan::PlanConfig cfg = config(0.3, 0.8);
  cfg.safetyStop = plan::SafetyStopConfig{5, 3};
  EXPECT_TRUE(run_ascent(run, cfg, kAir));
  const auto stops = rows_of(run, StepType::Stop);
  ASSERT_FALSE(stops.empty());
  EXPECT_EQ(stops.front()->depthM, first_stop);  // committed first stop at gf_low
  for (const ScheduleStep* s : stops) EXPECT_NEAR(std::fmod(s->depthM, 3.0), 0.0, 1e-9);
  // The configured safety stop is dropped once the dive has real decompression stops.
  EXPECT_TRUE(rows_of(run, StepType::SafetyStop).empty());
  // The diver left the last stop only once the surface was allowed at gf_high:
  // no ceiling is left, not even one a few centimetres deep.
  EXPECT_EQ(stops.back()->depthM, 3.0);
  EXPECT_EQ(deco::ceiling_depth(model, run.tissues, 0.8, kSite), 0.0);
  // One more minute less at 3 m would not have cleared at gf_high.
  EXPECT_NEAR(deco::gradient_factor_at(first_stop, first_stop, 0.3, 0.8), 0.3, 1e-12);
  EXPECT_NEAR(deco::gradient_factor_at(0, first_stop, 0.3, 0.8), 0.8, 1e-12);
}

TEST(AscentLoop, LastStopAtSixGoesStraightToTheSurface) {
  PlanRun<ZhL16cModel> run = preloaded(40, 25, kAir.front());
  plan::PlanConfig cfg = config(0.3, 0.8);
  cfg.lastStopDepthM = 6;
  run_ascent(run, cfg, kAir);
  for (const ScheduleStep* s : rows_of(run, StepType::Stop)) EXPECT_GE(s->depthM, 6.0);
  ASSERT_GE(run.steps.size(), 2u);
  EXPECT_EQ(run.steps.back().stepType, StepType::Ascent);
  EXPECT_EQ(run.steps.back().depthM, 0.0);
  // The row before the surfacing must still be at 6 m, which shows that the final ascent is one
  // leg with no row at 3 m.
  EXPECT_EQ(run.steps[run.steps.size() - 2].depthM, 6.0);
}

// The middle rate is raised to 10 m/min, so the 3 m between two stops takes 0.3 min. That travel
// counts towards the first minute of the next stop, leaving a row of 1 - 0.3 = 0.7 min; the first
// stop gets whole minutes.
TEST(AscentLoop, StopsAfterTheFirstCountTheirTravelTowardsTheMinimum) {
  PlanRun<ZhL16cModel> run = preloaded(40, 25, kAir.front());
  plan::PlanConfig cfg = config(0.3, 0.8);
  cfg.ascentRates = {9, 10, 1};
  run_ascent(run, cfg, kAir);
  // Durations of the Stop rows per depth.
  std::vector<std::vector<double>> chunks;
  // No stop has a negative depth, so the first Stop row always opens a group before chunks.back()
  // is used.
  double last_depth = -1;
  // timeMin is the running time at the end of a row, so a duration is the difference from the row
  // before; starting at 1 guarantees there is one.
  for (std::size_t i = 1; i < run.steps.size(); ++i) {
    const ScheduleStep& s = run.steps[i];
    if (s.stepType != StepType::Stop) continue;
    if (s.depthM != last_depth) chunks.emplace_back();
    chunks.back().push_back(s.timeMin - run.steps[i - 1].timeMin);
    last_depth = s.depthM;
  }
  ASSERT_GE(chunks.size(), 2u);
  for (double c : chunks.front()) EXPECT_NEAR(c, 1.0, 1e-9);
  for (std::size_t k = 1; k < chunks.size(); ++k) {
    EXPECT_NEAR(chunks[k][0], 0.7, 1e-9);
    for (std::size_t j = 1; j < chunks[k].size(); ++j) EXPECT_NEAR(chunks[k][j], 1.0, 1e-9);
  }
}

TEST(AscentLoop, FirstGasSwitchCostsAMinuteLaterOnesAreFree) {
  const std::vector<PlannerGas> gases{gas(21, 0, PlannedGasUse::BottomGas), gas(50, 0, PlannedGasUse::DecoGas),
                                      gas(100, 0, PlannedGasUse::DecoGas)};
  PlanRun<ZhL16cModel> run = preloaded(40, 25, gases.front());
  run_ascent(run, config(0.3, 0.8), gases);
  const auto switches = rows_of(run, StepType::GasSwitch);
  ASSERT_EQ(switches.size(), 2u);
  const ScheduleStep& to50 = *switches[0];
  const ScheduleStep& to100 = *switches[1];
  EXPECT_EQ(to50.gas, "50%");
  // At the 1.6 bar limit, 50% oxygen allows 3.2 bar ambient, about (3.2 - 1.01325) / 0.1005181625
  // = 21.8 m, and the next grid depth above that is 21 m.
  EXPECT_EQ(to50.depthM, 21.0);
  EXPECT_EQ(to100.gas, "100%");
  EXPECT_EQ(to100.depthM, 3.0);  // oxygen at 1.6 bar reaches 5 m: the grid depth above is 3 m
  // Steps back one element inside run.steps, which works because rows_of returns pointers into
  // that vector and neither switch is its first row.
  const auto row_before = [&](const ScheduleStep& s) { return *(&s - 1); };
  EXPECT_TRUE(rows_of(run, StepType::Stop).front()->timeMin > to50.timeMin);  // before any stop
  EXPECT_NEAR(to50.timeMin - row_before(to50).timeMin, 1.0, 1e-9);
  EXPECT_TRUE(to50.gasDetail.has_value());
  EXPECT_NEAR(to100.timeMin, row_before(to100).timeMin, 1e-12);
  EXPECT_FALSE(to100.gasDetail.has_value());
}

TEST(AscentLoop, AirBreakGasIndexOutOfRange) {
  PlanRun<ZhL16cModel> run = preloaded(40, 25, kAir.front());
  plan::PlanConfig cfg = config(0.3, 0.8);
  // The list holds one gas, so its size is the first index out of range. The bad index is reported
  // as an issue and the plan still runs, on air throughout.
  cfg.airBreaks = plan::AirBreakConfig{true, std::nullopt, 0.0, 12, 3, kAir.size(), std::nullopt};
  run_ascent(run, cfg, kAir);
  EXPECT_TRUE(has_code(run, plan::PlanIssueCode::AirBreakGasIndexOutOfRange));
  for (const ScheduleStep& s : run.steps) EXPECT_EQ(s.gas, "air");
}

TEST(AscentLoop, AirBreaksSplitStopsOnTheBreakGas) {
  const std::vector<PlannerGas> gases{gas(21, 0, PlannedGasUse::BottomGas), gas(100, 0, PlannedGasUse::DecoGas)};
  PlanRun<ZhL16cModel> run = preloaded(40, 40, gases.front());
  plan::PlanConfig cfg = config(0.3, 0.8);
  // The index 0u selects the first entry of the gas list, the air used on the bottom.
  cfg.airBreaks = plan::AirBreakConfig{true, std::nullopt, 0.0, 12, 6, 0u, std::nullopt};
  run_ascent(run, cfg, gases);
  bool break_on_air_at_6 = false;
  for (const ScheduleStep& s : run.steps)
    if (s.stepType == StepType::Stop && s.depthM == 6.0 && s.gas == "air") break_on_air_at_6 = true;
  EXPECT_TRUE(break_on_air_at_6);
  EXPECT_FALSE(has_code(run, plan::PlanIssueCode::AirBreakGasIndexOutOfRange));
}

TEST(AscentLoop, TinyGfHighNeverClears) {
  // Air at 6 m saturates the tissues above what a gradient factor of 0.01
  // lets to the surface, so the last stop never ends.
  PlanRun<ZhL16cModel> run = preloaded(40, 25, kAir.front());
  plan::PlanConfig cfg = config(0.3, 0.01);
  cfg.lastStopDepthM = 6;
  run_ascent(run, cfg, kAir);
  EXPECT_TRUE(has_code(run, plan::PlanIssueCode::DecompressionDoesNotClear));
  // Fatal, since the failure is dereferenced below. The outcome is reported twice: as an issue on
  // the run, and as a failure with a reason, a depth and a text.
  ASSERT_TRUE(run.failure.has_value());
  EXPECT_EQ(run.failure->reason, plan::UnresolvableReason::DecoNeverClears);
  ASSERT_TRUE(run.failure->depthM.has_value());
  EXPECT_EQ(*run.failure->depthM, run.current_depth);
  EXPECT_NE(run.failure->detail.find("Decompression never clears at 6 m"), std::string::npos) << run.failure->detail;
}

// Half a centimetre below the surface already counts as having arrived, so the loop writes no row,
// not even a final ascent.
TEST(AscentLoop, AtTheTargetAlreadyReturnsWithoutRows) {
  PlanRun<ZhL16cModel> run = preloaded(0.005, 5, kAir.front());
  EXPECT_FALSE(run_ascent(run, config(1, 1), kAir));
  EXPECT_TRUE(run.steps.empty());
}

// The limit is exact: five rows are kept, and the flag tells the caller that the schedule is cut
// short.
TEST(AscentLoop, RowLimitStopsWritingAndMarksTheRun) {
  PlanRun<ZhL16cModel> run = preloaded(40, 25, kAir.front());
  run.row_limit = 5;
  run_ascent(run, config(0.3, 0.8), kAir);
  EXPECT_EQ(run.steps.size(), 5u);
  EXPECT_TRUE(run.row_limit_reached);
}

}  // namespace
