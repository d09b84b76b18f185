#include "scenarios/scenario_series.hpp"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "json/write.hpp"
#include "plan/compartment_report.hpp"
#include "plan/plan_clone.hpp"
#include "plan/plan_context.hpp"
#include "plan/plan_read.hpp"
#include "planner/plan_validation.hpp"
#include "scenarios/bailout_set.hpp"
#include "scenarios/loss_of_deco.hpp"
#include "scenarios/overruns.hpp"

namespace quorvane::scenarios {
namespace {

using planner::PlanInput;

constexpr std::string_view kOverrunPrefix = "ovr:";

Error not_found(std::string_view id) {
  return make_error(fmt::format("No scenario '{}' in this plan's cylinder-loss set", id));
}

// A number of an overrun id: [-]digits[.digits][(e|E)[+|-]digits] and
// nothing else, so "+5", " 5", "0x5", "inf" and "nan" name no overrun. A
// number too large for a double names none either.
std::optional<double> id_number(std::string_view text) {
  std::size_t i = 0;
  auto digits = [&] {
    const std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i > start;
  };
  if (i < text.size() && text[i] == '-') ++i;
  if (!digits()) return std::nullopt;
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (!digits()) return std::nullopt;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digits()) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Every step with a report of at least one row.
Result<ScenarioSnapshots> snapshots_of(const planner::PlanResult& plan, const std::string& id) {
  ScenarioSnapshots out{id, {}};
  for (const planner::ScheduleStep& step : plan.steps) {
    if (!step.tissues || step.tissues->empty()) continue;
    out.steps.push_back(TissueSnapshot{*step.tissues, step.timeMin, step.depthM});
  }
  return out;
}

// "ovr:{time}x{depth}" and "ovr:{time}x{depth}/{inner id}". An overrun's
// numbers come from the id alone, whatever the plan's overrun rows say.
Result<ScenarioSnapshots> overrun_series(const PlanInput& working, const std::string& id,
                                         const ScenarioPlanners& planners) {
  const std::string_view rest = std::string_view(id).substr(kOverrunPrefix.size());
  const std::size_t slash = rest.find('/');
  const std::string_view head = rest.substr(0, slash);
  const std::size_t x = head.find('x');
  if (x == std::string_view::npos) return not_found(id);
  const std::optional<double> time = id_number(head.substr(0, x));
  const std::optional<double> depth = id_number(head.substr(x + 1));
  if (!time || !depth || *time < 0 || *depth < 0 || !(*time > 0 || *depth > 0)) return not_found(id);
  std::optional<PlanInput> dive = overrun_input(working, *time, *depth);
  if (!dive) return not_found(id);
  if (slash == std::string_view::npos) return snapshots_of(planners.dive(std::move(*dive)), id);

  // One level deep: an overrun of an overrun is no scenario any producer
  // makes. The inner lookup's own error names the inner id.
  const std::string inner_id(rest.substr(slash + 1));
  if (inner_id.starts_with(kOverrunPrefix)) return not_found(id);
  QV_TRY_ASSIGN(inner, scenario_series(*dive, inner_id, planners));
  inner.scenarioId = id;
  return inner;
}

// A bailout scenario of a rebreather plan: the bailout set's enumeration
// repeated up to the id, without the loop plan or its runtime cut-off, so a
// scenario the set leaves out for its runtime can still be looked at.
Result<ScenarioSnapshots> bailout_series(const PlanInput& working, const std::string& id,
                                         const ScenarioPlanners& planners) {
  if (std::optional<Error> refused = bailout_set_refusal(working)) return std::move(*refused);
  const std::vector<uint64_t> gases = bailout_gas_indices(working.gases);
  std::vector<planner::PlanIssue> set_issues;  // about the whole set: not this answer's
  for (const BailoutPointCombinations& point : bailout_points(working.levels.size(), gases, set_issues)) {
    for (const std::vector<uint64_t>& combination : point.combinations) {
      if (bailout_scenario_id(point.point, combination, gases.size()) != id) continue;
      const planner::PlanContext plan = planner::make_plan_context(planner::clone_plan_input(working));
      const BailoutSpec spec = open_circuit_bailout(point.point, combination);
      return snapshots_of(bailout_entry(planners, working.config)(plan, &spec).plan, id);
    }
  }
  return not_found(id);
}

}  // namespace

Result<ScenarioSnapshots> scenario_series(const PlanInput& input, const std::string& scenario_id,
                                          const ScenarioPlanners& planners) {
  if (std::optional<planner::UnresolvablePlan> invalid = planner::validate_plan_input(input)) {
    return make_error(std::move(invalid->detail));
  }
  QV_TRY_ASSIGN(resolved, resolve_scenario_input(input));
  PlanInput working = resolved ? std::move(*resolved) : planner::clone_plan_input(input);
  working.config.includeTissues = true;

  if (scenario_id.starts_with(kOverrunPrefix)) return overrun_series(working, scenario_id, planners);
  if (working.config.ccrMode) return bailout_series(working, scenario_id, planners);
  const std::optional<planner::GasLossOption> lost = find_gas_loss_scenario(working, scenario_id, planners);
  if (!lost) return not_found(scenario_id);
  return snapshots_of(lost->output, scenario_id);
}

std::string scenario_tissues_json(const ScenarioSnapshots& snapshots) {
  json::Value steps = json::Value::array();
  for (const TissueSnapshot& snapshot : snapshots.steps) {
    json::Value step = json::Value::object();
    step.push("timeMin", snapshot.timeMin);
    step.push("depthM", snapshot.depthM);
    // The rows' members in the order this answer has always listed them.
    json::Value rows = json::Value::array();
    for (const planner::CompartmentReport& r : snapshot.tissues) {
      json::Value row = json::Value::object();
      row.push("compartment", r.compartment);
      row.push("halfTimeMin", r.halfTimeMin);
      row.push("n2Loading", r.n2Loading);
      row.push("heLoading", r.heLoading);
      row.push("mValue", r.mValue);
      row.push("saturationPercent", r.saturationPercent);
      row.push("isLeading", r.isLeading);
      row.push("gfPercent", r.gfPercent);
      row.push("isControlling", r.isControlling);
      rows.push_back(std::move(row));
    }
    step.push("tissues", std::move(rows));
    steps.push_back(std::move(step));
  }
  json::Value answer = json::Value::object();
  answer.push("scenarioId", snapshots.scenarioId);
  answer.push("steps", std::move(steps));
  return json::write(answer);
}

Result<dispatch::ResultJson> plan_scenario_tissues(const json::Value& request, const std::string& scenario_id,
                                                   const ScenarioPlanners& planners) {
  QV_TRY_ASSIGN(input, planner::deserialize_plan_input(request));
  QV_TRY_ASSIGN(snapshots, scenario_series(input, scenario_id, planners));
  return dispatch::ResultJson{scenario_tissues_json(snapshots)};
}

}  // namespace quorvane::scenarios
