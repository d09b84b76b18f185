// A plan never lets the diver surface past the configured GF high: across
// gases, gradient factors, water and altitude, the tissue rows of the plan's
// own surfacing row stay at or below GF high. The last stop is left at
// 10 m/min, so the tissues reach the surface almost as they left the stop
// (at the default 1 m/min the three minutes of the ascent hide a stop left
// a little early).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "planner/plan_driver.hpp"
#include "support/schedule_fixture.hpp"

using namespace quorvane::plan;

namespace quorvane::planner {
namespace {

using test::gas;
using test::level;

struct Dive {
  double depthM, minutes;
  std::vector<PlannedGas> gases;  // the bottom gas first
  double gfLow, gfHigh;
  WaterType water;
  double altitudeM;
};

PlannedGas deco(double o2, double he = 0) { return gas(o2, he, PlannedGasUse::DecoGas); }
// A bottom gas too lean for the surface (15/55, 12/60, 18/45 up a mountain)
// is reached on one.
PlannedGas travel(double o2, double he = 0) { return gas(o2, he, PlannedGasUse::TravelGas); }

// The largest gfPercent of the row at which the plan reaches the surface.
double surfacing_gradient(const PlanResult& result) {
  const ScheduleStep& last = result.steps.back();
  EXPECT_EQ(last.depthM, 0.0);
  EXPECT_TRUE(last.tissues);
  double largest = -1e9;
  for (const CompartmentReport& row : last.tissues.value_or(std::vector<CompartmentReport>{})) {
    largest = std::max(largest, row.gfPercent);
  }
  return largest;
}

TEST(SurfacingGradient, NeverAboveGfHigh) {
  const PlannedGas air = gas(21, 0), ean32 = gas(32, 0), ean28 = gas(28, 0), ean30 = gas(30, 0);
  const PlannedGas tx2135 = gas(21, 35), tx1845 = gas(18, 45), tx1555 = gas(15, 55), tx1260 = gas(12, 60);
  const WaterType salt = WaterType::Salt, fresh = WaterType::Fresh;
  const Dive dives[] = {
      {20, 60, {air}, 0.3, 0.7, salt, 0},
      {20, 60, {air}, 1.0, 1.0, salt, 0},
      {30, 40, {air}, 0.5, 0.8, fresh, 0},
      {30, 20, {air}, 0.3, 0.7, fresh, 1500},
      {45, 30, {air}, 0.5, 0.8, salt, 1500},
      {15, 120, {air}, 0.5, 0.8, salt, 0},
      {18, 90, {air}, 1.0, 1.0, fresh, 0},
      {40, 25, {air, deco(50)}, 0.3, 0.7, salt, 0},
      {40, 25, {air, deco(50)}, 1.0, 1.0, fresh, 1500},
      {24, 80, {air, deco(100)}, 0.3, 0.7, salt, 1500},
      {30, 45, {ean32}, 0.5, 0.8, salt, 1500},
      {25, 70, {ean32}, 0.3, 0.7, fresh, 0},
      {40, 40, {ean32, deco(100)}, 0.5, 0.8, fresh, 0},
      {35, 40, {ean28, deco(100)}, 1.0, 1.0, salt, 0},
      {36, 35, {ean30, deco(50), deco(100)}, 0.3, 0.7, fresh, 1500},
      {50, 25, {tx2135, deco(50)}, 0.3, 0.7, salt, 0},
      {55, 20, {tx1845, deco(50)}, 1.0, 1.0, salt, 0},
      {60, 25, {tx1845, deco(50), deco(100)}, 0.3, 0.7, salt, 0},
      // 18/45 at 1500 m is 0.15 bar at the surface.
      {60, 25, {tx1845, travel(21, 35), deco(50), deco(100)}, 0.5, 0.8, fresh, 1500},
      {65, 30, {tx1555, travel(21, 35), deco(50), deco(100)}, 0.5, 0.8, salt, 0},
      {80, 20, {tx1260, travel(21, 35), deco(35, 25), deco(50), deco(100)}, 0.3, 0.7, salt, 0},
      {80, 20, {tx1260, travel(21, 35), deco(35, 25), deco(50), deco(100)}, 1.0, 1.0, fresh, 1500},
  };
  for (const Dive& d : dives) {
    PlanInput in = test::plan(d.gases, {level(d.depthM, d.minutes)});
    in.config.gfLow = d.gfLow;
    in.config.gfHigh = d.gfHigh;
    in.config.waterType = d.water;
    in.config.altitudeM = d.altitudeM;
    in.config.includeTissues = true;
    in.config.ascentRates.lastStopToSurface = 10;
    const std::string name = std::to_string(d.depthM) + " m " + std::to_string(d.minutes) + " min, " +
                             std::to_string(d.gases.size()) + " gases, GF " + std::to_string(d.gfLow) + "/" +
                             std::to_string(d.gfHigh) + ", altitude " + std::to_string(d.altitudeM);
    const PlanResult result = run_dive_plan(in);
    ASSERT_FALSE(result.summary.unresolvable) << name << ": " << result.summary.unresolvable->detail;
    ASSERT_FALSE(result.steps.empty()) << name;
    EXPECT_LE(surfacing_gradient(result), d.gfHigh * 100.0 + 1e-9) << name;
  }
}

}  // namespace
}  // namespace quorvane::planner
