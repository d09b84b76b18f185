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
  double cylinderSizeL = 0;
  uint32_t cylinderCount = 0;
  double startPressureBar = 0;
  double endPressureBar = 0;
  double durationMin = 0;
  double avgDepthM = 0;
  plan::WaterType waterType = plan::WaterType::Salt;
  std::optional<double> altitudeM;
};

struct RmvFromDiveResult {
  double gasUsedL = 0;
  double rmvLPerMin = 0;
  double sacBarPerMin = 0;
  double avgAmbientBar = 0;
};

// Validates in a fixed order (first failure's sentence) and computes; nothing
// is rounded.
Result<RmvFromDiveResult> rmv_from_dive(const RmvFromDiveInput& input);

json::Value rmv_from_dive_json(const RmvFromDiveResult& result);

// The input object, or an array of its 7 or 8 values in declaration order.
const json::RecordReader<RmvFromDiveInput>& rmv_from_dive_input_reader();

}  // namespace quorvane::tools
