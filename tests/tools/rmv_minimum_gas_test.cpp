/*
 * Checks two calculators: breathing rate worked back from a finished dive, and the minimum gas to
 * reach a shallower target. Each starts from a small worked input, and the tests alter a field or
 * two and compare numbers, the first error message or the JSON text. minimum_gas takes the surface
 * pressure directly and returns a plain result, so the rounding and stop tests can use it without
 * the input checks, while minimum_gas_calculator takes the altitude from its input and can reject
 * it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "json/write.hpp"
#include "tools/minimum_gas.hpp"
#include "tools/rmv_from_dive.hpp"

namespace quorvane::tools {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One 12 L cylinder from 200 to 50 bar, 40 min at an average of 20 m, salt.
RmvFromDiveInput worked_dive() {
  return RmvFromDiveInput{12, 1, 200, 50, 40, 20, plan::WaterType::Salt, std::nullopt};
}

TEST(RmvFromDive, WorkedExampleAtSeaLevelAndAltitude) {
  // Gas used is 12 L x 150 bar = 1800 L, or 45 L/min over 40 minutes. The average ambient pressure
  // is 1.01325 + 20 x 0.1005181625 = 3.02361325 bar, so the surface rate is 45 x 1.01325 /
  // 3.02361325, about 15.08 L/min. Over 12 L that is 1.2567 bar a minute.
  auto sea = rmv_from_dive(worked_dive());
  ASSERT_TRUE(sea.ok()) << sea.error();
  EXPECT_EQ(sea->gasUsedL, 1800.0);
  EXPECT_NEAR(sea->avgAmbientBar, 3.02361325, 1e-12);
  EXPECT_NEAR(sea->rmvLPerMin, 15.0800536, 1e-7);
  EXPECT_NEAR(sea->sacBarPerMin, 1.2566711, 1e-7);

  auto input = worked_dive();
  input.altitudeM = 2000;
  auto high = rmv_from_dive(input);
  ASSERT_TRUE(high.ok()) << high.error();
  EXPECT_NEAR(high->rmvLPerMin, 16.0758134, 1e-7);
  EXPECT_NEAR(high->avgAmbientBar, 2.80, 0.01);
  EXPECT_NEAR(high->sacBarPerMin, 1.34, 0.01);
}

TEST(RmvFromDive, AltitudeAbsentNullOrZeroAgree_AndIsClampedHigh) {
  auto at_zero = worked_dive();
  at_zero.altitudeM = 0.0;
  EXPECT_EQ(rmv_from_dive(at_zero)->rmvLPerMin, rmv_from_dive(worked_dive())->rmvLPerMin);
  auto very_high = worked_dive();
  // Altitudes above 100000 m count as 100000, so both calls must give the identical pressure.
  very_high.altitudeM = 250000;
  auto clamped = worked_dive();
  clamped.altitudeM = 100000;
  EXPECT_EQ(rmv_from_dive(very_high)->avgAmbientBar, rmv_from_dive(clamped)->avgAmbientBar);
}

TEST(RmvFromDive, SurfaceAverageDepthAndCylinderCount) {
  auto surface = worked_dive();
  surface.avgDepthM = 0;
  EXPECT_EQ(rmv_from_dive(surface)->avgAmbientBar, 1.01325);
  // Two cylinders drop by the same 150 bar, so the gas and the rate in litres both double.
  auto twins = worked_dive();
  twins.cylinderCount = 2;
  EXPECT_EQ(rmv_from_dive(twins)->gasUsedL, 3600.0);
  EXPECT_NEAR(rmv_from_dive(twins)->rmvLPerMin, 2 * rmv_from_dive(worked_dive())->rmvLPerMin, 1e-9);
}

TEST(RmvFromDive, FirstFailingCheckIsReported) {
  struct Case {
    // A lambda without captures converts to a plain function pointer, so each row can carry its
    // own edit of the worked dive.
    void (*change)(RmvFromDiveInput&);
    const char* message;
  };
  // Rows with two faults pin the order: cylinder size before count, and an end pressure below 0
  // before the comparison with the start. Equal pressures are rejected as well, since no gas was
  // used. NaN must fail each check it meets, although it compares false with everything.
  const std::vector<Case> cases = {
      {[](RmvFromDiveInput& i) { i.cylinderSizeL = 0; i.cylinderCount = 0; }, "Cylinder size must be more than 0 litres."},
      {[](RmvFromDiveInput& i) { i.cylinderSizeL = kNaN; }, "Cylinder size must be more than 0 litres."},
      {[](RmvFromDiveInput& i) { i.cylinderCount = 0; }, "Use at least one cylinder."},
      {[](RmvFromDiveInput& i) { i.endPressureBar = kInf; }, "Enter both the start and end pressures."},
      {[](RmvFromDiveInput& i) { i.endPressureBar = -1; i.startPressureBar = -5; }, "End pressure cannot be below 0 bar."},
      {[](RmvFromDiveInput& i) { i.endPressureBar = 200; }, "Start pressure must be higher than end pressure."},
      {[](RmvFromDiveInput& i) { i.durationMin = 0; }, "Time must be more than 0 minutes."},
      {[](RmvFromDiveInput& i) { i.avgDepthM = -0.1; }, "Average depth must be 0 metres or deeper."},
      {[](RmvFromDiveInput& i) { i.avgDepthM = kNaN; }, "Average depth must be 0 metres or deeper."},
      {[](RmvFromDiveInput& i) { i.altitudeM = -5; }, "Altitude must be 0 metres (sea level) or higher."},
      {[](RmvFromDiveInput& i) { i.altitudeM = kInf; }, "Altitude must be 0 metres (sea level) or higher."},
  };
  for (const auto& c : cases) {
    auto input = worked_dive();
    c.change(input);
    auto r = rmv_from_dive(input);
    ASSERT_FALSE(r.ok()) << c.message;
    EXPECT_EQ(r.error(), c.message);
  }
  // Negative zero equals zero, so it counts as surface and sea level.
  auto negative_zero = worked_dive();
  negative_zero.avgDepthM = -0.0;
  negative_zero.altitudeM = -0.0;
  EXPECT_TRUE(rmv_from_dive(negative_zero).ok());
}

TEST(RmvFromDive, AnswerMembersInOrder) {
  // Filled by position: gas, rate in litres, rate in bar, ambient pressure. The JSON keeps that
  // order and writes 1800 as 1800.0.
  RmvFromDiveResult r{1800, 15.5, 1.25, 3};
  EXPECT_EQ(json::write(rmv_from_dive_json(r)),
            R"({"gasUsedL":1800.0,"rmvLPerMin":15.5,"sacBarPerMin":1.25,"avgAmbientBar":3.0})");
}

// 10 m to the surface at 10 m/min, 1 min of problem solving, no stop, one
// diver at 10 L/min from one 10 L cylinder, salt water.
MinimumGasInput worked_reserve() {
  return MinimumGasInput{10, 0, 10, 1, 1, 1, 10, 0, 10, 1, plan::WaterType::Salt, std::nullopt};
}

TEST(MinimumGas, WorkedExampleAtSeaLevelAndAltitude) {
  auto sea = minimum_gas_calculator(worked_reserve());
  ASSERT_TRUE(sea.ok()) << sea.error();
  // One minute at 10 m takes 10 x 2.0184 = 20.18 L, and the one-minute ascent at the mean depth of
  // 5 m takes 10 x 1.5158 = 15.16 L. The sum of 35.34 is rounded up to 36.
  EXPECT_EQ(sea->volumeL, 36.0);
  // 36 L in a 10 L cylinder is 3.6 bar, but 5 is expected, so the pressure is rounded up further
  // than to the next whole bar.
  EXPECT_EQ(sea->pressureBar, 5.0);
  EXPECT_EQ(sea->ascentTimeMin, 1.0);
  EXPECT_NEAR(sea->avgAscentAmbientBar, 1.01325 + 5 * 0.1005181625, 1e-12);

  auto input = worked_reserve();
  input.altitudeM = 1500;
  auto high = minimum_gas_calculator(input);
  ASSERT_TRUE(high.ok()) << high.error();
  EXPECT_EQ(high->volumeL, 38.0);
  EXPECT_EQ(high->pressureBar, 5.0);
  EXPECT_NEAR(high->avgAscentAmbientBar, 1.34, 0.01);
  // Thinner air at the surface lowers the ambient pressure at the same depth.
  EXPECT_LT(high->avgAscentAmbientBar, sea->avgAscentAmbientBar);
}

TEST(MinimumGas, StopIsNeverShallowerThanThreeMetres) {
  const double k = 0.1005181625;
  struct Case {
    double target;
    double stop_depth;
  };
  // A target of 0 or 2 m still puts the stop at 3 m, while a target of 6 m puts it at 6.
  for (const Case c : {Case{0, 3}, Case{2, 3}, Case{6, 6}}) {
    auto input = worked_reserve();
    input.depthM = 30;
    input.targetDepthM = c.target;
    input.stopMin = 0;
    const double without = minimum_gas(input, 1.01325).volumeL;
    input.stopMin = 3;
    const double with = minimum_gas(input, 1.01325).volumeL;
    // The stop term alone, rounded up together with the rest.
    input.problemSolvingMin = 0;
    input.ascentRateMPerMin = 1e12;  // ascent term negligible
    // Only the stop is left: 10 L/min for 3 minutes. At 3 m that is 39.44 L, rounded up to 40, and
    // at 6 m 48.49 L, rounded up to 49. Taking off 1e-9 first mirrors the allowance for rounding
    // noise.
    EXPECT_EQ(minimum_gas(input, 1.01325).volumeL, std::ceil(10 * 3 * (c.stop_depth * k + 1.01325) - 1e-9));
    EXPECT_GT(with, without);
  }
}

TEST(MinimumGas, RoundingAllowsForRepresentationNoise) {
  // 1 diver x 1 L/min x 1 min at the bottom pressure x: G = x, so x picks the need.
  auto input = worked_reserve();
  input.rmvLPerMin = 1;
  input.ascentRateMPerMin = 1e300;  // ascent term vanishes
  // Next to nothing, so the surface pressure passed in is also the bottom pressure.
  input.depthM = 1e-300;
  input.cylinderSizeL = 12;
  // The excess of 5e-10 is below the allowance and is dropped. In the last check 0.01 is a real
  // need and costs a whole litre.
  EXPECT_EQ(minimum_gas(input, 1200.0000000005).volumeL, 1200.0);
  EXPECT_EQ(minimum_gas(input, 1200.0000000005).pressureBar, 100.0);  // 1200 / 12 = 100 exactly
  EXPECT_EQ(minimum_gas(input, 1200.01).volumeL, 1201.0);
}

TEST(MinimumGas, FirstFailingCheckIsReported) {
  struct Case {
    void (*change)(MinimumGasInput&);
    const char* message;
  };
  // As above, rows with several faults fix the order: the target depth is checked before it is
  // compared with the depth, and divers before cylinders. A target equal to the depth is rejected
  // because there is no ascent left to plan.
  const std::vector<Case> cases = {
      {[](MinimumGasInput& i) { i.depthM = kNaN; }, "Enter both the depth and the target depth."},
      {[](MinimumGasInput& i) { i.targetDepthM = -1; i.depthM = -2; }, "Target depth must be 0 metres or deeper."},
      {[](MinimumGasInput& i) { i.targetDepthM = 10; }, "Depth must be deeper than the target depth."},
      {[](MinimumGasInput& i) { i.rmvLPerMin = 0; }, "RMV must be more than 0 litres per minute."},
      {[](MinimumGasInput& i) { i.stressFactor = 0.9; }, "Stress factor must be 1 or more."},
      {[](MinimumGasInput& i) { i.divers = 0; i.cylinderSizeL = -1; i.cylinderCount = 0; }, "Use at least one diver."},
      {[](MinimumGasInput& i) { i.problemSolvingMin = -1; }, "Problem-solving time must be 0 minutes or more."},
      {[](MinimumGasInput& i) { i.ascentRateMPerMin = 0; }, "Ascent rate must be more than 0 metres per minute."},
      {[](MinimumGasInput& i) { i.stopMin = kInf; }, "Stop time must be 0 minutes or more."},
      {[](MinimumGasInput& i) { i.cylinderSizeL = 0; }, "Cylinder size must be more than 0 litres."},
      {[](MinimumGasInput& i) { i.cylinderCount = 0; }, "Use at least one cylinder."},
      {[](MinimumGasInput& i) { i.altitudeM = -1; }, "Altitude must be 0 metres (sea level) or higher."},
  };
  for (const auto& c : cases) {
    auto input = worked_reserve();
    c.change(input);
    auto r = minimum_gas_calculator(input);
    ASSERT_FALSE(r.ok()) << c.message;
    EXPECT_EQ(r.error(), c.message);
  }
  // The lowest permitted values pass together: a stress factor of 1, and 0 for both times and the
  // altitude.
  auto edge = worked_reserve();
  edge.stressFactor = 1;
  edge.problemSolvingMin = 0;
  edge.stopMin = 0;
  edge.altitudeM = 0;
  EXPECT_TRUE(minimum_gas_calculator(edge).ok());
}

TEST(MinimumGas, AnswerMembersInOrder) {
  // The result is built by hand, so this pins only names, order and number format: 36 must appear
  // as 36.0.
  EXPECT_EQ(json::write(minimum_gas_json(MinimumGasResult{36, 5, 1, 1.5})),
            R"({"volumeL":36.0,"pressureBar":5.0,"ascentTimeMin":1.0,"avgAscentAmbientBar":1.5})");
}

}  // namespace
}  // namespace quorvane::tools
