#include "scenarios/scenario_series.hpp"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "deco/plan_run.hpp"
#include "deco/request_budget.hpp"
#include "json/errors.hpp"
#include "json/members.hpp"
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

using plan::PlanInput;

constexpr std::string_view kOverrunPrefix = "ovr:";

// The id as sent, or its first 100 bytes and "…": an id can be megabytes.
Error not_found(std::string_view id) {
  return make_error(fmt::format("No scenario '{}' in this plan's cylinder-loss set", json::excerpt(id)));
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

// "ovr:{time}x{depth}" or "ovr:{time}x{depth}/{inner id}", read.
struct OverrunId {
  double extra_time_min = 0;
  double extra_depth_m = 0;
  std::optional<std::string_view> inner{};
};

// None for an id of another form, or whose numbers name no overrun:
// negative or both zero. Numbers past what a dive can have are read, and
// refused with their sentence where the overrun is planned.
std::optional<OverrunId> read_overrun_id(std::string_view id) {
  const std::string_view rest = id.substr(kOverrunPrefix.size());
  const std::size_t slash = rest.find('/');
  const std::string_view head = rest.substr(0, slash);
  const std::size_t x = head.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  const std::optional<double> time = id_number(head.substr(0, x));
  const std::optional<double> depth = id_number(head.substr(x + 1));
  if (!time || !depth || *time < 0 || *depth < 0 || !(*time > 0 || *depth > 0)) return std::nullopt;
  OverrunId out{*time, *depth};
  if (slash != std::string_view::npos) out.inner = rest.substr(slash + 1);
  return out;
}

// Whether `id`, not an overrun's, can name a scenario of `input`.
bool names_a_plain_scenario(const PlanInput& input, std::string_view id) {
  if (!input.config.ccrMode) return is_gas_loss_scenario_id(input, id);
  // A set that cannot be planned answers its refusal, not this.
  if (bailout_set_refusal(input)) return true;
  const std::vector<uint64_t> gases = bailout_gas_indices(input.gases);
  std::vector<plan::PlanIssue> set_issues;
  for (const BailoutPointCombinations& point : bailout_points(input.levels.size(), gases, set_issues)) {
    for (const std::vector<uint64_t>& combination : point.combinations) {
      if (bailout_scenario_id(point.point, combination, gases.size()) == id) return true;
    }
  }
  return false;
}

// The part of `id` that names no scenario of `input` (the id itself, or the
// inner id of an overrun's scenario), told from the request's levels, gases
// and circuit alone, which resolving its no-decompression levels leaves as
// they are; none when the id may name one. So an id that names nothing is
// refused before anything is planned.
std::optional<std::string_view> unknown_part(const PlanInput& input, std::string_view id) {
  if (!id.starts_with(kOverrunPrefix)) {
    if (names_a_plain_scenario(input, id)) return std::nullopt;
    return id;
  }
  const std::optional<OverrunId> overrun = read_overrun_id(id);
  if (!overrun || input.levels.empty()) return id;
  if (!overrun->inner) return std::nullopt;
  // One level deep: an overrun of an overrun is no scenario any producer
  // makes.
  if (overrun->inner->starts_with(kOverrunPrefix)) return id;
  if (names_a_plain_scenario(input, *overrun->inner)) return std::nullopt;
  return overrun->inner;
}

// Every step with a report of at least one row. A plan refused as a request
// (too long to plan, or to report at every row) is refused with its sentence
// rather than answered as a series without steps; so is a plan whose planner
// reports no compartments at its rows (the hybrid planners).
Result<ScenarioSnapshots> snapshots_of(plan::PlanResult plan, const std::string& id) {
  if (const auto& failure = plan.summary.unresolvable;
      failure && failure->reason == plan::UnresolvableReason::InvalidRequest) {
    return make_error(failure->detail);
  }
  ScenarioSnapshots out{id, {}};
  for (plan::ScheduleStep& step : plan.steps) {
    if (!step.tissues || step.tissues->empty()) continue;
    out.steps.push_back(TissueSnapshot{std::move(*step.tissues), step.timeMin, step.depthM});
  }
  if (out.steps.empty() && !plan.steps.empty()) {
    return make_error(fmt::format("Scenario '{}' has no tissue series: its plan reports no compartments at its rows.",
                                  json::excerpt(id)));
  }
  return out;
}

// "ovr:{time}x{depth}" and "ovr:{time}x{depth}/{inner id}". An overrun's
// numbers come from the id alone, whatever the plan's overrun rows say.
Result<ScenarioSnapshots> overrun_series(const PlanInput& working, const std::string& id,
                                         const ScenarioPlanners& planners) {
  const std::optional<OverrunId> overrun = read_overrun_id(id);
  if (!overrun) return not_found(id);
  // An overrun that takes the dive past a level's bounds is refused as the
  // overrun it is, not blamed on the diver's own level.
  if (std::optional<plan::UnresolvablePlan> past = planner::check_overrun_reach(
          working, overrun->extra_time_min, overrun->extra_depth_m, fmt::format("Overrun '{}'", json::excerpt(id)))) {
    return make_error(std::move(past->detail));
  }
  std::optional<PlanInput> dive = overrun_input(working, overrun->extra_time_min, overrun->extra_depth_m);
  if (!dive) return not_found(id);
  // An overrun dive the planner would refuse otherwise is refused here with
  // the planner's sentence, not answered as a dive without steps.
  if (std::optional<plan::UnresolvablePlan> invalid = planner::validate_plan_input(*dive)) {
    return make_error(std::move(invalid->detail));
  }
  if (!overrun->inner) return snapshots_of(planners.dive(std::move(*dive)), id);

  // One level deep. The inner lookup's own error names the inner id.
  const std::string inner_id(*overrun->inner);
  if (inner_id.starts_with(kOverrunPrefix)) return not_found(id);
  QV_TRY_ASSIGN(inner, scenario_series(*dive, inner_id, planners));
  inner.scenario_id = id;
  return inner;
}

// A bailout scenario of a rebreather plan: the bailout set's enumeration
// repeated up to the id, without the loop plan or its runtime cut-off, so a
// scenario the set leaves out for its runtime can still be looked at.
Result<ScenarioSnapshots> bailout_series(const PlanInput& working, const std::string& id,
                                         const ScenarioPlanners& planners) {
  if (std::optional<Error> refused = bailout_set_refusal(working)) return std::move(*refused);
  const std::vector<uint64_t> gases = bailout_gas_indices(working.gases);
  std::vector<plan::PlanIssue> set_issues;  // about the whole set: not this answer's
  for (const BailoutPointCombinations& point : bailout_points(working.levels.size(), gases, set_issues)) {
    for (const std::vector<uint64_t>& combination : point.combinations) {
      if (bailout_scenario_id(point.point, combination, gases.size()) != id) continue;
      const plan::PlanContext plan = plan::make_plan_context(plan::clone_plan_input(working));
      const BailoutSpec spec = open_circuit_bailout(point.point, combination);
      return snapshots_of(bailout_entry(planners, working.config)(plan, &spec).plan, id);
    }
  }
  return not_found(id);
}

// scenario_series of a request checked to be valid and to possibly hold the
// scenario.
Result<ScenarioSnapshots> known_series(const PlanInput& input, const std::string& scenario_id,
                                       const ScenarioPlanners& planners);

}  // namespace

