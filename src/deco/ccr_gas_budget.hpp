#pragma once
// The closed-circuit loop-gas budget: how much oxygen and how much of each
// loop gas a rebreather dive needs, and whether the cylinders carried cover it
// with the chosen reserve. A pure function of one input record; it never
// fails. The planner's run summaries fill the input once a closed-circuit
// schedule is known, and the plan result carries the answer as "ccrGasPlan".
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plan/plan_config.hpp"
#include "plan/plan_result.hpp"

namespace quorvane::deco {

// Oxygen a diver's metabolism takes at a workload when no rate is given, L/min.
double workload_oxygen_rate(plan::Workload workload);

struct OxygenCylinder {
  double size_l = 0;
  double start_pressure_bar = 0;
  friend bool operator==(const OxygenCylinder&, const OxygenCylinder&) = default;
};

// One loop gas (or any gas the loop may be filled from).
struct GasBudgetEntry {
  std::optional<double> available_l;
  std::optional<double> cylinder_size_l;
  std::optional<uint64_t> gas_index;  // carried through to the row
  std::string gas_name;               // the gas label
  std::optional<std::string> gas_id;  // carried through to the row
  double depth_m = 0;                 // where the loop-handling events happen
  double fill_pressure_bar = 0;        // pressure gained on the way down on this gas
  bool offboard = false;             // carried through to the row
  bool loop_gas = false;              // the loop-handling events draw on this gas
  friend bool operator==(const GasBudgetEntry&, const GasBudgetEntry&) = default;
};

// Numbers that describe a quantity of gas or time are used as given when they
// are finite and not negative, as 0 otherwise.
struct CcrGasBudgetInput {
  std::optional<double> metabolic_o2_l_per_min;  // overrides both workloads when positive
  plan::Workload working_workload = plan::Workload::Effort;
  plan::Workload deco_workload = plan::Workload::Rest;
  double working_minutes = 0;
  double deco_minutes = 0;
  double loop_volume_l = 0;
  double loop_fill_target_bar = 0;  // ppO2 the loop is filled to from air
  double surface_pressure_bar = plan::kStandardSurfacePressureBar;
  plan::WaterType water_type = plan::WaterType::Salt;
  double mask_clear_volume_l = 0;
  uint32_t mask_clear_count = 0;
  uint32_t flush_count = 0;
  double loop_volumes_per_flush = 0;
  double wing_lift_l = 0;
  double suit_lift_l = 0;
  bool wing_from_loop_gas = false;
  bool suit_from_loop_gas = false;
  double buffer_l = 0;
  double reserve_multiple = 2;  // below 1 or not finite counts as 2
  std::optional<OxygenCylinder> oxygen_cylinder;
  plan::CcrLoopMode loop_mode = plan::CcrLoopMode::Closed;
  std::vector<GasBudgetEntry> gases;
  friend bool operator==(const CcrGasBudgetInput&, const CcrGasBudgetInput&) = default;
};

// Oxygen: metabolic use plus filling the loop, rounded up to 5 L; one row per
// gas entry in input order: descent fill, mask clears, flushes, wing, suit and
// buffer at the entry's depth, rounded up to 10 L. `requiredBar` is the
// required volume over the cylinder size rounded up to whole bar, present with
// a known size; each term's bar likewise (unrounded).
plan::CcrGasPlan ccr_gas_budget(const CcrGasBudgetInput& input);

}  // namespace quorvane::deco
