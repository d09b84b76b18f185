/*
 * Turns a rebreather plan into a list of planned oxygen-failure contingencies.
 * ccr_failure_scenarios resolves the input, checks that contingencies apply, derives the shared
 * values, lists and caps the failure points, has them flown through the planners' fork, then
 * builds a record for each success and picks the worst two. The shared values must exist before
 * the points, because each point holds a gas index into them. A point that cannot be planned
 * becomes a note in `issues`, so the list comes back shorter than the points.
 */
#include "scenarios/contingency_set.hpp"

#include <cmath>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "deco/model_descriptor.hpp"
#include "plan/plan_clone.hpp"
#include "plan/plan_note.hpp"
#include "plan/planner_gas.hpp"
#include "scenarios/contingency_findings.hpp"
#include "scenarios/contingency_gas.hpp"
#include "scenarios/failed_loop.hpp"
#include "text/format.hpp"

namespace quorvane::scenarios {
namespace {

namespace note = plan::note;
using plan::ContingencyContinuation;
using plan::PlannedGasUse;

plan::PlanIssue primary_issue(plan::PlanNote n) { return plan::make_plan_issue(std::move(n), {}); }

// The ways a plug gas can be flown: by hand always, semi-closed as well
// for a diluent when the plan models a semi-closed loop.
std::vector<FailedLoopMode> loop_modes(const ContingencyValues& values, uint64_t gas) {
  // `gas` is not range-checked here; it must come from values.loop_gases, which holds only indices
  // within values.gases.
  const PlannedGasUse use = values.gases[gas].use_type;
  if (values.settings.semiClosed && (use == PlannedGasUse::CcrDiluent || use == PlannedGasUse::DiluentBailout)) {
    return {FailedLoopMode::Manual, FailedLoopMode::SemiClosed};
  }
  return {FailedLoopMode::Manual};
}

// Keeps the first and the last half of the cap; answers how many were dropped.
std::size_t cap_points(std::vector<ContingencyPoint>& points) {
  // With the cap at 40, 45 points lose 5: indices 20 to 24 go, and 0 to 19 and 25 to 44 stay in
  // their order.
  if (points.size() <= kMaxContingencyPoints) return 0;
  const std::size_t dropped = points.size() - kMaxContingencyPoints;
  const auto first_kept_tail = points.begin() + static_cast<std::ptrdiff_t>(kMaxContingencyPoints / 2);
  points.erase(first_kept_tail, first_kept_tail + static_cast<std::ptrdiff_t>(dropped));
  return dropped;
}

// A false answer ends the request without a note. The levels are tested here too, so the code
// after this gate can rely on at least one level.
bool plans_contingencies(const plan::PlanInput& input) {
  const auto& settings = input.config.contingencyConfig;
  if (!settings || !settings->enabled || input.levels.empty()) return false;
  return deco::describe(input.config.algorithm).scenario_sets;
}

}  // namespace

// Builds the blocks one after another, so their order decides what the cap later drops from the
// middle. With 2 levels, one plug gas, manual mode only, an exit time and the complete profile
// enabled, the levels run 1, 0, then 0, 1, then 1, 0.
std::vector<ContingencyPoint> contingency_points(const ContingencyValues& values, std::size_t level_count) {
  std::vector<ContingencyPoint> points;
  auto add_level = [&](uint64_t level, ContingencyContinuation continuation) {
    for (uint64_t gas : values.loop_gases) {
      for (FailedLoopMode mode : loop_modes(values, gas)) points.push_back({level, gas, continuation, mode});
    }
  };
  // An exit time of 0 minutes still counts as present and gives this block; only an empty optional
  // skips it.
  if (values.exit_time_min) {
    for (std::size_t level = level_count; level-- > 0;) add_level(level, ContingencyContinuation::ExitThenAscend);
  }
  if (values.settings.includeCompleteProfile) {
    for (std::size_t level = 0; level < level_count; ++level) add_level(level, ContingencyContinuation::CompleteProfile);
  }
  for (std::size_t level = level_count; level-- > 0;) add_level(level, ContingencyContinuation::AbortAscend);
  return points;
}

// All four fields of the point go into the id, so two different points never share one. Level 1
// finished on gas 0 in semi-closed mode gives "scr:finish:l1:g0".
std::string contingency_id(const ContingencyPoint& point) {
  const char* mode = point.mode == FailedLoopMode::SemiClosed ? "scr" : "o2fail";
  const char* continuation = "abort";
  if (point.continuation == ContingencyContinuation::CompleteProfile) continuation = "finish";
  if (point.continuation == ContingencyContinuation::ExitThenAscend) continuation = "exit";
  return fmt::format("{}:{}:l{}:g{}", mode, continuation, point.level_index, point.plug_gas_index);
}

std::string contingency_label(const ContingencyPoint& point, const ContingencyValues& values,
                              const std::vector<plan::DiveLevel>& levels) {
  // A level outside the list is shown as 0 m, while a plug gas outside the list makes at() throw
  // on the next line.
  const double depth = point.level_index < levels.size() ? levels[point.level_index].depthM : 0.0;
  const plan::PlannerGas& plug = values.gases.at(point.plug_gas_index);
  const std::string flown = fmt::format("{} {}", point.mode == FailedLoopMode::SemiClosed ? "semi-closed on" : "manual on",
                                        plan::gas_label(plug.o2_fraction, plug.he_fraction));
  const std::string at = text::fixed(depth, 0);
  switch (point.continuation) {
    case ContingencyContinuation::ExitThenAscend:
      return fmt::format("O₂ fails at {} m - {} min exit, {}", at, text::fixed(values.exit_time_min.value_or(0.0), 0),
                         flown);
    case ContingencyContinuation::CompleteProfile:
      return fmt::format("O₂ fails at {} m, start of the level - {}", at, flown);
    // The abort case breaks out to the return below the switch, so the function returns a label
    // for every value of the continuation.
    case ContingencyContinuation::AbortAscend:
      break;
  }
  return fmt::format("O₂ fails at {} m, end of the level - {}", at, flown);
}

std::vector<plan::CcrBailoutScenario> ccr_failure_scenarios(const plan::PlanInput& input,
                                                               std::vector<plan::PlanIssue>& issues,
                                                               const ScenarioPlanners& planners) {
  Result<std::optional<plan::PlanInput>> resolved = resolve_scenario_input(input);
  if (!resolved.ok()) return {};
  // `request` may refer into `resolved`, so `resolved` has to stay alive and unmoved until the
  // function returns.
  const plan::PlanInput& request = resolved->has_value() ? **resolved : input;
  if (!plans_contingencies(request)) return {};

  // The context is built from a clone because `request` is still read below for its levels and
  // configuration.
  const plan::PlanContext plan = plan::make_plan_context(plan::clone_plan_input(request));
  const ContingencyValues values = contingency_values(plan);
  const double target = values.settings.manualTargetPpo2Bar;
  // A target of exactly 0.4 bar passes; NaN and infinity do not. Since loop_modes gives every plug
  // gas a manual point, an unusable target ends the whole set, semi-closed points included.
  if (!std::isfinite(target) || target < kMinManualTargetPpo2Bar) {
    issues.push_back(primary_issue(note::ContingencyTargetBelowMinimum{target, kMinManualTargetPpo2Bar}));
    return {};
  }
  if (values.loop_gases.empty()) {
    issues.push_back(primary_issue(note::ContingencyNoLoopGas{}));
    return {};
  }

  std::vector<ContingencyPoint> points = contingency_points(values, request.levels.size());
  if (const std::size_t dropped = cap_points(points); dropped > 0) {
    issues.push_back(primary_issue(note::ContingencyScenariosCapped{dropped, kMaxContingencyPoints}));
  }

  // The loop dive itself is planned only for its runtime, which the
  // contingencies are measured against.
  const double loop_runtime_min = bailout_entry(planners, request.config)(plan, nullptr).plan.summary.totalRuntimeMin;

  // The points are flown side by side and read back in their order.
  std::vector<std::optional<Result<FailedLoopPlan>>> flown(points.size());
  // Each call writes only its own slot of a vector that is already at full size, and shares the
  // values and the plan as const. Every index must be done when for_each returns, because the loop
  // below dereferences each slot.
  planners.fork.for_each(points.size(),
                         [&](std::size_t i) { flown[i].emplace(simulate_contingency(points[i], values, plan, planners)); });

  std::vector<plan::CcrBailoutScenario> out;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const ContingencyPoint& point = points[i];
    Result<FailedLoopPlan> simulated = std::move(*flown[i]);
    // One failed point does not stop the others. From here on an index into `out` need not match
    // the index into `points`.
    if (!simulated.ok()) {
      issues.push_back(primary_issue(note::ContingencyScenarioFailed{simulated.error()}));
      continue;
    }
    plan::CcrBailoutScenario record;
    record.id = contingency_id(point);
    record.label = contingency_label(point, values, request.levels);
    record.kind = point.mode == FailedLoopMode::SemiClosed ? plan::ContingencyKind::SemiClosed
                                                           : plan::ContingencyKind::ManualLoop;
    record.continuation = point.continuation;
    record.plugGasIndex = point.plug_gas_index;
    // The other continuations leave the exit time empty, even when the settings have one.
    if (point.continuation == ContingencyContinuation::ExitThenAscend) record.exitTimeMin = values.exit_time_min;
    // The gas figures have to be taken before annotate_contingency, which is handed the simulated
    // plan by move.
    record.detail.gasFigures = contingency_gas_figures(*simulated, point.plug_gas_index, values, request.config);
    annotate_contingency(record, std::move(simulated).value(), values, request.config, loop_runtime_min);
    out.push_back(std::move(record));
  }

