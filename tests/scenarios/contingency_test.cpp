// The contingency settings, the values derived once per request, and (below)
// the failed-loop simulation of one point.
#include "scenarios/contingency_settings.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <optional>
#include <vector>

#include "json/value.hpp"
#include "json/write.hpp"
#include "scenarios/contingency_findings.hpp"
#include "scenarios/failed_loop.hpp"
#include "scenarios/fake_planner.hpp"
#include "support/schedule_fixture.hpp"

namespace quorvane::scenarios {
namespace {

using plan::PlannedGasUse;
using plan::test::gas;
using plan::test::level;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Engages contingencyConfig before returning, because the tests dereference it to change single
// settings. The 60 m level is only a default; at_depth replaces it.
plan::PlanInput rebreather_plan(std::vector<plan::PlannedGas> gases) {
  plan::PlanInput in = plan::test::plan(std::move(gases), {level(60, 20)});
  in.config.ccrMode = true;
  in.config.contingencyConfig = plan::ContingencyConfig{};
  in.config.contingencyConfig->enabled = true;
  return in;
}

// Builds a fresh plan context on each call, so a test can change `in` between two calls and see
// only the effect of that change.
ContingencyValues values_of(const plan::PlanInput& in) {
  return contingency_values(plan::make_plan_context(in));
}

// The settings pile up through this test, and that is what proves the precedence. A plan-wide rate
// of 0 counts as unset and gives 1.0, a plan-wide 1.3 beats that default, and the contingency's
// own 0.8 wins while 1.3 is still set.
TEST(ContingencyValues, MetabolicRateAndLoopVolumeFallBack) {
  plan::PlanInput in = rebreather_plan({gas(10, 50, PlannedGasUse::CcrDiluent)});
  in.config.ccrMetabolicO2LPerMin = 0;
  EXPECT_EQ(values_of(in).metabolic_o2_l_per_min, 1.0);
  in.config.ccrMetabolicO2LPerMin = 1.3;
  EXPECT_EQ(values_of(in).metabolic_o2_l_per_min, 1.3);
  in.config.contingencyConfig->metabolicO2LPerMin = 0.8;
  EXPECT_EQ(values_of(in).metabolic_o2_l_per_min, 0.8);
  // NaN belongs in this list because it compares false with everything: a plain `volume <= 0` test
  // would let it through as a real loop volume. All three values must end at the 6 L default.
  for (const double volume : {0.0, kNaN, -2.0}) {
    in.config.contingencyConfig->loopVolumeL = volume;
    EXPECT_EQ(values_of(in).loop_volume_l, 6.0);
  }
  in.config.contingencyConfig->loopVolumeL = 7.5;
  EXPECT_EQ(values_of(in).loop_volume_l, 7.5);

  EXPECT_FALSE(values_of(in).exit_time_min);
  // An exit time is optional and has no default. Too large a value is capped at 1440 min, one day,
  // while a negative one is treated as if none had been given.
  in.config.contingencyConfig->exitTimeMin = 3000;
  EXPECT_EQ(values_of(in).exit_time_min, 1440.0);
  in.config.contingencyConfig->exitTimeMin = -1;
  EXPECT_FALSE(values_of(in).exit_time_min);
}

// Gas indices refer to positions in the plan's gas list, here 0 to 3. The roles decide the
// defaults: with no explicit choice the diluent, the oxygen and the bailout gas can each be
// plugged, but the deco gas at index 3 is neither a loop gas nor a handoff gas.
TEST(ContingencyValues, LoopGasesHandoffGasesAndDiluentMix) {
  plan::PlanInput in =
      rebreather_plan({gas(10, 50, PlannedGasUse::CcrDiluent), gas(100, 0, PlannedGasUse::CcrOxygen),
                       gas(21, 0, PlannedGasUse::OcBailout), gas(50, 0, PlannedGasUse::DecoGas)});
  // Index 5 lies past the four gases and is dropped without an error, so stale settings still give
  // a usable list.
  in.config.contingencyConfig->loopGasIndices = {5, 1};
  EXPECT_EQ(values_of(in).loop_gases, std::vector<uint64_t>{1});
  // Duplicates collapse to their first appearance and the user's order is kept: {1, 1, 0, 1}
  // becomes {1, 0}, not the sorted {0, 1}.
  in.config.contingencyConfig->loopGasIndices = {1, 1, 0, 1};
  EXPECT_EQ(values_of(in).loop_gases, (std::vector<uint64_t>{1, 0}));
  in.config.contingencyConfig->loopGasIndices = {};
  const ContingencyValues v = values_of(in);
  EXPECT_EQ(v.loop_gases, (std::vector<uint64_t>{0, 1, 2}));
  EXPECT_EQ(v.handoff_gases, std::vector<uint64_t>{2});
  ASSERT_TRUE(v.diluent_mix);
  // Nitrogen is what oxygen and helium leave over: 100 − 10 − 50 = 40.
  EXPECT_DOUBLE_EQ(v.diluent_mix->n2Percent, 40);
  EXPECT_DOUBLE_EQ(v.diluent_mix->hePercent, 50);
  EXPECT_DOUBLE_EQ(v.surface_bar, 1.01325);
  EXPECT_DOUBLE_EQ(v.deco_ppo2_limit_bar, 1.6);
  // Air at the deco limit of 1.6 bar: floor((1.6 / 0.21 − 1.01325) / k).
  EXPECT_EQ(v.deepest_handoff_depth_m, 65.0);
}

// Three rules meet here: a gas's own open-circuit oxygen limit replaces the general 1.6 bar, a gas
// with neither oxygen nor a switch depth has no limit at all, and only gases with oxygen count
// when the deepest handoff depth is taken.
TEST(ContingencyValues, HandoffGasDepthLimits) {
  std::vector<plan::PlannedGas> gases{gas(21, 0, PlannedGasUse::OcBailout), gas(0, 0, PlannedGasUse::OcBailout),
                                         gas(50, 0, PlannedGasUse::OcBailout)};
  gases[0].limitsOc = plan::GasCircuitLimits{1.4, std::nullopt};
  gases[2].switchDepthM = 21;
  // The local `plan` does not hide the namespace of the same name: lookup of a name in front of
  // `::` ignores variables. So `plan.gases` is the context, while `plan::` still reaches the
  // namespace.
  const plan::PlanContext plan = plan::make_plan_context(rebreather_plan(gases));
  // Index 9 matches no gas and yields no entry, which is why three limits come back for four
  // indices. A caller therefore can't pair limits with indices by position once one of them is out
  // of range.
  const auto limits = bailout_gas_depth_limits({0, 1, 2, 9}, plan.gases, 1.01325, 0.1005181625, 1.6);
  ASSERT_EQ(limits.size(), 3U);
  // With the gas's own 1.4 bar: 1.4 / 0.21 = 6.667 bar, less 1.01325 is 5.653, divided by 0.1005
  // gives 56.2 m, floored to 56. Under the general 1.6 bar it would be 65.
  EXPECT_EQ(limits[0], 56.0);
  EXPECT_FALSE(limits[1]);  // no oxygen and no switch depth: nothing limits it
  EXPECT_EQ(limits[2], 21.0);

  // A gas without oxygen is no handoff gas: it would make the handoff
  // reach every depth.
  const ContingencyValues v = contingency_values(plan);
  EXPECT_EQ(v.handoff_gases, (std::vector<uint64_t>{0, 2}));
  // The deepest handoff depth is the larger of the usable gases' limits, 56 m against 21 m.
  EXPECT_EQ(v.deepest_handoff_depth_m, 56.0);
  // Gas 2 still has its 21 m switch depth, so this also shows that a switch depth does not make up
  // for missing oxygen. With no usable gas left the depth is empty rather than 0.
  gases[0].o2Percent = 0;
  gases[2].o2Percent = 0;
  EXPECT_FALSE(values_of(rebreather_plan(gases)).deepest_handoff_depth_m);
}

// ---------------------------------------------------------------------------
// The failed loop of one point

namespace scr = plan::scr_model;
// Ambient pressure at depth d is kPs + kK * d, for example 7.0443 bar at 60 m. Both must equal
// what the plan context derives for the fixture's plans, since some expectations below allow only
// 1e-12 of difference.
constexpr double kPs = 1.01325;
constexpr double kK = 0.1005181625;

// Keeps the outcome next to the planner that recorded the calls, so a test can inspect both after
// the simulation has returned.
struct Simulated {
  Result<FailedLoopPlan> result;
  test::FakePlanner fake;
};

// Simulates the point of plug gas `plug` on level 0 of `in` with a recording
// planner.
std::unique_ptr<Simulated> simulate(const plan::PlanInput& in, uint64_t plug,
                                    FailedLoopMode mode = FailedLoopMode::Manual,
                                    plan::ContingencyContinuation continuation =
                                        plan::ContingencyContinuation::AbortAscend) {
  // The object goes to the heap before planners() is called on it, since the calls are later read
  // from this same `fake` and its address must not change on return. The error is a placeholder
  // that the next statements overwrite.
  auto out = std::make_unique<Simulated>(Simulated{make_error(""), {}});
  const plan::PlanContext plan = plan::make_plan_context(in);
  out->result = simulate_contingency(ContingencyPoint{0, plug, continuation, mode}, contingency_values(plan), plan,
                                     out->fake.planners());
  return out;
}

// Folds success and failure into one string, so a single comparison checks both that a point
// failed and the exact message. It returns by value, which lets callers pass the result of a
// temporary Simulated that dies at the end of the expression.
std::string failure_of(const Result<FailedLoopPlan>& r) { return r.ok() ? std::string("planned") : r.error(); }

// Replaces the helper's level with one of the given depth, so that level 0, the one simulate()
// fails, is the depth the test chose. The manual target of 1.3 bar is the one the expected
// crossover depths are computed from.
plan::PlanInput at_depth(std::vector<plan::PlannedGas> gases, double depth_m) {
  plan::PlanInput in = rebreather_plan(std::move(gases));
  in.levels = {level(depth_m, 20)};
  in.config.contingencyConfig->manualTargetPpo2Bar = 1.3;
  return in;
}

TEST(FailedLoop, HypoxicDiluentHandsOffOnTheStopGrid) {
  const auto run = simulate(
      at_depth({gas(10, 50, PlannedGasUse::CcrDiluent), gas(18, 45, PlannedGasUse::OcBailout)}, 60), 0);
  ASSERT_TRUE(run->result.ok()) << run->result.error();
  const FailedLoopPlan& f = run->result.value();
  EXPECT_EQ(f.gas_label, "10/50");
  EXPECT_NEAR(f.hypoxic_below_m.value(), 5.8373, 1e-4);
  EXPECT_EQ(f.reported_hypoxia_depth_m, 5.9);
  EXPECT_DOUBLE_EQ(f.handoff_depth_m, 6);
  EXPECT_EQ(f.reported_handoff_depth_m, 6.0);
  EXPECT_EQ(f.handoff_gas_indices, std::vector<uint64_t>{1});
  // The loop's lowest oxygen pressure occurs at the handoff, not at the surface, because the diver
  // leaves the loop there. At 6 m it is 0.1616 bar, just above the 0.16 bar threshold.
  EXPECT_NEAR(f.min_ppo2_bar, 0.1 * (kPs + 6 * kK), 1e-12);  // 0.16164
  // 10 % oxygen needs 13 bar to reach the 1.3 bar target. That depth is far below the 60 m
  // failure, so the target is out of reach for this whole ascent.
  EXPECT_NEAR(f.crossover_depth_m.value(), (13 + 0.0627 - kPs) / kK, 1e-9);  // 119.873...
  EXPECT_NEAR(f.flush_ppo2_bar, 0.1 * (kPs + 60 * kK), 1e-12);

  // The planner is asked for a failed loop at the end of level 0, flown by
  // hand on the plug gas and handed off at 6 m.
  ASSERT_EQ(run->fake.calls.size(), 1U);
  const BailoutSpec& spec = *run->fake.calls[0].spec;
  // The continuation picks the trigger: AbortAscend fails the loop at the end of the level, while
  // the CompleteProfile run in the next test fails it at the start.
  EXPECT_EQ(spec.trigger, BailoutPointKind::EndOfLevel);
  const auto& loop = std::get<deco::LoopFailure>(spec.action);
  EXPECT_EQ(loop.exit_rule, deco::LoopExitRule::AscendAtOnce);
  EXPECT_EQ(loop.plug_gas_index, 0U);
  EXPECT_EQ(loop.handoff_gas_indices, std::vector<uint64_t>{1});
  EXPECT_DOUBLE_EQ(loop.handoff_depth_m.value(), 6);
  const auto& manual = std::get<plan::loop_mode::Manual>(loop.loop_mode);
  EXPECT_EQ(manual.target_ppo2_bar, 1.3);
  EXPECT_DOUBLE_EQ(manual.inert_fallback->hePercent, 50);
}

// Even at the surface air gives 0.21 × 1.01325 = 0.2128 bar, above the hypoxia threshold. The loop
// therefore lasts to the surface, and the bailout gas stays unused although the plan carries one.
TEST(FailedLoop, AirPlugIsNeverHypoxic) {
  const auto run = simulate(
      at_depth({gas(21, 0, PlannedGasUse::CcrDiluent), gas(18, 45, PlannedGasUse::OcBailout)}, 40), 0,
      FailedLoopMode::Manual, plan::ContingencyContinuation::CompleteProfile);
  ASSERT_TRUE(run->result.ok()) << run->result.error();
  const FailedLoopPlan& f = run->result.value();
  EXPECT_FALSE(f.hypoxic_below_m);
  EXPECT_FALSE(f.reported_handoff_depth_m);
  EXPECT_TRUE(f.handoff_gas_indices.empty());
  EXPECT_DOUBLE_EQ(f.min_ppo2_bar, 0.2127825);
  const BailoutSpec& spec = *run->fake.calls.at(0).spec;
  EXPECT_EQ(spec.trigger, BailoutPointKind::StartOfLevel);
  // The planner gets an unset optional here, not an empty list, although the plan's own handoff
  // list is an empty vector.
  EXPECT_FALSE(std::get<deco::LoopFailure>(spec.action).handoff_gas_indices);
}

TEST(FailedLoop, PointsThatCannotBeFlown) {
  // A plug gas hypoxic shallower than 30.005 m.
  const double lean = 100 * 0.16 / (kPs + kK * 30.005);
  std::vector<plan::PlannedGas> gases{gas(lean, 0, PlannedGasUse::CcrDiluent), gas(21, 35, PlannedGasUse::OcBailout)};
  EXPECT_EQ(failure_of(simulate(at_depth(gases, 30), 0)->result),
            "On " + plan::gas_label(lean / 100, 0) +
                " the loop does not work at 30 m: it stops holding shallower than 30.0 m, which is at or below the "
                "failure depth. This scenario was not planned.");
  const auto deeper = simulate(at_depth(gases, 30.02), 0);
  ASSERT_TRUE(deeper->result.ok()) << deeper->result.error();
  // Rounding the hypoxia depth to a deeper stop would put the handoff below the point of failure,
  // so it takes place at the failure depth itself.
  EXPECT_DOUBLE_EQ(deeper->result->handoff_depth_m, 30.02);

  // The message rounds 5.8373 m to the nearest tenth, 5.8, unlike reported_hypoxia_depth_m, which
  // rounds the same depth up to 5.9.
  const std::string no_way =
      "On 10/50 the loop stops working at 5.8 m and no open-circuit gas is breathable there - this scenario has no "
      "way to the surface and was not planned.";
  EXPECT_EQ(failure_of(simulate(at_depth({gas(10, 50, PlannedGasUse::CcrDiluent)}, 60), 0)->result), no_way);
  // A bailout gas without oxygen is no way out either.
  EXPECT_EQ(failure_of(simulate(at_depth({gas(10, 50, PlannedGasUse::CcrDiluent), gas(0, 0, PlannedGasUse::OcBailout)},
                                         60),
                                0)
                           ->result),
            no_way);
}

plan::PlanInput semi_closed(std::vector<plan::PlannedGas> gases, double depth, plan::ScrModelConfig model) {
  plan::PlanInput in = at_depth(std::move(gases), depth);
  in.config.contingencyConfig->semiClosed = plan::ScrConfig{model, 2};
  return in;
}

TEST(FailedLoop, SemiClosedModelsAreCheckedFirst) {
  const std::vector<plan::PlannedGas> dil{gas(10, 50, PlannedGasUse::CcrDiluent), gas(18, 45, PlannedGasUse::OcBailout)};
  auto semi = [](const plan::PlanInput& in, uint64_t plug = 0) {
    return failure_of(simulate(in, plug, FailedLoopMode::SemiClosed)->result);
  };
  EXPECT_EQ(semi(semi_closed(dil, 60, plan::scr_model_config::MaintainFloor{0.15})),
            "Semi-closed on 10/50: A 0.15 bar semi-closed floor is below the 0.16 bar hypoxia threshold");
  EXPECT_EQ(semi(semi_closed(dil, 60, plan::scr_model_config::MaintainFloor{0.16})), "planned");

  // Constant flow is not held to the flush limit: 100 % at 60 m fails on the flow.
  std::vector<plan::PlannedGas> oxygen{gas(100, 0, PlannedGasUse::CcrOxygen), gas(18, 45, PlannedGasUse::OcBailout)};
  // The flow equals the consumption, and equality already fails: there must be oxygen left over
  // for a steady state. The gas is 100 % at 60 m, so a flush check, had it applied, would have
  // given a different message.
  EXPECT_EQ(semi(semi_closed(oxygen, 60, plan::scr_model_config::ConstantFlow{1})),
            "Semi-closed on 100%: A 1.0 L/min flow does not exceed the diver's own 1.0 L/min oxygen consumption - "
            "the loop has no steady state");

  // A flush of 50 % at 1.61 bar is too rich; at 1.6 bar it is not.
  std::vector<plan::PlannedGas> fifty{gas(50, 0, PlannedGasUse::CcrDiluent), gas(18, 45, PlannedGasUse::OcBailout)};
  const plan::ScrModelConfig interval = plan::scr_model_config::FixedInterval{2};
  // The depth is where ambient pressure is 3.22 bar, 21.95 m, so half of it is 1.61 bar. The text
  // rounds these to 22 m and 1.6 bar, which makes the refused pressure read like the limit.
  EXPECT_EQ(semi(semi_closed(fifty, (3.22 - kPs) / kK, interval)),
            "50% cannot be flushed on the loop at 22 m - a flush there is 1.6 bar. No semi-closed scenario was "
            "planned for it.");
  // Converting 3.2 bar to a depth and back may land one rounding step above 1.6 bar. Stepping down
  // one representable double at a time finds a depth that is at the limit but not over it.
  double at_limit = (3.2 - kPs) / kK;
  while (0.5 * (kPs + kK * at_limit) > 1.6) at_limit = std::nextafter(at_limit, 0.0);
  // Checks only that the flush limit is not the reason for a refusal; whether the point is planned
  // is left open.
  EXPECT_EQ(semi(semi_closed(fifty, at_limit, interval)).find("cannot be flushed"), std::string::npos);
}

// Leaves out the planners argument, so the default engine runs instead of the recorder. The checks
// stay loose on purpose of scope: they cover a resolvable, non-empty schedule and the place of
// failure, not exact stops that would shift with the decompression model.
TEST(FailedLoop, RealEnginePlansTheFailedLoop) {
  plan::PlanInput in = at_depth({gas(10, 50, PlannedGasUse::CcrDiluent), gas(100, 0, PlannedGasUse::CcrOxygen),
                                    gas(18, 45, PlannedGasUse::OcBailout), gas(50, 0, PlannedGasUse::OcBailout)},
                                   60);
  in.config.ccrSetpoints = {plan::CcrSetpoint{1.3, {}}};
  const plan::PlanContext plan = plan::make_plan_context(in);
  const auto result = simulate_contingency(ContingencyPoint{0, 0}, contingency_values(plan), plan);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_FALSE(result->planned.plan.summary.unresolvable);
  EXPECT_FALSE(result->planned.plan.steps.empty());
  EXPECT_EQ(result->planned.bailout_depth_m, 60);
  EXPECT_GE(result->planned.bailout_at_min, 20);
}

// ---------------------------------------------------------------------------
// Findings

// A planned contingency of `plug` failing at `depth`, flown under `model`,
// whose plan has `steps` and runs `runtime_min`.
FailedLoopPlan planned_loop(const plan::PlannedGas& plug, double depth, LoopFailureModel model,
                            std::vector<plan::ScheduleStep> steps = {}, double runtime_min = 60) {
  // Fills the result by hand instead of simulating, so each finding can be driven by chosen
  // numbers. The 0.3 bar minimum is high enough to raise no low-oxygen finding unless a test
  // overrides it.
  FailedLoopPlan f;
  f.o2_fraction = plug.o2Percent / 100;
  f.he_fraction = plug.hePercent / 100;
  f.gas_label = plan::gas_label(f.o2_fraction, f.he_fraction);
  f.failure_depth_m = depth;
  f.failure_pressure_bar = kPs + kK * depth;
  f.flush_ppo2_bar = f.o2_fraction * f.failure_pressure_bar;
  f.model = std::move(model);
  f.manual_target_bar = 1.3;
  f.min_ppo2_bar = 0.3;
  f.planned = ScenarioPlan{test::plan_of(runtime_min), 20, depth, std::nullopt};
  f.planned.plan.series.reset();
  // Must come after `planned` is assigned, since that assignment replaces the whole plan and would
  // discard the steps.
  f.planned.plan.steps = std::move(steps);
  return f;
}

// The id and label are set before annotating because the findings quote them. The label is the
// same for every plug, so messages in these tests start with "Manual on 10/50" even when the plug
// is air. The default loop runtime of 60 equals planned_loop's, a ratio of 1 that raises no
// runtime finding.
plan::CcrBailoutScenario annotated(FailedLoopPlan f, const plan::PlanInput& in, double loop_runtime = 60) {
  plan::CcrBailoutScenario record;
  record.id = "c:0";
  record.label = "Manual on 10/50";
  annotate_contingency(record, std::move(f), contingency_values(plan::make_plan_context(in)), in.config,
                       loop_runtime);
  return record;
}

std::vector<plan::PlanIssueCode> codes_of(const plan::CcrBailoutScenario& r) {
  return plan::test::codes(r.output.warnings);
}

TEST(ContingencyFindings, FlushCadenceOfAFloorHeldLoop) {
  const plan::PlannedGas plug = gas(10, 50, PlannedGasUse::CcrDiluent);
  std::vector<plan::ScheduleStep> steps;
  // The list holds two cases to merge: the repeated 18 m, and 60.02 m, which is close enough to
  // the 60 m failure depth to count as the same. Five steps plus the failure depth thus give four
  // rows, the failure depth first.
  for (const double d : {21.0, 18.0, 18.0, 15.0, 60.02}) {
    steps.push_back(plan::test::cc(0, d, "10/50", 0.4, plan::StepType::Stop));
  }
  const LoopFailureModel floor = plan::loop_mode::SemiClosed{scr::MaintainFloor{0.4, 1, 6}, std::nullopt};
  const auto record = annotated(planned_loop(plug, 60, floor, steps), at_depth({plug}, 60));
  const auto& cadence = record.detail.flushCadence;
  ASSERT_EQ(cadence.size(), 4U);
  EXPECT_EQ(cadence[0].depthM, 60);
  EXPECT_EQ(cadence[1].depthM, 21);
  EXPECT_EQ(cadence[2].depthM, 18);
  EXPECT_EQ(cadence[3].depthM, 15);
  // The exact quotient is 2.0296 min. It is cut to 2.02 rather than rounded to 2.03, because a
  // longer interval would let the loop fall below its floor.
  EXPECT_EQ(cadence[0].maxIntervalMin, 2.02);  // (0.1 P60 − 0.4) / 0.15
  // At 21 m a fresh flush gives only 0.1 × 3.124 = 0.31 bar, already under the 0.4 bar floor, so
  // no interval can hold it and the value is empty. The same goes for every shallower stop.
  EXPECT_FALSE(cadence[1].maxIntervalMin);
  EXPECT_FALSE(cadence[3].maxIntervalMin);
  // The cycle mean is halfway between the flush and the floor.
  EXPECT_NEAR(record.detail.cycleMeanPpo2Bar.value(), (0.1 * (kPs + 60 * kK) + 0.4) / 2, 1e-12);
  EXPECT_FALSE(record.detail.derivedMix);
}

TEST(ContingencyFindings, ConstantFlowSettlesToADerivedMix) {
  const plan::PlannedGas plug = gas(40, 20, PlannedGasUse::CcrDiluent);
  const LoopFailureModel flow = plan::loop_mode::SemiClosed{scr::ConstantFlow{10, 1}, std::nullopt};
  const auto record = annotated(planned_loop(plug, 30, flow), at_depth({plug}, 30));
  // Of 10 L/min at 40 %, 4 L are oxygen; the diver uses 1, leaving 3 L in 9, or 33.3 %. The
  // remaining 66.7 % is split in the plug's own 40 to 20 ratio of nitrogen to helium.
  EXPECT_NEAR(record.detail.derivedO2Percent.value(), 100.0 / 3, 1e-9);
  EXPECT_NEAR(record.detail.derivedMix->n2Percent, 200.0 / 3 * 0.4 / 0.6, 1e-9);  // 44.4...
  EXPECT_NEAR(record.detail.derivedMix->hePercent, 200.0 / 3 * 0.2 / 0.6, 1e-9);  // 22.2...
  // A steady flow has no flush cycle, so there is neither a mean over one nor a cadence to list.
  EXPECT_FALSE(record.detail.cycleMeanPpo2Bar);
  EXPECT_TRUE(record.detail.flushCadence.empty());
}

TEST(ContingencyFindings, LowLoopOxygenAndLongRuntimes) {
  using C = plan::PlanIssueCode;
  const plan::PlannedGas plug = gas(21, 0, PlannedGasUse::CcrDiluent);
  const LoopFailureModel manual = plan::loop_mode::Manual{1.3, std::nullopt};
  const plan::PlanInput in = at_depth({plug}, 40);
  struct Case {
    double pmin;
    std::optional<C> code;
  };
  for (const Case c : {Case{0.17, C::ContingencyHypoxicLoop}, Case{0.18, C::ContingencyNearHypoxicLoop},
                       Case{0.21, std::nullopt}}) {
    FailedLoopPlan f = planned_loop(plug, 40, manual);
    f.min_ppo2_bar = c.pmin;
    const auto codes = codes_of(annotated(f, in));
    const bool low = std::find(codes.begin(), codes.end(), C::ContingencyHypoxicLoop) != codes.end();
    const bool near = std::find(codes.begin(), codes.end(), C::ContingencyNearHypoxicLoop) != codes.end();
    // Comparing an empty optional with a code yields false, so the 0.21 bar case expects neither
    // finding. The other two cases expect exactly one of the pair, never both.
    EXPECT_EQ(low, c.code == C::ContingencyHypoxicLoop) << c.pmin;
    EXPECT_EQ(near, c.code == C::ContingencyNearHypoxicLoop) << c.pmin;
  }
  // Exactly twice the loop plan is not yet worth a note; above it is.
  EXPECT_EQ(codes_of(annotated(planned_loop(plug, 40, manual, {}, 120), in, 60)),
            (std::vector<C>{C::ContingencyToxicityLowerBound,
                            C::ContingencyModelScope}));
  // 121 / 60 is 2.017, which already triggers the note although the text prints it as 2.0x.
  const auto longer = annotated(planned_loop(plug, 40, manual, {}, 121), in, 60);
  EXPECT_EQ(codes_of(longer).back(), C::ContingencyRuntimeMultiple);
  EXPECT_EQ(longer.output.warnings.back().message,
            "O₂ failure plan (Manual on 10/50) - This scenario runs 2.0x the loop plan (121 min against 60 min). It "
            "is not dropped - a long manual-loop decompression is the answer, not an impossibility - but the "
            "scrubber, not the gas, is what limits it.");
  // An air plug on a 10/50 diluent's loop: the loop is assumed converted.
  const auto converted =
      annotated(planned_loop(plug, 40, manual), at_depth({gas(10, 50, PlannedGasUse::CcrDiluent), plug}, 40));
  EXPECT_EQ(codes_of(converted).at(1), C::ContingencyLoopConversionAssumed);
  EXPECT_EQ(converted.output.warnings.at(1).message,
            "O₂ failure plan (Manual on 10/50) - This schedule assumes the loop has been fully converted to air. The "
            "plan's diluent carries 50% helium against the plug's 0%, and the real loop is a blend of the two for "
            "the first few adds.");
  // A plan without a diluent (only the oxygen is plugged) never assumes a conversion.
  const plan::PlannedGas oxygen = gas(100, 0, PlannedGasUse::CcrOxygen);
  const auto codes = codes_of(annotated(planned_loop(oxygen, 6, manual), at_depth({oxygen}, 6)));
  EXPECT_EQ(std::find(codes.begin(), codes.end(), C::ContingencyLoopConversionAssumed), codes.end());
}

// The record as the answer carries it: its keys in their order, then the
// detail's, with absent values (and a constant flow's endless minimum) null.
TEST(ContingencyFindings, RecordThroughTheWriter) {
  const plan::PlannedGas plug = gas(40, 20, PlannedGasUse::CcrDiluent);
  const LoopFailureModel flow = plan::loop_mode::SemiClosed{scr::ConstantFlow{10, 1}, std::nullopt};
  FailedLoopPlan f = planned_loop(plug, 30, flow);
  // JSON has no way to write infinity, so the writer has to turn this minimum into null.
  f.min_ppo2_bar = std::numeric_limits<double>::infinity();
  json::Value answer = json::Value::object();
  plan::write_ccr_bailout_scenario(answer, {annotated(std::move(f), at_depth({plug}, 30))});
  const std::string text = json::write(answer);
  std::size_t at = 0;
  // The members in the answer's order: keys ascending.
  for (const char* key : {"\"atDepthM\"", "\"atMin\"", "\"continuation\"", "\"detail\"", "\"crossoverDepthM\":null",
                          "\"cycleMeanPpo2Bar\":null", "\"derivedMix\":{\"hePercent\"", "\"n2Percent\"",
                          "\"derivedO2Percent\"", "\"flushCadence\":[]", "\"gasFigures\"", "\"handoffDepthM\":null",
                          "\"handoffGasIndices\":[]", "\"hypoxiaDepthM\":null", "\"maxFlushPpo2Bar\"",
                          "\"minPpo2Bar\":null", "\"exitTimeMin\":null", "\"id\"", "\"kind\"", "\"label\"",
                          "\"output\"", "\"plugGasIndex\""}) {
    const std::size_t found = text.find(key, at);
    ASSERT_NE(found, std::string::npos) << key << " in " << text;
    // Each search starts at the previous match, so a key that is present but out of order is not
    // found and fails the test.
    at = found;
  }
}

TEST(ContingencyFindings, FirstCrossingOfALoopPpo2) {
  using plan::test::cc;
  const std::vector<plan::ScheduleStep> steps{cc(0, 0, "10/50", 1.3), cc(20, 60, "10/50", 1.3),
                                                 cc(25, 30, "10/50", 0.25), cc(30, 10, "10/50", 0.15)};
  // The crossing is interpolated linearly between the steps at 25 and 30 min: from 0.25 down to
  // 0.15 bar, 0.18 is 70 % of the way, and 25 + 0.7 × 5 = 28.5.
  EXPECT_DOUBLE_EQ(first_ppo2_crossing_time(steps, 20, 0.18), 28.5);
  EXPECT_DOUBLE_EQ(first_ppo2_crossing_time(steps, 20, 0.1), 20);   // never crossed
  EXPECT_DOUBLE_EQ(first_ppo2_crossing_time(steps, 20, 1.4), 20);   // below from the start: not before the failure
}

TEST(ContingencyFindings, RealEngineIssuesOfAHypoxicDiluent) {
  plan::PlanInput in = at_depth({gas(10, 50, PlannedGasUse::CcrDiluent), gas(100, 0, PlannedGasUse::CcrOxygen),
                                    gas(18, 45, PlannedGasUse::OcBailout), gas(50, 0, PlannedGasUse::OcBailout)},
                                   60);
  in.config.ccrSetpoints = {plan::CcrSetpoint{1.3, {}}};
  const plan::PlanContext plan = plan::make_plan_context(in);
  const ContingencyValues values = contingency_values(plan);
  auto simulated = simulate_contingency(ContingencyPoint{0, 0}, values, plan);
  ASSERT_TRUE(simulated.ok()) << simulated.error();
  plan::CcrBailoutScenario record;
  record.id = "manual:l0:g0";
  record.label = "10/50 at 60 m";
  // Uses the same values object the simulation ran with, so the findings and the schedule rest on
  // the same settings.
  annotate_contingency(record, std::move(simulated).value(), values, in.config, 60);
  const auto& issues = record.output.warnings;
  // Guards the indexing below. It is a minimum because further findings, such as the one on
  // runtime, may follow the four checked here.
  ASSERT_GE(issues.size(), 4U);
  const std::string prefix = "O₂ failure plan (10/50 at 60 m) - ";
  EXPECT_EQ(issues[0].code, plan::PlanIssueCode::ContingencyLoopOpenCircuitBelow);
  EXPECT_EQ(issues[0].message, prefix +
                                   "Shallower than 119.9 m the loop cannot hold 1.30 bar on 10/50 - it is an open "
                                   "circuit with extra steps, and this scenario's gas figure is the open-circuit "
                                   "one there.");
  EXPECT_EQ(issues[1].code, plan::PlanIssueCode::ContingencyHypoxicLoop);
  EXPECT_EQ(issues[1].message, prefix +
                                   "Hypoxic loop: 0.16 bar at 6.0 m on 10/50. This schedule is planned, but the loop "
                                   "is not breathable at that depth.");
  EXPECT_EQ(issues[2].code, plan::PlanIssueCode::ContingencyToxicityLowerBound);
  EXPECT_EQ(issues[3].code, plan::PlanIssueCode::ContingencyModelScope);
  for (const auto& issue : issues) {
    EXPECT_EQ(issue.scope, plan::PlanIssueScope(plan::scope::Contingency{record.id, record.label}));
  }
  EXPECT_EQ(record.detail.crossoverDepthM, 119.9);
  EXPECT_EQ(record.detail.handoffDepthM, 6.0);
  EXPECT_EQ(record.detail.hypoxiaDepthM, 5.9);
  // The finding's time is where the loop's oxygen falls too low on the way up, so it can't come
  // before the failure itself.
  EXPECT_GE(*issues[1].timeMin, record.atMin);
}

}  // namespace
}  // namespace quorvane::scenarios
