#pragma once
// Gas use of a plan that bails out from the loop to open circuit: what the
// final ascent takes from each bailout mix (cylinders of one mix merged), and
// the frame of the bailout gas ledger.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "deco/gas_use.hpp"
#include "plan/plan_config.hpp"
#include "plan/plan_context.hpp"
#include "plan/plan_input.hpp"
#include "plan/plan_result.hpp"
#include "plan/planner_gas.hpp"

namespace quorvane::deco {

// The run time from which a bailing-out diver breathes at the decompression
// rate: `delay_min` after the later of `from_time_min` and the row before the
// first Stop row (from the second row on) that ends after `from_time_min`;
// none without such a row.
std::optional<double> bailout_split_time(std::span<const plan::ScheduleStep> steps, double from_time_min,
                                         double delay_min);

// The breathing phase of the bailout ledger: bailout rates, the split above
// and use counted from the start of the final ascent.
struct BailoutBreathingPhase {
  bool split_found = false;
  double split_time_min = 0;
  BreathingRates rates;
  double count_from_min = 0;
};
BailoutBreathingPhase bailout_breathing_phase(const plan::PlanConfig& config,
                                              std::span<const plan::ScheduleStep> steps, double from_time_min);

// One row per bailout mix that is breathed after `from_time_min`, in the order
// in which the mixes first occur in the bailout set. `plan_indices` gives each
// bailout cylinder's index in the plan's gas list; cylinders beyond either
// list are ignored. A mix that was also breathed on the loop before the
// bailout adds the loop's required litres as its loop draw.
std::vector<plan::CylinderUsage> gas_consumption_by_segment(std::span<const plan::ScheduleStep> steps,
                                                               double from_time_min,
                                                               std::span<const plan::PlannerGas> bailout_gases,
                                                               std::span<const uint64_t> plan_indices,
                                                               const plan::PlanConfig& config, double ps,
                                                               double k, const GasRunSummaries& run_summaries);

// The bailout cylinders paired with their plan indices, as far as both lists
// reach.
std::vector<plan::NumberedPlannerGas> bailout_indexed_gases(std::span<const plan::PlannerGas> bailout_gases,
                                                               std::span<const uint64_t> plan_indices);

// The distinct gas labels of the cylinders, in order of first occurrence.
std::vector<std::string> distinct_labels(std::span<const plan::NumberedPlannerGas> gases);

// Ledger entries ordered by the time their mix is first breathed; entries
// never breathed go last; equal times keep their order.
void sort_by_first_breath(std::vector<plan::GasLedgerEntry>& entries);

// The bailout gas ledger: one entry per bailout mix, ordered by first breath.
// The entry itself comes from the plan driver's ledger builder, called as
// `entry_for_label(label, indexed_gases)` for each distinct label and yielding
// an optional entry; the caller binds it to the ledger context of
// `bailout_breathing_phase`. A schedule of fewer than two rows has no ledger.
template <class EntryForLabel>
std::vector<plan::GasLedgerEntry> build_schedule_text(std::span<const plan::ScheduleStep> steps,
                                                         std::span<const plan::PlannerGas> bailout_gases,
                                                         std::span<const uint64_t> plan_indices,
                                                         EntryForLabel&& entry_for_label) {
  std::vector<plan::GasLedgerEntry> entries;
  if (steps.size() < 2) return entries;
  const std::vector<plan::NumberedPlannerGas> indexed = bailout_indexed_gases(bailout_gases, plan_indices);
  for (const std::string& label : distinct_labels(indexed)) {
    std::optional<plan::GasLedgerEntry> entry = entry_for_label(label, std::span<const plan::NumberedPlannerGas>(indexed));
    if (entry) entries.push_back(std::move(*entry));
  }
  sort_by_first_breath(entries);
  return entries;
}

// The bailout gas ledger of a plan, each entry built by the plan driver's
// ledger builder over the whole schedule: use counted from `from_time_min`
// (the start of the final ascent) at the bailout rates, each mix charged only
// with the stretches breathed on it, the plan's reserve rules.
std::vector<plan::GasLedgerEntry> bailout_gas_ledger(const plan::PlanContext& plan,
                                                        std::span<const plan::ScheduleStep> steps,
                                                        std::span<const plan::PlannerGas> bailout_gases,
                                                        double from_time_min,
                                                        std::span<const uint64_t> plan_indices);

}  // namespace quorvane::deco
