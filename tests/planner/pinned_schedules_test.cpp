// One reviewed schedule per model family, through the whole plan driver: every
// stop row and the run time must equal the reference worked out from the model
// equations by reference_schedules.py beside this file, which shares nothing
// with the planner. Re-run the script when a change moves one of them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "planner/plan_driver.hpp"
#include "support/schedule_fixture.hpp"

using namespace quorvane::plan;

namespace quorvane::planner {
namespace {

using test::gas;
using test::level;

struct StopDepth {
  double depthM;
  double firstRowEndMin;  // run time at the end of the first row at this depth
  std::size_t rows;       // every later row one minute long
};
struct Reference {
  double runtimeMin;
  std::vector<StopDepth> stops;
};

// VVal-79, 40 m for 30 min on air: run time 103.44444444444447, 104 min.
const Reference kVval79{103.44444444444447, {
    {9, 36.44444444444447, 6},
    {6, 43.44444444444447, 9},
    {3, 53.44444444444447, 48},
}};
// XVal-He-9_040, 60 m for 30 min on a 10/90 loop at 1.3 bar: run time 100.66666666666669, 101 min.
const Reference kXvalHe9040{100.66666666666669, {
    {27, 37.66666666666669, 1},
    {21, 40.66666666666669, 2},
    {18, 43.66666666666669, 3},
    {15, 47.66666666666669, 2},
    {12, 50.66666666666669, 5},
    {9, 56.66666666666669, 8},
    {6, 65.66666666666669, 7},
    {3, 73.66666666666669, 25},
}};
// XVal-He-8_023, 60 m for 30 min on a 10/90 loop at 1.3 bar: run time 131.00000000000003, 131 min.
const Reference kXvalHe8023{131.00000000000003, {
    {33, 37.00000000000002, 1},
    {30, 39.00000000000002, 1},
    {27, 41.00000000000002, 2},
    {24, 44.00000000000002, 2},
    {21, 47.00000000000002, 2},
    {18, 50.00000000000002, 2},
    {15, 53.00000000000002, 2},
    {12, 56.00000000000002, 3},
    {9, 60.00000000000002, 5},
    {6, 66.00000000000003, 8},
    {3, 75.00000000000003, 54},
}};
// Bühlmann GF 30/80, 30 m for 25 min on air 120 min after the start of 40 m for
// 25 min: run time 76.16666666666666, 77 min; the first dive 79.1111111111111,
// 80 min, then 40 min on the surface.
const Reference kBuhlmannSecondDive{76.16666666666666, {
    {15, 29.16666666666666, 1},
    {9, 32.16666666666666, 2},
    {6, 35.16666666666666, 9},
    {3, 45.16666666666666, 29},
}};
// VVal-79, 30 m for 25 min on air 100 min after the start of 30 m for 30 min:
// run time 91.16666666666666, 92 min; the first dive 43.500000000000014, 44 min,
// then 56 min on the surface.
const Reference kVval79SecondDive{91.16666666666666, {
    {6, 30.166666666666657, 6},
    {3, 37.16666666666666, 52},
}};

void expect_schedule(const PlanResult& result, const Reference& want, const std::string& name) {
  ASSERT_FALSE(result.summary.unresolvable) << name;
  std::vector<const ScheduleStep*> stops;
  for (const ScheduleStep& s : result.steps) {
    if (s.stepType == StepType::Stop) stops.push_back(&s);
  }
  std::size_t row = 0;
  for (const StopDepth& depth : want.stops) {
    for (std::size_t i = 0; i < depth.rows; ++i, ++row) {
      ASSERT_LT(row, stops.size()) << name << ": fewer stop rows than the reference";
      EXPECT_EQ(stops[row]->depthM, depth.depthM) << name << ", stop row " << row;
      EXPECT_NEAR(stops[row]->timeMin, depth.firstRowEndMin + static_cast<double>(i), 1e-9)
          << name << ", stop row " << row << " at " << depth.depthM << " m";
    }
  }
  EXPECT_EQ(stops.size(), row) << name << ": more stop rows than the reference";
  ASSERT_FALSE(result.steps.empty()) << name;
  EXPECT_NEAR(result.steps.back().timeMin, want.runtimeMin, 1e-9) << name;
  EXPECT_EQ(result.summary.totalRuntimeMin, std::ceil(want.runtimeMin - 1e-9)) << name;
  ASSERT_TRUE(result.summary.firstStopDepthM) << name;
  EXPECT_EQ(*result.summary.firstStopDepthM, want.stops.front().depthM) << name;
}

PlanInput thalmann(PlanInput in, ThalmannVariant variant) {
  in.config.algorithm = DecoAlgorithm::Thalmann;
  in.config.thalmannVariant = variant;
  return in;
}

// 60 m for 30 min on a 10/90 heliox loop at a setpoint of 1.3 bar throughout.
PlanInput heliox_loop_dive() {
  PlanInput in = test::plan({gas(10, 90, PlannedGasUse::CcrDiluent)}, {level(60, 30)});
  in.config.ccrMode = true;
  in.config.ccrSetpoints = {CcrSetpoint{1.3, SetpointSwitch{SetpointSwitch::Kind::AtDepth, 0}}};
  return in;
}

// A second dive `start_min` after the start of the first (both on air).
PlanInput second_dive(PlanInput in, DiveLevel first, double start_min) {
  in.precedingDives = {PrecedingDive{0, {first}, in.gases, std::nullopt}};
  in.startOffsetMin = start_min;
  return in;
}

void expect_first_dive(const PlanResult& result, double runtime_min, double interval_min, const std::string& name) {
  ASSERT_TRUE(result.series) << name;
  ASSERT_EQ(result.series->legs.size(), 2u) << name;
  EXPECT_EQ(result.series->legs[0].runtimeMin, runtime_min) << name;
  EXPECT_EQ(result.series->legs[1].surfaceIntervalMin, interval_min) << name;
}

TEST(PinnedSchedules, Vval79Air) {
  const PlanInput in = thalmann(test::plan({gas(21, 0)}, {level(40, 30)}), ThalmannVariant::VVal79);
  expect_schedule(run_dive_plan(in), kVval79, "VVal-79 40 m 30 min");
}

TEST(PinnedSchedules, FiveCompartmentHelioxLoop) {
  const PlanInput in = thalmann(heliox_loop_dive(), ThalmannVariant::XValHe9040);
  expect_schedule(run_dive_plan(in), kXvalHe9040, "XVal-He-9_040 60 m 30 min");
}

TEST(PinnedSchedules, ThreeCompartmentHelioxLoop) {
  const PlanInput in = thalmann(heliox_loop_dive(), ThalmannVariant::XValHe8023);
  expect_schedule(run_dive_plan(in), kXvalHe8023, "XVal-He-8_023 60 m 30 min");
}

TEST(PinnedSchedules, BuhlmannRepetitivePair) {
  const PlanInput in = second_dive(test::plan({gas(21, 0)}, {level(30, 25)}), level(40, 25), 120);
  const PlanResult result = run_dive_plan(in);
  expect_first_dive(result, 80, 40, "Bühlmann pair");
  expect_schedule(result, kBuhlmannSecondDive, "Bühlmann pair, second dive");
}

TEST(PinnedSchedules, Vval79RepetitivePair) {
  const PlanInput in =
      thalmann(second_dive(test::plan({gas(21, 0)}, {level(30, 25)}), level(30, 30), 100), ThalmannVariant::VVal79);
  const PlanResult result = run_dive_plan(in);
  expect_first_dive(result, 44, 56, "VVal-79 pair");
  expect_schedule(result, kVval79SecondDive, "VVal-79 pair, second dive");
}

}  // namespace
}  // namespace quorvane::planner
