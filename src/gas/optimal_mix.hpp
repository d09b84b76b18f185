#pragma once
// The best mix for one depth: the most oxygen the ppO2 limit allows, then the
// least helium that keeps the equivalent air depth and the density within
// their limits, with the density and EAD of the result and two verdicts
// against fixed thresholds.
#include <optional>

#include "gas/warnings.hpp"
#include "json/read.hpp"
#include "json/value.hpp"
#include "plan/quantities.hpp"

namespace quorvane::gas {

struct OptimalMixInput {
  double targetDepthM = 0;
  double maxPpo2 = 0;
  std::optional<double> maxEadM;
  std::optional<double> maxDensityGl;
  std::optional<plan::WaterType> waterType;  // none: salt
  std::optional<double> altitudeM;
  std::optional<double> gasTemperatureC;
};

// Object, or an array of two to seven members in declared order.
const json::RecordReader<OptimalMixInput>& optimal_mix_input_reader();

struct OptimalMix {
  double o2Percent = 0;
  double hePercent = 0;
  double n2Percent = 0;
  double densityGl = 0;
  double eadM = 0;  // rounded up to 0.1 m
  bool densityLimited = false;  // the helium is set by the density limit
  CheckStatus densityStatus = CheckStatus::Ok;   // warning past 5.2 g/L
  CheckStatus narcosisStatus = CheckStatus::Ok;  // warning past 30 m EAD
};

// Never fails: the depth is held between the surface and the gas tools'
// deepest depth (kEnvelopeDepthM), other numbers out of range go through the
// same formulas, and an altitude or temperature the tool does not accept
// falls back to sea level and 0 °C.
OptimalMix compute_optimal_mix(const OptimalMixInput& input);

json::Value optimal_mix_to_json(const OptimalMix& mix);

}  // namespace quorvane::gas
