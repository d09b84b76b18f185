#include "plan/schedule_legs.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "support/schedule_fixture.hpp"

namespace quorvane::plan {
namespace {

using test::cc;
using test::gas;
using test::gases_context;
using test::oc;

TEST(NamedMix, WholePercentsDecideTheMixTheLabelAndHelium) {
  // A mix is what a diver calls it: fractions rounded to whole percents, half
  // away from zero. Two cylinders of one mix are no gas switch; 0.4 % helium
  // still names air and counts as helium-free, 0.5 % does not.
  struct Case {
    double o2, he;
    const char* label;
    bool heliumFree;
  };
  const Case cases[] = {
      {0.21, 0.0, "air", true},     {0.209, 0.004, "air", true},  {0.21, 0.005, "21/1", false},
      {0.32, 0.0, "32%", true},     {0.3249, 0.0, "32%", true},   {0.325, 0.0, "33%", true},
      {1.0, 0.0, "100%", true},     {0.18, 0.45, "18/45", false}, {0.10, 0.50, "10/50", false},
      {NAN, NAN, "0%", true},
  };
  const PlanContext plan = gases_context({gas(32, 0)});
  for (const Case& c : cases) {
    PlannerGas g = plan.gases[0];
    g.o2_fraction = c.o2;
    g.he_fraction = c.he;
    EXPECT_EQ(gas_label(c.o2, c.he), c.label) << c.o2 << " " << c.he;
    EXPECT_EQ(helium_free(g), c.heliumFree) << c.label;
    EXPECT_EQ(same_mix(g, plan.gases[0]), std::string(c.label) == "32%") << c.label;
  }
}

TEST(SegmentTransition, FirstRowIsAPoint) {
  const std::vector<ScheduleStep> steps{cc(0, 0, "21/35", 0.7, StepType::Descent)};
  const ScheduleLeg leg = segment_transition(steps, 0);
  EXPECT_EQ(leg.start_time_min, leg.end_time_min);
  EXPECT_EQ(leg.start_depth_m, 0);
  EXPECT_EQ(leg.start_ppo2, 0.7);
  EXPECT_EQ(leg.end_ppo2, 0.7);
}

TEST(SegmentTransition, GasSwitchWhileAscendingIsThePointOfTheSwitch) {
  const std::vector<ScheduleStep> steps{oc(10, 30, "18/45"), oc(12, 21, "50%", StepType::GasSwitch),
                                        oc(13, 21, "50%", StepType::Stop)};
  const ScheduleLeg sw = segment_transition(steps, 1);
  EXPECT_EQ(sw.gas, "50%");
  EXPECT_EQ(sw.start_depth_m, 21);
  EXPECT_EQ(sw.start_time_min, 12);
  EXPECT_FALSE(sw.ends_on_level);
  const ScheduleLeg stop = segment_transition(steps, 2);
  EXPECT_EQ(stop.start_depth_m, 21);
  EXPECT_EQ(stop.start_time_min, 12);
  EXPECT_FALSE(stop.start_ppo2);
}

TEST(SegmentTransition, SameGasAscentAndDescentStartAtThePreviousRow) {
  const std::vector<ScheduleStep> steps{oc(0, 0, "air", StepType::Descent), oc(1.5, 30, "air", StepType::Descent),
                                        oc(2.5, 30, "air"), oc(3.5, 21, "air", StepType::Ascent)};
  const ScheduleLeg down = segment_transition(steps, 1);
  EXPECT_EQ(down.start_depth_m, 0);
  EXPECT_EQ(down.end_depth_m, 30);
  EXPECT_TRUE(segment_transition(steps, 2).ends_on_level);
  const ScheduleLeg up = segment_transition(steps, 3);
  EXPECT_EQ(up.start_depth_m, 30);
  EXPECT_EQ(up.start_time_min, 2.5);
}

TEST(SegmentTransition, LoopPpo2AtTheStartOfALeg) {
  // Same loop gas: the previous row's ppO2 carries into the leg.
  std::vector<ScheduleStep> steps{cc(0, 10, "21/35", 0.7), cc(1, 20, "21/35", 1.2)};
  EXPECT_EQ(segment_transition(steps, 1).start_ppo2, 0.7);
  // A previous row without a ppO2 gives the end row's.
  steps[0].ppo2.reset();
  EXPECT_EQ(segment_transition(steps, 1).start_ppo2, 1.2);
  // A change of diluent on the way down: the new gas starts at its own ppO2.
  steps = {cc(0, 10, "air", 0.7), cc(1, 20, "21/35", 1.2)};
  EXPECT_EQ(segment_transition(steps, 1).start_ppo2, 1.2);
  // From open circuit onto the loop.
  steps = {oc(0, 10, "21/35"), cc(1, 20, "21/35", 1.2)};
  EXPECT_EQ(segment_transition(steps, 1).start_ppo2, 1.2);
  // Off the loop onto open circuit: no loop ppO2 at all.
  steps = {cc(0, 20, "21/35", 1.2), oc(1, 20, "21/35")};
  EXPECT_FALSE(segment_transition(steps, 1).start_ppo2);
  EXPECT_FALSE(segment_transition(steps, 1).end_ppo2);
}

TEST(SegmentTransition, LoopToOpenCircuitWhileAscendingStartsAtTheDeeperRow) {
  // A bailout off the loop is not a same-circuit change: the leg spans the ascent.
  const std::vector<ScheduleStep> steps{cc(20, 40, "21/35", 1.3), oc(22, 30, "21/35", StepType::Ascent)};
  const ScheduleLeg leg = segment_transition(steps, 1);
  EXPECT_EQ(leg.start_depth_m, 40);
  EXPECT_EQ(leg.mode, CircuitMode::OC);
}

}  // namespace
}  // namespace quorvane::plan
