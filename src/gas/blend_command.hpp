#pragma once
// The blending command: its argument records with their readers, the work
// in order (fill steps, decanting, volumes, temperature), and the JSON of the
// blend plan. Every argument that can be read gives a plan; problems with it
// are warnings inside the plan.
#include <optional>

#include "gas/blending.hpp"
#include "gas/decanting.hpp"
#include "gas/gas_mix.hpp"
#include "json/read.hpp"
#include "json/value.hpp"

namespace quorvane::gas {

// The cylinder before the fill.
struct TankState {
  double o2Percent = 0;
  double hePercent = 0;
  double pressureBar = 0;
};

struct BlendingInput {
  TankState current;
  GasMix target;
  double targetPressureBar = 0;
  std::optional<BlendingSupply> supply;  // null means none
  std::optional<double> cylinderSizeL;
  std::optional<double> fillTemperatureC;
  std::optional<double> settledTemperatureC;
};

// Objects keyed by member, or arrays holding the members in the order of the
// structs above (the supply's lists in the order oxygen, helium, top-up).
const json::RecordReader<TankState>& tank_state_reader();
const json::RecordReader<SourceCylinder>& source_cylinder_reader();
const json::RecordReader<BlendingSupply>& blending_supply_reader();
const json::RecordReader<BlendingInput>& blending_input_reader();

BlendPlan calculate_gas_blend(const BlendingInput& input);

// Absent optional members are left out, not written as null.
json::Value blend_plan_to_json(const BlendPlan& plan);

}  // namespace quorvane::gas
