#pragma once
// Breathing rate from a finished dive: gas used from the cylinders' pressure
// drop, referred to the surface through the average depth.
#include <cstdint>
#include <optional>

#include "core/result.hpp"
#include "json/read.hpp"
#include "json/value.hpp"
#include "plan/tool_site.hpp"

namespace quorvane::tools {

struct RmvFromDiveInput {
  double cylinder_size_l = 0;
  uint32_t cylinder_count = 0;
  double start_pressure_bar = 0;
  double end_pressure_bar = 0;
  double duration_min = 0;
  double avg_depth_m = 0;
  plan::WaterType water_type = plan::WaterType::Salt;
  std::optional<double> altitude_m;
};

struct RmvFromDiveResult {
  double gas_used_l = 0;
  double rmv_l_per_min = 0;
  double sac_bar_per_min = 0;
  double avg_ambient_bar = 0;
};

// Validates in a fixed order (first failure's sentence) and computes; nothing
// is rounded.
Result<RmvFromDiveResult> rmv_from_dive(const RmvFromDiveInput& input);

json::Value rmv_from_dive_json(const RmvFromDiveResult& result);

// The input object, or an array of its 7 or 8 values in declaration order.
const json::RecordReader<RmvFromDiveInput>& rmv_from_dive_input_reader();

}  // namespace quorvane::tools
