#include "scenarios/bailout_analysis.hpp"

#include <atomic>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "core/saturating.hpp"
#include "deco/plan_entry.hpp"
#include "deco/plan_run.hpp"
#include "deco/request_budget.hpp"
#include "json/members.hpp"
#include "json/write.hpp"
#include "plan/plan_clone.hpp"
#include "plan/plan_read.hpp"
#include "plan/result_json.hpp"
#include "planner/plan_driver.hpp"
#include "planner/plan_validation.hpp"
#include "scenarios/bailout_set.hpp"
#include "scenarios/contingency_set.hpp"
#include "scenarios/loss_of_deco.hpp"
#include "scenarios/overruns.hpp"
#include "text/format.hpp"

namespace quorvane::scenarios {
namespace {

using plan::PlanInput;
using plan::PlanIssue;

// Steps this close in depth count as equally deep.
constexpr double kSameDepthM = 1e-9;

// Gas combinations the bailout set plans at the end of the bottom and at the
// end of each earlier level for `n` bailout gases.
uint64_t end_of_bottom_combinations(uint64_t n) {
  if (n < 2) return 1;
  if (n <= kMaxCombinedBailoutGases) return (uint64_t{1} << n) - 1;
  return n + 1;
}
uint64_t end_of_level_combinations(uint64_t n) { return n < 2 ? 1 : n + 1; }

// Plans of a bailout set: the loop dive and one per scenario.
uint64_t bailout_set_plans(const PlanInput& input) {
  const uint64_t n = bailout_gas_indices(input.gases).size();
  const uint64_t earlier_levels = input.levels.empty() ? 0 : input.levels.size() - 1;
  return saturating_sum(1, saturating_sum(end_of_bottom_combinations(n), saturating_product(earlier_levels, end_of_level_combinations(n))));
}

// Plans of the loss-of-deco scenarios: the intact dive and one per lost set
// at each turn point.
uint64_t loss_of_deco_plans(const PlanInput& input, uint64_t turn_points) {
  const uint64_t m = deco_gas_indices(input.gases).size();
  const uint64_t sets = m < 2 ? 1 : m + 1;
  return saturating_sum(1, saturating_product(turn_points, sets));
}

// The planners of one analysis, counting the rows of the plans they make.
// Past the bound they plan no more: each later plan comes back at once as
// too long, and the analysis is refused once its producers are done. Each
// plan, on whichever thread of the pool it runs, also counts every row it
// writes against the budget of the request this is made for.
class RowBudget {
 public:
  explicit RowBudget(const ScenarioPlanners& planners)
      : planners_{model(planners.buhlmann), model(planners.thalmann),
                  [this, dive = planners.dive](PlanInput input) {
                    if (spent()) return too_long();
                    std::optional<deco::RequestBudgetScope> work;
                    if (request_) work.emplace(*request_);
                    plan::PlanResult plan = dive(std::move(input));
                    rows_ += plan.steps.size();
                    return plan;
                  },
                  planners.fork} {}
  RowBudget(const RowBudget&) = delete;
  RowBudget& operator=(const RowBudget&) = delete;

  const ScenarioPlanners& planners() const { return planners_; }
  bool spent() const { return rows_ > kMaxAnalysisRows; }

 private:
  static plan::PlanResult too_long() {
    plan::PlanResult plan;
    plan.summary.unresolvable = deco::schedule_too_long_failure();
    return plan;
  }
  ModelEntry model(ModelEntry entry) {
    return [this, entry = std::move(entry)](const plan::PlanContext& plan, const BailoutSpec* spec) {
      if (spent()) return ScenarioPlan{too_long()};
      std::optional<deco::RequestBudgetScope> work;
      if (request_) work.emplace(*request_);
      ScenarioPlan scenario = entry(plan, spec);
      rows_ += scenario.plan.steps.size();
      return scenario;
    };
  }

