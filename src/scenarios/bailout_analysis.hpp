#pragma once
// The bailout analysis of one plan request: everything that can go wrong on
// the dive, each as a plan of its own. A rebreather dive gets its open-circuit
// bailouts, its oxygen-failure contingencies with the worst of them, and its
// overruns; an open-circuit dive gets the loss of each deco gas and its
// overruns, with the deepest point of the dive as its bailout point.
//
// The analysis plans its scenarios side by side on the planners' fork (the
// command gives it the blocking pool it runs on) and writes its answer the
// same way; the answer is the same text with any number of threads. Before planning
// anything it bounds the work: a request that would need more plans than
// kMaxAnalysisPlans is refused with a sentence saying so, and so is one
// whose plans come to more than kMaxAnalysisRows rows.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "dispatch/registry.hpp"
#include "json/value.hpp"
#include "plan/plan_input.hpp"
#include "plan/plan_issue.hpp"
#include "plan/plan_result.hpp"
#include "plan/scenario_options.hpp"
#include "runtime/fork_join.hpp"
#include "scenarios/option_texts.hpp"
#include "scenarios/scenario_requests.hpp"

namespace quorvane::scenarios {

// The most full dive plans one analysis may make.
inline constexpr uint64_t kMaxAnalysisPlans = 2000;
// The most schedule rows its plans may hold in all. Each plan is bounded on
// its own, but hundreds of long ones would still take seconds and hundreds
// of megabytes; past this the analysis stops planning and is refused. A
// 100 m rebreather dive of 86 min with five bailout gases and six overruns
// plans about 199,000.
inline constexpr uint64_t kMaxAnalysisRows = 250000;

struct ScenarioSetResult {
  std::vector<plan::BailoutOption> scenarios{};  // rebreather only
  std::vector<plan::PlanIssue> warnings{};       // set-level issues of the producers
  std::vector<plan::CcrBailoutScenario> contingencies{};  // rebreather only
  std::vector<plan::GasLossOption> loss_of_deco{};          // open circuit only
  std::vector<plan::OverrunOption> overruns{};
  std::optional<std::string> worst_deco_scenario_id{};
  std::optional<std::string> worst_gas_scenario_id{};
  double bailout_at_min = 0;
  double bailout_depth_m = 0;
};

// The option lists of an analysis as the texts of their options.
struct AnswerTexts {
  OptionTexts scenarios;
  OptionTexts contingencies;
  OptionTexts loss_of_deco;
  OptionTexts overruns;
};

// The analysis of `input`: validated, its no-decompression levels resolved,
// its work bounded, then the producers in their fixed order. The error is a
// sentence for the diver (validation, resolution, the work bound, the bailout
// set's refusals, a planner this build lacks). With `texts`, every option is
// written into it as soon as it is planned (a whole list of contingencies or
// losses once the list is planned) and the result's option lists are left
// empty.
Result<ScenarioSetResult> run_bailout_analysis(plan::PlanInput input,
                                               const ScenarioPlanners& planners = engine_planners(),
                                               AnswerTexts* texts = nullptr);

// The most full dive plans the analysis of a request whose levels are
// resolved can make: every producer's enumeration at its largest, each plan
// also replaying the preceding dives the planner keeps.
uint64_t analysis_plan_bound(const plan::PlanInput& input);

// The bailout point of an open-circuit dive: the last of its deepest steps
// (depths within 1e-9 m count as equal); none for an empty schedule.
const plan::ScheduleStep* deepest_step(std::span<const plan::ScheduleStep> steps);

// The answer document: the nine members in their fixed order, each written in
// the form of the plan documents (keys of every nested object sorted). The
// options are written side by side on `fork`.
std::string bailout_answer_json(const ScenarioSetResult& result, const runtime::ForkJoin& fork = {});
// The same document of an analysis whose options were written into `texts`.
std::string bailout_answer_json(const ScenarioSetResult& result, AnswerTexts texts);

// plan_ccr_bailout for one `input` value: decoded, analysed and written, each
// option as soon as it is planned, so that the plans of the whole analysis
// are never held at once.
Result<dispatch::ResultJson> plan_ccr_bailout(const json::Value& request,
                                              const ScenarioPlanners& planners = engine_planners());

}  // namespace quorvane::scenarios
