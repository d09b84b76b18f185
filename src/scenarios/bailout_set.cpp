/*
 * Enumerates the open-circuit bailouts of a rebreather dive and plans each as a scenario. Bailout
 * gases are picked out as indices into the plan's gas list, combined per bailout point, and
 * flattened into one numbered list whose order fixes the order of the answer. The plans then run
 * on the planners' fork, each writing only to slots of its own number. Only after the fork are
 * scenarios with too long a runtime dropped, because that limit depends on the loop dive planned
 * alongside them.
 */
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

namespace note = plan::note;
using plan::PlannedGasUse;

// `left_out` is a position in `gases`, not one of the gas indices stored there; the order of the
// rest is kept.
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
  // Stopping before the full mask leaves out the combination of all gases, which is already first
  // in the list. Three gases give masks 1 to 6, of which 3, 5 and 6 survive the bit count below,
  // so the list holds 1 + 3 + 3 = 7 entries. `end_of_bottom_combinations` in bailout_analysis.cpp
  // counts the same number for the work bound, so the two must change together.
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
  // For gases {a, b, c} this adds {a, b}, {a, c} and {b, c}, four combinations with the full set.
  // The decrement inside the condition lets the unsigned index reach 0 without wrapping in the
  // body.
  for (std::size_t i = gases.size(); i-- > 0;) out.push_back(all_but(gases, i));
  return out;
}

std::string scenario_label(const plan::PlanInput& input, const BailoutPoint& point,
                           const std::vector<uint64_t>& combination, std::size_t bailout_gas_count) {
  // A lone bailout gas is named as itself, since "all" would say nothing about which gas it is.
  const std::string gases = combination.size() == bailout_gas_count && bailout_gas_count > 1
                                ? std::string("All bailout gases")
                                : gas_indices_label(input.gases, combination);
  if (point.kind != BailoutPointKind::EndOfLevel) return gases;
  const double depth = point.level_index < input.levels.size() ? input.levels[point.level_index].depthM : 0.0;
  return fmt::format("From {} m - {}", text::fixed(depth, 0), gases);
}

plan::PlanIssue primary_issue(plan::PlanNote n) { return plan::make_plan_issue(std::move(n), {}); }

}  // namespace

// The results are ascending positions in `gases`, and every combination, id and label below is
// built from these values.
std::vector<uint64_t> bailout_gas_indices(const std::vector<plan::PlannedGas>& gases) {
  std::vector<uint64_t> out;
  for (std::size_t i = 0; i < gases.size(); ++i) {
    if (gases[i].useType == PlannedGasUse::OcBailout || gases[i].useType == PlannedGasUse::DiluentBailout) {
      out.push_back(i);
    }
  }
  return out;
}

std::vector<BailoutPointCombinations> bailout_points(std::size_t level_count, const std::vector<uint64_t>& gases,
                                                     std::vector<plan::PlanIssue>& issues) {
  std::vector<BailoutPointCombinations> out;
  out.push_back({BailoutPoint{BailoutPointKind::AfterBottom, 0}, end_of_bottom_combinations(gases)});
  if (gases.size() > kMaxCombinedBailoutGases) {
    issues.push_back(primary_issue(note::BailoutCombinationsOmitted{kMaxCombinedBailoutGases}));
  }
  // The last level gets no entry because its end is the AfterBottom point. Writing `level + 1 <
  // level_count` also keeps a count of 0 from wrapping. With three levels and three gases there
  // are 7 + 2 * 4 = 15 scenarios.
  for (std::size_t level = 0; level + 1 < level_count; ++level) {
    out.push_back({BailoutPoint{BailoutPointKind::EndOfLevel, level}, end_of_level_combinations(gases)});
  }
  return out;
}

// The level index, as in "l1:all", keeps ids apart where two levels have the same depth and so the
// same label.
std::string bailout_scenario_id(const BailoutPoint& point, const std::vector<uint64_t>& combination,
                                std::size_t bailout_gas_count) {
  const std::string gases = combination.size() == bailout_gas_count && bailout_gas_count > 1
                                ? std::string("all")
                                : gas_indices_id(combination);
  if (point.kind != BailoutPointKind::EndOfLevel) return gases;
  return fmt::format("l{}:{}", point.level_index, gases);
}

// A missing bailout gas is reported before an unsupported algorithm, and only the latter carries
// the Unsupported kind.
std::optional<Error> bailout_set_refusal(const plan::PlanInput& input) {
  if (bailout_gas_indices(input.gases).empty()) {
    return make_error(plan::plan_note_text(note::BailoutNoOcCapableGas{}));
  }
  if (deco::describe(input.config.algorithm).scenario_sets) return std::nullopt;
  return make_error(plan::plan_note_text(note::BailoutAlgorithmUnsupported{}), ErrorKind::Unsupported);
}

