#include "plan/schedule_legs.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "support/schedule_fixture.hpp"

namespace quorvane::planner {
namespace {

using test::cc;
using test::gas;
using test::gases_context;
using test::oc;

TEST(FractionsFromLabel, NamedPercentAndPairForms) {
  struct Case {
    const char* label;
    double o2, he;
  };
  const Case cases[] = {
      {" 18/45 ", 0.18, 0.45},   {"32%", 0.32, 0},    {"Air", 0.21, 0},
      {"AIR", 0.21, 0},          {"air", 0.21, 0},    {"100%", 1.0, 0},
      {"nitrox", 0.21, 0},       {"", 0.21, 0},       {"%", 0.21, 0},
      {"18/", 0.21, 0},          {"x/45", 0.21, 0},   {"\u00a032%\u3000", 0.32, 0},
      {"\t21/35\n", 0.21, 0.35}, {"50.5%", 0.505, 0}, {"32 %", 0.21, 0},
  };
  for (const auto& c : cases) {
    const auto [o2, he] = fractions_from_label(c.label);
    EXPECT_DOUBLE_EQ(o2, c.o2) << c.label;
    EXPECT_DOUBLE_EQ(he, c.he) << c.label;
  }
}

TEST(LabelIsHeliumFree, UsesThePlanGasesThenTheLabel) {
  // 0.4 % helium still labels as air and counts as helium-free; 0.5 % does not.
  EXPECT_TRUE(gases_context({gas(21, 0.4)}).label_is_helium_free("air"));
  EXPECT_FALSE(gases_context({gas(21, 0.5)}).label_is_helium_free("21/1"));
  // Without a gas of that label the label's own helium decides.
  EXPECT_TRUE(gases_context({}).label_is_helium_free("32%"));
  EXPECT_FALSE(gases_context({}).label_is_helium_free("18/45"));
  // The largest helium among gases of the same label.
  EXPECT_TRUE(gases_context({gas(21, 0.1), gas(21, 0.4)}).label_is_helium_free("air"));
  EXPECT_FALSE(gases_context({gas(21, 0.1), gas(21, 0.6)}).label_is_helium_free("21/1"));
}

TEST(SegmentTransition, FirstRowIsAPoint) {
  const std::vector<ScheduleStep> steps{cc(0, 0, "21/35", 0.7, StepType::Descent)};
  const ScheduleLeg leg = segment_transition(steps, 0);
  EXPECT_EQ(leg.startTimeMin, leg.endTimeMin);
  EXPECT_EQ(leg.startDepthM, 0);
  EXPECT_EQ(leg.startPpo2, 0.7);
  EXPECT_EQ(leg.endPpo2, 0.7);
}

TEST(SegmentTransition, GasSwitchWhileAscendingIsThePointOfTheSwitch) {
  const std::vector<ScheduleStep> steps{oc(10, 30, "18/45"), oc(12, 21, "50%", StepType::GasSwitch),
                                        oc(13, 21, "50%", StepType::Stop)};
  const ScheduleLeg sw = segment_transition(steps, 1);
  EXPECT_EQ(sw.gas, "50%");
  EXPECT_EQ(sw.startDepthM, 21);
  EXPECT_EQ(sw.startTimeMin, 12);
  EXPECT_FALSE(sw.endsOnLevel);
  const ScheduleLeg stop = segment_transition(steps, 2);
  EXPECT_EQ(stop.startDepthM, 21);
  EXPECT_EQ(stop.startTimeMin, 12);
  EXPECT_FALSE(stop.startPpo2);
}

TEST(SegmentTransition, SameGasAscentAndDescentStartAtThePreviousRow) {
  const std::vector<ScheduleStep> steps{oc(0, 0, "air", StepType::Descent), oc(1.5, 30, "air", StepType::Descent),
                                        oc(2.5, 30, "air"), oc(3.5, 21, "air", StepType::Ascent)};
  const ScheduleLeg down = segment_transition(steps, 1);
  EXPECT_EQ(down.startDepthM, 0);
  EXPECT_EQ(down.endDepthM, 30);
  EXPECT_TRUE(segment_transition(steps, 2).endsOnLevel);
  const ScheduleLeg up = segment_transition(steps, 3);
  EXPECT_EQ(up.startDepthM, 30);
  EXPECT_EQ(up.startTimeMin, 2.5);
}

TEST(SegmentTransition, LoopPpo2AtTheStartOfALeg) {
  // Same loop gas: the previous row's ppO2 carries into the leg.
  std::vector<ScheduleStep> steps{cc(0, 10, "21/35", 0.7), cc(1, 20, "21/35", 1.2)};
  EXPECT_EQ(segment_transition(steps, 1).startPpo2, 0.7);
  // A previous row without a ppO2 gives the end row's.
  steps[0].ppo2.reset();
  EXPECT_EQ(segment_transition(steps, 1).startPpo2, 1.2);
  // A change of diluent on the way down: the new gas starts at its own ppO2.
  steps = {cc(0, 10, "air", 0.7), cc(1, 20, "21/35", 1.2)};
  EXPECT_EQ(segment_transition(steps, 1).startPpo2, 1.2);
  // From open circuit onto the loop.
  steps = {oc(0, 10, "21/35"), cc(1, 20, "21/35", 1.2)};
  EXPECT_EQ(segment_transition(steps, 1).startPpo2, 1.2);
  // Off the loop onto open circuit: no loop ppO2 at all.
  steps = {cc(0, 20, "21/35", 1.2), oc(1, 20, "21/35")};
  EXPECT_FALSE(segment_transition(steps, 1).startPpo2);
  EXPECT_FALSE(segment_transition(steps, 1).endPpo2);
}

TEST(SegmentTransition, LoopToOpenCircuitWhileAscendingStartsAtTheDeeperRow) {
  // A bailout off the loop is not a same-circuit change: the leg spans the ascent.
  const std::vector<ScheduleStep> steps{cc(20, 40, "21/35", 1.3), oc(22, 30, "21/35", StepType::Ascent)};
  const ScheduleLeg leg = segment_transition(steps, 1);
  EXPECT_EQ(leg.startDepthM, 40);
  EXPECT_EQ(leg.mode, CircuitMode::OC);
}

}  // namespace
}  // namespace quorvane::planner
