/*
 * Plans an open-circuit dive again for each way its deco gases can be lost, crossing turn points
 * with sets of lost gases. loss_setup filters and resolves the request, plan_intact gives the
 * figures for comparison, and plan_scenario removes the gases, plans, and maps the results back to
 * the request's gas numbers. Scenario ids are built from the same turn points and lost sets in all
 * three public functions, so a change to the enumeration or the id format changes which ids are
 * found.
 */
#include "scenarios/loss_of_deco.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include <fmt/format.h>

#include "plan/plan_clone.hpp"
#include "plan/plan_note.hpp"
#include "planner/plan_validation.hpp"
#include "text/format.hpp"

namespace quorvane::scenarios {
namespace {

using plan::PlanIssueCode;
using plan::PlanInput;
using plan::PlannedGasUse;

// A scenario's time to surface is not survivable in practice from this long
// on, or from this multiple of the intact dive's when it also adds an hour.
constexpr double kUnsurvivableTtsMin = 360;
constexpr double kUnsurvivableTtsRatio = 4;
constexpr double kUnsurvivableTtsExtraMin = 60;

// The request the scenarios vary, with what they share: the deco gases and
// the intact dive's figures.
struct LossSetup {
  // An owned copy with its levels resolved; scenarios clone it and leave it unchanged.
  PlanInput input;
  // Indices into input.gases in ascending order, never empty once loss_setup has succeeded.
  std::vector<uint64_t> deco_gases;
};

// Names the last level still dived, by its index in the request.
struct TurnPoint {
  std::optional<std::size_t> after_level;  // none: the whole dive
};

// Validated, resolved, open circuit and with a deco gas; none otherwise.
std::optional<LossSetup> loss_setup(const PlanInput& request) {
  // Validation answers with an issue when something is wrong, so a value here means the request is
  // refused.
  if (planner::validate_plan_input(request)) return std::nullopt;
  auto resolved = resolve_scenario_input(request);
  if (!resolved.ok()) return std::nullopt;
  // An empty optional inside a successful result means there is no replacement request, so the
  // original is cloned.
  LossSetup setup{resolved->has_value() ? std::move(**resolved) : plan::clone_plan_input(request), {}};
  if (setup.input.config.ccrMode) return std::nullopt;
  setup.deco_gases = deco_gas_indices(setup.input.gases);
  if (setup.deco_gases.empty()) return std::nullopt;
  return setup;
}

// The whole dive comes first, then each level but the last, because turning after the last level
// is the whole dive again. Three levels give none, 0 and 1. Writing level + 1 < size avoids
// unsigned wraparound on an empty list.
std::vector<TurnPoint> turn_points(const PlanInput& input, bool no_turn_points) {
  std::vector<TurnPoint> out{TurnPoint{}};
  if (no_turn_points) return out;
  for (std::size_t level = 0; level + 1 < input.levels.size(); ++level) out.push_back(TurnPoint{level});
  return out;
}

// All deco gases at once (with more than one), then each alone.
std::vector<std::vector<uint64_t>> lost_sets(const std::vector<uint64_t>& deco) {
  std::vector<std::vector<uint64_t>> out;
  // With a single deco gas the full set equals that gas alone, so adding it would plan the same
  // scenario twice. Gases 1 and 2 give {1, 2}, {1} and {2}.
  if (deco.size() > 1) out.push_back(deco);
  for (uint64_t g : deco) out.push_back({g});
  return out;
}

// Comparing sizes is enough because the lost sets come from lost_sets and are subsets of deco. A
// lone deco gas answers false, so it is named by itself and not as "all".
bool holds_all(const std::vector<uint64_t>& lost, const std::vector<uint64_t>& deco) {
  return deco.size() > 1 && lost.size() == deco.size();
}

// Losing every one of several gases on the whole dive gives "lod:all", and the same loss after the
// first level gives "lod:l0:all". Indices are those of the request, not of the reduced gas list.
std::string scenario_id(const TurnPoint& turn, const std::vector<uint64_t>& lost, const std::vector<uint64_t>& deco) {
  const std::string gases = holds_all(lost, deco) ? std::string("all") : gas_indices_id(lost);
  if (!turn.after_level) return fmt::format("lod:{}", gases);
  return fmt::format("lod:l{}:{}", *turn.after_level, gases);
}

// Both indices refer to the unreduced request, so input must be the full request and not the
// shortened scenario.
std::string scenario_label(const PlanInput& input, const TurnPoint& turn, const std::vector<uint64_t>& lost,
                           const std::vector<uint64_t>& deco) {
  const std::string gases = holds_all(lost, deco) ? std::string("Without any deco gas")
                                                  : fmt::format("Without {}", gas_indices_label(input.gases, lost));
  if (!turn.after_level) return gases;
  return fmt::format("Turning at {} m - {}", text::fixed(input.levels[*turn.after_level].depthM, 0), gases);
}

// The scenario plan names gas j of its reduced list; the diver reads the
// request's cylinder numbers, and the rows name the request's gases as every
// other plan's rows do.
void renumber_gases(plan::PlanResult& plan, const std::vector<uint64_t>& kept) {
  // With gases 0 and 2 kept, reduced index 1 becomes 2. An index beyond the kept list passes
  // through unchanged. Applying this twice to one plan would map the indices wrongly.
  auto request_index = [&](uint64_t j) { return j < kept.size() ? kept[j] : j; };
  plan::PlanSummary& summary = plan.summary;
  for (plan::ScheduleStep& row : plan.steps) {
    if (row.gasIndex) row.gasIndex = static_cast<uint32_t>(request_index(*row.gasIndex));
  }
  for (plan::CylinderUsage& row : summary.gasConsumption) {
    if (row.gasIndex) row.gasIndex = request_index(*row.gasIndex);
    for (uint64_t& j : row.gasIndices) j = request_index(j);
  }
  for (plan::GasLedgerEntry& row : summary.gasLedger) {
    for (uint64_t& j : row.gasIndices) j = request_index(j);
  }
}

// The time to surface is comparable only when planned is true; plan_scenario checks that first.
struct IntactDive {
  bool planned = false;
  double tts_min = 0;
};

IntactDive plan_intact(const LossSetup& setup, const ScenarioPlanners& planners) {
  const plan::PlanResult intact = planners.dive(plan::clone_plan_input(setup.input));
  return IntactDive{!intact.summary.unresolvable, intact.summary.ttsMin};
}

// Builds the reduced request, plans it, and restores request numbering before the option is
// filled.
plan::GasLossOption plan_scenario(const LossSetup& setup, const IntactDive& intact, const TurnPoint& turn,
                                     const std::vector<uint64_t>& lost, const GasLossScopeFn& scope_fn,
                                     const ScenarioPlanners& planners) {
  const PlanInput& input = setup.input;
  // Doubles as the map from reduced index to request index, so its order must match the order in
  // which gases are pushed into the scenario.
  std::vector<uint64_t> kept;
  for (uint64_t i = 0; i < input.gases.size(); ++i) {
    if (std::find(lost.begin(), lost.end(), i) == lost.end()) kept.push_back(i);
  }

  PlanInput scenario = plan::clone_plan_input(input);
  scenario.gases.clear();
  for (uint64_t i : kept) scenario.gases.push_back(plan::clone_planned_gas(input.gases[i]));
  // The turn level itself is kept, hence the plus one: turning after level 0 leaves one level.
  if (turn.after_level) scenario.levels.resize(*turn.after_level + 1);
  // The break gas is stored as an index, which shifts when earlier gases are removed: with 0 and 2
  // kept, break gas 2 becomes 1.
  if (auto& breaks = scenario.config.airBreaks; breaks && breaks->breakGasIndex) {
    const auto at = std::find(kept.begin(), kept.end(), *breaks->breakGasIndex);
    if (at == kept.end()) {
      breaks.reset();  // the break gas is the one lost
    } else {
      breaks->breakGasIndex = static_cast<uint64_t>(at - kept.begin());
    }
  }

  plan::PlanResult plan = planners.dive(std::move(scenario));
  // Notes about a gas set the scenario removed on purpose say nothing here.
  std::erase_if(plan.warnings, [](const plan::PlanIssue& issue) {
    return issue.code == PlanIssueCode::GasSetNoDecoGas || issue.code == PlanIssueCode::LevelTimeZero ||
           issue.code == PlanIssueCode::DecoGasNeverBreathed;
  });
  renumber_gases(plan, kept);

  // The times are compared only if both dives could be planned, as the figures of an unresolvable
  // plan mean nothing here.
  if (intact.planned && !plan.summary.unresolvable) {
    const double tts = plan.summary.ttsMin;
    // The floor of one minute avoids dividing by zero when the intact dive surfaces almost at
    // once.
    const double ratio = tts / std::max(intact.tts_min, 1.0);
    // From 20 to 85 minutes is 4.25 times and 65 minutes more, so it warns. From 10 to 45 is 4.5
    // times but only 35 more, so it does not. The first test needs no comparison and warns at 360
    // minutes even for a long intact dive.
    if (tts >= kUnsurvivableTtsMin ||
        (ratio >= kUnsurvivableTtsRatio && tts - intact.tts_min >= kUnsurvivableTtsExtraMin)) {
      plan.warnings.push_back(plan::make_plan_issue(
          plan::note::LossOfDecoTtsMultiple{tts, ratio, intact.tts_min, input.config.lastStopDepthM}, {}));
    }
  }

  plan::GasLossOption option;
  option.id = scenario_id(turn, lost, setup.deco_gases);
  option.label = scenario_label(input, turn, lost, setup.deco_gases);
  // Scoping comes after the survivability warning is appended, so the plan passed on already holds
  // it.
  scope_scenario_plan(plan, scope_fn(option.id, option.label), true);
  option.lostGasIndices = lost;
  // kept is moved away here, so it must stay after the renumbering that reads it.
  option.gasIndices = std::move(kept);
  option.output = std::move(plan);
  return option;
}

}  // namespace

std::vector<uint64_t> deco_gas_indices(const std::vector<plan::PlannedGas>& gases) {
  std::vector<uint64_t> out;
  for (std::size_t i = 0; i < gases.size(); ++i) {
    if (gases[i].useType == PlannedGasUse::DecoGas || gases[i].useType == PlannedGasUse::OcBailout) out.push_back(i);
  }
  return out;
}

std::vector<plan::GasLossOption> loss_of_deco_scenarios(const PlanInput& input, const GasLossScopeFn& scope_fn,
                                                           bool no_turn_points, const ScenarioPlanners& planners) {
  const std::optional<LossSetup> setup = loss_setup(input);
  if (!setup) return {};
  // Planned once and shared, since the intact dive is the same for every scenario in the loops
  // below.
  const IntactDive intact = plan_intact(*setup, planners);
  std::vector<plan::GasLossOption> out;
  for (const TurnPoint& turn : turn_points(setup->input, no_turn_points)) {
    for (const std::vector<uint64_t>& lost : lost_sets(setup->deco_gases)) {
      out.push_back(plan_scenario(*setup, intact, turn, lost, scope_fn, planners));
    }
  }
  return out;
}

// Rebuilds the possible ids from the request as given, without the validation and level resolution
// of loss_setup. Without deco gases there are no lost sets, so the answer is false.
bool is_gas_loss_scenario_id(const PlanInput& input, std::string_view id) {
  if (input.config.ccrMode) return false;
  const std::vector<uint64_t> deco = deco_gas_indices(input.gases);
  for (const TurnPoint& turn : turn_points(input, false)) {
    for (const std::vector<uint64_t>& lost : lost_sets(deco)) {
      if (scenario_id(turn, lost, deco) == id) return true;
    }
  }
  return false;
}

std::optional<plan::GasLossOption> find_gas_loss_scenario(const PlanInput& input, const std::string& id,
                                                             const ScenarioPlanners& planners) {
  const std::optional<LossSetup> setup = loss_setup(input);
  if (!setup) return std::nullopt;
  for (const TurnPoint& turn : turn_points(setup->input, false)) {
    for (const std::vector<uint64_t>& lost : lost_sets(setup->deco_gases)) {
      if (scenario_id(turn, lost, setup->deco_gases) != id) continue;
      const GasLossScopeFn scope = [](const std::string& i, const std::string& l) -> plan::PlanIssueScope {
        return plan::scope::LossOfDeco{i, l};
      };
      // The intact dive is planned only after an id has matched, so an unknown id does not cost
      // that run.
      return plan_scenario(*setup, plan_intact(*setup, planners), turn, lost, scope, planners);
    }
  }
  return std::nullopt;
}

}  // namespace quorvane::scenarios