Result<ScenarioSnapshots> scenario_series(const PlanInput& input, const std::string& scenario_id,
                                          const ScenarioPlanners& planners) {
  if (std::optional<plan::UnresolvablePlan> invalid = planner::validate_plan_input(input)) {
    return make_error(std::move(invalid->detail));
  }
  // Resolving the no-decompression levels plans the dive many times over:
  // an id that names no scenario is refused first.
  if (const std::optional<std::string_view> unknown = unknown_part(input, scenario_id)) return not_found(*unknown);
  // The scenario's plans, the earlier dives they replay and the searches of
  // the levels timed to the no-decompression limit count against one budget.
  const deco::RequestBudgetScope work;
  Result<ScenarioSnapshots> series = known_series(input, scenario_id, planners);
  if (work.refused()) return make_error(std::move(deco::request_refusal(work.budget()).detail));
  return series;
}

namespace {

Result<ScenarioSnapshots> known_series(const PlanInput& input, const std::string& scenario_id,
                                       const ScenarioPlanners& planners) {
  QV_TRY_ASSIGN(resolved, resolve_scenario_input(input));
  PlanInput working = resolved ? std::move(*resolved) : plan::clone_plan_input(input);
  working.config.includeTissues = true;

  if (scenario_id.starts_with(kOverrunPrefix)) return overrun_series(working, scenario_id, planners);
  if (working.config.ccrMode) return bailout_series(working, scenario_id, planners);
  const std::optional<plan::GasLossOption> lost = find_gas_loss_scenario(working, scenario_id, planners);
  if (!lost) return not_found(scenario_id);
  return snapshots_of(std::move(lost->output), scenario_id);
}

// A step's members, and its rows', in the order this answer has always
// listed them.
constexpr auto compartment_members = [](auto& o, const plan::CompartmentReport& r) {
  o.put("compartment", r.compartment);
  o.put("halfTimeMin", r.halfTimeMin);
  o.put("n2Loading", r.n2Loading);
  o.put("heLoading", r.heLoading);
  o.put("mValue", r.mValue);
  o.put("saturationPercent", r.saturationPercent);
  o.put("isLeading", r.isLeading);
  o.put("gfPercent", r.gfPercent);
  o.put("isControlling", r.isControlling);
};
constexpr auto snapshot_members = [](auto& o, const TissueSnapshot& snapshot) {
  o.put("timeMin", snapshot.timeMin);
  o.put("depthM", snapshot.depthM);
  o.objects("tissues", snapshot.tissues, compartment_members);
};

}  // namespace

std::string scenario_tissues_json(const ScenarioSnapshots& snapshots) {
  // Each step is built and written on its own: a tree of the whole answer
  // (sixteen rows of nine members a step, thousands of steps) took many
  // times the memory of its text.
  std::string out = "{";
  json::write_string_to(out, "scenarioId");
  out += ':';
  json::write_string_to(out, snapshots.scenario_id);
  out += ',';
  json::write_string_to(out, "steps");
  out += ":[";
  bool first = true;
  for (const TissueSnapshot& snapshot : snapshots.steps) {
    if (!first) out += ',';
    first = false;
    json::write_to(out, json::tree_object(snapshot, snapshot_members, json::KeyOrder::AsBuilt));
  }
  out += "]}";
  return out;
}

Result<dispatch::ResultJson> plan_scenario_tissues(const json::Value& request, const std::string& scenario_id,
                                                   const ScenarioPlanners& planners) {
  QV_TRY_ASSIGN(input, plan::deserialize_plan_input(request));
  QV_TRY_ASSIGN(snapshots, scenario_series(input, scenario_id, planners));
  return dispatch::ResultJson{scenario_tissues_json(snapshots)};
}

}  // namespace quorvane::scenarios
