// The stop-by-stop planner on every Thalmann parameter set. The planner is
// one template; each case runs on all seven models, so a set that plans
// differently from the others shows up by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "deco/ascent_loop.hpp"
#include "deco/inspired_gas.hpp"
#include "deco/schedule_planner.hpp"
#include "deco/thalmann_model.hpp"
#include "plan_fixture.hpp"
#include "plan/planner_gas.hpp"

namespace {

using namespace quorvane;
using deco::ThalmannVariant;
using plan::PlannedGas;
using plan::PlannedGasUse;
using plan::PlanInput;
using plan::PlannerGas;
using plan::ScheduleStep;
using plan::StepType;
using deco::test::plan;
using deco::test::planned;

const deco::SitePressures kSeaLevel = deco::site_pressures(1.01325, 0.1005181625);

// What the tables say of each set: the compartment half-times (in row order)
// and the rows marked on surface-saturated tissues at the surface.
struct SetFacts {
  std::vector<double> halfTimes;
  std::size_t leading;
  std::size_t controlling;
};

SetFacts facts(ThalmannVariant v) {
  switch (v) {
    case ThalmannVariant::VVal79: return {{5, 10, 20, 40, 80, 120, 160, 200, 240}, 8, 0};
    case ThalmannVariant::XValHe8023: return {{10, 20, 210}, 2, 1};
    case ThalmannVariant::XValHe8040: return {{10, 20, 200}, 2, 1};
    case ThalmannVariant::XValHe8050: return {{10, 20, 190}, 2, 1};
    case ThalmannVariant::XValHe9023: return {{10, 20, 20, 120, 210}, 4, 0};
    case ThalmannVariant::XValHe9040: return {{10, 20, 20, 120, 200}, 4, 0};
    case ThalmannVariant::XValHe9050: return {{10, 20, 20, 120, 190}, 4, 0};
  }
  return {};
}

PlannerGas planner_gas(double o2, double he, PlannedGasUse use) {
  return plan::planner_gas_from_planned(planned(o2, he, use));
}

// A trimix dive with a decompression gas: stops on every set.
PlanInput trimix_dive() {
  return plan({{45, 25}}, {planned(18, 45, PlannedGasUse::BottomGas), planned(50, 0, PlannedGasUse::DecoGas)});
}

// 40 m for 20 minutes on a loop with 10/50 diluent and oxygen.
PlanInput ccr_dive() {
  PlanInput in = plan({{40, 20}}, {planned(10, 50, PlannedGasUse::CcrDiluent), planned(100, 0, PlannedGasUse::CcrOxygen)});
  in.config.ccrMode = true;
  return in;
}

template <class M>
deco::DiveState<M> surface_state(const plan::PlanConfig& config) {
  return {M{}.surface_state(deco::site_pressures(config).plan_surface_bar), {}};
}

template <class M>
deco::ScheduleOutcome<M> run(const PlanInput& in, const deco::ScenarioEvent* event = nullptr) {
  return deco::schedule_planner(M{}, plan::make_plan_context(in), event, surface_state<M>(in.config));
}

bool has_code(const std::vector<plan::PlanIssue>& issues, plan::PlanIssueCode code) {
  for (const plan::PlanIssue& i : issues)
    if (i.code == code) return true;
  return false;
}

std::vector<const ScheduleStep*> rows_of(const std::vector<ScheduleStep>& steps, StepType type) {
  std::vector<const ScheduleStep*> out;
  for (const ScheduleStep& s : steps)
    if (s.stepType == type) out.push_back(&s);
  return out;
}

template <class M>
class ThalmannPlanner : public ::testing::Test {};

using ThalmannModels = ::testing::Types<deco::VVal79Model, deco::XValHe8023Model, deco::XValHe9023Model,
                                        deco::XValHe8040Model, deco::XValHe9040Model, deco::XValHe8050Model,
                                        deco::XValHe9050Model>;
TYPED_TEST_SUITE(ThalmannPlanner, ThalmannModels);

// ---- Rows and the surface start -------------------------------------------

TYPED_TEST(ThalmannPlanner, EveryRowCarriesTheSetsCompartments) {
  using M = TypeParam;
  const SetFacts f = facts(M::kVariant);
  for (PlanInput in : {trimix_dive(), ccr_dive()}) {
    in.config.includeTissues = true;
    const auto out = run<M>(in);
    const plan::PlanResult& r = out.result;
    ASSERT_FALSE(r.summary.unresolvable.has_value());
    ASSERT_TRUE(r.summary.firstStopDepthM.has_value()) << "the dive is meant to need stops";
    for (const ScheduleStep& s : r.steps) {
      ASSERT_TRUE(s.tissues.has_value()) << "row at " << s.timeMin;
      ASSERT_EQ(s.tissues->size(), f.halfTimes.size()) << "row at " << s.timeMin;
      for (std::size_t i = 0; i < f.halfTimes.size(); ++i) {
        EXPECT_EQ((*s.tissues)[i].compartment, i);
        EXPECT_EQ((*s.tissues)[i].halfTimeMin, f.halfTimes[i]);
      }
    }
  }
  PlanInput without = trimix_dive();
  for (const ScheduleStep& s : run<M>(without).result.steps) EXPECT_FALSE(s.tissues.has_value());
}

TYPED_TEST(ThalmannPlanner, SurfaceRowOfSaturatedTissues) {
  using M = TypeParam;
  const SetFacts f = facts(M::kVariant);
  PlanInput in = trimix_dive();
  in.config.includeTissues = true;
  const auto out = run<M>(in);
  const ScheduleStep& first = out.result.steps.front();
  EXPECT_EQ(first.timeMin, 0.0);
  EXPECT_EQ(first.depthM, 0.0);
  EXPECT_EQ(first.ceilingM, 0.0);
  ASSERT_TRUE(first.tissues.has_value());
  for (std::size_t i = 0; i < first.tissues->size(); ++i) {
    const plan::CompartmentReport& row = (*first.tissues)[i];
    EXPECT_EQ(row.mValue, M::rows()[i].m0_bar) << i;  // at the surface the M-value line starts at m0
    EXPECT_LT(row.gfPercent, 0.0) << i;
    EXPECT_EQ(row.isLeading, i == f.leading) << i;
    EXPECT_EQ(row.isControlling, i == f.controlling) << i;
  }
}

TYPED_TEST(ThalmannPlanner, GradientFactorsChangeNothing) {
  using M = TypeParam;
  PlanInput in = trimix_dive();
  in.config.includeTissues = true;
  const auto reference = run<M>(in);
  for (auto [low, high] : {std::pair{0.9, 0.95}, std::pair{0.5, 0.5}, std::pair{1.0, 1.0}}) {
    in.config.gfLow = low;
    in.config.gfHigh = high;
    const auto other = run<M>(in);
    EXPECT_EQ(other.result, reference.result) << low << "/" << high;
    EXPECT_EQ(other.exit.tissues, reference.exit.tissues);
  }
}

TYPED_TEST(ThalmannPlanner, NoGasFailsAndHandsTheEntryStateBack) {
  using M = TypeParam;
  PlanInput in = plan({{30, 10}}, {});
  in.config.descentSegments = {{std::nullopt, 25}};  // would raise a rate note
  auto entry = surface_state<M>(in.config);
  entry.tissues.n2[0] += 0.5;
  entry.exposure.cns_percent = 12;
  const auto out = deco::schedule_planner(M{}, plan::make_plan_context(in), nullptr, entry);
  EXPECT_TRUE(out.result.steps.empty());
  ASSERT_EQ(out.result.warnings.size(), 1u);
  EXPECT_EQ(out.result.warnings[0].code, plan::PlanIssueCode::NoGasConfigured);
  ASSERT_TRUE(out.result.summary.unresolvable.has_value());
  EXPECT_EQ(out.result.summary.unresolvable->reason, plan::UnresolvableReason::NoBreathableGas);
  EXPECT_EQ(out.exit.tissues, entry.tissues);
  EXPECT_EQ(out.exit.exposure, entry.exposure);
}

// ---- Descent, levels -------------------------------------------------------

// The descent 0 -> 30 m at 20 m/min is cut into slices of 1 and 0.5 minutes;
// each slice is integrated at its midpoints in round(10 t) sub-steps.
TYPED_TEST(ThalmannPlanner, DescentSlicesAreIntegratedInSubSteps) {
  using M = TypeParam;
  PlanInput in = plan({{30, 0}}, {planned(21, 0, PlannedGasUse::BottomGas)});
  in.config.descentSegments = {{std::nullopt, 20}};
  in.config.includeTissues = true;
  const auto out = run<M>(in);
  const auto descent = rows_of(out.result.steps, StepType::Descent);
  ASSERT_EQ(descent.size(), 2u);
  EXPECT_EQ(descent[0]->depthM, 20.0);
  EXPECT_EQ(descent[0]->timeMin, 1.0);
  EXPECT_EQ(descent[1]->depthM, 30.0);
  EXPECT_EQ(descent[1]->timeMin, 1.5);

  const M model;
  typename M::State s = model.surface_state(kSeaLevel.plan_surface_bar);
  auto slice = [&](double from, double to, double minutes, int substeps) {
    const double p0 = kSeaLevel.ambient_at(from);
    const double p1 = kSeaLevel.ambient_at(to);
    const deco::InspiredGas a = deco::inspired_gas_open_circuit(0.21, 0.0, p0);
    const deco::InspiredGas b = deco::inspired_gas_open_circuit(0.21, 0.0, p1);
    const double n = substeps;
    for (int i = 0; i < substeps; ++i) {
      const double f = (i / n + (i + 1) / n) / 2.0;
      model.advance(s, minutes / n, {a.pp_n2 + (b.pp_n2 - a.pp_n2) * f, a.pp_he + (b.pp_he - a.pp_he) * f},
                    p0 + f * (p1 - p0));
    }
  };
  slice(0, 20, 1.0, 10);
  for (std::size_t i = 0; i < M::kCompartmentCount; ++i) {
    EXPECT_NEAR((*descent[0]->tissues)[i].n2Loading, s.n2[i], 1e-14) << i;
  }
  slice(20, 30, 0.5, 5);
  for (std::size_t i = 0; i < M::kCompartmentCount; ++i) {
    EXPECT_NEAR((*descent[1]->tissues)[i].n2Loading, s.n2[i], 1e-14) << i;
  }
}

TYPED_TEST(ThalmannPlanner, LevelWritesOneRowPerStartedMinute) {
  using M = TypeParam;
  const auto out = run<M>(plan({{20, 2.5}}, {planned(21, 0, PlannedGasUse::BottomGas)}));
  const auto levels = rows_of(out.result.steps, StepType::Level);
  ASSERT_EQ(levels.size(), 4u);  // the surface row and three slices
  const double start = levels[1]->timeMin - 1.0;
  EXPECT_NEAR(levels[2]->timeMin, start + 2.0, 1e-12);
  EXPECT_NEAR(levels[3]->timeMin, start + 2.5, 1e-12);
  EXPECT_EQ(levels[3]->ppo2, levels[1]->ppo2);
}

// ---- The ascent ------------------------------------------------------------

struct AscentCase {
  const char* name;
  double startDepth;
  double lastStop;
  std::optional<plan::SafetyStopConfig> safety;
  std::vector<double> ascentDepths;
};

// Surface-saturated tissues at depth impose no ceiling on the way up: the
// ascent walks the stop grid, pulled to the last stop and the safety stop.
TYPED_TEST(ThalmannPlanner, NoCeilingAscentWalksTheGrid) {
  using M = TypeParam;
  const std::vector<AscentCase> cases{
      {"21 m, safety stop", 21, 3, plan::SafetyStopConfig{5, 3}, {18, 15, 12, 9, 6, 5, 3, 0}},
      {"30 m", 30, 3, std::nullopt, {27, 24, 21, 18, 15, 12, 9, 6, 3, 0}},
      {"last stop 4 m", 12, 4, std::nullopt, {9, 6, 4, 0}},
  };
  const std::vector<PlannerGas> air{planner_gas(21, 0, PlannedGasUse::BottomGas)};
  for (const AscentCase& c : cases) {
    plan::PlanConfig cfg;
    cfg.lastStopDepthM = c.lastStop;
    cfg.safetyStop = c.safety;
    deco::PlanRun<M> r;
    r.tissues = M{}.surface_state(kSeaLevel.plan_surface_bar);
    r.current_depth = c.startDepth;
    r.current_oc_gas = &air.front();
    const deco::AscentRequest rq{&cfg, air, kSeaLevel, 0.0, c.startDepth, true, nullptr, false};
    EXPECT_FALSE(deco::ascent_stop_loop(M{}, r, rq)) << c.name;
    std::vector<double> depths;
    for (const ScheduleStep* s : rows_of(r.steps, StepType::Ascent)) depths.push_back(s->depthM);
    EXPECT_EQ(depths, c.ascentDepths) << c.name;
    const auto safety = rows_of(r.steps, StepType::SafetyStop);
    ASSERT_EQ(safety.size(), c.safety ? 1u : 0u) << c.name;
    if (c.safety) {
      EXPECT_EQ(safety[0]->depthM, 5.0);
      const auto it = std::find_if(r.steps.begin(), r.steps.end(), [&](const ScheduleStep& s) { return &s == safety[0]; });
      EXPECT_NEAR(safety[0]->timeMin, std::prev(it)->timeMin + 3.0, 1e-12);
    }
    EXPECT_TRUE(rows_of(r.steps, StepType::Stop).empty()) << c.name;
  }
}

// The first stop comes from the model's own surfacing test, without the
// 0.1 m threshold of the gradient-factor model: a ceiling 0.05 m deep makes
// the 3 m grid depth the first stop, one within 1e-6 bar of the surface makes
// none. Either way the diver leaves 3 m only once the ceiling has cleared: no
// ceiling is rounded away, however shallow.
TYPED_TEST(ThalmannPlanner, ShallowEntryCeilingSetsTheFirstStop) {
  using M = TypeParam;
  const M model;
  const std::vector<PlannerGas> air{planner_gas(21, 0, PlannedGasUse::BottomGas)};
  struct Case {
    double ceilingBar;  // above the surface pressure
    double firstStop;
  };
  const double k = kSeaLevel.bar_per_metre;
  for (const Case& c : {Case{0.05 * k, 3.0}, Case{0.5e-6, 0.0}}) {
    typename M::State s = model.surface_state(kSeaLevel.plan_surface_bar);
    const std::size_t slow = M::kCompartmentCount - 1;
    s.n2[slow] = M::rows()[slow].m0_bar + M::rows()[slow].m_slope * c.ceilingBar;
    EXPECT_EQ(deco::first_stop_depth(model, s, 0.3, kSeaLevel, 3.0), c.firstStop);

    plan::PlanConfig cfg;
    cfg.ascentRates = {9, 3, 10};
    cfg.lastStopDepthM = 1;
    deco::PlanRun<M> r;
    r.tissues = s;
    r.current_depth = 3;
    r.current_oc_gas = &air.front();
    const deco::AscentRequest rq{&cfg, air, kSeaLevel, 0.0, 3.0, true, nullptr, false};
    deco::ascent_stop_loop(model, r, rq);
    // Stops at 3 m until the ceiling is gone, then 3 m -> 1 m at the rate
    // between stops, where the last stop takes what the leg left of its minute.
    ASSERT_GE(r.steps.size(), 4u);
    const ScheduleStep& leg = r.steps[r.steps.size() - 3];
    const ScheduleStep& last_stop = r.steps[r.steps.size() - 2];
    const auto stops = rows_of(r.steps, StepType::Stop);
    ASSERT_GE(stops.size(), 2u) << c.firstStop;
    for (auto it = stops.begin(); it != stops.end() - 1; ++it) EXPECT_EQ((*it)->depthM, 3.0);
    const ScheduleStep& at_3m = *stops[stops.size() - 2];
    EXPECT_EQ(at_3m.ceilingM, 0.0);
    EXPECT_EQ(leg.stepType, StepType::Ascent);
    EXPECT_EQ(leg.depthM, 1.0);
    EXPECT_NEAR(leg.timeMin - at_3m.timeMin, 2.0 / 3.0, 1e-12) << c.firstStop;
    EXPECT_EQ(&last_stop, stops.back());
    EXPECT_EQ(last_stop.depthM, 1.0);
    EXPECT_NEAR(last_stop.timeMin - leg.timeMin, 1.0 / 3.0, 1e-12) << c.firstStop;
  }
}

// A diver on a decompression gas at the last stop keeps it on the way to the
// surface: the gas at 0 m is chosen like any gas of a final ascent.
TYPED_TEST(ThalmannPlanner, FinalAscentReachesTheSurfaceOnTheGasInUse) {
  using M = TypeParam;
  const std::vector<PlannerGas> gases{planner_gas(21, 0, PlannedGasUse::BottomGas),
                                      planner_gas(100, 0, PlannedGasUse::DecoGas)};
  plan::PlanConfig cfg;
  deco::PlanRun<M> r;
  r.tissues = M{}.surface_state(kSeaLevel.plan_surface_bar);
  r.current_depth = 3;
  r.current_oc_gas = &gases[1];
  const deco::AscentRequest rq{&cfg, gases, kSeaLevel, 0.0, 3.0, true, nullptr, false};
  deco::ascent_stop_loop(M{}, r, rq);
  EXPECT_EQ(r.current_depth, 0.0);
  EXPECT_EQ(r.current_oc_gas, &gases[1]);
  ASSERT_FALSE(r.steps.empty());
  EXPECT_EQ(r.steps.back().gas, "100%");
}

// A stop that is never worked off (no minimum stop time) ends at the pass
// cap with the failure every model reports.
TYPED_TEST(ThalmannPlanner, NeverClearingDiveFailsWithTheSharedText) {
  using M = TypeParam;
  PlanInput in = trimix_dive();
  in.config.minStopTimeMin = 0;
  const auto out = run<M>(in);
  const auto& u = out.result.summary.unresolvable;
  ASSERT_TRUE(u.has_value());
  EXPECT_EQ(u->reason, plan::UnresolvableReason::DecoNeverClears);
  ASSERT_TRUE(u->depthM.has_value());
  EXPECT_EQ(*u, deco::deco_never_clears_failure(*u->depthM));
  EXPECT_NE(u->detail.find("Raise GF_high"), std::string::npos);
  EXPECT_TRUE(has_code(out.result.warnings, plan::PlanIssueCode::DecompressionDoesNotClear));
  EXPECT_TRUE(out.result.steps.empty());

  const auto buhlmann =
      deco::buhlmann_schedule_planner(plan::make_plan_context(in), nullptr, deco::buhlmann_surface_state(in.config));
  ASSERT_TRUE(buhlmann.result.summary.unresolvable.has_value());
  EXPECT_EQ(*buhlmann.result.summary.unresolvable,
            deco::deco_never_clears_failure(*buhlmann.result.summary.unresolvable->depthM));
}

// ---- Rebreather plans and scenarios ---------------------------------------

TYPED_TEST(ThalmannPlanner, RebreatherPlanStopsOnTheGrid) {
  using M = TypeParam;
  PlanInput in = ccr_dive();
  in.config.includeTissues = true;
  const auto out = deco::plan_with_safety_stop(plan::make_plan_context(in), [&](const plan::PlanContext& p) {
    return deco::schedule_planner(M{}, p, nullptr, surface_state<M>(p.config()));
  });
  const plan::PlanSummary& s = out.result.summary;
  ASSERT_FALSE(s.unresolvable.has_value());
  ASSERT_TRUE(s.firstStopDepthM.has_value());
  EXPECT_GT(*s.firstStopDepthM, 0.0);
  EXPECT_EQ(std::fmod(*s.firstStopDepthM, 3.0), 0.0) << *s.firstStopDepthM;
  EXPECT_EQ(s.totalRuntimeMin, std::round(s.totalRuntimeMin));
  EXPECT_GT(s.totalRuntimeMin, 20.0);
  for (const ScheduleStep& step : out.result.steps) {
    ASSERT_TRUE(step.tissues.has_value());
    EXPECT_EQ(step.tissues->size(), M::kCompartmentCount);
    EXPECT_EQ(step.mode, plan::CircuitMode::CC);
  }
}

PlanInput bailout_dive(std::vector<PlannedGas> bailout) {
  std::vector<PlannedGas> gases{planned(21, 0, PlannedGasUse::CcrDiluent)};
  for (PlannedGas& g : bailout) gases.push_back(std::move(g));
  PlanInput in = plan({{40, 20}}, std::move(gases));
  in.config.ccrMode = true;
  return in;
}

// A bailout starts at the bail depth on a gas breathable there; with none,
// the scenario fails. A gas without oxygen is the only one the set leaves
// without a depth limit; it never counts as breathable at depth.
TYPED_TEST(ThalmannPlanner, BailoutNeedsAGasBreathableAtTheBailDepth) {
  using M = TypeParam;
  struct Case {
    const char* name;
    std::vector<PlannedGas> bailout;
    bool fails;
  };
  const std::vector<Case> cases{
      {"50 % alone", {planned(50, 0, PlannedGasUse::OcBailout)}, true},
      {"50 % and an oxygen-free gas", {planned(50, 0, PlannedGasUse::OcBailout), planned(0, 100, PlannedGasUse::OcBailout)},
       true},
      {"21/35 reaches the bottom", {planned(21, 35, PlannedGasUse::OcBailout), planned(50, 0, PlannedGasUse::OcBailout)},
       false},
  };
  for (const Case& c : cases) {
    const PlanInput in = bailout_dive(c.bailout);
    std::vector<uint64_t> indices;
    for (uint64_t i = 1; i <= c.bailout.size(); ++i) indices.push_back(i);
    const deco::ScenarioEvent event{deco::ScenarioTrigger::AfterBottom, 0, deco::OpenCircuitBailout{indices}};
    const auto out = run<M>(in, &event);
    EXPECT_EQ(out.result.summary.unresolvable.has_value(), c.fails) << c.name;
    if (c.fails) {
      EXPECT_EQ(out.result.summary.unresolvable->reason, plan::UnresolvableReason::NoBreathableGas) << c.name;
      EXPECT_EQ(out.result.summary.unresolvable->depthM, 40.0) << c.name;
      EXPECT_TRUE(out.result.steps.empty()) << c.name;
      continue;
    }
    // Off the loop at the bail depth, onto the gas that reaches it.
    const auto first_oc = std::find_if(out.result.steps.begin(), out.result.steps.end(),
                                       [](const ScheduleStep& s) { return s.mode == plan::CircuitMode::OC; });
    ASSERT_NE(first_oc, out.result.steps.end()) << c.name;
    EXPECT_EQ(first_oc->gas, "21/35") << c.name;
    for (const ScheduleStep& s : out.result.steps) {
      if (s.mode == plan::CircuitMode::OC) {
        EXPECT_NE(s.gas, "0/100") << c.name << " breathes the oxygen-free gas";
      }
    }
  }
}

TYPED_TEST(ThalmannPlanner, LoopFailureWithoutItsGasAscendsAsPlanned) {
  using M = TypeParam;
  const PlanInput in = bailout_dive({planned(50, 0, PlannedGasUse::OcBailout)});
  deco::LoopFailure failure;
  failure.exit_rule = deco::LoopExitRule::HoldAtDepth;
  failure.exit_time_min = 5;
  failure.plug_gas_index = 9;  // names no gas of the plan
  failure.handoff_gas_indices = std::vector<uint64_t>{1};
  failure.handoff_depth_m = 12;
  const deco::ScenarioEvent event{deco::ScenarioTrigger::AfterBottom, 0, failure};
  const auto with = run<M>(in, &event);
  const auto without = run<M>(in);
  EXPECT_EQ(with.result, without.result);
}

}  // namespace
