// The scenario producers on the real engines, with the plan fixtures.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "deco/plan_run.hpp"
#include "deco/request_budget.hpp"
#include "json/parse.hpp"
#include "plan/plan_read.hpp"
#include "qv_test_paths.hpp"
#include "runtime/fork_join.hpp"
#include "runtime/runtime.hpp"
#include "scenarios/bailout_analysis.hpp"
#include "scenarios/bailout_set.hpp"
#include "scenarios/loss_of_deco.hpp"
#include "scenarios/scenario_series.hpp"

namespace quorvane::scenarios {
namespace {

plan::PlanInput fixture(const std::string& name) {
  std::ifstream in(std::string(QV_SOURCE_DIR) + "/tests/fixtures/" + name);
  std::stringstream text;
  text << in.rdbuf();
  auto document = json::parse(text.str());
  EXPECT_TRUE(document.ok());
  auto input = plan::deserialize_plan_input(*document->find("input"));
  EXPECT_TRUE(input.ok());
  return std::move(input).value();
}

// Every row the scenario commands plan, for every scenario, for the earlier
// dive each replays and for the trials of a level timed to the
// no-decompression limit, counts against one budget of the request: with the
// rows it needs the answer is the one planned without a bound, one row fewer
// and the command is refused with a sentence.
TEST(ScenarioEngines, ScenarioCommandsPlanWithinTheRequestsBudget) {
  plan::PlanInput in = fixture("plan_trimix_two_deco.json");
  in.precedingDives.push_back({0, {{30, 20}}, in.gases, std::nullopt});
  in.startOffsetMin = 300;
  in.levels.push_back({21, 0, plan::LevelTimeMode::NoDeco});
  // Overruns: planned side by side when the analysis has threads.
  in.config.overrunConfig.emplace().enabled = true;
  in.config.overrunConfig->rows = {{3, 0}, {0, 3}};
  const std::string analysis_refusal =
      "This bailout analysis is too long to compute: with the earlier dives each of its plans replays and the "
      "searches of its levels timed to the no-decompression limit, it would plan past 200,000 rows in all (one a "
      "minute at the levels and stops). Leave out the oldest or longest earlier dives, give levels a time in "
      "minutes, or plan fewer levels, bailout gases or overrun rows, and run it again.";
  runtime::RuntimeOptions options;
  options.blocking_threads = 4;
  runtime::Runtime rt(options);
  // The answer's text, or the refusal's after "refused: ".
  const auto text = [](const Result<std::string>& answer) {
    return answer.ok() ? *answer : "refused: " + answer.error();
  };
  const struct {
    const char* name;
    std::function<Result<std::string>()> run;
    std::string refusal;
  } cases[] = {
      {"analysis",
       [&]() -> Result<std::string> {
         QV_TRY_ASSIGN(set, run_bailout_analysis(in));
         return bailout_answer_json(set);
       },
       analysis_refusal},
      // Its plans on the pool's threads count against the same budget.
      {"analysis on four threads",
       [&]() -> Result<std::string> {
         ScenarioPlanners planners = engine_planners();
         planners.fork = runtime::ForkJoin(rt, 4);
         QV_TRY_ASSIGN(set, run_bailout_analysis(in, planners));
         return bailout_answer_json(set);
       },
       analysis_refusal},
      {"tissues of a scenario",
       [&]() -> Result<std::string> {
         QV_TRY_ASSIGN(series, scenario_series(in, "lod:g1"));
         return scenario_tissues_json(series);
       },
       deco::request_too_long_failure().detail},
  };
  std::vector<uint64_t> rows_needed;
  for (const auto& c : cases) {
    const std::string unbounded = text(c.run());
    ASSERT_FALSE(unbounded.starts_with("refused: ")) << c.name << ": " << unbounded;
    uint64_t needed = 0;
    {
      const deco::RequestBudgetScope measure(10'000'000);
      EXPECT_EQ(text(c.run()), unbounded) << c.name;
      needed = measure.budget().used();
      rows_needed.push_back(needed);
    }
    {
      const deco::RequestBudgetScope enough(needed);
      EXPECT_EQ(text(c.run()), unbounded) << c.name;
    }
    const deco::RequestBudgetScope short_by_one(needed - 1);
    EXPECT_EQ(text(c.run()), "refused: " + c.refusal) << c.name;
  }
  // The same rows on one thread and on four.
  EXPECT_EQ(rows_needed[0], rows_needed[1]);
}

// The frontier searches of a hybrid analysis's plans share the request's
// budget of search work, on one thread or four: with the work they need the
// answer is the one made without a bound, one unit less and the analysis is
// refused with the sentence of the search.
TEST(ScenarioEngines, HybridPlansOfAnAnalysisShareOneSearchBudget) {
  plan::PlanInput in = fixture("plan_trimix_two_deco.json");
  in.config.algorithm = plan::DecoAlgorithm::HybridFrontier;
  plan::FrontierConfig& frontier = in.config.hybridConfig.emplace().frontierConfig.emplace();
  frontier.lambdaValues = {0, 6};
  frontier.maxLabelsPerDepth = 20;
  runtime::RuntimeOptions options;
  options.blocking_threads = 4;
  runtime::Runtime rt(options);
  // The answer less the searches' wall times, or the refusal after "refused: ".
  const auto run = [&](int threads) -> std::string {
    ScenarioPlanners planners = engine_planners();
    if (threads > 1) planners.fork = runtime::ForkJoin(rt, threads);
    auto set = run_bailout_analysis(in, planners);
    if (!set.ok()) return "refused: " + set.error();
    for (plan::GasLossOption& option : set->loss_of_deco) {
      if (option.output.hybridOutput) option.output.hybridOutput->solverStats.runtimeMs = 0;
    }
    return bailout_answer_json(*set);
  };
  const std::string unbounded = run(1);
  ASSERT_FALSE(unbounded.starts_with("refused: ")) << unbounded;
  std::vector<uint64_t> needed;
  for (int threads : {1, 4}) {
    {
      const deco::RequestBudgetScope measure(deco::kMaxRequestRows, 100'000'000);
      EXPECT_TRUE(run(threads) == unbounded) << threads;
      needed.push_back(measure.budget().search_used());
    }
    {
      const deco::RequestBudgetScope enough(deco::kMaxRequestRows, needed.back());
      EXPECT_TRUE(run(threads) == unbounded) << threads;
    }
    const deco::RequestBudgetScope short_by_one(deco::kMaxRequestRows, needed.back() - 1);
    EXPECT_EQ(run(threads),
              "refused: This bailout analysis is too long to compute: the searches of its plans would take more "
              "than 1,500,000 steps in all (a hybrid plan's frontier search tries each dwell time at each stop for "
              "every lambda value, a GF-solver plan a schedule for every pair of factors). Use fewer lambda values "
              "or labels per depth in the frontier settings, or plan fewer deco gases or overrun rows, and run it "
              "again.")
        << threads;
  }
  // Every plan of the set searched: far more than one plan's search.
  EXPECT_EQ(needed[0], needed[1]);
  EXPECT_GT(needed[0], 3 * run_bailout_analysis(in)->loss_of_deco.front().output.hybridOutput->solverStats.labelsCreated);
}

// A GF-solver dive whose scenario without any deco gas is planned from a 6 m
// last stop on trimix: the fit's trials of that scenario grow long, and used
// to spend the whole request, so the analysis of an ordinary dive was refused.
TEST(ScenarioEngines, GfSolverAnalysisOfAnOrdinaryDiveIsAnswered) {
  plan::PlanInput in = fixture("plan_trimix_two_deco.json");
  in.levels = {{36, 48}};
  in.config.algorithm = plan::DecoAlgorithm::ThalmannGfSolver;
  in.config.lastStopDepthM = 6;
  in.config.overrunConfig.emplace().enabled = true;
  in.config.overrunConfig->rows = {{5, 3}, {5, 6}};
  const deco::RequestBudgetScope measure;
  const auto set = run_bailout_analysis(in);
  ASSERT_TRUE(set.ok()) << set.error();
  ASSERT_EQ(set->loss_of_deco.size(), 3U);
  EXPECT_EQ(set->loss_of_deco[0].id, "lod:all");
  for (const plan::GasLossOption& option : set->loss_of_deco) {
    EXPECT_FALSE(option.output.summary.unresolvable) << option.id;
    EXPECT_TRUE(option.output.gfSolverOutput) << option.id;
  }
  EXPECT_FALSE(measure.refused());
}

TEST(ScenarioEngines, TrimixLossOfDecoNamesTheRequestsCylinders) {
  const plan::PlanInput in = fixture("plan_trimix_two_deco.json");
  const GasLossScopeFn scope = [](const std::string& id, const std::string& label) {
    return plan::PlanIssueScope(plan::scope::LossOfDeco{id, label});
  };
  const auto options = loss_of_deco_scenarios(in, scope, false);
  ASSERT_EQ(options.size(), 3U);
  EXPECT_EQ(options[0].id, "lod:all");
  EXPECT_EQ(options[1].id, "lod:g1");
  EXPECT_EQ(options[2].id, "lod:g2");
  for (const auto& option : options) {
    ASSERT_FALSE(option.output.summary.unresolvable) << option.id;
    std::vector<uint64_t> named;
    for (const auto& row : option.output.summary.gasConsumption) {
      ASSERT_TRUE(row.gasIndex) << option.id;
      named.push_back(*row.gasIndex);
    }
    // Each row names a kept cylinder by its number in the request.
    for (uint64_t g : named) {
      EXPECT_NE(std::find(option.gasIndices.begin(), option.gasIndices.end(), g), option.gasIndices.end())
          << option.id << " names gas " << g;
    }
    for (const auto& issue : option.output.warnings) {
      EXPECT_EQ(issue.scope, plan::PlanIssueScope(plan::scope::LossOfDeco{option.id, option.label}));
    }
  }
  // Without the 50 % the oxygen is still breathed at 6 m: request cylinder 2.
  std::vector<uint64_t> without_50;
  for (const auto& row : options[1].output.summary.gasConsumption) without_50.push_back(*row.gasIndex);
  EXPECT_NE(std::find(without_50.begin(), without_50.end(), 2U), without_50.end());
  // Losing every deco gas makes the ascent longer than losing one.
  EXPECT_GT(options[0].output.summary.ttsMin, options[1].output.summary.ttsMin);
}

TEST(ScenarioEngines, RebreatherBailoutSetCarriesItsScopes) {
  const plan::PlanInput in = fixture("plan_ccr_bailout.json");
  std::vector<plan::PlanIssue> issues;
  const ScenarioScopeFn scope = [](const std::string& id, const std::string& label, double at, double depth) {
    return plan::PlanIssueScope(plan::scope::Bailout{id, label, at, depth});
  };
  const auto outcome = scenario_set(in, issues, scope);
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  EXPECT_TRUE(issues.empty());
  ASSERT_EQ(outcome->options.size(), 3U);
  EXPECT_EQ(outcome->options[0].id, "all");
  EXPECT_EQ(outcome->options[1].id, "g2");
  EXPECT_EQ(outcome->options[2].id, "g3");
  EXPECT_EQ(outcome->options[2].label, "50%");
  EXPECT_GT(outcome->primary_runtime_min, 30);
  EXPECT_EQ(outcome->bailout_depth_m, 70);
  EXPECT_GE(outcome->bailout_at_min, 30);
  for (const auto& option : outcome->options) {
    // The 50 % alone cannot be breathed at 70 m: that bailout fails there.
    // On 15/55 alone the diver would surface on 0.15 bar: it fails too.
    ASSERT_EQ(option.output.summary.unresolvable.has_value(), option.id != "all") << option.id;
    EXPECT_FALSE(option.loopAssumedToM) << option.id;
    EXPECT_FALSE(option.output.series);
    EXPECT_EQ(option.bailoutDepthM, 70);
    const plan::PlanIssueScope expected =
        plan::scope::Bailout{option.id, option.label, option.bailoutAtMin, option.bailoutDepthM};
    for (const auto& issue : option.output.warnings) EXPECT_EQ(issue.scope, expected) << issue.message;
  }
  EXPECT_EQ(outcome->options[2].output.summary.unresolvable->depthM, 70.0);
  EXPECT_EQ(outcome->options[1].output.summary.unresolvable->detail,
            "On 15/55 the diver breathes ppO₂ 0.15 bar at the surface at the end of the ascent, below the 0.16 bar "
            "hypoxia threshold - too little oxygen to stay conscious, so this dive was not planned. Carry a gas that "
            "is breathable there.");
  EXPECT_EQ(outcome->options[1].output.summary.unresolvable->depthM, 0.0);
}

// 80 m / 20 min on 10/50 with 21/35, 50 % and oxygen (Thalmann VVal-79),
// reached on 18/55 (more helium than the bottom gas: never breathed on the way
// up): without any deco gas the ascent would hold the diver at 3 m on 10/50 at
// 0.13 bar. That scenario, and its copy in the overrun, fail and say so; the
// others keep their schedules.
TEST(ScenarioEngines, LossOfEveryDecoGasOnAHypoxicBottomGasFails) {
  using plan::PlannedGasUse;
  plan::PlanInput in = fixture("plan_trimix_two_deco.json");
  in.levels = {{80, 20}};
  in.gases = {in.gases[0], in.gases[1], in.gases[1], in.gases[2], in.gases[0]};
  in.gases[0].o2Percent = 10;
  in.gases[0].hePercent = 50;
  in.gases[1].o2Percent = 21;
  in.gases[1].hePercent = 35;
  in.gases[4].o2Percent = 18;
  in.gases[4].hePercent = 55;
  in.gases[4].useType = PlannedGasUse::TravelGas;
  for (plan::PlannedGas& g : in.gases) g.switchDepthM.reset();
  in.config.algorithm = plan::DecoAlgorithm::Thalmann;
  in.config.overrunConfig = plan::OverrunConfig{true, {{5, 0}}};
  const auto set = run_bailout_analysis(in);
  ASSERT_TRUE(set.ok()) << set.error();
  ASSERT_EQ(set->overruns.size(), 1u);
  std::vector<const plan::GasLossOption*> options;
  for (const auto& o : set->loss_of_deco) options.push_back(&o);
  for (const auto& o : set->overruns[0].lossOfDeco) options.push_back(&o);
  ASSERT_EQ(options.size(), 8u);
  for (const plan::GasLossOption* o : options) {
    const auto& failure = o->output.summary.unresolvable;
    const bool all = o->id.ends_with("lod:all");
    ASSERT_EQ(failure.has_value(), all) << o->id;
    if (!all) continue;
    EXPECT_EQ(failure->reason, plan::UnresolvableReason::NoBreathableGas) << o->id;
    EXPECT_EQ(failure->depthM, 3.0) << o->id;
    EXPECT_TRUE(failure->detail.starts_with("On 10/50 the schedule holds the diver ")) << failure->detail;
    EXPECT_NE(failure->detail.find(" min at the 3 m stop at ppO₂ 0.13 bar, below the 0.16 bar hypoxia threshold"),
              std::string::npos)
        << failure->detail;
    EXPECT_EQ(o->output.summary.ttsMin, 0.0) << o->id;
    EXPECT_TRUE(o->output.steps.empty()) << o->id;
  }
  EXPECT_EQ(set->loss_of_deco[0].output.summary.unresolvable->detail,
            "On 10/50 the schedule holds the diver 206 min at the 3 m stop at ppO₂ 0.13 bar, below the 0.16 bar "
            "hypoxia threshold - this dive has no way to the surface and was not planned. Carry a gas that is "
            "breathable at that stop.");
}

// A bailout is judged on every row it breathes, not only on its stops, with
// the record naming the gas, the depth and the ppO2. A rebreather at 25 m
// whose only bailout gas is 10/70 holds the 6 m stops at 0.162 bar and would
// surface on 0.10 bar; with oxygen kept to a 1.4 bar limit (3 m) beside it and
// a 3 m last stop, the leg up to the 3 m switch ends at 0.13 bar; and at 5 m
// the diver would leave the loop onto 0.15 bar.
TEST(ScenarioEngines, BailoutsOnAGasTooThinToBreatheFail) {
  using plan::PlannedGasUse;
  const auto gas = [](double o2, double he, PlannedGasUse use) {
    plan::PlannedGas g;
    g.o2Percent = o2, g.hePercent = he, g.useType = use;
    return g;
  };
  plan::PlanInput in = fixture("plan_ccr_bailout.json");
  in.levels = {{25, 15}};
  in.gases = {gas(21, 0, PlannedGasUse::CcrDiluent), gas(100, 0, PlannedGasUse::CcrOxygen),
              gas(10, 70, PlannedGasUse::OcBailout)};
  in.config.lastStopDepthM = 6;
  struct Case {
    const char* name;
    void (*change)(plan::PlanInput&);
    const char* id;
    std::string detail;
  };
  const Case cases[] = {
      {"surfacing on 10/70", [](plan::PlanInput&) {}, "g2",
       "On 10/70 the diver breathes ppO\u2082 0.10 bar at the surface at the end of the ascent, below the 0.16 bar "
       "hypoxia threshold - too little oxygen to stay conscious, so this dive was not planned. Carry a gas that is "
       "breathable there."},
      {"going up to a 3 m switch on 10/70",
       [](plan::PlanInput& p) {
         p.gases.push_back(p.gases[1]);
         p.gases[3].useType = PlannedGasUse::OcBailout;
         p.config.maxPpo2Deco = 1.4;
         p.config.lastStopDepthM = 3;
       },
       "all",
       "On 10/70 the diver breathes ppO\u2082 0.13 bar at 3 m on the way up, below the 0.16 bar hypoxia threshold - "
       "too little oxygen to stay conscious, so this dive was not planned. Carry a gas that is breathable there."},
      {"leaving the loop at 5 m", [](plan::PlanInput& p) { p.levels = {{5, 30}}; }, "g2",
       "On 10/70 the diver leaves the loop at 5 m at ppO\u2082 0.15 bar, below the 0.16 bar hypoxia threshold, and "
       "no other bailout gas may be breathed there. This bailout has no way to the surface and was not planned. "
       "Carry a bailout mix that is breathable at the bail depth."},
  };
  for (const Case& c : cases) {
    plan::PlanInput input = in;
    c.change(input);
    const auto set = run_bailout_analysis(input);
    ASSERT_TRUE(set.ok()) << c.name << ": " << set.error();
    const auto found = std::find_if(set->scenarios.begin(), set->scenarios.end(),
                                    [&](const plan::BailoutOption& o) { return o.id == c.id; });
    ASSERT_NE(found, set->scenarios.end()) << c.name;
    const auto& failure = found->output.summary.unresolvable;
    ASSERT_TRUE(failure) << c.name;
    EXPECT_EQ(failure->reason, plan::UnresolvableReason::NoBreathableGas) << c.name;
    EXPECT_EQ(failure->detail, c.detail) << c.name;
    EXPECT_TRUE(found->output.steps.empty()) << c.name;
  }
}

TEST(ScenarioEngines, UnknownThalmannSetPlansOnVVal79) {
  plan::PlanInput in = fixture("plan_ccr_bailout.json");
  in.config.algorithm = plan::DecoAlgorithm::Thalmann;
  const BailoutSpec spec = open_circuit_bailout({}, {2, 3});
  const ScenarioPlan known = run_thalmann_variant(plan::make_plan_context(in), spec);
  in.config.thalmannVariant = static_cast<plan::ThalmannVariant>(42);
  const ScenarioPlan unknown = run_thalmann_variant(plan::make_plan_context(in), spec);
  EXPECT_FALSE(known.plan.steps.empty());
  EXPECT_EQ(unknown.plan.steps, known.plan.steps);
  EXPECT_EQ(unknown.plan.summary, known.plan.summary);
  EXPECT_EQ(unknown.bailout_at_min, known.bailout_at_min);
}

}  // namespace
}  // namespace quorvane::scenarios
