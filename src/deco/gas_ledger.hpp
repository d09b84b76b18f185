#pragma once
// Gas ledgers of a finished schedule: for every gas, what its cylinders hold,
// what each stretch of the dive takes from them, what is left, what the
// reserve rule keeps back and whether the gas suffices; for every level, what
// a diver at the end of that level needs from there on.
//
// Gases are matched by their label ("air", "32%", "18/45"): cylinders that
// carry the same mix form one group and are accounted together.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plan/plan_config.hpp"
#include "plan/plan_context.hpp"
#include "plan/plan_input.hpp"
#include "plan/plan_result.hpp"
#include "plan/planner_gas.hpp"

namespace quorvane::deco {

// Which reserve rule of the policy a gas falls under, from its use.
enum class ReserveRole : uint8_t {
  Bailout = 0,       // open-circuit or diluent bailout without a switch depth
  BailoutStage = 1,  // bailout carried as a stage (it has a switch depth)
  BackGas = 2,       // every other gas without a switch depth
  StageGas = 3,      // every other gas with a switch depth
  DecoGas = 4,
};

// The cylinders of one label.
struct GasGroup {
  std::string label;
  std::vector<const plan::NumberedPlannerGas*> gases;  // every gas of the label, in list order
  std::vector<uint64_t> gas_indices;
  double capacity_l = 0;        // Σ size × multiplier over gases with a size and a fill
  double fill_pressure_bar = 0;  // volume-weighted fill of those gases
  std::string cylinder_label;   // "12 L + 12 L + 11.1 L", "12 L × 2"
  std::optional<std::string> gas_id;
  double o2_percent = 0;
  double he_percent = 0;
  ReserveRole role = ReserveRole::BackGas;

  bool volume_known() const { return capacity_l > 0.0; }
};

// The numbers the ledger works with. The ascent start splits each stretch
// into minutes at the working rate (before it) and at the decompression rate
// (after it).
struct GasAccountingContext {
  bool ascent_start_found = false;
  double ascent_start_min = 0;
  double working_sac_l_per_min = 0;
  double deco_sac_l_per_min = 0;
  std::optional<plan::GasReservePolicy> reserve_policy;
  std::vector<plan::PlannerGas> gases;  // the plan's gases, diluent switch depths resolved
  double surface_bar = plan::kStandardSurfacePressureBar;
  double bar_per_metre = 0;
  double count_from_min = 0;          // stretches ending by this time are not counted
  bool closed_circuit_roles = false;  // the reserve roles of a loop plan's bailout gases
  bool every_segment_counts = false;  // a loop plan: any gas may have to carry any stretch
};

// Context of a plan over its schedule: the first-stop time (on a loop plan
// plus the bailout decompression delay), the breathing rates (the bailout
// rates on a loop plan), the reserve policy and the site.
GasAccountingContext gas_accounting_context(const plan::PlanContext& plan,
                                            std::span<const plan::ScheduleStep> steps);

// The group of `label`, or none when no gas carries it.
std::optional<GasGroup> gas_group(const std::vector<plan::NumberedPlannerGas>& gases, std::string_view label);

// Surface litres breathed over the stretches from row `first` to row `last`
// that count, only those on `label` when one is given.
double gas_used_between(std::span<const plan::ScheduleStep> steps, std::size_t first, std::size_t last,
                        std::optional<std::string_view> label, const GasAccountingContext& context);

// The policy's rule for a role (the rule of thirds when there is none).
plan::GasReserveRule reserve_rule_for_role(const std::optional<plan::GasReservePolicy>& policy, ReserveRole role,
                                     bool closed_circuit);
// "Rule of thirds", "Minimum gas (team of 2, 1.5× SAC)", "Fixed 50 bar", ...
std::string reserve_rule_text(const plan::GasReserveRule& rule);
// The pressure a rule keeps back of a fill `fill_bar`; `basis_bar` is the
// need a minimum-gas rule multiplies. Rounded up to 0.1 bar, never more than
// the fill, 0 for a fill that is not a positive number.
double reserve_pressure(const plan::GasReserveRule& rule, double fill_bar, double basis_bar);

// What a diver at row `end_step` needs of a group from there to the end.
struct LevelGasFigures {
  double need_l = 0;
  double need_bar = 0;
  double reserve_bar = 0;
  double minimum_bar = 0;  // need + reserve: the turn pressure
};
LevelGasFigures level_gas_figures(const GasAccountingContext& context, std::span<const plan::ScheduleStep> steps,
                                  std::size_t end_step, std::size_t segment_count, const GasGroup& group);

// The first and last Level row of each level, when the schedule has them.
using LevelStepRange = std::optional<std::pair<std::size_t, std::size_t>>;
std::vector<LevelStepRange> level_step_ranges(const std::vector<plan::DiveLevel>& levels,
                                              std::span<const plan::ScheduleStep> steps);

plan::GasLedgerEntry build_gas_ledger_entry(const GasAccountingContext& context, std::span<const plan::ScheduleStep> steps,
                                      std::span<const LevelStepRange> levels, std::size_t segment_count,
                                      const GasGroup& group);

// One ledger entry per gas label, in the order of the labels; a label that no
// gas carries is passed over. The context, the steps and the level ranges are
// read in place and must outlive the iteration.
class GasLedgerIteration {
 public:
  GasLedgerIteration(std::vector<std::string> labels, std::vector<plan::NumberedPlannerGas> gases,
                     const GasAccountingContext& context, std::span<const plan::ScheduleStep> steps,
                     std::span<const LevelStepRange> levels);
  std::optional<plan::GasLedgerEntry> next_gas_ledger_entry();

 private:
  std::vector<std::string> labels_;
  std::size_t cursor_ = 0;
  std::vector<plan::NumberedPlannerGas> gases_;
  const GasAccountingContext& context_;
  std::span<const plan::ScheduleStep> steps_;
  std::span<const LevelStepRange> levels_;
};

// Earliest first breath first; entries of gases never breathed last; equal
// times keep their order.
void sort_ledger_by_first_breath(std::vector<plan::GasLedgerEntry>& entries);

}  // namespace quorvane::deco
