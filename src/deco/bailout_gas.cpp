/*
 * Works out what a bailout ascent takes from the open-circuit cylinders, in two forms: ledger
 * entries built by the shared ledger code, and one usage row per mix. Both start from the same
 * bailout rates and the same split time, after which the decompression rate applies. Gas lists are
 * first paired with their plan indices, then merged by gas label, so two cylinders of one mix
 * count as one supply. No state is kept between calls.
 */
#include "deco/bailout_gas.hpp"

#include <cmath>

#include "deco/gas_ledger.hpp"

namespace quorvane::deco {
namespace {

// Minutes of slack, so a Stop row ending at the start time apart from floating-point noise does
// not count as ending after it.
constexpr double kTimeToleranceMin = 1e-9;

// The cylinders that share one gas label. An index is added as soon as a group is created, so
// plan_indices is never empty and front() is valid.
struct MixGroup {
  std::string label;
  std::vector<uint64_t> plan_indices;
};

bool contains(const std::vector<uint64_t>& list, uint64_t value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

// Scans for the first Stop row that ends after the start and takes the end of the row before it,
// which is when that stop begins. With a start at 40, an ascent row ending at 42, a Stop ending at
// 45 and a delay of 1, the split is 43. The scan starts at row 1 because it reads the preceding
// row.
std::optional<double> bailout_split_time(std::span<const plan::ScheduleStep> steps, double from_time_min,
                                         double delay_min) {
  for (std::size_t j = 1; j < steps.size(); ++j) {
    if (steps[j].stepType == plan::StepType::Stop && steps[j].timeMin > from_time_min + kTimeToleranceMin) {
      // If the start falls inside the stop, the preceding row ended earlier and the start wins: a
      // row end of 38 with a start of 40 and a delay of 1 gives 41.
      return delay_min + std::fmax(steps[j - 1].timeMin, from_time_min);
    }
  }
  return std::nullopt;
}

BailoutBreathingPhase bailout_breathing_phase(const plan::PlanConfig& config,
                                              std::span<const plan::ScheduleStep> steps, double from_time_min) {
  BailoutBreathingPhase phase;
  phase.rates = bailout_rates(config);
  const std::optional<double> split =
      bailout_split_time(steps, from_time_min, bailout_decompression_delay(config));
  phase.split_found = split.has_value();
  // The 0.0 is only a filler; split_found tells whether the time means anything, so the two must
  // be read together.
  phase.split_time_min = split.value_or(0.0);
  phase.count_from_min = from_time_min;
  return phase;
}

std::vector<plan::NumberedPlannerGas> bailout_indexed_gases(std::span<const plan::PlannerGas> bailout_gases,
                                                               std::span<const uint64_t> plan_indices) {
  // Cutting to the shorter list keeps both subscripts below in range when the lists differ in
  // length.
  const std::size_t n = std::min(bailout_gases.size(), plan_indices.size());
  std::vector<plan::NumberedPlannerGas> out;
  out.reserve(n);
  for (std::size_t v = 0; v < n; ++v) out.push_back(plan::NumberedPlannerGas{plan_indices[v], bailout_gases[v]});
  return out;
}

std::vector<std::string> distinct_labels(std::span<const plan::NumberedPlannerGas> gases) {
  std::vector<std::string> labels;
  for (const auto& g : gases) {
    std::string label = plan::gas_label(g.gas.o2_fraction, g.gas.he_fraction);
    // The label is moved only after the search, which still needs to read it. Keeping
    // first-occurrence order makes the order of the ledger callbacks follow the cylinder list.
    if (std::find(labels.begin(), labels.end(), label) == labels.end()) labels.push_back(std::move(label));
  }
  return labels;
}

void sort_by_first_breath(std::vector<plan::GasLedgerEntry>& entries) {
  sort_ledger_by_first_breath(entries);
}

std::vector<plan::GasLedgerEntry> bailout_gas_ledger(const plan::PlanContext& plan,
                                                        std::span<const plan::ScheduleStep> steps,
                                                        std::span<const plan::PlannerGas> bailout_gases,
                                                        double from_time_min,
                                                        std::span<const uint64_t> plan_indices) {
  // Must come before last_row is computed, since size() - 1 would wrap around on an empty
  // schedule.
  if (steps.size() < 2) return {};
  // The plan's ledger context with the breathing of a bailing-out diver: the
  // bailout rates, the decompression rate from the bailout split on, nothing
  // counted before the final ascent, and each mix carrying only its own
  // stretches (the loop's "any gas may carry any stretch" does not apply once
  // the diver is on open circuit).
  GasAccountingContext context = gas_accounting_context(plan, steps);
  const BailoutBreathingPhase phase = bailout_breathing_phase(plan.config(), steps, from_time_min);
  context.ascent_start_found = phase.split_found;
  context.ascent_start_min = phase.split_time_min;
  context.working_sac_l_per_min = phase.rates.working;
  context.deco_sac_l_per_min = phase.rates.decompression;
  context.count_from_min = phase.count_from_min;
  context.every_segment_counts = false;
  const std::vector<LevelStepRange> levels = level_step_ranges(plan.input.levels, steps);
  const std::size_t last_row = steps.size() - 1;
  return build_schedule_text(
      steps, bailout_gases, plan_indices,
      [&](const std::string& label,
          std::span<const plan::NumberedPlannerGas> indexed) -> std::optional<plan::GasLedgerEntry> {
        // Copies the span into a vector for gas_group, which then picks out the cylinders of this
        // label; a label without a group yields no entry.
        const std::vector<plan::NumberedPlannerGas> gases(indexed.begin(), indexed.end());
        const std::optional<GasGroup> group = gas_group(gases, label);
        if (!group) return std::nullopt;
        return build_gas_ledger_entry(context, steps, levels, last_row, *group);
      });
}

std::vector<plan::CylinderUsage> gas_consumption_by_segment(std::span<const plan::ScheduleStep> steps,
                                                               double from_time_min,
                                                               std::span<const plan::PlannerGas> bailout_gases,
                                                               std::span<const uint64_t> plan_indices,
                                                               const plan::PlanConfig& config, double ps,
                                                               double k, const GasRunSummaries& run_summaries) {
  // Same split and delay as bailout_breathing_phase, so the rows and the ledger change breathing
  // rate at the same moment.
  const std::optional<double> split = bailout_split_time(steps, from_time_min, bailout_decompression_delay(config));
  const std::map<std::string, double> volume =
      volume_by_label(steps, ps, k, bailout_rates(config), split, from_time_min);

  std::optional<uint64_t> air_break;
  // An air-break gas counts only when breaks are enabled, a gas is chosen and both durations are
  // positive; otherwise no row gets the AirBreak role.
  if (const auto& breaks = config.airBreaks;
      breaks && breaks->enabled && breaks->breakGasIndex && breaks->decoIntervalMin > 0.0 &&
      breaks->breakDurationMin > 0.0) {
    air_break = breaks->breakGasIndex;
  }

  const std::vector<plan::NumberedPlannerGas> cylinders = bailout_indexed_gases(bailout_gases, plan_indices);
  std::vector<MixGroup> groups;
  for (const auto& c : cylinders) {
    const std::string label = plan::gas_label(c.gas.o2_fraction, c.gas.he_fraction);
    auto group = std::find_if(groups.begin(), groups.end(), [&](const MixGroup& g) { return g.label == label; });
    // insert may reallocate the vector, so the iterator it returns replaces the old one before the
    // index is added.
    if (group == groups.end()) group = groups.insert(groups.end(), MixGroup{label, {}});
    group->plan_indices.push_back(c.index);
  }

  std::vector<plan::CylinderUsage> rows;
  for (const MixGroup& group : groups) {
    const auto used_open = volume.find(group.label);
    // A mix with no open-circuit volume gets no row, even if the loop drew on it earlier.
    if (used_open == volume.end()) continue;
    double loop_draw = 0.0;
    // The loop share needs both a breathed label and a required volume; if either is absent it
    // stays 0 and the loop figures below are left unset.
    if (run_summaries.breathed_labels.contains(group.label)) {
      const auto r = run_summaries.required_by_label.find(group.label);
      if (r != run_summaries.required_by_label.end()) loop_draw = r->second;
    }
    const double used = used_open->second + loop_draw;

    double size = 0.0;
    double filled = 0.0;
    for (const auto& c : cylinders) {
      // Cylinders lacking a size or a pressure add to neither sum, so the mean fill pressure is
      // taken over the same cylinders as the size.
      if (!contains(group.plan_indices, c.index) || !c.gas.tank_size_l || !c.gas.working_pressure_bar) continue;
      size += *c.gas.tank_size_l * c.gas.volume_multiplier;
      filled += *c.gas.working_pressure_bar * *c.gas.tank_size_l * c.gas.volume_multiplier;
    }

    const uint64_t first_index = group.plan_indices.front();
    // The search cannot fail, because each index in a group was copied from this cylinder list.
    const auto first = std::find_if(cylinders.begin(), cylinders.end(),
                                    [&](const plan::NumberedPlannerGas& c) { return c.index == first_index; });
    plan::CylinderUsage row;
    row.gasIndex = first_index;
    row.gasIndices = group.plan_indices;
    row.gasId = first->gas.id;
    row.o2Percent = std::round(first->gas.o2_fraction * 100.0);
    row.hePercent = std::round(first->gas.he_fraction * 100.0);
    row.volumeLiters = used;
    // filled / size is the mean pressure weighted by volume: 10 L at 200 bar and 5 L at 170 bar
    // give 2850 / 15 = 190 bar. Without a known size the row keeps its litres but gets no pressure
    // figures, which also avoids dividing by zero.
    if (size > 0.0) fill_cylinder_figures(row, used, size, filled / size);
    if (loop_draw > 0.0) {
      row.loopDrawL = loop_draw;
      if (size > 0.0) row.loopDrawBar = loop_draw / size;
    }
    // One matching cylinder is enough to give the whole merged row the AirBreak role.
    row.role = air_break && contains(group.plan_indices, *air_break) ? plan::GasRole::AirBreak
                                                                    : plan::GasRole::Bailout;
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace quorvane::deco