  // Empty when no point could be planned, in which case neither the guidance nor the summary is
  // added.
  if (const std::optional<WorstContingencies> worst = worst_contingencies(out)) {
    issues.push_back(primary_issue(note::ContingencyWorstCaseGuidance{}));
    const plan::CcrBailoutScenario& deco = out[worst->decompression];
    issues.push_back(primary_issue(note::ContingencyWorstCaseSummary{
        deco.label, deco.output.summary.ttsMin, loop_runtime_min,
        note::ContingencyWorstCaseSummary::GasWorstCase{out[worst->gas].label, worst->gas_litres}}));
  }
  return out;
}

// Makes both choices in one pass, seeded with the first contingency, which is why the loop starts
// at 1. The two indices are independent and may name different contingencies.
std::optional<WorstContingencies> worst_contingencies(std::span<const plan::CcrBailoutScenario> contingencies) {
  if (contingencies.empty()) return std::nullopt;
  // The greatest positive high figure; NaN figures never compare greater.
  auto gas_key = [](const plan::CcrBailoutScenario& c) {
    double key = 0;
    for (const plan::GasFigure& figure : c.detail.gasFigures) {
      if (figure.volumeHighL > key) key = figure.volumeHighL;
    }
    return key;
  };
  WorstContingencies worst{0, 0, gas_key(contingencies[0])};
  for (std::size_t i = 1; i < contingencies.size(); ++i) {
    // Negating the comparison, instead of testing for a greater value, is what hands ties to the
    // later one: times of 30, 42 and 42 minutes choose index 2.
    if (!(contingencies[worst.decompression].output.summary.ttsMin > contingencies[i].output.summary.ttsMin)) {
      worst.decompression = i;
    }
    const double key = gas_key(contingencies[i]);
    if (!(worst.gas_litres > key)) {
      // The index and its litres must change together, since the next comparison uses the stored
      // litres. If no contingency has a positive figure, the last one is chosen with 0 litres.
      worst.gas = i;
      worst.gas_litres = key;
    }
  }
  return worst;
}

}  // namespace quorvane::scenarios
