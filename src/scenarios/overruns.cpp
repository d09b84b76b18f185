#include "scenarios/overruns.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "plan/plan_clone.hpp"
#include "plan/plan_note.hpp"
#include "scenarios/bailout_set.hpp"
#include "scenarios/loss_of_deco.hpp"
#include "text/format.hpp"

namespace quorvane::scenarios {
namespace {

using plan::OverrunRow;
using plan::PlanInput;

// Not a number, infinite or negative (or a negative zero, which would write
// "-0" into the id) counts as no overrun.
double clean_extra(double value) { return std::isfinite(value) && value > 0.0 ? value : 0.0; }

std::string row_part(const OverrunRow& row) {
  const std::string time = text::shortest(row.extraTimeMin);
  const std::string depth = text::shortest(row.extraDepthM);
  if (row.extraTimeMin > 0.0 && row.extraDepthM > 0.0) return fmt::format("+{} min / +{} m", time, depth);
  if (row.extraTimeMin > 0.0) return fmt::format("+{} min", time);
  return fmt::format("+{} m", depth);
}

// An overrun far longer than the plan it extends is no plan to dive, but it
// stays in the list so the diver sees why.
plan::PlanIssue runtime_warning(double overrun_min, double primary_min, const plan::PlanIssueScope& scope) {
  const double limit = kSurvivableRuntimeMultiple * primary_min;
  plan::PlanIssue issue = plan::make_plan_issue(
      plan::note::BailoutScenariosOmittedRuntime{1, kSurvivableRuntimeMultiple, limit}, scope);
  issue.message = plan::scoped_message(
      scope, fmt::format("This overrun runs {} min, beyond {}× the {} min of the plan it extends, and is treated "
                         "as not survivable.",
                         text::fixed(text::snap_minutes(overrun_min), 0), text::fixed(kSurvivableRuntimeMultiple, 0),
                         text::fixed(text::snap_minutes(primary_min), 0)));
  return issue;
}

// The overrun of `row`; with `bailout_texts`, its bailouts are written into
// it as they are planned and the option's own list is left empty.
plan::OverrunOption plan_overrun(PlanInput dive, const OverrunRow& row, double primary_runtime_min,
                                    const ScenarioPlanners& planners, OptionTexts* bailout_texts) {
  plan::OverrunOption option;
  option.id = fmt::format("ovr:{}x{}", text::shortest(row.extraTimeMin), text::shortest(row.extraDepthM));
  const std::string part = row_part(row);
  option.label = fmt::format("Overrun {}", part);
  option.extraTimeMin = row.extraTimeMin;
  option.extraDepthM = row.extraDepthM;
  const plan::PlanIssueScope scope = plan::scope::Overrun{option.id, option.label};
  const bool rebreather = dive.config.ccrMode;

  plan::PlanResult plan = planners.dive(plan::clone_plan_input(dive));
  plan.series.reset();
  scope_scenario_plan(plan, scope, !rebreather);
  if (primary_runtime_min > 0.0 && plan.summary.totalRuntimeMin > kSurvivableRuntimeMultiple * primary_runtime_min) {
    plan.warnings.push_back(runtime_warning(plan.summary.totalRuntimeMin, primary_runtime_min, scope));
  }

  const bool failed = plan.summary.unresolvable.has_value();
  const std::string& id = option.id;
  if (!failed && rebreather) {
    std::vector<plan::PlanIssue> set_issues;
    const ScenarioScopeFn nested = [&](const std::string& i, const std::string& l, double, double) {
      return plan::PlanIssueScope(
          plan::scope::Overrun{fmt::format("{}/{}", id, i), fmt::format("Overrun {} - bailout on {}", part, l)});
    };
    // A set that cannot be planned (no bailout gas, another planner) leaves
    // the overrun without bailouts; the dive's own answer says why.
    const std::string prefix = fmt::format("{}/", id);
    if (auto set = scenario_set(dive, set_issues, nested, planners, bailout_texts, prefix); set.ok()) {
      option.bailouts = std::move(set->options);
      // The set's own issues (VPM-B planned on Bühlmann, scenarios left
      // out) are about this overrun.
      scope_primary_issues(set_issues, scope);
      plan::append_issues(plan.warnings, std::move(set_issues));
    }
  } else if (!failed) {
    const GasLossScopeFn nested = [&](const std::string& i, const std::string& l) {
      return plan::PlanIssueScope(
          plan::scope::Overrun{fmt::format("{}/{}", id, i), fmt::format("Overrun {} - {}", part, l)});
    };
    option.lossOfDeco = loss_of_deco_scenarios(dive, nested, true, planners);
    for (plan::GasLossOption& g : option.lossOfDeco) g.id = fmt::format("{}/{}", id, g.id);
  }
  option.output = std::move(plan);
  return option;
}

}  // namespace

std::optional<PlanInput> overrun_input(const PlanInput& input, double extra_time_min, double extra_depth_m) {
  double deepest = -std::numeric_limits<double>::infinity();
  for (const plan::DiveLevel& level : input.levels) {
    if (level.depthM > deepest) deepest = level.depthM;
  }
  const double at_least = deepest - 1e-9;
  std::optional<std::size_t> chosen;
  for (std::size_t i = 0; i < input.levels.size(); ++i) {
    if (input.levels[i].depthM >= at_least) chosen = i;
  }
  if (!chosen) return std::nullopt;
  PlanInput dive = plan::clone_plan_input(input);
  dive.levels[*chosen].depthM += extra_depth_m;
  dive.levels[*chosen].bottomTimeMin += extra_time_min;
  dive.config.overrunConfig.reset();
  return dive;
}

std::vector<plan::OverrunOption> overrun_scenarios(const PlanInput& input, std::vector<plan::PlanIssue>& issues,
                                                      double primary_runtime_min, const ScenarioPlanners& planners,
                                                      OptionTexts* texts) {
  auto resolved = resolve_scenario_input(input);
  if (!resolved.ok()) return {};
  const PlanInput& request = resolved->has_value() ? **resolved : input;
  const auto& config = request.config.overrunConfig;
  if (!config || !config->enabled) return {};

  std::vector<OverrunRow> rows;
  for (const OverrunRow& row : config->rows) {
    const OverrunRow clean{clean_extra(row.extraTimeMin), clean_extra(row.extraDepthM)};
    if (clean.extraTimeMin > 0.0 || clean.extraDepthM > 0.0) rows.push_back(clean);
  }
  if (rows.size() > kMaxOverrunScenarios) {
    issues.push_back(plan::make_plan_issue(
        plan::note::OverrunRowsTruncated{rows.size() - kMaxOverrunScenarios, kMaxOverrunScenarios}, {}));
    rows.resize(kMaxOverrunScenarios);
  }

  // The overruns are planned side by side and kept in the order of their
  // rows; with `texts`, each is written as soon as it is planned.
  std::vector<std::optional<plan::OverrunOption>> planned(texts ? 0 : rows.size());
  if (texts) texts->open(rows.size());
  planners.fork.for_each(rows.size(), [&](std::size_t i) {
    std::optional<PlanInput> dive = overrun_input(request, rows[i].extraTimeMin, rows[i].extraDepthM);
    if (!dive) return;
    if (!texts) {
      planned[i] = plan_overrun(std::move(*dive), rows[i], primary_runtime_min, planners, nullptr);
      return;
    }
    OptionTexts bailouts;
    plan::OverrunOption option = plan_overrun(std::move(*dive), rows[i], primary_runtime_min, planners, &bailouts);
    texts->put(i, overrun_pieces(option, std::move(bailouts)));
  });
  std::vector<plan::OverrunOption> out;
  for (std::optional<plan::OverrunOption>& option : planned) {
    if (option) out.push_back(std::move(*option));
  }
  return out;
}

}  // namespace quorvane::scenarios
