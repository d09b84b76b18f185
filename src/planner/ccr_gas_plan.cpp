#include "planner/ccr_gas_plan.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "deco/gas_use.hpp"
#include "plan/planner_gas.hpp"
#include "plan/quantities.hpp"
#include "plan/schedule_legs.hpp"
#include "deco/ccr_gas_budget.hpp"

using namespace quorvane::plan;

namespace quorvane::planner {
namespace {

bool positive(const std::optional<double>& v) { return v && *v > 0.0; }

// The oxygen cylinder of the loop: the plan's first oxygen gas when its size
// and fill are known, else the configuration's cylinder figures.
std::optional<deco::OxygenCylinder> oxygen_cylinder(const PlanInput& input) {
  const auto oxygen = std::find_if(input.gases.begin(), input.gases.end(),
                                   [](const PlannedGas& g) { return g.useType == PlannedGasUse::CcrOxygen; });
  if (oxygen != input.gases.end() && positive(oxygen->tankSizeL) && positive(oxygen->workingPressureBar)) {
    return deco::OxygenCylinder{*oxygen->tankSizeL * std::max(oxygen->volumeMultiplier, 1.0),
                                 *oxygen->workingPressureBar};
  }
  const PlanConfig& config = input.config;
  if (positive(config.ccrO2CylinderL) && positive(config.ccrO2StartPressureBar)) {
    return deco::OxygenCylinder{*config.ccrO2CylinderL, *config.ccrO2StartPressureBar};
  }
  return std::nullopt;
}

}  // namespace

std::optional<CcrGasPlan> prepare_ccr_gas_plan(const PlanContext& plan, std::span<const ScheduleStep> steps) {
  const PlanInput& input = plan.input;
  const PlanConfig& config = input.config;
  if (!config.ccrMode) return std::nullopt;
  const double surface = plan.site.surface_bar;
  const double k = plan.site.bar_per_metre;

  const deco::StepGasTally tally = deco::tally_step_gas_use(steps, surface, k);
  const std::vector<deco::LoopGasInput> loop_gases = deco::loop_gas_inputs(plan.gases, tally);
  // The diluents this dive uses: every loop diluent, and a diluent bailout
  // only when the schedule breathes it.
  std::vector<std::string> used;
  for (const deco::LoopGasInput& g : loop_gases) {
    if (g.on_loop) used.push_back(g.label);
  }

  deco::CcrGasBudgetInput budget_input = deco::ccr_budget_inputs(loop_gases, config, tally.other_minutes,
                                                                  tally.stop_minutes, surface, oxygen_cylinder(input));
  // Whether a diluent is carried off-board lives on the plan's gas, not on
  // the planner's record of it.
  for (deco::GasBudgetEntry& entry : budget_input.gases) {
    if (entry.gas_index && *entry.gas_index < input.gases.size()) {
      entry.offboard = input.gases[*entry.gas_index].offboardDiluent;
    }
  }
  CcrGasPlan gas_plan = deco::ccr_gas_budget(budget_input);
  std::erase_if(gas_plan.diluents, [&used](const CcrDiluentBudget& row) {
    return std::find(used.begin(), used.end(), row.gasName) == used.end();
  });
  return gas_plan;
}

}  // namespace quorvane::planner
