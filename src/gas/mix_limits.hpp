#pragma once
// How deep one breathing gas may be used under three limits the diver
// chooses (ppO2, narcotic depth, density): the MOD, the depths where the
// narcotic and density limits are reached, the shallowest breathable depth,
// and the deepest usable depth with the limit that sets it.
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/result.hpp"
#include "gas/gas_mix.hpp"
#include "json/read.hpp"
#include "json/value.hpp"
#include "plan/quantities.hpp"

namespace quorvane::gas {

struct MixLimitsInput {
  GasMix gas;
  double maxPpo2 = 0;       // bar
  double maxEndM = 0;       // metres
  double maxDensityGl = 0;  // g/L
  plan::WaterType waterType = plan::WaterType::Salt;
  std::optional<double> altitudeM;
  std::optional<double> gasTemperatureC;
};

// Object, or an array of five to seven members in declared order; the water
// type is required and may not be null.
const json::RecordReader<MixLimitsInput>& mix_limits_input_reader();

enum class LimitedBy : uint8_t { Ppo2, Narcosis, Density };

// "ppo2", "narcosis", "density".
std::string_view limited_by_name(LimitedBy limit);

struct MixLimits {
  std::optional<double> modM;  // whole metres; none when above the surface or past 2000 m
  bool modAboveSurface = false;
  std::optional<double> endLimitM;  // 0.1 m grid; none when deeper than 2000 m
  double densityLimitM = 0;         // 0.1 m grid
  double minDepthM = 0;             // 0.1 m grid
  double maxDepthM = 0;
  LimitedBy limitedBy = LimitedBy::Ppo2;
};

// Validates the limits and the surroundings, then works out the depths. The
// error is the first failing check's message for the diver.
Result<MixLimits> compute_mix_limits(const MixLimitsInput& input);

// Members in the order of MixLimits; absent depths are null.
json::Value mix_limits_to_json(const MixLimits& limits);

}  // namespace quorvane::gas
