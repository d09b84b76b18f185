#pragma once
// Minimum gas: the reserve a team keeps for an out-of-gas problem at depth
// (problem solving at depth, ascent to a target depth, a stop there) at a
// raised breathing rate, in litres and in cylinder bar.
#include <cstdint>
#include <optional>

#include "core/result.hpp"
#include "json/read.hpp"
#include "json/value.hpp"
#include "plan/tool_site.hpp"

namespace quorvane::tools {

struct MinimumGasInput {
  double depth_m = 0;
  double target_depth_m = 0;
  double rmv_l_per_min = 0;
  double stress_factor = 0;
  uint32_t divers = 0;
  double problem_solving_min = 0;
  double ascent_rate_m_per_min = 0;
  double stop_min = 0;
  double cylinder_size_l = 0;
  uint32_t cylinder_count = 0;
  plan::WaterType water_type = plan::WaterType::Salt;
  std::optional<double> altitude_m;
};

struct MinimumGasResult {
  double volume_l = 0;      // whole litres, rounded up
  double pressure_bar = 0;  // multiple of 5 bar, rounded up
  double ascent_time_min = 0;
  double avg_ascent_ambient_bar = 0;
};

// The arithmetic at one surface pressure, on an already validated input.
MinimumGasResult minimum_gas(const MinimumGasInput& input, double surface_bar);

// Validates (first failure's sentence), then takes the larger need of the site
// and of sea level; ascent figures are the site's.
Result<MinimumGasResult> minimum_gas_calculator(const MinimumGasInput& input);

json::Value minimum_gas_json(const MinimumGasResult& result);

// The input object, or an array of its 11 or 12 values in declaration order.
const json::RecordReader<MinimumGasInput>& minimum_gas_input_reader();

}  // namespace quorvane::tools
