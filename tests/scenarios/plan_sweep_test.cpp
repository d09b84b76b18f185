// A sweep of whole plans and their scenario sets over gases, depths, models,
// gradient factors, open circuit and the loop. Whatever a plan is, it either
// says it cannot be flown (its failure record) or it can be flown as written:
// no row of any kind, the descent from the surface and the leg back to it
// included, puts the diver on a gas too thin to stay conscious on or past
// 1.65 bar of oxygen, and no stop is left while the ceiling still lies deeper
// than the depth the diver goes up to. The same dive gets the same verdict on
// every model that can plan it. And a plan is a plan: the same request
// answers the same with one worker thread, two, or every one the machine has.
#include <gtest/gtest.h>

#include <oneapi/tbb/global_control.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "deco/site.hpp"
#include "deco/zhl16c.hpp"
#include "plan/plan_context.hpp"
#include "plan/result_json.hpp"
#include "plan/schedule_legs.hpp"
#include "planner/plan_driver.hpp"
#include "runtime/fork_join.hpp"
#include "runtime/runtime.hpp"
#include "scenarios/bailout_analysis.hpp"

namespace quorvane::scenarios {
namespace {

using plan::DecoAlgorithm;
using plan::PlannedGas;
using plan::PlannedGasUse;
using plan::PlanInput;
using plan::PlanResult;
using plan::ScheduleStep;
using plan::StepType;

constexpr double kFloorBar = 0.16;  // also 1500 m up: 0.2095 × 0.8398 is more
constexpr double kMostPpo2Bar = 1.65;
constexpr double kDepthEpsM = 1e-6;

// Hybrid Max Ceiling leaves a stop once the combined ceiling lies within
// 0.1 m of the next depth, and reports ceilings rounded up to 0.1 m.
constexpr double kHybridClearanceM = 0.1;

PlannedGas gas(double o2, double he, PlannedGasUse use) {
  PlannedGas g;
  g.o2Percent = o2;
  g.hePercent = he;
  g.useType = use;
  return g;
}

struct SweepCase {
  std::string name;
  std::string dive;  // the dive's own name, the same on every model
  PlanInput input;
};

struct Dive {
  const char* name;
  std::vector<PlannedGas> gases;
  double depthM, minutes;
  bool loop;
  double lastStopM = 3;
  // The plan's decompression oxygen limit: raised, as the app raises it, to
  // a cylinder's own limit above 1.6 bar.
  double decoCapBar = 1.6;
  double altitudeM = 0;
};

bool hybrid(DecoAlgorithm a) { return a == DecoAlgorithm::HybridMaxCeiling || a == DecoAlgorithm::HybridFrontier; }

// Every dive on every model: the open-circuit dives on Bühlmann, VPM-B
// (planned on Bühlmann) and Thalmann VVal-79, the loop dives on Bühlmann and
// three Thalmann sets, each at four gradient-factor pairs; and every dive once
// on each hybrid planner, at one of those pairs in turn. 322 plans, each with
// its scenario set (the loss of each deco gas, or the bailouts; every tenth
// with an overrun).
std::vector<SweepCase> sweep_cases() {
  using U = PlannedGasUse;
  PlannedGas oxygen_to_6m = gas(100, 0, U::DecoGas);
  oxygen_to_6m.limitsOc = plan::GasCircuitLimits{1.62, std::nullopt};
  const std::vector<Dive> dives{
      {"air 30 m", {gas(21, 0, U::BottomGas)}, 30, 20, false},
      {"air 40 m", {gas(21, 0, U::BottomGas)}, 40, 12, false},
      {"32% + 50% at 30 m", {gas(32, 0, U::BottomGas), gas(50, 0, U::DecoGas)}, 30, 30, false},
      {"air + O2 to a 6 m last stop", {gas(21, 0, U::BottomGas), oxygen_to_6m}, 40, 15, false, 6, 1.62},
      {"18/45 + 50% at 45 m", {gas(18, 45, U::BottomGas), gas(50, 0, U::DecoGas)}, 45, 15, false},
      {"21/35 + 50% at 50 m", {gas(21, 35, U::BottomGas), gas(50, 0, U::DecoGas)}, 50, 12, false},
      {"18/45 + 50% + O2 at 60 m",
       {gas(18, 45, U::BottomGas), gas(50, 0, U::DecoGas), gas(100, 0, U::DecoGas)}, 60, 10, false},
      // Too thin at the surface: no model may fly these.
      {"10/70 alone at 60 m", {gas(10, 70, U::BottomGas)}, 60, 8, false},
      {"10/70 alone at 15 m", {gas(10, 70, U::BottomGas)}, 15, 20, false},
      {"15/55 + 50% + O2 at 65 m, 6 m last stop",
       {gas(15, 55, U::BottomGas), gas(50, 0, U::DecoGas), gas(100, 0, U::DecoGas)}, 65, 6, false, 6},
      // The same bottom gases reached on a travel gas.
      {"10/70 + 21/35 + 50% + O2 at 70 m",
       {gas(10, 70, U::BottomGas), gas(21, 35, U::TravelGas), gas(50, 0, U::DecoGas), gas(100, 0, U::DecoGas)}, 70, 6,
       false},
      {"15/55 + 21/35 + 50% + O2 at 65 m, 6 m last stop",
       {gas(15, 55, U::BottomGas), gas(21, 35, U::TravelGas), gas(50, 0, U::DecoGas), gas(100, 0, U::DecoGas)}, 65, 6,
       false, 6},
      {"12/60 + 21/35 + 50% + O2 at 80 m",
       {gas(12, 60, U::BottomGas), gas(21, 35, U::TravelGas), gas(50, 0, U::DecoGas), gas(100, 0, U::DecoGas)}, 80, 8,
       false},
      // 18/45 is 0.15 bar at the surface 1500 m up: alone it is no plan.
      {"18/45 + 50% at 45 m, 1500 m up", {gas(18, 45, U::BottomGas), gas(50, 0, U::DecoGas)}, 45, 15, false, 3, 1.6,
       1500},
      {"18/45 + 21/35 + 50% at 45 m, 1500 m up",
       {gas(18, 45, U::BottomGas), gas(21, 35, U::TravelGas), gas(50, 0, U::DecoGas)}, 45, 15, false, 3, 1.6, 1500},
      {"air loop 40 m, 21/35 + 50% out",
       {gas(21, 0, U::CcrDiluent), gas(100, 0, U::CcrOxygen), gas(21, 35, U::OcBailout), gas(50, 0, U::OcBailout)},
       40, 20, true},
      {"10/60 loop 60 m, 18/45 + 50% out",
       {gas(10, 60, U::CcrDiluent), gas(100, 0, U::CcrOxygen), gas(18, 45, U::OcBailout), gas(50, 0, U::OcBailout)},
       60, 12, true},
      {"10/60 loop 60 m, oxygen out",
       {gas(10, 60, U::CcrDiluent), gas(100, 0, U::CcrOxygen), gas(100, 0, U::OcBailout)}, 60, 12, true},
      {"10/70 loop 70 m, 10/70 + 50% out",
       {gas(10, 70, U::CcrDiluent), gas(100, 0, U::CcrOxygen), gas(10, 70, U::DiluentBailout),
        gas(50, 0, U::OcBailout)},
       70, 6, true},
      {"21/35 loop 50 m, 21/35 + O2 out",
       {gas(21, 35, U::CcrDiluent), gas(100, 0, U::CcrOxygen), gas(21, 35, U::DiluentBailout),
        gas(100, 0, U::OcBailout)},
       50, 15, true},
      // Its bailout holds at 6 m on 10/70 (0.162 bar) and would surface on it.
      {"air loop 25 m, 10/70 out, 6 m last stop",
       {gas(21, 0, U::CcrDiluent), gas(100, 0, U::CcrOxygen), gas(10, 70, U::OcBailout)}, 25, 15, true, 6},
  };
  struct Model {
    DecoAlgorithm algorithm;
    plan::ThalmannVariant variant;
  };
  using V = plan::ThalmannVariant;
  const std::vector<Model> oc_models{
      {DecoAlgorithm::Buhlmann, V::VVal79}, {DecoAlgorithm::VpmB, V::VVal79}, {DecoAlgorithm::Thalmann, V::VVal79}};
  const std::vector<Model> loop_models{{DecoAlgorithm::Buhlmann, V::VVal79},
                                       {DecoAlgorithm::Thalmann, V::VVal79},
                                       {DecoAlgorithm::Thalmann, V::XValHe9023},
                                       {DecoAlgorithm::Thalmann, V::XValHe8050}};
  const std::vector<Model> hybrid_models{{DecoAlgorithm::HybridMaxCeiling, V::VVal79},
                                         {DecoAlgorithm::HybridFrontier, V::VVal79}};
  const std::vector<std::pair<double, double>> factors{{0.3, 0.7}, {0.5, 0.8}, {0.7, 0.85}, {0.85, 0.85}};

  std::vector<SweepCase> out;
  const auto add = [&](const Dive& dive, const Model& model, std::pair<double, double> gf) {
    SweepCase c;
    c.name = std::string(dive.name) + ", algorithm " + std::to_string(static_cast<int>(model.algorithm)) + ", set " +
             std::to_string(static_cast<int>(model.variant)) + ", GF " + std::to_string(gf.first) + "/" +
             std::to_string(gf.second);
    c.dive = dive.name;
    PlanInput& in = c.input;
    in.levels = {{dive.depthM, dive.minutes}};
    in.gases = dive.gases;
    in.config.algorithm = model.algorithm;
    in.config.thalmannVariant = model.variant;
    in.config.gfLow = gf.first;
    in.config.gfHigh = gf.second;
    in.config.lastStopDepthM = dive.lastStopM;
    in.config.maxPpo2Deco = dive.decoCapBar;
    in.config.altitudeM = dive.altitudeM;
    // Plans of the sweep report tissues, so a ceiling at gradient factor
    // high can be read at the last stop (the scenarios leave them out).
    in.config.includeTissues = true;
    if (dive.loop) {
      in.config.ccrMode = true;
      in.config.ccrSetpoints = {{0.7, {plan::SetpointSwitch::Kind::AtDepth, 0}},
                                {1.3, {plan::SetpointSwitch::Kind::AtDepth, 20}}};
    }
    if (out.size() % 10 == 0) in.config.overrunConfig = plan::OverrunConfig{true, {{5, 0}}};
    if (hybrid(model.algorithm)) {
      // A small search (two lambda runs over few labels) keeps the sweep
      // quick and still spreads its runs over the worker threads.
      plan::FrontierConfig frontier;
      frontier.dwellStepS = 120;
      frontier.maxDwellPerStopS = 600;
      frontier.maxLabelsPerDepth = 4;
      frontier.lambdaValues = {0, 6};
      plan::HybridPlanConfig hybrid_config;
      hybrid_config.frontierConfig = frontier;
      in.config.hybridConfig = hybrid_config;
    }
    out.push_back(std::move(c));
  };
  for (const Dive& dive : dives) {
    for (const Model& model : dive.loop ? loop_models : oc_models) {
      for (const auto& gf : factors) add(dive, model, gf);
    }
  }
  std::size_t turn = 0;
  for (const Dive& dive : dives) {
    for (const Model& model : hybrid_models) add(dive, model, factors[turn++ % factors.size()]);
  }
  return out;
}

// Every plan of a scenario set, nested overrun plans included.
void each_plan(ScenarioSetResult& set, const std::function<void(const std::string&, PlanResult&)>& visit) {
  for (auto& o : set.scenarios) visit(o.id, o.output);
  for (auto& o : set.contingencies) visit(o.id, o.output);
  for (auto& o : set.loss_of_deco) visit(o.id, o.output);
  for (auto& o : set.overruns) {
    visit(o.id, o.output);
    for (auto& b : o.bailouts) visit(b.id, b.output);
    for (auto& l : o.lossOfDeco) visit(l.id, l.output);
  }
}

// The search's wall-clock time is the one figure of an answer that may differ.
void forget_search_time(PlanResult& plan) {
  if (plan.hybridOutput) plan.hybridOutput->solverStats.runtimeMs = 0;
}

// The ppO2 a row's gas gives over the stretch the row covers, at its
// thinnest and at its richest: the loop's figure on the loop; on open circuit
// the oxygen of the gas's mix (as the schedule names it) at the shallower and
// the deeper end of the stretch from the row before. An ascent row's gas is
// judged where it ends: the hybrid planners name the gas the diver reaches
// there (the deeper end breathed the gas of the row before), the others the
// gas breathed all the way up, chosen where the leg starts.
struct Ppo2Span {
  double lowest;
  double highest;
};
Ppo2Span gas_ppo2(const plan::PlanContext& plan, const std::vector<ScheduleStep>& rows, std::size_t i) {
  const ScheduleStep& row = rows[i];
  if (row.mode == plan::CircuitMode::CC) return {row.ppo2.value_or(INFINITY), row.ppo2.value_or(0)};
  const plan::PlannerGas& gas = plan.gases.at(row.gasIndex.value());
  const double f_o2 = plan::named_mix(gas).o2_percent / 100.0;
  const double before = i > 0 && row.stepType != StepType::Ascent ? rows[i - 1].depthM : row.depthM;
  return {plan.ambient_at(std::fmin(before, row.depthM)) * f_o2, plan.ambient_at(std::fmax(before, row.depthM)) * f_o2};
}

// The ceiling at gradient factor high of the tissues a row reports, metres:
// what a Bühlmann ascent to the surface is judged by.
std::optional<double> surfacing_ceiling(const plan::PlanContext& plan, const ScheduleStep& row) {
  if (!row.tissues || row.tissues->size() != deco::kZhL16cCompartmentCount) return std::nullopt;
  deco::BuhlmannTissueState state;
  for (std::size_t i = 0; i < row.tissues->size(); ++i) {
    state.n2[i] = (*row.tissues)[i].n2Loading;
    state.he[i] = (*row.tissues)[i].heLoading;
  }
  const double ps = plan.site.plan_surface_bar;
  const double p = deco::buhlmann_ceiling_pressure(state, plan.config().gfHigh, ps);
  return std::fmax((p - plan.site.surface_bar) / plan.site.bar_per_metre, 0.0);
}

bool gradient_factor_model(DecoAlgorithm a) {
  return a == DecoAlgorithm::Buhlmann || a == DecoAlgorithm::VpmB;
}

// How many plans the checks saw, and how many of them were marked failed
// because a stop or a bailout had no gas to breathe.
struct Tally {
  std::size_t flown = 0;
  std::size_t noGas = 0;
  // Each plan's verdict by dive and scenario: flown, or failed for want of a
  // breathable gas. Plans refused for another reason (too long, a stop that
  // never clears) are ones the model cannot plan and give none.
  std::map<std::string, std::set<std::string>> verdicts;
};

// The promises of a plan that is not marked failed. `verdict_key` names the
// dive and scenario the verdict is kept under.
void check_plan(const plan::PlanContext& plan, const std::string& name, const std::string& verdict_key,
                const PlanResult& result, Tally& tally) {
  if (result.summary.unresolvable) {
    EXPECT_TRUE(result.steps.empty()) << name;
    if (result.summary.unresolvable->reason == plan::UnresolvableReason::NoBreathableGas) {
      ++tally.noGas;
      tally.verdicts[verdict_key].insert("no breathable gas: " + name);
    }
    return;
  }
  ++tally.flown;
  tally.verdicts[verdict_key].insert("flown: " + name);
  const std::vector<ScheduleStep>& rows = result.steps;
  // Every row names its gas by its index in the plan's list (a scenario's
  // subset of gases too), and writes that gas's label.
  for (const ScheduleStep& row : rows) {
    ASSERT_TRUE(row.gasIndex && *row.gasIndex < plan.gases.size()) << name << ": minute " << row.timeMin;
    const plan::PlannerGas& gas = plan.gases[*row.gasIndex];
    EXPECT_EQ(plan::gas_label(gas.o2_fraction, gas.he_fraction), row.gas) << name << ": minute " << row.timeMin;
  }
  // Every row the diver breathes: the descent from the surface, the levels,
  // the ascent legs, the stops, the switches and the leg to the surface.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ScheduleStep& row = rows[i];
    const Ppo2Span ppo2 = gas_ppo2(plan, rows, i);
    EXPECT_GE(ppo2.lowest, kFloorBar - 1e-9) << name << ": " << plan::step_type_name(row.stepType) << " row at "
                                             << row.depthM << " m, minute " << row.timeMin << ", on " << row.gas;
    EXPECT_LE(ppo2.highest, kMostPpo2Bar + 1e-9) << name << ": " << plan::step_type_name(row.stepType) << " row at "
                                                 << row.depthM << " m, minute " << row.timeMin << ", on " << row.gas;
  }
  // Rows are judged by the planner that flew them: a Hybrid Frontier plan
  // whose search found no schedule is the plain Bühlmann plan.
  const bool fell_back = result.hybridOutput && result.hybridOutput->fallbackUsed;
  const DecoAlgorithm algorithm = fell_back ? DecoAlgorithm::Buhlmann : plan.config().algorithm;
  for (std::size_t i = 1; i + 1 < rows.size(); ++i) {
    const ScheduleStep& here = rows[i];
    const ScheduleStep& next = rows[i + 1];
    // The diver leaves a stop: the last row at the stop's depth, before a row
    // shallower than it.
    if (!(next.depthM < here.depthM - kDepthEpsM)) continue;
    std::size_t back = i;
    while (back > 0 && std::fabs(rows[back].depthM - here.depthM) <= kDepthEpsM &&
           rows[back].stepType != StepType::Stop) {
      --back;
    }
    if (rows[back].stepType != StepType::Stop || std::fabs(rows[back].depthM - here.depthM) > kDepthEpsM) continue;
    double ceiling = here.ceilingM;
    if (next.depthM <= kDepthEpsM && gradient_factor_model(algorithm)) {
      // A row's ceiling is at the factor of its depth; the surface is allowed
      // at GF high. Without the row's tissues (a scenario) it is not judged.
      const std::optional<double> at_high = surfacing_ceiling(plan, here);
      if (!at_high) continue;
      ceiling = *at_high;
    }
    EXPECT_LE(ceiling, next.depthM + (hybrid(algorithm) ? kHybridClearanceM : 0.0) + kDepthEpsM)
        << name << ": leaves " << here.depthM << " m at minute " << here.timeMin << " for " << next.depthM << " m";
  }
}

// The sweep's answers, in case order: each plan's document, then its scenario
// set's (or the analysis's refusal).
std::vector<std::string> answer_all(const std::vector<SweepCase>& cases, const runtime::ForkJoin& fork,
                                    Tally* check) {
  ScenarioPlanners planners = engine_planners();
  planners.fork = fork;
  std::vector<std::string> out;
  for (const SweepCase& c : cases) {
    const plan::PlanContext context = plan::make_plan_context(c.input);
    PlanResult plan = planner::run_dive_plan(c.input);
    if (check) check_plan(context, c.name, c.dive, plan, *check);
    forget_search_time(plan);
    std::string text;
    plan::write_plan_result(text, plan);
    out.push_back(std::move(text));

    Result<ScenarioSetResult> set = run_bailout_analysis(c.input, planners);
    if (!set.ok()) {
      out.push_back("refused: " + set.error());
      continue;
    }
    each_plan(*set, [&](const std::string& id, PlanResult& scenario) {
      if (check) check_plan(context, c.name + ", scenario " + id, c.dive + ", scenario " + id, scenario, *check);
      forget_search_time(scenario);
    });
    out.push_back(bailout_answer_json(*set));
  }
  return out;
}

TEST(PlanSweep, FlownPlansBreatheAtEveryStopLeaveNoStopEarlyAndIgnoreThreads) {
  const std::vector<SweepCase> cases = sweep_cases();
  ASSERT_GE(cases.size(), 200u);
  Tally tally;
  // Scenario sets plan on one thread here; the hybrid planners' frontier
  // search runs on every worker the machine has.
  const std::vector<std::string> all = answer_all(cases, runtime::ForkJoin(), &tally);
  // The sweep reaches both kinds of plan: flown ones, and ones that fail on
  // a stop or a bailout without breathable gas.
  EXPECT_GT(tally.flown, 500u);
  EXPECT_GT(tally.noGas, 100u);
  // The same dive, and the same scenario of it, gets the same verdict on
  // every model that plans it: flown, or failed for want of a breathable gas.
  for (const auto& [dive, verdicts] : tally.verdicts) {
    const auto flown = std::count_if(verdicts.begin(), verdicts.end(),
                                     [](const std::string& v) { return v.starts_with("flown: "); });
    EXPECT_TRUE(flown == 0 || flown == static_cast<std::ptrdiff_t>(verdicts.size()))
        << dive << ": " << *verdicts.begin() << " but " << *verdicts.rbegin();
  }
  // Again with the scenarios planned side by side, and the search limited to
  // one worker thread, to two, and on every one.
  runtime::RuntimeOptions options;
  options.blocking_threads = 8;
  runtime::Runtime rt(options);
  for (const std::size_t threads : {std::size_t{1}, std::size_t{2}, std::size_t{0}}) {
    std::optional<oneapi::tbb::global_control> limit;
    if (threads != 0) limit.emplace(oneapi::tbb::global_control::max_allowed_parallelism, threads);
    const std::vector<std::string> again = answer_all(cases, runtime::ForkJoin(rt, threads), nullptr);
    ASSERT_EQ(again.size(), all.size());
    for (std::size_t i = 0; i < again.size(); ++i) {
      EXPECT_EQ(again[i], all[i]) << cases[i / 2].name << " on " << threads << " thread(s) (0: all)";
    }
  }
}

}  // namespace
}  // namespace quorvane::scenarios
