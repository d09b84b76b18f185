#pragma once
// Water type and site surface pressure as the calculators read them.
#include <optional>
#include <string_view>

#include "core/result.hpp"
#include "json/read.hpp"
#include "plan/quantities.hpp"

namespace quorvane::plan {

// The calculators' water-type names, lower case: "salt", "fresh", "en13319",
// given as a string or as a one-key map whose value is null. Any other name
// is the reader's unknown-variant error naming the three.
const json::EnumReader<WaterType>& water_type_reader();
Result<WaterType> water_type_from_name(std::string_view name);

// Surface pressure at a site altitude: absent means sea level, a non-finite
// altitude counts as 0 and the altitude is held within [-1000, 100000] m. The
// pressure itself is not clamped.
inline double site_surface_pressure(std::optional<double> altitude_m) {
  return surface_pressure_at_altitude(altitude_m.value_or(0.0));
}

}  // namespace quorvane::plan
