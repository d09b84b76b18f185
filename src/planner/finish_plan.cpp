#include "planner/finish_plan.hpp"

#include <bit>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>

#include "deco/recent_values.hpp"
#include "plan/breathable_rows.hpp"
#include "planner/gas_supply_notes.hpp"
#include "planner/profile_checks.hpp"
#include "planner/result_assembly.hpp"
#include "planner/value_marking.hpp"

using namespace quorvane::plan;

namespace quorvane::planner {
namespace {

void finish_dive(const PlanContext& plan, PlanResult& result, std::vector<PlanIssue> pre_notes) {
  const PlanConfig& config = plan.config();
  append_profile_checks(plan, result.steps, result.warnings);
  const auto& scrubber = config.scrubberDurationMin;
  append_issues(result.warnings, scrubber_notes(config.ccrMode, scrubber.has_value(), scrubber.value_or(0.0),
                                                result.summary.totalRuntimeMin));
  fill_gas_records(plan, result);
  append_issues(result.warnings, std::move(pre_notes));
  append_gas_set_notes(plan, result);
  append_issues(result.warnings, gas_supply_notes(result, scope::Primary{}, !config.ccrMode));
}

void finish_scenario(const PlanContext& plan, const deco::ScenarioEvent& event, const deco::ScenarioFigures& figures,
                     PlanResult& result, std::vector<PlanIssue> pre_notes) {
  const bool bailout = std::holds_alternative<deco::OpenCircuitBailout>(event.action);
  if (!result.summary.unresolvable) {
    if (bailout) summarize_steps_until(plan, result, figures.ascent_start_min);
    // On a failed loop the loop legs after the event are not flown as
    // planned on the loop, so the checks leave them out.
    append_profile_checks(plan, result.steps, result.warnings, LoopCheckWindow{!bailout, figures.switch_at_min});
  }
  append_issues(result.warnings, gas_supply_notes(result, scope::Primary{}, true));
  append_issues(result.warnings, std::move(pre_notes));
}

// The front end receives the inert partial pressures of each row marked.
// The rows of one stop or level repeat the same pressures, and a mark depends
// on the value's bits alone: the mark of the value before is kept.
void mark_reported_values(PlanResult& result) {
  deco::RecentValues<uint64_t, double, 1> n2_marks;
  deco::RecentValues<uint64_t, double, 1> he_marks;
  const auto marked = [](deco::RecentValues<uint64_t, double, 1>& marks, double value) {
    return marks.of(std::bit_cast<uint64_t>(value), [value](double& m) { m = mark_plan_value(value); });
  };
  for (ScheduleStep& step : result.steps) {
    if (!step.gasDetail) continue;
    step.gasDetail->ppN2Bar = marked(n2_marks, step.gasDetail->ppN2Bar);
    step.gasDetail->ppHeBar = marked(he_marks, step.gasDetail->ppHeBar);
  }
}

}  // namespace

PlanResult finish_plan(const PlanContext& plan, deco::EntryResult planned, const deco::ScenarioEvent* event,
                       std::vector<PlanIssue> pre_notes) {
  PlanResult result = std::move(planned.result);
  // Whatever the model, a schedule that puts the diver on a gas too thin to
  // breathe, on any row, is no schedule.
  if (!result.summary.unresolvable) {
    if (std::optional<UnresolvablePlan> hypoxic = unbreathable_row_failure(plan, result.steps)) {
      set_plan_failure(result, std::move(*hypoxic));
    }
  }
  if (event) {
    finish_scenario(plan, *event, planned.figures, result, std::move(pre_notes));
  } else if (result.summary.unresolvable) {
    append_issues(result.warnings, std::move(pre_notes));
  } else {
    finish_dive(plan, result, std::move(pre_notes));
  }
  round_reported_figures(result);
  mark_reported_values(result);
  return result;
}

}  // namespace quorvane::planner
