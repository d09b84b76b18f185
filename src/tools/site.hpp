#pragma once
// Water type and site surface pressure as the calculators read them.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/result.hpp"
#include "json/read.hpp"

namespace quorvane::tools {

// Stand-in until the planner's water type lands; same variants, same order.
enum class WaterType : uint8_t { Salt, Fresh, En13319 };

// Bar that one metre of the water adds (Pa per metre / 100000).
inline double bar_per_metre(WaterType water) {
  switch (water) {
    case WaterType::Fresh: return 9806.65 / 100000.0;
    case WaterType::En13319: return 10002.783 / 100000.0;
    case WaterType::Salt: break;
  }
  return 10051.81625 / 100000.0;
}

// The calculators' water-type names, lower case: "salt", "fresh", "en13319",
// given as a string or as a one-key map whose value is null. Any other name
// is the reader's unknown-variant error naming the three.
const json::EnumReader<WaterType>& water_type_reader();
Result<WaterType> water_type_from_name(std::string_view name);

inline constexpr double kSeaLevelPressureBar = 1.01325;

// Surface pressure at a site altitude: absent means sea level, a non-finite
// altitude counts as 0 and the altitude is held within [-1000, 100000] m. The
// pressure itself is not clamped.
inline double site_surface_pressure(std::optional<double> altitude_m) {
  double a = altitude_m && std::isfinite(*altitude_m) ? *altitude_m : 0.0;
  if (a < -1000.0) a = -1000.0;
  if (a > 100000.0) a = 100000.0;
  return kSeaLevelPressureBar * std::exp(a / -7990.0);
}

}  // namespace quorvane::tools
