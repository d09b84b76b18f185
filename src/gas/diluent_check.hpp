#pragma once
// A rebreather diluent judged at one depth: the ppO2 a loop flush with it
// gives there, whether it is breathable at the surface and from which depth,
// where a flush reaches 1.6 bar, its narcotic depth and density, a flush
// verdict, and the gas analysis warnings with the diluent's helium rule.
#include <optional>
#include <vector>

#include "core/result.hpp"
#include "gas/gas_mix.hpp"
#include "gas/warnings.hpp"
#include "json/read.hpp"
#include "json/value.hpp"
#include "plan/quantities.hpp"

namespace quorvane::gas {

// A flush above this is an error, above the loop advisory a warning.
inline constexpr double kFlushLimitBar = 1.6;
inline constexpr double kLoopAdvisoryBar = 1.1;

struct DiluentCheckInput {
  GasMix gas;
  double depthM = 0;
  double setpointBar = 0;  // checked, but no figure depends on it
  plan::WaterType waterType = plan::WaterType::Salt;
  std::optional<double> altitudeM;
  std::optional<double> gasTemperatureC;
};

// Object, or an array of four to six members in declared order; the water
// type is required and may not be null.
const json::RecordReader<DiluentCheckInput>& diluent_check_input_reader();

struct DiluentCheck {
  double flushPpo2Bar = 0;
  double surfacePpo2Bar = 0;
  bool hypoxicAtSurface = false;
  double minBreathableDepthM = 0;
  std::optional<double> flushLimitDepthM;  // whole metres; none past 2000 m
  double flushLimitBar = kFlushLimitBar;
  double loopAdvisoryBar = kLoopAdvisoryBar;
  double endM = 0;
  double densityGl = 0;
  CheckStatus flushStatus = CheckStatus::Ok;
  std::vector<Warning> warnings;
};

// Depth at which a flush with this oxygen percentage gives 1.6 bar, rounded
// down to whole metres: 0 when the surface already does, +infinity for a gas
// without oxygen.
double flush_limit_depth(double surface_pressure_bar, double bar_per_metre, double o2_percent);

// Validates the mix, depth, setpoint and surroundings; the error is the first
// failing check's message for the diver.
Result<DiluentCheck> check_diluent(const DiluentCheckInput& input);

// Members in the order of DiluentCheck.
json::Value diluent_check_to_json(const DiluentCheck& check);

}  // namespace quorvane::gas
