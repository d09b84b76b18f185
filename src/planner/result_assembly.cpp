/*
 * Completes a planned result for reporting: gas records per level and per gas, warnings about the
 * gases carried, and the rounding of displayed figures. The ledgers are worked out from the
 * schedule rows and the deco accounting context, on open circuit for the gases breathed and on a
 * rebreather for the bailout. Order matters: summarize_steps_until replaces the loop gas plan that
 * fill_gas_records stores, the gas-set notes read the first stop from the summary, and
 * round_reported_figures overwrites depths in the rows, so whatever needs exact depths has to run
 * before it.
 */
#include "planner/result_assembly.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "deco/gas_ledger.hpp"
#include "deco/schedule_planner.hpp"
#include "plan/planner_gas.hpp"
#include "plan/quantities.hpp"
#include "plan/schedule_legs.hpp"
#include "planner/ccr_gas_plan.hpp"
#include "text/format.hpp"

using namespace quorvane::plan;

namespace quorvane::planner {
namespace {

bool is_bailout(PlannedGasUse use) { return use == PlannedGasUse::OcBailout || use == PlannedGasUse::DiluentBailout; }

// One level row with the figures of the group that the level is flown on.
//
// How the waypoint figures read: at the end of the level the cylinders hold
// their fill less what the dive has taken from them so far (never below 0);
// the deficit is whatever the rest of the dive needs beyond what they still
// hold; and the diver is below the turn pressure when what is left is less
// than that need plus the reserve the rule keeps back. On a rebreather the
// level rows describe the bailout, which is untouched while the diver is on
// the loop: its cylinders are still full at every waypoint.
LevelGasEntry level_row_with_gas(const deco::GasAccountingContext& context, std::span<const ScheduleStep> steps,
                                 std::size_t end_step, const deco::GasGroup& group, bool closed_circuit) {
  // Rows are points and segments lie between them. The caller must pass at least two rows, or an
  // empty span would wrap this count around.
  const std::size_t segments = steps.size() - 1;
  const deco::LevelGasFigures f = deco::level_gas_figures(context, steps, end_step, segments, group);
  // Litres per bar of the whole group. It divides below, so the caller admits only groups with a
  // capacity above 0.
  const double capacity = group.capacity_l;
  const double used_so_far = closed_circuit ? 0.0 : deco::gas_used_between(steps, 0, end_step, group.label, context);
  const double remaining = std::fmax(group.fill_pressure_bar - used_so_far / capacity, 0.0);

  LevelGasEntry row;
  row.gasName = group.label;
  row.startPressureBar = group.fill_pressure_bar;
  row.waypointRemainingBar = remaining;
  // With 24 L per bar, a 200 bar fill and 2400 L used, 100 bar remain; a need of 120 bar then
  // leaves a deficit of 20 bar or 480 L. Without a shortfall both deficit fields keep their
  // defaults.
  const double deficit = f.need_bar - remaining;
  if (deficit > 0.0) {
    row.deficitBar = deficit;
    row.deficitL = deficit * capacity;
  }
  row.gasToNextSwitchBar = f.need_bar;
  row.gasToNextSwitchL = f.need_l;
  row.reserveBar = f.reserve_bar;
  row.reserveRule =
      deco::reserve_rule_text(deco::reserve_rule_for_role(context.reserve_policy, group.role, context.closed_circuit_roles));
  row.minimumGasBar = f.minimum_bar;
  row.turnPressureBar = f.minimum_bar;
  row.belowTurnPressure = f.minimum_bar > remaining;
  return row;
}

std::vector<LevelGasEntry> level_gas_ledger(const PlanContext& plan, std::span<const ScheduleStep> steps) {
  const PlanInput& input = plan.input;
  std::vector<LevelGasEntry> rows;
  rows.reserve(input.levels.size());
  // Without a single segment there is nothing to account for, but each level still gets its row,
  // so the result lines up with the input levels.
  if (steps.size() < 2) {
    for (std::size_t i = 0; i < input.levels.size(); ++i) {
      LevelGasEntry row;
      row.levelIndex = i;
      row.depthM = input.levels[i].depthM;
      rows.push_back(std::move(row));
    }
    return rows;
  }
  const deco::GasAccountingContext context = deco::gas_accounting_context(plan, steps);
  const std::vector<NumberedPlannerGas> gases = number_planner_gases(context.gases);
  const bool closed_circuit = input.config.ccrMode;
  // One bailout gas, chosen at the deepest level, serves the rows of all levels on a loop plan.
  std::optional<std::string> bailout;
  if (closed_circuit) bailout = deepest_level_bailout_label(plan);
  const std::vector<deco::LevelStepRange> ranges = deco::level_step_ranges(input.levels, steps);

  for (std::size_t i = 0; i < input.levels.size(); ++i) {
    LevelGasEntry row;
    if (!ranges[i]) {
      row.depthM = input.levels[i].depthM;
    } else {
      // The last row of the level's range, since the figures are read at the end of the level.
      const std::size_t s = ranges[i]->second;
      const std::optional<std::string> gas = closed_circuit ? bailout : std::optional<std::string>(steps[s].gas);
      std::optional<deco::GasGroup> group;
      if (gas) group = deco::gas_group(gases, *gas);
      // Replaces the whole row, so run time, depth and level index have to be set afterwards. A
      // gas with no group or no capacity leaves the pressure figures at their defaults.
      if (group && group->capacity_l > 0.0) row = level_row_with_gas(context, steps, s, *group, closed_circuit);
      row.runtimeMin = steps[s].timeMin;
      row.depthM = steps[s].depthM;
    }
    row.levelIndex = i;
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<GasLedgerEntry> gas_ledger(const PlanContext& plan, std::span<const ScheduleStep> steps) {
  if (steps.size() < 2) return {};
  const deco::GasAccountingContext context = deco::gas_accounting_context(plan, steps);
  const std::vector<deco::LevelStepRange> ranges = deco::level_step_ranges(plan.input.levels, steps);
  const bool closed_circuit = plan.config().ccrMode;

  std::vector<std::string> labels;
  const auto add_label = [&labels](std::string label) {
    if (std::find(labels.begin(), labels.end(), label) == labels.end()) labels.push_back(std::move(label));
  };
  // On a loop plan the bailout gases are listed from the gas set, breathed or not. On open circuit
  // the labels come from the rows, starting at 1 because no segment leads to row 0.
  if (closed_circuit) {
    for (const PlannerGas& g : context.gases) {
      if (is_bailout(g.use_type)) add_label(gas_label(g.o2_fraction, g.he_fraction));
    }
  } else {
    for (std::size_t n = 1; n < steps.size(); ++n) add_label(steps[n].gas);
  }

  // Numbered before the filter below, so a bailout gas keeps the number it has in the full list,
  // the same one the level rows use.
  std::vector<NumberedPlannerGas> gases = number_planner_gases(context.gases);
  if (closed_circuit) {
    std::erase_if(gases, [](const NumberedPlannerGas& g) { return !is_bailout(g.gas.use_type); });
  }
  deco::GasLedgerIteration iteration(std::move(labels), std::move(gases), context, steps, ranges);
  std::vector<GasLedgerEntry> entries;
  while (auto entry = iteration.next_gas_ledger_entry()) entries.push_back(std::move(*entry));
  deco::sort_ledger_by_first_breath(entries);
  return entries;
}

// The switch has no default, so a compiler can point out a use added later that is not sorted
// here. Any diluent or bailout gas counts, which spares most loop plans the warning.
bool has_deco_capable_gas(const std::vector<PlannedGas>& gases) {
  return std::any_of(gases.begin(), gases.end(), [](const PlannedGas& g) {
    switch (g.useType) {
      case PlannedGasUse::DecoGas:
      case PlannedGasUse::TravelGas:
      case PlannedGasUse::OcBailout:
      case PlannedGasUse::CcrDiluent:
      case PlannedGasUse::DiluentBailout: return true;
      case PlannedGasUse::BottomGas:
      case PlannedGasUse::CcrOxygen: return false;
    }
    return false;
  });
}

// Deco gases the schedule never switches to because their MOD lies above the
// last stop: the diver carries a cylinder the plan cannot use.
std::vector<PlanIssue> deco_gas_never_breathed_notes(const PlanContext& plan, std::span<const ScheduleStep> steps) {
  const PlanConfig& config = plan.config();
  const double deco_limit = clamp_max_ppo2(config.maxPpo2Deco);
  std::vector<std::string> reported;
  std::vector<PlanNote> notes;
  for (std::size_t i = 0; i < plan.gases.size(); ++i) {
    const PlannerGas& gas = plan.gases[i];
    // A gas with a switch depth from either source is passed over.
    if (gas.use_type != PlannedGasUse::DecoGas || gas.switch_depth_m || gas.limits_oc.switch_depth_m) continue;
    std::string label = plan.gas_labels[i];
    if (std::find(reported.begin(), reported.end(), label) != reported.end()) continue;
    if (std::any_of(steps.begin(), steps.end(), [&label](const ScheduleStep& s) { return s.gas == label; })) continue;
    const double f_o2 = gas.o2_fraction;
    // Rejects NaN along with fractions outside the range, before the fraction is used for the
    // depth and the advised limit.
    if (!(f_o2 > 0.0 && f_o2 <= 1.0)) continue;
    // The limit the ascent breathes the gas to: the note's advice is that
    // limit set for the cylinder.
    const double limit = open_circuit_deco_limit(gas, deco_limit);
    const double mod = plan.max_operating_depth(f_o2, limit);
    if (std::isinf(mod)) continue;
    const double last_stop = config.lastStopDepthM;
    // The allowance keeps a gas whose MOD equals the last stop from being reported.
    if (!(std::isfinite(last_stop) && mod + 1e-9 < last_stop)) continue;
    // MODs are whole metres, so the advised limit is the one whose MOD
    // reaches the last stop rounded up to the metre.
    const double p_last = plan.ambient_at(std::ceil(std::fmax(last_stop, 0.0) - 1e-9));
    // Rounded up to a hundredth, because rounding down could leave the MOD short of the stop. Pure
    // oxygen at 1.613 bar gives 1.62; the small subtraction keeps an exact 1.60 from becoming
    // 1.61.
    const double suggested = std::ceil(f_o2 * p_last * 100.0 - 1e-9) / 100.0;
    notes.emplace_back(note::DecoGasNeverBreathed{label, limit, mod, last_stop, suggested});
    // Moves the label away, so it must come after the note has taken its copy.
    reported.push_back(std::move(label));
  }
  return notes_to_issues(std::move(notes));
}

// The share of the limit the controlling compartment uses at a row.
std::optional<double> limit_used_percent(const ScheduleStep& step) {
  if (!step.tissues) return std::nullopt;
  const auto& rows = *step.tissues;
  const auto controlling =
      std::find_if(rows.begin(), rows.end(), [](const CompartmentReport& r) { return r.isControlling; });
  if (controlling == rows.end()) return std::nullopt;
  const double gf = controlling->gfPercent;
  // No figure is given rather than a zero when the compartment's value is not a positive number.
  if (!(std::isfinite(gf) && gf > 0.0)) return std::nullopt;
  return gf;
}

}  // namespace

std::optional<std::string> deepest_level_bailout_label(const PlanContext& plan) {
  // Starting from NaN lets fmax take the first real depth and ignore NaN levels; if none is usable
  // the surface is assumed.
  double deepest = std::numeric_limits<double>::quiet_NaN();
  for (const DiveLevel& level : plan.input.levels) deepest = std::fmax(deepest, level.depthM);
  if (!(std::isfinite(deepest) && deepest >= 0.0)) deepest = 0.0;
  const double limit = clamp_max_ppo2(plan.config().maxPpo2Bottom) + 1e-9;

  const PlannerGas* chosen = nullptr;
  for (const PlannerGas& gas : plan.gases) {
    if (!is_bailout(gas.use_type)) continue;
    const double p = plan.ambient_at(deepest);
    const double ppo2 = oxygen_partial_pressure(gas.o2_fraction, p).value();
    if (!(ppo2 <= limit)) continue;
    // Keeps the leanest gas within the bottom limit, the later one on a tie. At 7 bar with a limit
    // of 1.4, a 21 % gas (1.47) is out and an 18 % gas (1.26) is taken.
    if (!chosen || gas.o2_fraction <= chosen->o2_fraction) chosen = &gas;
  }
  if (!chosen) return std::nullopt;
  return gas_label(chosen->o2_fraction, chosen->he_fraction);
}

void fill_gas_records(const PlanContext& plan, PlanResult& result) {
  result.summary.levelGasLedger = level_gas_ledger(plan, result.steps);
  result.summary.gasLedger = gas_ledger(plan, result.steps);
  result.summary.ccrGasPlan = prepare_ccr_gas_plan(plan, result.steps);
}

void append_gas_set_notes(const PlanContext& plan, PlanResult& result) {
  const PlanConfig& config = plan.config();
  // Both notes hang on a first stop being present in the summary, so that must be filled in before
  // this call.
  if (result.summary.firstStopDepthM && !has_deco_capable_gas(plan.input.gases)) {
    result.warnings.push_back(make_plan_issue(note::GasSetNoDecoGas{config.ccrMode}, scope::Primary{}));
  }
  if (!config.ccrMode && result.summary.firstStopDepthM) {
    append_issues(result.warnings, deco_gas_never_breathed_notes(plan, result.steps));
  }
}

void summarize_steps_until(const PlanContext& plan, PlanResult& result, double time_min) {
  const auto& steps = result.steps;
  const std::size_t n = steps.size();
  std::size_t count = deco::planner_detail::first_row_after(steps, time_min);
  // Finds the last loop row and extends the count to include it, so no loop row is cut off by the
  // time. If 8 rows lie within the time but the twelfth is the last on the loop, 12 are used; the
  // count never shrinks.
  for (std::size_t i = n; i > 0; --i) {
    if (steps[i - 1].mode == CircuitMode::CC) {
      count = std::max(count, i);
      break;
    }
  }
  result.summary.ccrGasPlan = prepare_ccr_gas_plan(plan, std::span<const ScheduleStep>(steps.data(), count));
}

void round_reported_figures(PlanResult& result) {
  for (ScheduleStep& step : result.steps) {
    // Set for every row, which also clears an earlier figure when the row has no usable tissue
    // report.
    step.limitUsedPercent = limit_used_percent(step);
    step.ceilingM = text::tenths_up(step.ceilingM);
    step.depthM = text::tenths_up(step.depthM);
  }
  // The same rounding as the row depths, so the summary's depths agree with the rows they come
  // from.
  result.summary.maxDepthM = text::tenths_up(result.summary.maxDepthM);
  if (auto& first_stop = result.summary.firstStopDepthM) *first_stop = text::tenths_up(*first_stop);
}

}  // namespace quorvane::planner