  // The plans of one analysis run side by side. Which of them come back as
  // too long once the bound is passed depends on their timing, but then the
  // whole analysis is refused, whatever the order.
  std::atomic<uint64_t> rows_{0};
  // The budget of the request, adopted on the thread of each plan.
  deco::RequestBudget* request_ = deco::current_request_budget();
  ScenarioPlanners planners_;
};

// With `texts`, the options of `list` written into `list_texts` side by side
// on `fork` and dropped.
template <class Option>
void write_list(std::vector<Option>& list, OptionTexts* list_texts, const runtime::ForkJoin& fork) {
  if (!list_texts) return;
  list_texts->open(list.size());
  fork.for_each(list.size(), [&](std::size_t i) {
    list_texts->put(i, list[i]);
    list[i] = Option{};
  });
  list.clear();
}

Result<ScenarioSetResult> closed_circuit_analysis(const PlanInput& input, const ScenarioPlanners& planners,
                                                  AnswerTexts* texts) {
  ScenarioSetResult out;
  const ScenarioScopeFn scope = [](const std::string& id, const std::string& label, double at_min,
                                   double depth_m) -> plan::PlanIssueScope {
    return plan::scope::Bailout{id, label, at_min, depth_m};
  };
  QV_TRY_ASSIGN(set, scenario_set(input, out.warnings, scope, planners, texts ? &texts->scenarios : nullptr));
  out.scenarios = std::move(set.options);
  out.bailout_at_min = set.bailout_at_min;
  out.bailout_depth_m = set.bailout_depth_m;

  out.contingencies = ccr_failure_scenarios(input, out.warnings, planners);
  if (std::optional<WorstContingencies> worst = worst_contingencies(out.contingencies)) {
    out.worst_deco_scenario_id = out.contingencies[worst->decompression].id;
    out.worst_gas_scenario_id = out.contingencies[worst->gas].id;
  }
  write_list(out.contingencies, texts ? &texts->contingencies : nullptr, planners.fork);
  out.overruns =
      overrun_scenarios(input, out.warnings, set.primary_runtime_min, planners, texts ? &texts->overruns : nullptr);
  return out;
}

ScenarioSetResult open_circuit_analysis(const PlanInput& input, const ScenarioPlanners& planners,
                                        AnswerTexts* texts) {
  ScenarioSetResult out;
  const GasLossScopeFn scope = [](const std::string& id, const std::string& label) -> plan::PlanIssueScope {
    return plan::scope::LossOfDeco{id, label};
  };
  out.loss_of_deco = loss_of_deco_scenarios(input, scope, false, planners);
  write_list(out.loss_of_deco, texts ? &texts->loss_of_deco : nullptr, planners.fork);
  // The dive itself only gives the bailout point and the runtime the
  // overruns are measured against; its own issues are the plan's, not the
  // analysis's.
  const plan::PlanResult dive = planners.dive(plan::clone_plan_input(input));
  if (const plan::ScheduleStep* deepest = deepest_step(dive.steps)) {
    out.bailout_at_min = deepest->timeMin;
    out.bailout_depth_m = deepest->depthM;
  }
  out.overruns = overrun_scenarios(input, out.warnings, dive.summary.totalRuntimeMin, planners,
                                   texts ? &texts->overruns : nullptr);
  return out;
}

}  // namespace

uint64_t analysis_plan_bound(const PlanInput& input) {
  const uint64_t overruns = kMaxOverrunScenarios;
  uint64_t plans = 0;
  if (input.config.ccrMode) {
    // The bailout set, the contingencies with their loop plan, and each
    // overrun dive with a bailout set of its own (its levels as many).
    const uint64_t set = bailout_set_plans(input);
    plans = saturating_sum(saturating_sum(set, kMaxContingencyPoints + 1), saturating_product(overruns, saturating_sum(1, set)));
  } else {
    // The loss-of-deco scenarios with a turn point after every level, the
    // dive itself, and each overrun dive with the whole-dive losses only.
    const uint64_t levels = input.levels.size();
    plans = saturating_sum(saturating_sum(loss_of_deco_plans(input, levels), 1), saturating_product(overruns, saturating_sum(1, loss_of_deco_plans(input, 1))));
  }
  return saturating_product(plans, saturating_sum(1, deco::replayed_dive_count(input)));
}

namespace {

// The analysis itself: the request's levels resolved, its plans bounded, then
// the producers.
Result<ScenarioSetResult> analyse(PlanInput input, const ScenarioPlanners& planners, AnswerTexts* texts) {
  QV_TRY_ASSIGN(resolved, resolve_scenario_input(input));
  PlanInput request = resolved ? std::move(*resolved) : std::move(input);
  // Tissue reports are asked for one scenario at a time (the scenario
  // tissue command); a whole analysis with them would be many times larger.
  request.config.includeTissues = false;

  const uint64_t bound = analysis_plan_bound(request);
  if (bound > kMaxAnalysisPlans) {
    return make_error(fmt::format("This bailout analysis would need up to {} dive plans; the most it computes at "
                                  "once is {}. Plan fewer levels, bailout gases or preceding dives and run it again.",
                                  bound, kMaxAnalysisPlans));
  }

  const RowBudget budget(planners);
  Result<ScenarioSetResult> analysis =
      request.config.ccrMode ? closed_circuit_analysis(request, budget.planners(), texts)
                             : Result<ScenarioSetResult>(open_circuit_analysis(request, budget.planners(), texts));
  if (budget.spent()) {
    return make_error(fmt::format("This bailout analysis is too long to compute: its scenario plans would run past "
                                  "{} rows in all (one a minute at the levels and stops). Plan fewer levels, bailout "
                                  "gases or overrun rows, or shorter dives, and run it again.",
                                  text::grouped(kMaxAnalysisRows)));
  }
  return analysis;
}

}  // namespace

Result<ScenarioSetResult> run_bailout_analysis(PlanInput input, const ScenarioPlanners& planners,
                                               AnswerTexts* texts) {
  if (std::optional<plan::UnresolvablePlan> invalid = planner::validate_plan_input(input)) {
    return make_error(std::move(invalid->detail));
  }
  // Every plan of the analysis, with the earlier dives it replays, and the
  // searches of the levels timed to the no-decompression limit count against
  // one budget of rows.
  const deco::RequestBudgetScope work;
  Result<ScenarioSetResult> analysis = analyse(std::move(input), planners, texts);
  if (work.budget().search_spent() && !work.budget().rows_spent()) {
    return make_error(fmt::format("This bailout analysis is too long to compute: the searches of its plans would "
                                  "take more than {} steps in all (a hybrid plan's frontier search tries each dwell "
                                  "time at each stop for every lambda value, a GF-solver plan a schedule for every "
                                  "pair of factors). Use fewer lambda values or labels per depth in the frontier "
                                  "settings, or plan fewer deco gases or overrun rows, and run it again.",
                                  text::grouped(deco::kMaxRequestSearchWork)));
  }
  if (work.refused()) {
    return make_error(fmt::format("This bailout analysis is too long to compute: with the earlier dives each of its "
                                  "plans replays and the searches of its levels timed to the no-decompression "
                                  "limit, it would plan past {} rows in all (one a minute at the levels and stops). "
                                  "Leave out the oldest or longest earlier dives, give levels a time in minutes, or "
                                  "plan fewer levels, bailout gases or overrun rows, and run it again.",
                                  text::grouped(deco::kMaxRequestRows)));
  }
  return analysis;
}

const plan::ScheduleStep* deepest_step(std::span<const plan::ScheduleStep> steps) {
  const plan::ScheduleStep* best = nullptr;
  for (const plan::ScheduleStep& step : steps) {
    // A later step at the same depth is the later bailout point.
    if (!best || !(best->depthM - step.depthM > kSameDepthM)) best = &step;
  }
  return best;
}

std::string bailout_answer_json(const ScenarioSetResult& result, const runtime::ForkJoin& fork) {
  AnswerTexts texts;
  const std::size_t scenarios = result.scenarios.size();
  const std::size_t contingencies = result.contingencies.size();
  const std::size_t losses = result.loss_of_deco.size();
  const std::size_t count = scenarios + contingencies + losses + result.overruns.size();
  texts.scenarios.open(scenarios);
  texts.contingencies.open(contingencies);
  texts.loss_of_deco.open(losses);
  texts.overruns.open(result.overruns.size());
  // The options are written side by side; the overruns, with bailout sets
  // of their own, are the largest, so the last options start first.
  fork.for_each(count, [&](std::size_t j) {
    std::size_t i = count - 1 - j;
    if (i < scenarios) return texts.scenarios.put(i, result.scenarios[i]);
    i -= scenarios;
    if (i < contingencies) return texts.contingencies.put(i, result.contingencies[i]);
    i -= contingencies;
    if (i < losses) return texts.loss_of_deco.put(i, result.loss_of_deco[i]);
    texts.overruns.put(i - losses, result.overruns[i - losses]);
  });
  return bailout_answer_json(result, std::move(texts));
}

std::string bailout_answer_json(const ScenarioSetResult& result, AnswerTexts texts) {
  // The answer's own members keep their order; each option reads like every
  // plan document, with sorted keys.
  TextPieces pieces;
  std::string own;
  const auto key = [&](std::string_view name) {
    own += pieces.empty() && own.empty() ? '{' : ',';
    json::write_string_to(own, name);
    own += ':';
  };
  const auto list = [&](OptionTexts& options) {
    pieces.push_back(std::move(own));
    own.clear();
    options.take_list(pieces);
  };
  key("bailoutAtMin");
  json::write_number_to(own, result.bailout_at_min);
  key("bailoutDepthM");
  json::write_number_to(own, result.bailout_depth_m);
  key("scenarios");
  list(texts.scenarios);
  key("warnings");
  plan::write_plan_issues(own, result.warnings);
  key("contingencies");
  list(texts.contingencies);
  key("worstDecoScenarioId");
  json::write_to(own, json::or_null(result.worst_deco_scenario_id));
  key("worstGasScenarioId");
  json::write_to(own, json::or_null(result.worst_gas_scenario_id));
  key("lossOfDeco");
  list(texts.loss_of_deco);
  key("overruns");
  list(texts.overruns);
  own += '}';
  pieces.push_back(std::move(own));
  return join_pieces(std::move(pieces));
}

Result<dispatch::ResultJson> plan_ccr_bailout(const json::Value& request, const ScenarioPlanners& planners) {
  QV_TRY_ASSIGN(input, plan::deserialize_plan_input(request));
  AnswerTexts texts;
  QV_TRY_ASSIGN(result, run_bailout_analysis(std::move(input), planners, &texts));
  return dispatch::ResultJson{bailout_answer_json(result, std::move(texts))};
}

}  // namespace quorvane::scenarios
