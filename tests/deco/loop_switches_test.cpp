// Closed-circuit switches on whole ascents and plans: the diluent switch on
// the way up (on every decompression model, since the ascent loop serves them
// all) and the setpoint switches of the descent, of the first stop and of
// switches by time inside a level or an ascent leg.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <vector>

#include "deco/ascent_loop.hpp"
#include "deco/inspired_gas.hpp"
#include "deco/schedule_planner.hpp"
#include "deco/thalmann_model.hpp"
#include "deco/zhl16c.hpp"
#include "plan/planner_gas.hpp"
#include "plan_fixture.hpp"

namespace {

using namespace quorvane;
using plan::PlannedGas;
using plan::PlannedGasUse;
using plan::PlannerGas;
using plan::ScheduleStep;
using plan::StepType;

const deco::SitePressures kSite = deco::site_pressures(1.01325, 0.1005181625);

using deco::test::plan;
using deco::test::planned;

// The Bühlmann schedule of a first dive of the day.
deco::BuhlmannOutcome first_dive_plan(const plan::PlanInput& in) {
  return deco::buhlmann_schedule_planner(plan::make_plan_context(in), nullptr, deco::buhlmann_surface_state(in.config));
}

plan::CcrSetpoint setpoint_at_depth(double ppo2, double depth) {
  return {ppo2, {plan::SetpointSwitch::Kind::AtDepth, depth}};
}

// ---- Diluent switch on the ascent ---------------------------------------------

template <class M>
class DiluentSwitchOnAscent : public ::testing::Test {};

using Models = ::testing::Types<deco::ZhL16cModel, deco::VVal79Model, deco::XValHe8023Model, deco::XValHe9023Model,
                                deco::XValHe8040Model, deco::XValHe9040Model, deco::XValHe8050Model,
                                deco::XValHe9050Model>;
TYPED_TEST_SUITE(DiluentSwitchOnAscent, Models);

std::vector<PlannerGas> trimix_and_air_diluents() {
  PlannedGas air = planned(21, 0, PlannedGasUse::CcrDiluent);
  air.switchDepthM = 35;
  return {plan::planner_gas_from_planned(planned(10, 50, PlannedGasUse::CcrDiluent)),
          plan::planner_gas_from_planned(air)};
}

plan::PlanConfig loop_at(double setpoint) {
  plan::PlanConfig cfg;
  cfg.ccrMode = true;
  cfg.ccrSetpoints = {setpoint_at_depth(setpoint, 0)};
  return cfg;
}

// A trimix diluent usable at every depth and an air diluent usable from 35 m
// up: on the way up from 40 m the preferred diluent (least helium) changes at
// 35 m, between the grid depths 36 and 33, so the loop takes the air diluent
// at 33 m with a one-minute switch. The ascent must reach that switch on
// every model, with no open-circuit gas switch on the loop.
TYPED_TEST(DiluentSwitchOnAscent, SwitchesAtTheGridDepthAboveTheChange) {
  using M = TypeParam;
  const M model;
  const std::vector<PlannerGas> gases = trimix_and_air_diluents();
  plan::PlanConfig cfg = loop_at(1.3);
  cfg.gfLow = 0.3;
  cfg.gfHigh = 0.8;
  cfg.ascentRates = {9, 3, 1};

  deco::PlanRun<M> run;
  run.tissues = model.surface_state(kSite.plan_surface_bar);
  const double p = kSite.ambient_at(40);
  const deco::InspiredGas ig = deco::inspired_gas(cfg, gases[0], &gases[0], false, p, 0, 40);
  model.advance(run.tissues, 15, ig.inert(), p);
  run.runtime_min = 15;
  run.current_depth = 40;
  run.current_setpoint = 1.3;
  run.row_limit = 1000000;
  const deco::AscentRequest rq{&cfg, gases, kSite, 0.0, 40.0, true, nullptr, false};
  deco::ascent_stop_loop(model, run, rq);

  ASSERT_FALSE(run.failure.has_value());
  std::vector<std::size_t> switches;
  for (std::size_t i = 0; i < run.steps.size(); ++i) {
    EXPECT_EQ(run.steps[i].mode, plan::CircuitMode::CC) << i;
    if (run.steps[i].stepType == StepType::GasSwitch) switches.push_back(i);
  }
  ASSERT_EQ(switches.size(), 1u);
  const std::size_t at = switches[0];
  ASSERT_GT(at, 0u);
  const ScheduleStep& sw = run.steps[at];
  EXPECT_NEAR(sw.depthM, 33.0, 1e-9);
  EXPECT_EQ(sw.gas, "air");
  EXPECT_NEAR(sw.timeMin - run.steps[at - 1].timeMin, 1.0, 1e-9);
  ASSERT_TRUE(sw.ppo2.has_value());
  EXPECT_NEAR(*sw.ppo2, 1.3, 1e-9);  // the loop holds its setpoint on the new diluent
  EXPECT_TRUE(sw.gasDetail.has_value());
  // The row before the switch is the leg that arrived at 33 m on the trimix;
  // everything after it is on air.
  EXPECT_NEAR(run.steps[at - 1].depthM, 33.0, 1e-9);
  for (std::size_t i = 0; i < at; ++i) EXPECT_EQ(run.steps[i].gas, "10/50") << i;
  for (std::size_t i = at; i < run.steps.size(); ++i) EXPECT_EQ(run.steps[i].gas, "air") << i;
  EXPECT_EQ(run.steps.back().depthM, 0.0);
}

// A plugged gas stays on the loop: no diluent switch on a failed loop.
TEST(DiluentSwitchOnAscentPlugged, NoSwitchWithAPluggedGas) {
  const deco::ZhL16cModel model;
  const std::vector<PlannerGas> gases = trimix_and_air_diluents();
  const plan::PlanConfig cfg = loop_at(1.3);
  deco::PlanRun<deco::ZhL16cModel> run;
  run.tissues = model.surface_state(kSite.plan_surface_bar);
  run.current_depth = 40;
  run.current_setpoint = 1.3;
  const deco::AscentRequest rq{&cfg, gases, kSite, 0.0, 40.0, true, &gases[0], false};
  deco::ascent_stop_loop(model, run, rq);
  for (const ScheduleStep& s : run.steps) {
    EXPECT_NE(s.stepType, StepType::GasSwitch);
    EXPECT_EQ(s.gas, "10/50");
  }
}

// ---- Setpoint switches ----------------------------------------------------------

plan::PlanInput ccr_plan(std::vector<std::pair<double, double>> levels) {
  plan::PlanInput in = plan(std::move(levels), {planned(21, 0, PlannedGasUse::CcrDiluent)});
  in.config.ccrMode = true;
  in.config.ccrSetpoints = {setpoint_at_depth(0.7, 0), setpoint_at_depth(1.3, 20)};
  return in;
}

std::vector<const ScheduleStep*> setpoint_rows(const plan::PlanResult& r) {
  std::vector<const ScheduleStep*> out;
  for (const ScheduleStep& s : r.steps)
    if (s.stepType == StepType::SetpointSwitch) out.push_back(&s);
  return out;
}

// The 20 m setpoint switches in the descent sub-step that ends at or below
// 20 m, at that sub-step's end, right after its Descent row, and a later
// shallower level does not switch back: the depth compared is the deepest so
// far.
TEST(SetpointSwitch, DescentSwitchesAtTheSubStepReachingTheDepth) {
  const struct {
    double rate;
    double depth, time;
  } cases[] = {{20, 20, 1}, {15, 30, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    plan::PlanInput in = ccr_plan({{40, 10}, {15, 10}});
    in.config.descentSegments = {{std::nullopt, c.rate}};
    const deco::BuhlmannOutcome out = first_dive_plan(in);
    const auto& steps = out.result.steps;
    ASSERT_FALSE(out.result.summary.unresolvable.has_value());
    ASSERT_TRUE(steps[0].ppo2.has_value());
    EXPECT_NEAR(*steps[0].ppo2, 0.7, 1e-9);  // the surface row at the initial setpoint
    const auto rows = setpoint_rows(out.result);
    ASSERT_EQ(rows.size(), 1u);
    const ScheduleStep& sp = *rows[0];
    EXPECT_NEAR(sp.depthM, c.depth, 1e-9);
    EXPECT_NEAR(sp.timeMin, c.time, 1e-9);
    ASSERT_TRUE(sp.ppo2.has_value());
    EXPECT_NEAR(*sp.ppo2, 1.3, 1e-12);
    EXPECT_EQ(sp.mode, plan::CircuitMode::CC);
    EXPECT_EQ(sp.gas, "air");
    EXPECT_FALSE(sp.gasDetail.has_value());
    const ScheduleStep& descent = *(&sp - 1);
    EXPECT_EQ(descent.stepType, StepType::Descent);
    EXPECT_EQ(descent.timeMin, sp.timeMin);
    EXPECT_EQ(descent.depthM, sp.depthM);
    EXPECT_EQ(descent.ceilingM, sp.ceilingM);
    EXPECT_NEAR(*descent.ppo2, (0.7 + 1.3) / 2.0, 1e-9);  // the sub-step starts at 0.7 and ends at 1.3
    // Descent rows before the switch breathe the loop at 0.7 bar (mean over
    // the sub-step), those after it at 1.3 bar.
    for (const ScheduleStep* s = &steps[1]; s < &descent; ++s) EXPECT_NEAR(*s->ppo2, 0.7, 1e-9);
    // Levels at 40 m and then at 15 m both run at 1.3 bar.
    for (const ScheduleStep& s : steps) {
      if (s.stepType == StepType::Level && s.timeMin > 0) {
        EXPECT_NEAR(*s.ppo2, 1.3, 1e-9) << s.depthM;
      }
    }
  }
}

// A decompression setpoint different from the current one is announced once,
// at the first stop, before its first chunk; the stops then run at it.
TEST(SetpointSwitch, DecompressionSetpointSwitchesOnceAtTheFirstStop) {
  plan::PlanInput in = ccr_plan({{45, 30}});
  in.config.ccrDecoSetpointBar = 1.5;
  const deco::BuhlmannOutcome out = first_dive_plan(in);
  ASSERT_FALSE(out.result.summary.unresolvable.has_value());
  const auto& steps = out.result.steps;
  const auto rows = setpoint_rows(out.result);
  ASSERT_EQ(rows.size(), 2u);  // 1.3 bar on the descent, 1.5 bar at the first stop
  EXPECT_NEAR(*rows[0]->ppo2, 1.3, 1e-12);
  const ScheduleStep& deco_sp = *rows[1];
  EXPECT_NEAR(*deco_sp.ppo2, 1.5, 1e-12);
  ASSERT_TRUE(out.result.summary.firstStopDepthM.has_value());
  EXPECT_EQ(deco_sp.depthM, *out.result.summary.firstStopDepthM);
  EXPECT_EQ(deco_sp.gas, "air");
  EXPECT_FALSE(deco_sp.gasDetail.has_value());
  const ScheduleStep& next = *(&deco_sp + 1);
  EXPECT_EQ(next.stepType, StepType::Stop);
  EXPECT_EQ(next.depthM, deco_sp.depthM);
  // The switch row comes at the start of the stop: no time passes before it.
  const ScheduleStep& before = *(&deco_sp - 1);
  EXPECT_EQ(before.stepType, StepType::Ascent);
  EXPECT_EQ(before.timeMin, deco_sp.timeMin);
  // Every stop deeper than where 1.5 bar exceeds the ambient runs at 1.5 bar.
  for (const ScheduleStep& s : steps) {
    if (s.stepType != StepType::Stop) continue;
    const double p = kSite.ambient_at(s.depthM);
    EXPECT_NEAR(*s.ppo2, std::min(1.5, p), 1e-9) << s.depthM;
  }
}

// Without a decompression setpoint the schedule's setpoint carries on and the
// stops announce nothing.
TEST(SetpointSwitch, NoDecompressionSetpointNoStopSwitch) {
  const plan::PlanInput in = ccr_plan({{45, 30}});
  const deco::BuhlmannOutcome out = first_dive_plan(in);
  ASSERT_TRUE(out.result.summary.firstStopDepthM.has_value());
  EXPECT_EQ(setpoint_rows(out.result).size(), 1u);
}

// Setpoints 0.7 bar from the start and 1.3 bar from minute 5 on a 10/50
// diluent (0.60 bar at 50 m, so the loop holds the setpoint).
plan::PlanInput timed_setpoint_plan(double depth, double minutes, double switch_min) {
  plan::PlanInput in = plan({{depth, minutes}}, {planned(10, 50, PlannedGasUse::CcrDiluent)});
  in.config.ccrMode = true;
  in.config.ccrSetpoints = {{0.7, {plan::SetpointSwitch::Kind::AtTime, 0}},
                            {1.3, {plan::SetpointSwitch::Kind::AtTime, switch_min}}};
  return in;
}

// A switch by time inside a level takes effect at its minute: the level is
// split there, a SetpointSwitch row marks the minute at the level's depth,
// and the rest of the level breathes 1.3 bar. CNS and OTU are those of the
// two parts: 2.5 min at 0.7 bar (from the end of the 2.5 min descent to
// minute 5), then 22.5 min at 1.3 bar.
TEST(SetpointSwitch, TimedSwitchSplitsTheLevelAtItsMinute) {
  const plan::PlanInput in = timed_setpoint_plan(50, 25, 5);
  const deco::BuhlmannOutcome out = deco::buhlmann_schedule_planner(plan::make_plan_context(in), nullptr,
                                                                     deco::buhlmann_surface_state(in.config));
  ASSERT_FALSE(out.result.summary.unresolvable.has_value());
  const auto& steps = out.result.steps;
  const auto rows = setpoint_rows(out.result);
  ASSERT_EQ(rows.size(), 1u);
  const ScheduleStep& sp = *rows[0];
  EXPECT_EQ(sp.timeMin, 5.0);
  EXPECT_EQ(sp.depthM, 50.0);
  EXPECT_NEAR(*sp.ppo2, 1.3, 1e-12);
  EXPECT_EQ(sp.gas, "10/50");

  std::vector<const ScheduleStep*> level;
  for (const ScheduleStep& s : steps)
    if (s.stepType == StepType::Level && s.timeMin > 0) level.push_back(&s);
  ASSERT_EQ(level.size(), 26u);  // 3.5, 4.5, 5, then 6 ... 27 and 27.5
  const double times[] = {3.5, 4.5, 5.0, 6.0};
  for (std::size_t i = 0; i < std::size(times); ++i) EXPECT_EQ(level[i]->timeMin, times[i]);
  EXPECT_EQ(level.back()->timeMin, 27.5);
  for (const ScheduleStep* s : level) EXPECT_NEAR(*s->ppo2, s->timeMin <= 5.0 ? 0.7 : 1.3, 1e-12) << s->timeMin;
  EXPECT_EQ(&sp, level[2] + 1);  // right after the row that ends on minute 5

  const ScheduleStep& before = *(level.front() - 1);  // the end of the descent
  EXPECT_EQ(before.timeMin, 2.5);
  EXPECT_NEAR(level.back()->cnsPercent - before.cnsPercent, 2.5 * 0.1754 + 22.5 * 0.5556, 1e-9);
  EXPECT_NEAR(level.back()->otu - before.otu, 2.5 * std::pow(0.4, 0.833) + 22.5 * std::pow(1.6, 0.833), 1e-9);
}

// A switch by time that falls in the ascent is announced at the end of the
// leg it falls in, not at the first stop.
TEST(SetpointSwitch, TimedSwitchDuringTheAscentIsAnnouncedWhereTheLegEnds) {
  const plan::PlanInput in = timed_setpoint_plan(40, 10, 12.5);  // the ascent starts at minute 12
  const deco::BuhlmannOutcome out = deco::buhlmann_schedule_planner(plan::make_plan_context(in), nullptr,
                                                                     deco::buhlmann_surface_state(in.config));
  const auto rows = setpoint_rows(out.result);
  ASSERT_EQ(rows.size(), 1u);
  const ScheduleStep& sp = *rows[0];
  const ScheduleStep& leg = *(&sp - 1);
  EXPECT_EQ(leg.stepType, StepType::Ascent);
  EXPECT_EQ(leg.timeMin, sp.timeMin);
  EXPECT_EQ(leg.depthM, sp.depthM);
  EXPECT_GE(leg.timeMin, 12.5);
  EXPECT_LT((&leg - 1)->timeMin, 12.5);
  EXPECT_NEAR(*sp.ppo2, 1.3, 1e-12);
}

}  // namespace
