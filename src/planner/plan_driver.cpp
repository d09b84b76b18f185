#include "planner/plan_driver.hpp"

#include <utility>
#include <variant>

#include "deco/hybrid_series.hpp"
#include "deco/model_descriptor.hpp"
#include "deco/plan_entry.hpp"
#include "deco/plan_run.hpp"
#include "deco/request_budget.hpp"
#include "deco/thalmann_model.hpp"
#include "deco/zhl16c.hpp"
#include "planner/finish_plan.hpp"
#include "planner/gf_solver.hpp"
#include "planner/no_deco_levels.hpp"
#include "planner/plan_validation.hpp"

using namespace quorvane::plan;

namespace quorvane::planner {
namespace {

// The result of a plan that stopped before any schedule: no rows, zero
// figures, no gas records.
PlanResult early_failure(UnresolvablePlan failure) {
  PlanResult result;
  result.summary.unresolvable = std::move(failure);
  return result;
}

}  // namespace

deco::EntryResult buhlmann_entry(const PlanContext& plan, const deco::ScenarioEvent* event) {
  return deco::plan_entry(deco::ZhL16cModel{}, plan, event);
}

deco::EntryResult thalmann_entry(const PlanContext& plan, const deco::ScenarioEvent* event) {
  deco::EntryResult entry = deco::visit_thalmann_model(
      plan.config().thalmannVariant, [&](auto model) { return deco::plan_entry(model, plan, event); });
  entry.result.internals = {};
  return entry;
}

PlanResult plan_profile_with_levels(const PlanContext& plan) { return buhlmann_entry(plan, nullptr).result; }

PlanResult run_thalmann_planner(const PlanContext& plan) { return thalmann_entry(plan, nullptr).result; }

PlanResult plan_schedule(const PlanContext& plan, std::vector<PlanIssue> pre_notes) {
  const deco::ModelDescriptor model = deco::describe(plan.config().algorithm);
  PlanResult result;
  switch (model.planner) {
    case deco::ModelPlanner::Buhlmann:
      result = plan_profile_with_levels(plan);
      break;
    case deco::ModelPlanner::Thalmann:
      result = run_thalmann_planner(plan);
      break;
    case deco::ModelPlanner::GfSolver:
      result = run_gf_solver(plan);
      break;
    case deco::ModelPlanner::HybridMaxCeiling:
    case deco::ModelPlanner::HybridFrontier:
      result = deco::plan_hybrid(plan);
      break;
  }
  // VPM-B is planned on Bühlmann, and the diver is told so first.
  if (model.planned_on_buhlmann_instead) {
    result.warnings.insert(result.warnings.begin(), make_plan_issue(note::VpmNotImplemented{}, scope::Primary{}));
  }
  return finish_plan(plan, deco::EntryResult{std::move(result), {}}, nullptr, std::move(pre_notes));
}

namespace {

PlanResult plan_request(PlanInput input, deco::WorkerScratch& scratch) {
  if (std::optional<UnresolvablePlan> invalid = validate_plan_input(input)) return early_failure(std::move(*invalid));

  std::vector<PlanIssue> pre_notes;
  for (std::size_t i = 0; i < input.levels.size(); ++i) {
    const DiveLevel& level = input.levels[i];
    if (level.timeMode == LevelTimeMode::Minutes && level.bottomTimeMin == 0.0) {
      pre_notes.push_back(make_plan_issue(note::LevelTimeZero{i + 1}, scope::Primary{}));
    }
  }

  NoDecoResolution resolution = resolve_no_deco_levels(input, &scratch);
  if (auto* refused = std::get_if<UnresolvablePlan>(&resolution)) return early_failure(std::move(*refused));
  auto* resolved = std::get_if<NoDecoResolved>(&resolution);
  if (!resolved) return plan_schedule(make_plan_context(std::move(input), &scratch), std::move(pre_notes));

  PlanResult result = plan_schedule(make_plan_context(std::move(resolved->input), &scratch), std::move(pre_notes));
  if (!result.summary.unresolvable) result.levelTimes = std::move(resolved->timings);
  prepend_issues(result.warnings, std::move(resolved->issues));
  return result;
}

}  // namespace

PlanResult run_dive_plan(PlanInput input, deco::WorkerScratch& scratch) {
  // The whole request, its earlier dives and the searches of its levels
  // timed to the no-decompression limit included, plans within one budget;
  // a request past it is refused, whatever its abandoned runs said.
  const deco::RequestBudgetScope budget;
  PlanResult result = plan_request(std::move(input), scratch);
  // A plan that already put the diver on a gas too thin to breathe says so
  // rather than that it was too long: the safety reason comes first.
  const auto& failure = result.summary.unresolvable;
  const bool unbreathable = failure && failure->reason == UnresolvableReason::NoBreathableGas;
  if (budget.refused() && !unbreathable) return early_failure(deco::request_refusal(budget.budget()));
  return result;
}

PlanResult run_dive_plan(PlanInput input) {
  deco::WorkerScratch scratch;
  return run_dive_plan(std::move(input), scratch);
}

}  // namespace quorvane::planner
