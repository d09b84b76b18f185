/*
 * Runs dives and bailout scenarios on the Bühlmann and Thalmann engines and prepares their inputs,
 * issues, ids and labels. A model planner from engine_planners borrows a scratch, runs the model's
 * entry and, when a bailout is given, finishes the plan and notes when and how deep the bailout
 * happened. Around that run, resolve_scenario_input settles no-decompression levels beforehand,
 * and scope_scenario_plan afterwards makes the plan's issues name their scenario.
 */
#include "scenarios/scenario_requests.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "deco/inspired_gas.hpp"
#include "deco/model_descriptor.hpp"
#include "deco/plan_entry.hpp"
#include "plan/planner_gas.hpp"
#include "planner/finish_plan.hpp"
#include "planner/gas_supply_notes.hpp"
#include "planner/no_deco_levels.hpp"
#include "planner/plan_driver.hpp"

namespace quorvane::scenarios {
namespace {

using plan::PlanContext;

// A model's plan of the dive alone is only read for its runtime; a plan with
// a scenario is finished like every plan the diver reads.
ScenarioPlan scenario_plan(const PlanContext& plan, deco::EntryResult entry, const BailoutSpec* spec) {
  if (!spec) return ScenarioPlan{std::move(entry.result)};
  // Copied out first, because the entry is moved into finish_plan before the bailout point is
  // read.
  const deco::ScenarioFigures figures = entry.figures;
  ScenarioPlan out;
  out.plan = planner::finish_plan(plan, std::move(entry), spec);
  // A bailout is taken where the ascent begins; a failed loop fails where
  // the event took effect.
  if (std::holds_alternative<deco::OpenCircuitBailout>(spec->action)) {
    out.bailout_at_min = figures.ascent_start_min;
    out.bailout_depth_m = figures.ascent_start_depth_m;
  } else {
    out.bailout_at_min = figures.switch_at_min;
    out.bailout_depth_m = figures.switch_point_depth_m;
  }
  return out;
}

ScenarioPlan buhlmann_plan(const PlanContext& plan, const BailoutSpec* spec) {
  return scenario_plan(plan, planner::buhlmann_entry(plan, spec), spec);
}

ScenarioPlan thalmann_plan(const PlanContext& plan, const BailoutSpec* spec) {
  return scenario_plan(plan, planner::thalmann_entry(plan, spec), spec);
}

bool is_gas_supply_code(plan::PlanIssueCode code) {
  using plan::PlanIssueCode;
  return code == PlanIssueCode::GasShort || code == PlanIssueCode::GasIntoReserve ||
         code == PlanIssueCode::LoopGasShort || code == PlanIssueCode::LoopGasThin;
}

}  // namespace

BailoutSpec open_circuit_bailout(BailoutPoint point, std::vector<uint64_t> gas_indices) {
  return BailoutSpec{point.kind, point.level_index, deco::OpenCircuitBailout{std::move(gas_indices)}};
}

plan::LoopMode loop_mode_of(const LoopFailureModel& model) {
  return std::visit([](const auto& m) -> plan::LoopMode { return m; }, model);
}

double failed_loop_ppo2(const LoopFailureModel& model, double o2_fraction, double ambient_bar) {
  // The target is capped by what the gas gives at this pressure: with a target of 1.2 bar and 21%
  // oxygen, 4 bar ambient yields 0.84 bar, while at 6 bar the gas would give 1.26 and the result
  // stays 1.2.
  if (const auto* manual = std::get_if<plan::loop_mode::Manual>(&model)) {
    return std::fmin(manual->target_ppo2_bar, o2_fraction * ambient_bar);
  }
  return deco::semi_closed_loop_oxygen(std::get<plan::loop_mode::SemiClosed>(model).model, o2_fraction,
                                       ambient_bar);
}

ScenarioPlan run_thalmann_variant(const PlanContext& plan, const BailoutSpec& spec) {
  return thalmann_plan(plan, &spec);
}

const ScenarioPlanners& engine_planners() {
  static const ScenarioPlanners planners = [] {
    // The planners below capture this pointer by value, so a copy of them keeps the shelf alive.
    auto shelf = std::make_shared<deco::WorkerScratchShelf>();
    const auto on_scratch = [shelf](ScenarioPlan (*entry)(const PlanContext&, const BailoutSpec*)) {
      return [shelf, entry](const PlanContext& plan, const BailoutSpec* spec) {
        // Each call holds its own lease until the entry returns, so plans running side by side do
        // not share a scratch.
        const deco::WorkerScratchShelf::Lease scratch = shelf->take();
        return entry(plan.with_scratch(scratch.get()), spec);
      };
    };
    ScenarioPlanners engines{on_scratch(buhlmann_plan), on_scratch(thalmann_plan),
                             [shelf](plan::PlanInput input) {
                               const deco::WorkerScratchShelf::Lease scratch = shelf->take();
                               return planner::run_dive_plan(std::move(input), *scratch);
                             }};
    engines.shelf = shelf;
    return engines;
  }();
  return planners;
}

// Chosen by the tissues the algorithm's scenarios run on, which need not be its own model. The
// result refers into `planners`, which must outlive it.
const ModelEntry& bailout_entry(const ScenarioPlanners& planners, const plan::PlanConfig& config) {
  switch (deco::describe(config.algorithm).scenario_tissues) {
    case deco::TissueModel::Thalmann:
      return planners.thalmann;
    case deco::TissueModel::Buhlmann:
      break;
  }
  return planners.buhlmann;
}

// An empty optional is a success: nothing had to be resolved and the caller goes on with its own
// `input`. A value replaces that input, and an error carries the refusal's detail.
Result<std::optional<plan::PlanInput>> resolve_scenario_input(const plan::PlanInput& input) {
  planner::NoDecoResolution resolution = planner::resolve_no_deco_levels(input);
  if (auto* refused = std::get_if<plan::UnresolvablePlan>(&resolution)) {
    return make_error(std::move(refused->detail));
  }
  if (auto* resolved = std::get_if<planner::NoDecoResolved>(&resolution)) {
    return std::optional<plan::PlanInput>(std::move(resolved->input));
  }
  return std::optional<plan::PlanInput>();
}

void scope_scenario_plan(plan::PlanResult& plan, const plan::PlanIssueScope& scope, bool check_gas) {
  if (std::holds_alternative<plan::scope::Primary>(scope)) return;
  auto& issues = plan.warnings;
  // The plan's own supply issues give way to notes made for this scope. This must come before the
  // append, or new notes with the same codes would be erased too.
  std::erase_if(issues, [](const plan::PlanIssue& issue) { return is_gas_supply_code(issue.code); });
  scope_primary_issues(issues, scope);
  plan::append_issues(issues, planner::gas_supply_notes(plan, scope, check_gas));
}

void scope_primary_issues(std::vector<plan::PlanIssue>& issues, const plan::PlanIssueScope& scope) {
  for (plan::PlanIssue& issue : issues) {
    // Issues already scoped to a nested scenario keep their text and scope, and a second pass with
    // a scenario's scope adds no second prefix.
    if (!std::holds_alternative<plan::scope::Primary>(issue.scope)) continue;
    issue.message = plan::scoped_message(scope, issue.message);
    issue.scope = plan::clone_issue_scope(scope);
  }
}

// Indices 0 and 2 give "g0+g2"; the order is kept, so 2 and 0 give a different id, and an empty
// list gives an empty text.
std::string gas_indices_id(const std::vector<uint64_t>& indices) {
  std::vector<std::string> parts;
  for (uint64_t i : indices) parts.push_back(fmt::format("g{}", i));
  return fmt::format("{}", fmt::join(parts, "+"));
}

std::string gas_indices_label(const std::vector<plan::PlannedGas>& gases, const std::vector<uint64_t>& indices) {
  std::vector<std::string> parts;
  for (uint64_t i : indices) {
    // An index past the list is left out of the label, though gas_indices_id still writes it.
    if (i >= gases.size()) continue;
    const plan::PlannerGas gas = plan::planner_gas_from_planned(gases[i]);
    parts.push_back(plan::gas_label(gas.o2_fraction, gas.he_fraction));
  }
  return fmt::format("{}", fmt::join(parts, " + "));
}

}  // namespace quorvane::scenarios
