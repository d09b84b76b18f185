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
  double depthM = 0;
  double targetDepthM = 0;
  double rmvLPerMin = 0;
  double stressFactor = 0;
  uint32_t divers = 0;
  double problemSolvingMin = 0;
  double ascentRateMPerMin = 0;
  double stopMin = 0;
  double cylinderSizeL = 0;
  uint32_t cylinderCount = 0;
  plan::WaterType waterType = plan::WaterType::Salt;
  std::optional<double> altitudeM;
};

struct MinimumGasResult {
  double volumeL = 0;      // whole litres, rounded up
  double pressureBar = 0;  // multiple of 5 bar, rounded up
  double ascentTimeMin = 0;
  double avgAscentAmbientBar = 0;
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
