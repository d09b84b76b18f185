#include "scenarios/bailout_set.hpp"

#include <bit>
#include <cmath>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "deco/model_descriptor.hpp"
#include "plan/plan_clone.hpp"
#include "plan/plan_note.hpp"
#include "text/format.hpp"

namespace quorvane::scenarios {
namespace {

namespace note = planner::note;
using planner::PlannedGasUse;

std::vector<uint64_t> all_but(const std::vector<uint64_t>& gases, std::size_t left_out) {
  std::vector<uint64_t> out;
  for (std::size_t i = 0; i < gases.size(); ++i) {
    if (i != left_out) out.push_back(gases[i]);
  }
  return out;
}

// At the end of the bottom: every gas together, each gas alone, then (for up
// to five gases) every other combination by its bit mask over the gases.
std::vector<std::vector<uint64_t>> end_of_bottom_combinations(const std::vector<uint64_t>& gases) {
  const std::size_t n = gases.size();
  if (n <= 1) return {gases};
  std::vector<std::vector<uint64_t>> out{gases};
  for (uint64_t g : gases) out.push_back({g});
  if (n > kMaxCombinedBailoutGases) return out;
  for (uint32_t mask = 1; mask + 1 < (1U << n); ++mask) {
    if (std::popcount(mask) < 2) continue;
    std::vector<uint64_t> combination;
    for (std::size_t i = 0; i < n; ++i) {
      if ((mask >> i) & 1U) combination.push_back(gases[i]);
    }
    out.push_back(std::move(combination));
  }
  return out;
}

// At the end of an earlier level: every gas together, then every gas but
// one, leaving out the last gas first.
std::vector<std::vector<uint64_t>> end_of_level_combinations(const std::vector<uint64_t>& gases) {
  if (gases.size() <= 1) return {gases};
  std::vector<std::vector<uint64_t>> out{gases};
  for (std::size_t i = gases.size(); i-- > 0;) out.push_back(all_but(gases, i));
  return out;
}

std::string scenario_label(const planner::PlanInput& input, const BailoutPoint& point,
                           const std::vector<uint64_t>& combination, std::size_t bailout_gas_count) {
  const std::string gases = combination.size() == bailout_gas_count && bailout_gas_count > 1
                                ? std::string("All bailout gases")
                                : gas_indices_label(input.gases, combination);
  if (point.kind != BailoutPointKind::EndOfLevel) return gases;
  const double depth = point.levelIndex < input.levels.size() ? input.levels[point.levelIndex].depthM : 0.0;
  return fmt::format("From {} m - {}", text::fixed(depth, 0), gases);
}

planner::PlanIssue primary_issue(planner::PlanNote n) { return planner::make_plan_issue(std::move(n), {}); }

}  // namespace

std::vector<uint64_t> bailout_gas_indices(const std::vector<planner::PlannedGas>& gases) {
  std::vector<uint64_t> out;
  for (std::size_t i = 0; i < gases.size(); ++i) {
    if (gases[i].useType == PlannedGasUse::OcBailout || gases[i].useType == PlannedGasUse::DiluentBailout) {
      out.push_back(i);
    }
  }
  return out;
}

std::vector<BailoutPointCombinations> bailout_points(std::size_t level_count, const std::vector<uint64_t>& gases,
                                                     std::vector<planner::PlanIssue>& issues) {
  std::vector<BailoutPointCombinations> out;
  out.push_back({BailoutPoint{BailoutPointKind::AfterBottom, 0}, end_of_bottom_combinations(gases)});
  if (gases.size() > kMaxCombinedBailoutGases) {
    issues.push_back(primary_issue(note::BailoutCombinationsOmitted{kMaxCombinedBailoutGases}));
  }
  for (std::size_t level = 0; level + 1 < level_count; ++level) {
    out.push_back({BailoutPoint{BailoutPointKind::EndOfLevel, level}, end_of_level_combinations(gases)});
  }
  return out;
}

std::string bailout_scenario_id(const BailoutPoint& point, const std::vector<uint64_t>& combination,
                                std::size_t bailout_gas_count) {
  const std::string gases = combination.size() == bailout_gas_count && bailout_gas_count > 1
                                ? std::string("all")
                                : gas_indices_id(combination);
  if (point.kind != BailoutPointKind::EndOfLevel) return gases;
  return fmt::format("l{}:{}", point.levelIndex, gases);
}

std::optional<Error> bailout_set_refusal(const planner::PlanInput& input) {
  if (bailout_gas_indices(input.gases).empty()) {
    return make_error(planner::plan_note_text(note::BailoutNoOcCapableGas{}));
  }
  if (deco::describe(input.config.algorithm).scenarioSets) return std::nullopt;
  return make_error(planner::plan_note_text(note::BailoutAlgorithmUnsupported{}), ErrorKind::Unsupported);
}

Result<BailoutSetOutcome> scenario_set(const planner::PlanInput& input, std::vector<planner::PlanIssue>& issues,
                                       const ScenarioScopeFn& scope_fn, const ScenarioPlanners& planners) {
  if (std::optional<Error> refused = bailout_set_refusal(input)) return std::move(*refused);
  const std::vector<uint64_t> gases = bailout_gas_indices(input.gases);
  if (deco::describe(input.config.algorithm).plannedOnBuhlmannInstead) {
    issues.push_back(primary_issue(note::VpmNotImplemented{}));
  }

  const planner::PlanContext plan = planner::make_plan_context(planner::clone_plan_input(input));
  const ModelEntry& entry = bailout_entry(planners, input.config);
  const std::vector<BailoutPointCombinations> points = bailout_points(input.levels.size(), gases, issues);
  // The loop dive (first) and every scenario are planned side by side; the
  // loop below takes them in enumeration order.
  std::vector<BailoutSpec> specs;
  for (const BailoutPointCombinations& point : points) {
    for (const std::vector<uint64_t>& combination : point.combinations) {
      specs.push_back(open_circuit_bailout(point.point, combination));
    }
  }
  std::vector<ScenarioPlan> plans(specs.size() + 1);
  planners.fork.for_each(plans.size(),
                         [&](std::size_t i) { plans[i] = entry(plan, i == 0 ? nullptr : &specs[i - 1]); });

  BailoutSetOutcome outcome;
  outcome.primaryRuntimeMin = plans[0].plan.summary.totalRuntimeMin;
  // A loop dive that could not be planned has no runtime to measure the
  // scenarios against: they are all kept rather than all dropped.
  const double runtime = outcome.primaryRuntimeMin;
  const bool cut_off = std::isfinite(runtime) && runtime > 0.0;
  const double limit = kSurvivableRuntimeMultiple * runtime;

  uint64_t omitted = 0;
  std::size_t next = 1;
  for (const BailoutPointCombinations& point : points) {
    for (const std::vector<uint64_t>& combination : point.combinations) {
      ScenarioPlan planned = std::move(plans[next++]);
      if (point.point.kind == BailoutPointKind::AfterBottom) {
        outcome.bailoutAtMin = planned.bailoutAtMin;
        outcome.bailoutDepthM = planned.bailoutDepthM;
      }
      if (cut_off && planned.plan.summary.totalRuntimeMin > limit) {
        ++omitted;
        continue;
      }
      planned.plan.series.reset();
      planner::BailoutOption option;
      option.id = bailout_scenario_id(point.point, combination, gases.size());
      option.label = scenario_label(input, point.point, combination, gases.size());
      scope_scenario_plan(planned.plan,
                          scope_fn(option.id, option.label, planned.bailoutAtMin, planned.bailoutDepthM), true);
      option.gasIndices = combination;
      option.bailoutAtMin = planned.bailoutAtMin;
      option.bailoutDepthM = planned.bailoutDepthM;
      option.loopAssumedToM = planned.loopAssumedToM;
      option.output = std::move(planned.plan);
      outcome.options.push_back(std::move(option));
    }
  }
  if (omitted > 0) {
    issues.push_back(
        primary_issue(note::BailoutScenariosOmittedRuntime{omitted, kSurvivableRuntimeMultiple, limit}));
  }
  return outcome;
}

}  // namespace quorvane::scenarios
