/*
 * Works out how much gas a schedule takes and reports it in one usage row per gas. The rates, the
 * bailout delay and the first-stop time defined here also feed the gas ledger, so changing them
 * moves both reports. On open circuit the litres of all row pairs are summed by label. On a loop
 * plan summarize_gas_use adds the litres of a complete bailout and a loop budget, for which the
 * steps are tallied, the diluents shaped into inputs and the result handed to ccr_gas_budget. The
 * later row of a pair names its gas and step type.
 */
#include "deco/gas_use.hpp"

#include <cmath>
#include <limits>

#include "text/format.hpp"

namespace quorvane::deco {
namespace {

using plan::PlannedGasUse;
using plan::ScheduleStep;
using plan::StepType;

constexpr double kTimeToleranceMin = 1e-9;
// Minutes used when the configuration gives no usable delay.
constexpr double kDefaultBailoutDelayMin = 10.0;

// Surface litres breathed over one pair of rows.
double pair_litres(const ScheduleStep& r0, const ScheduleStep& r1, double ps, double k, BreathingRates rates,
                   std::optional<double> split_time_min) {
  const double dt = std::fmax(r1.timeMin - r0.timeMin, 0.0);
  const double mean_pressure = ps + k * (r0.depthM + r1.depthM) / 2.0;
  double working = dt;
  double decompression = 0.0;
  if (split_time_min) {
    // The part before the split time is charged at the working rate and the rest at the
    // decompression rate. For rows at 10 and 14 min and a split at 11 that is 1 and 3 min; a split
    // before 10 makes all 4 decompression. Without a split time the whole pair is working.
    working = std::fmin(dt, std::fmax(std::fmin(*split_time_min, r1.timeMin) - r0.timeMin, 0.0));
    decompression = dt - working;
  }
  return (working * rates.working + decompression * rates.decompression) * mean_pressure;
}

// Judged by the end of the pair alone, so a pair that straddles from_time_min counts in full.
bool counts_after(const ScheduleStep& r1, std::optional<double> from_time_min) {
  return !from_time_min || r1.timeMin > *from_time_min + kTimeToleranceMin;
}

// Zero, negative and non-finite settings all count as not given.
bool is_set(const std::optional<double>& v) { return v && std::isfinite(*v) && *v > 0.0; }

double whole_percent(double fraction) { return std::round(fraction * 100.0); }

// Pressures and volumes are filled in only when the gas has both a size and a fill; otherwise the
// row carries just the litres used.
plan::CylinderUsage usage_row(const plan::PlannerGas& gas, uint64_t index, double used, plan::GasRole role) {
  plan::CylinderUsage row;
  row.o2Percent = whole_percent(gas.o2_fraction);
  row.hePercent = whole_percent(gas.he_fraction);
  row.volumeLiters = used;
  row.gasIndex = index;
  row.gasIndices = {index};
  row.gasId = gas.id;
  row.role = role;
  if (gas.tank_size_l && gas.working_pressure_bar) {
    const double size = *gas.tank_size_l * gas.volume_multiplier;
    // A cylinder of no size has no pressures to report (and must not divide by 0).
    if (size > 0.0) fill_cylinder_figures(row, used, size, *gas.working_pressure_bar);
  }
  return row;
}

}  // namespace

BreathingRates open_circuit_rates(const plan::PlanConfig& config) {
  return BreathingRates{config.workingSacLPerMin, config.decoSacLPerMin};
}

// Each bailout rate falls back to its open-circuit counterpart on its own, so setting one leaves
// the other at the plan's value.
BreathingRates bailout_rates(const plan::PlanConfig& config) {
  return BreathingRates{config.ccrBailoutWorkingSacLPerMin.value_or(config.workingSacLPerMin),
                        config.ccrBailoutDecoSacLPerMin.value_or(config.decoSacLPerMin)};
}

// A delay of 0 is valid and kept; a missing, negative or non-finite one gives the default.
double bailout_decompression_delay(const plan::PlanConfig& config) {
  const auto& delay = config.ccrBailoutDecoDelayMin;
  return delay && std::isfinite(*delay) && *delay >= 0.0 ? *delay : kDefaultBailoutDelayMin;
}

// Looks for the first Stop row after time 0 and returns the time of the row before it, where that
// stop begins. With an ascent row at 25 min and a Stop row at 28 the answer is 25, so the ascent
// to the first stop is still charged at the working rate. SafetyStop rows do not count.
std::optional<double> decompression_start(std::span<const ScheduleStep> steps) {
  for (std::size_t j = 1; j < steps.size(); ++j) {
    if (steps[j].stepType == StepType::Stop && steps[j].timeMin > kTimeToleranceMin) {
      return std::fmax(steps[j - 1].timeMin, 0.0);
    }
  }
  return std::nullopt;
}

// The map holds only labels that end at least one counted pair, so a missing label means the gas
// was not breathed.
std::map<std::string, double> volume_by_label(std::span<const ScheduleStep> steps, double ps, double k,
                                              BreathingRates rates, std::optional<double> split_time_min,
                                              std::optional<double> from_time_min) {
  std::map<std::string, double> volume;
  for (std::size_t i = 1; i < steps.size(); ++i) {
    if (!counts_after(steps[i], from_time_min)) continue;
    volume[steps[i].gas] += pair_litres(steps[i - 1], steps[i], ps, k, rates, split_time_min);
  }
  return volume;
}

// Gives an index only when breaks are enabled, the gas exists and both durations are positive.
std::optional<uint64_t> air_break_gas_index(const plan::PlanConfig& config, std::size_t gas_count) {
  const auto& breaks = config.airBreaks;
  if (!breaks || !breaks->enabled || !breaks->breakGasIndex) return std::nullopt;
  if (*breaks->breakGasIndex >= gas_count) return std::nullopt;
  if (!(breaks->decoIntervalMin > 0.0 && breaks->breakDurationMin > 0.0)) return std::nullopt;
  return breaks->breakGasIndex;
}

StepGasTally tally_step_gas_use(std::span<const ScheduleStep> steps, double ps, double k) {
  StepGasTally tally;
  double deepest = -std::numeric_limits<double>::infinity();
  for (const ScheduleStep& s : steps) deepest = std::fmax(deepest, s.depthM);
  // With no rows the maximum is still minus infinity, and 0 is reported instead.
  tally.deepest_depth_m = std::isinf(deepest) ? 0.0 : deepest;
  for (std::size_t i = 1; i < steps.size(); ++i) {
    const ScheduleStep& r0 = steps[i - 1];
    const ScheduleStep& r1 = steps[i];
    const double dt = std::fmax(r1.timeMin - r0.timeMin, 0.0);
    (r1.stepType == StepType::Stop ? tally.stop_minutes : tally.other_minutes) += dt;
    const double gain = (ps + r1.depthM * k) - (ps + r0.depthM * k);
    // Only pressure increases are added, so going down again counts again: 0 to 30 m, up to 20 m
    // and down to 25 m at 0.1 bar per metre gives 3.0 + 0.5 = 3.5 bar.
    if (gain > 0.0) tally.descent_pressure_gain_bar[r1.gas] += gain;
    auto [entry, inserted] = tally.deepest_depth_by_label_m.try_emplace(r1.gas, r1.depthM);
    if (!inserted) entry->second = std::fmax(entry->second, r1.depthM);
  }
  return tally;
}

// Keeps the two diluent uses and passes over all other gases; gas_index still refers to the full
// list.
std::vector<LoopGasInput> loop_gas_inputs(std::span<const plan::PlannerGas> gases, const StepGasTally& tally) {
  std::vector<LoopGasInput> inputs;
  for (std::size_t i = 0; i < gases.size(); ++i) {
    const plan::PlannerGas& g = gases[i];
    if (g.use_type != PlannedGasUse::CcrDiluent && g.use_type != PlannedGasUse::DiluentBailout) continue;
    LoopGasInput in;
    in.gas_index = i;
    in.label = plan::gas_label(g.o2_fraction, g.he_fraction);
    in.id = g.id;
    const auto deepest = tally.deepest_depth_by_label_m.find(in.label);
    const bool breathed = deepest != tally.deepest_depth_by_label_m.end();
    // A gas that was breathed is taken at its own deepest depth, otherwise at its switch depth,
    // and failing that at the deepest point of the dive. The next line caps it at the dive's
    // deepest depth, since a switch depth may lie below that.
    const double depth = breathed ? deepest->second : g.switch_depth_m.value_or(tally.deepest_depth_m);
    in.depth_m = text::tenths_up(std::fmin(tally.deepest_depth_m, depth));
    const auto gain = tally.descent_pressure_gain_bar.find(in.label);
    in.descent_pressure_gain_bar = gain == tally.descent_pressure_gain_bar.end() ? 0.0 : gain->second;
    // A plain diluent is on the loop even if no row names it; a diluent that doubles as bailout
    // only if it was breathed.
    in.on_loop = g.use_type == PlannedGasUse::CcrDiluent || breathed;
    const double multiplier = std::fmax(g.volume_multiplier, 1.0);
    if (g.tank_size_l && *g.tank_size_l > 0.0) {
      in.effective_size_l = *g.tank_size_l * multiplier;
      if (g.working_pressure_bar && *g.working_pressure_bar > 0.0) {
        in.available_l = *g.tank_size_l * *g.working_pressure_bar * multiplier;
      }
    }
    inputs.push_back(std::move(in));
  }
  return inputs;
}

// Fills each missing or unusable setting with a default, so the budget gets a complete input.
// Volumes read through set_or treat 0 as not given, while the mask clear and flush counts keep a
// configured 0.
CcrGasBudgetInput ccr_budget_inputs(std::span<const LoopGasInput> loop_gases,
                                           const plan::PlanConfig& config, double working_minutes,
                                           double decompression_minutes, double ps,
                                           std::optional<OxygenCylinder> oxygen_cylinder) {
  const auto set_or = [](const std::optional<double>& v, double fallback) { return is_set(v) ? *v : fallback; };
  CcrGasBudgetInput in;
  if (is_set(config.ccrMetabolicO2LPerMin)) in.metabolic_o2_l_per_min = config.ccrMetabolicO2LPerMin;
  in.working_workload = config.ccrO2WorkingWorkload.value_or(plan::Workload::Effort);
  in.deco_workload = config.ccrO2DecoWorkload.value_or(plan::Workload::Rest);
  in.working_minutes = working_minutes;
  in.deco_minutes = decompression_minutes;
  in.loop_volume_l = set_or(config.ccrLoopVolumeL, 5);
  in.mask_clear_volume_l = set_or(config.ccrMaskClearVolumeL, 1);
  in.loop_volumes_per_flush = set_or(config.ccrFlushLoopVolumes, 2);
  in.wing_lift_l = set_or(config.ccrWingLiftL, 4);
  in.suit_lift_l = set_or(config.ccrSuitLiftL, 3);
  in.buffer_l = set_or(config.ccrDiluentBufferL, 0);
  in.mask_clear_count = config.ccrMaskClearCount.value_or(2);
  in.flush_count = config.ccrDiluentFlushCount.value_or(1);
  in.wing_from_loop_gas = config.ccrWingFromDiluent.value_or(true);
  in.suit_from_loop_gas = config.ccrSuitFromDiluent.value_or(false);
  // The loop is filled to the highest setpoint the dive flies.
  double highest = -std::numeric_limits<double>::infinity();
  for (const plan::CcrSetpoint& sp : config.ccrSetpoints) highest = std::fmax(highest, sp.ppo2Bar);
  if (config.ccrDecoSetpointBar) highest = std::fmax(highest, *config.ccrDecoSetpointBar);
  // Without a positive, finite setpoint the target is 0.7.
  in.loop_fill_target_bar = highest > 0.0 && std::isfinite(highest) ? highest : 0.7;
  const auto& reserve = config.ccrGasReserveMultiple;
  // A multiple below 1 would keep less than the need itself, so it is replaced by 2.
  in.reserve_multiple = reserve && std::isfinite(*reserve) && *reserve >= 1.0 ? *reserve : 2.0;
  in.surface_pressure_bar = ps;
  in.water_type = config.waterType;
  in.loop_mode = config.ccrLoopMode.value_or(plan::CcrLoopMode::Closed);
  in.oxygen_cylinder = oxygen_cylinder;
  in.gases.reserve(loop_gases.size());
  for (const LoopGasInput& g : loop_gases) {
    GasBudgetEntry entry;
    entry.available_l = g.available_l;
    entry.cylinder_size_l = g.effective_size_l;
    entry.gas_index = g.gas_index;
    entry.gas_name = g.label;
    entry.gas_id = g.id;
    entry.depth_m = g.depth_m;
    entry.fill_pressure_bar = g.descent_pressure_gain_bar;
    entry.loop_gas = g.on_loop;
    in.gases.push_back(std::move(entry));
  }
  return in;
}

GasRunSummaries gas_run_summaries(std::span<const ScheduleStep> steps, std::span<const plan::PlannerGas> gases,
                                  const plan::PlanConfig& config, double ps, double k) {
  const StepGasTally tally = tally_step_gas_use(steps, ps, k);
  const std::vector<LoopGasInput> inputs = loop_gas_inputs(gases, tally);
  const plan::CcrGasPlan budget =
      ccr_gas_budget(ccr_budget_inputs(inputs, config, tally.other_minutes, tally.stop_minutes, ps));
  GasRunSummaries s;
  for (const plan::CcrDiluentBudget& row : budget.diluents) s.required_by_label[row.gasName] = row.requiredL;
  // Taken from the steps and not from the budget, so the set also holds labels that are no
  // diluent.
  for (const auto& [label, depth] : tally.deepest_depth_by_label_m) s.breathed_labels.insert(label);
  s.oxygen_required_l = budget.oxygen.requiredL;
  return s;
}

// size_l must be above 0, as it is a divisor. With 12 L at 200 bar and 2700 L used, opening and
// delivered are 2400 L, the end volume is 0, and the deficit is 300 L or 25 bar; deficit fields
// stay unset when the gas suffices.
void fill_cylinder_figures(plan::CylinderUsage& row, double used_l, double size_l, double fill_bar) {
  const double opening = fill_bar * size_l;
  const double delivered = std::fmax(std::fmin(used_l, opening), 0.0);
  const double end = std::fmax(opening - delivered, 0.0);
  row.effectiveSizeL = size_l;
  row.fillPressureBar = fill_bar;
  row.openingVolumeL = opening;
  row.deliveredL = delivered;
  row.endVolumeL = end;
  row.remainingBar = std::fmax(fill_bar - used_l / size_l, 0.0);
  if (opening > 0.0) row.remainingFraction = std::fmin(std::fmax(end / opening, 0.0), 1.0);
  const double deficit = used_l - opening;
  if (deficit > 0.0) {
    row.deficitL = deficit;
    row.deficitBar = deficit / size_l;
  }
}

// Rows follow the order of `gases`, and gases that play no part are left out. Open-circuit gases
// are charged from the schedule by label; the loop and bailout gases of a loop plan take their
// litres from the budget or from the bailout total.
std::vector<plan::CylinderUsage> summarize_gas_use(std::span<const ScheduleStep> steps,
                                                      std::span<const plan::PlannerGas> gases,
                                                      const plan::PlanConfig& config, double ps, double k) {
  const std::optional<double> deco_start = decompression_start(steps);
  const std::map<std::string, double> volume =
      volume_by_label(steps, ps, k, open_circuit_rates(config), deco_start, std::nullopt);

  double bailout = 0.0;
  GasRunSummaries loop;
  if (config.ccrMode) {
    const BreathingRates rates = bailout_rates(config);
    std::optional<double> split;
    if (deco_start) split = bailout_decompression_delay(config) + *deco_start;
    // Prices the whole schedule at bailout rates whatever gas its rows name, because a bailout gas
    // may have to carry all of it.
    for (std::size_t i = 1; i < steps.size(); ++i) bailout += pair_litres(steps[i - 1], steps[i], ps, k, rates, split);
    loop = gas_run_summaries(steps, gases, config, ps, k);
  }
  const std::optional<uint64_t> air_break = air_break_gas_index(config, gases.size());

  std::vector<plan::CylinderUsage> rows;
  for (std::size_t i = 0; i < gases.size(); ++i) {
    const plan::PlannerGas& g = gases[i];
    const std::string label = plan::gas_label(g.o2_fraction, g.he_fraction);
    const auto volume_of = volume.find(label);
    const auto required = [&]() {
      const auto r = loop.required_by_label.find(label);
      return r == loop.required_by_label.end() ? 0.0 : r->second;
    };
    const bool open_circuit_gas = !config.ccrMode || g.use_type == PlannedGasUse::BottomGas ||
                                  g.use_type == PlannedGasUse::DecoGas || g.use_type == PlannedGasUse::TravelGas;
    if (open_circuit_gas) {
      // An open-circuit gas that no row names gets no usage row.
      if (volume_of == volume.end()) continue;
      // An empty air_break equals no index, so without a usable break gas the role stays
      // OpenCircuit.
      const bool is_break = config.ccrMode && air_break == i;
      rows.push_back(usage_row(g, i, volume_of->second,
                               is_break ? plan::GasRole::AirBreak : plan::GasRole::OpenCircuit));
      continue;
    }
    switch (g.use_type) {
      case PlannedGasUse::OcBailout:
        if (bailout > 0.0) rows.push_back(usage_row(g, i, bailout, plan::GasRole::Bailout));
        break;
      case PlannedGasUse::CcrDiluent:
        rows.push_back(usage_row(g, i, required(), plan::GasRole::LoopDiluent));
        break;
      case PlannedGasUse::DiluentBailout:
        // If the diluent was breathed, its row shows the loop's requirement; if not, it is held
        // for bailout and shows the full bailout volume.
        rows.push_back(usage_row(g, i, loop.breathed_labels.contains(label) ? required() : bailout,
                                 plan::GasRole::LoopDiluentAndBailout));
        break;
      case PlannedGasUse::CcrOxygen:
        rows.push_back(usage_row(g, i, loop.oxygen_required_l, plan::GasRole::LoopOxygen));
        break;
      default:
        break;
    }
  }
  return rows;
}

}  // namespace quorvane::deco
