#pragma once
// How much of each cylinder a finished schedule uses.
//
// The schedule is integrated into surface litres per gas label, at a working
// rate until decompression starts and at a decompression rate after it. A
// closed-circuit plan adds the loop-gas budget (oxygen, diluents) and the
// open-circuit bailout volume. Gases are identified by their labels, so two
// cylinders of one mix each report the mix's whole volume.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "plan/plan_config.hpp"
#include "plan/plan_result.hpp"
#include "plan/planner_gas.hpp"
#include "deco/ccr_gas_budget.hpp"

namespace quorvane::deco {

// Surface breathing rates of one integration, L/min.
struct BreathingRates {
  double working = 0;
  double decompression = 0;
};

// The plan's open-circuit rates.
BreathingRates open_circuit_rates(const plan::PlanConfig& config);
// The rates of an open-circuit bailout from the loop: the bailout rates when
// given, else the open-circuit ones.
BreathingRates bailout_rates(const plan::PlanConfig& config);
// Minutes between the start of decompression and the switch of a bailing-out
// diver to the decompression rate: the configured delay when finite and not
// negative, else 10.
double bailout_decompression_delay(const plan::PlanConfig& config);

// The run time of the row before the first Stop row (searched from the second
// row, among rows later than 1e-9 min), at least 0; none without such a row.
std::optional<double> decompression_start(std::span<const plan::ScheduleStep> steps);

// Surface litres per gas label over consecutive row pairs (every pair, or
// those that end after `from_time_min` + 1e-9); the label of the later row
// names the gas. With a
// split time, each pair's minutes before it count at the working rate and the
// rest at the decompression rate; without one, all at the working rate.
std::map<std::string, double> volume_by_label(std::span<const plan::ScheduleStep> steps, double ps, double k,
                                              BreathingRates rates, std::optional<double> split_time_min,
                                              std::optional<double> from_time_min);

// The air-break cylinder of the plan (index into its gases), when air breaks
// are on with usable durations and a break gas that names a plan gas.
std::optional<uint64_t> air_break_gas_index(const plan::PlanConfig& config, std::size_t gas_count);

// ---- Tallies and the closed-circuit budget -----------------------------------

// Minutes and pressures of a schedule, by gas label (the label of the later
// row of each pair).
struct StepGasTally {
  double deepest_depth_m = 0;
  double stop_minutes = 0;   // pairs ending on a Stop row
  double other_minutes = 0;  // all other pairs
  std::map<std::string, double> descent_pressure_gain_bar;  // only labels with a descending pair
  std::map<std::string, double> deepest_depth_by_label_m;
};
StepGasTally tally_step_gas_use(std::span<const plan::ScheduleStep> steps, double ps, double k);

// One loop gas (CcrDiluent or DiluentBailout) of the plan as the budget sees it.
struct LoopGasInput {
  uint64_t gas_index = 0;  // position in the plan's gas list
  std::string label;
  std::optional<std::string> id;
  std::optional<double> effective_size_l;  // tankSizeL × max(multiplier, 1), when tankSizeL > 0
  std::optional<double> available_l;      // effective size × working pressure, when both > 0
  double depth_m = 0;                     // where the loop is handled, rounded up to 0.1 m
  double descent_pressure_gain_bar = 0;
  bool on_loop = false;                   // always for CcrDiluent; DiluentBailout only when breathed
};
std::vector<LoopGasInput> loop_gas_inputs(std::span<const plan::PlannerGas> gases, const StepGasTally& tally);

// The budget input of a closed-circuit plan from its loop gases, configuration
// (with the configuration's defaults for every figure it leaves out), working
// and decompression minutes and surface pressure.
CcrGasBudgetInput ccr_budget_inputs(std::span<const LoopGasInput> loop_gases,
                                           const plan::PlanConfig& config, double working_minutes,
                                           double decompression_minutes, double ps,
                                           std::optional<OxygenCylinder> oxygen_cylinder = std::nullopt);

// What the loop needs, by label, for the gas-use rows.
struct GasRunSummaries {
  std::map<std::string, double> required_by_label;  // litres required on the loop
  std::set<std::string> breathed_labels;           // every label on the schedule
  double oxygen_required_l = 0;
};
GasRunSummaries gas_run_summaries(std::span<const plan::ScheduleStep> steps,
                                  std::span<const plan::PlannerGas> gases, const plan::PlanConfig& config,
                                  double ps, double k);

// ---- Rows --------------------------------------------------------------------

// The cylinder figures of a row when the cylinder's effective size `size_l`
// (> 0) and fill are known: remaining pressure, opening, delivered and end
// volumes, remaining fraction and deficit.
void fill_cylinder_figures(plan::CylinderUsage& row, double used_l, double size_l, double fill_bar);

// One row per cylinder in list order, for a plan that does not end in an
// open-circuit bailout.
std::vector<plan::CylinderUsage> summarize_gas_use(std::span<const plan::ScheduleStep> steps,
                                                      std::span<const plan::PlannerGas> gases,
                                                      const plan::PlanConfig& config, double ps, double k);

}  // namespace quorvane::deco