Result<BailoutSetOutcome> scenario_set(const plan::PlanInput& input, std::vector<plan::PlanIssue>& issues,
                                       const ScenarioScopeFn& scope_fn, const ScenarioPlanners& planners,
                                       OptionTexts* texts, std::string_view id_prefix) {
  // Past this check `gases` has at least one entry, so no scenario is planned with an empty
  // combination.
  if (std::optional<Error> refused = bailout_set_refusal(input)) return std::move(*refused);
  const std::vector<uint64_t> gases = bailout_gas_indices(input.gases);
  if (deco::describe(input.config.algorithm).planned_on_buhlmann_instead) {
    issues.push_back(primary_issue(note::VpmNotImplemented{}));
  }

  const plan::PlanContext plan = plan::make_plan_context(plan::clone_plan_input(input));
  const ModelEntry& entry = bailout_entry(planners, input.config);
  const std::vector<BailoutPointCombinations> points = bailout_points(input.levels.size(), gases, issues);
  // The pointers refer into `points`, which is const and outlives the fork, so flattening copies
  // no combinations.
  struct Scenario {
    const BailoutPoint* point;
    const std::vector<uint64_t>* combination;
  };
  std::vector<Scenario> scenarios;
  for (const BailoutPointCombinations& point : points) {
    for (const std::vector<uint64_t>& combination : point.combinations) scenarios.push_back({&point.point, &combination});
  }

  // The loop dive (first) and every scenario are planned side by side, each
  // scenario finished on its own thread: made an option and, when the
  // answer is being written, written and its plan dropped. Which of them
  // are kept is settled below, once the loop dive's runtime is known.
  const std::size_t count = scenarios.size();
  // With `texts` no options are held here; otherwise the vector has its full size before the fork,
  // so that threads assign to separate elements and never grow it.
  std::vector<plan::BailoutOption> options(texts ? 0 : count);
  // Each scenario's runtime and bailout point, for the choice below.
  struct Outline {
    double runtime_min = 0;
    double at_min = 0;
    double depth_m = 0;
  };
  std::vector<Outline> outlines(count);
  if (texts) texts->open(count);
  double primary_runtime = 0;
  // Item 0 is the loop dive, so scenario k runs as item k + 1 and uses slot k in `outlines`,
  // `options` and `texts`.
  planners.fork.for_each(count + 1, [&](std::size_t i) {
    if (i == 0) {
      primary_runtime = entry(plan, nullptr).plan.summary.totalRuntimeMin;
      return;
    }
    const Scenario& s = scenarios[i - 1];
    const BailoutSpec spec = open_circuit_bailout(*s.point, *s.combination);
    ScenarioPlan planned = entry(plan, &spec);
    // Taken before the plan moves into the option, because with `texts` the option is gone by the
    // time the runtime limit is known.
    outlines[i - 1] = {planned.plan.summary.totalRuntimeMin, planned.bailout_at_min, planned.bailout_depth_m};
    planned.plan.series.reset();
    plan::BailoutOption option;
    const std::string id = bailout_scenario_id(*s.point, *s.combination, gases.size());
    // The prefix goes into the option's id only; the scope function below receives the bare id.
    option.id = std::string(id_prefix) + id;
    option.label = scenario_label(input, *s.point, *s.combination, gases.size());
    scope_scenario_plan(planned.plan, scope_fn(id, option.label, planned.bailout_at_min, planned.bailout_depth_m), true);
    option.gasIndices = *s.combination;
    option.bailoutAtMin = planned.bailout_at_min;
    option.bailoutDepthM = planned.bailout_depth_m;
    option.loopAssumedToM = planned.loop_assumed_to_m;
    option.output = std::move(planned.plan);
    if (texts) {
      texts->put(i - 1, option);
    } else {
      options[i - 1] = std::move(option);
    }
  });

  BailoutSetOutcome outcome;
  outcome.primary_runtime_min = primary_runtime;
  // A loop dive that could not be planned has no runtime to measure the
  // scenarios against: they are all kept rather than all dropped.
  const double runtime = outcome.primary_runtime_min;
  // The negated case covers a zero, negative, infinite or NaN runtime, where `limit` would be
  // meaningless and is not used.
  const bool cut_off = std::isfinite(runtime) && runtime > 0.0;
  const double limit = kSurvivableRuntimeMultiple * runtime;

  uint64_t omitted = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // This comes before the runtime check, so the bailout point is filled in even when every
    // scenario of the bottom is omitted.
    if (scenarios[i].point->kind == BailoutPointKind::AfterBottom) {
      outcome.bailout_at_min = outlines[i].at_min;
      outcome.bailout_depth_m = outlines[i].depth_m;
    }
    if (cut_off && outlines[i].runtime_min > limit) {
      ++omitted;
      // The text was already written during the fork, so an omitted scenario has to be withdrawn
      // by the same number it was put under.
      if (texts) texts->drop(i);
      continue;
    }
    // Kept options follow the enumeration order, whichever thread finished first.
    if (!texts) outcome.options.push_back(std::move(options[i]));
  }
  // One issue reports the whole count, in place of one for each omitted scenario.
  if (omitted > 0) {
    issues.push_back(
        primary_issue(note::BailoutScenariosOmittedRuntime{omitted, kSurvivableRuntimeMultiple, limit}));
  }
  return outcome;
}

}  // namespace quorvane::scenarios
