/*
 * Reads and checks breathing gases for the gas tools, and turns a dive's surroundings into the
 * pressure and density factors their formulas use. Two mix checks differ in strictness: one
 * refuses a gas without oxygen, the other accepts any mix that can exist, and both stop at the
 * first failure. Percentages, altitudes and temperatures out of range are refused with an error
 * sentence rather than clamped.
 */
#include "gas/gas_mix.hpp"

#include <cmath>

#include <string>

#include <fmt/format.h>

#include "plan/tool_site.hpp"
#include "text/format.hpp"

namespace quorvane::gas {

const json::RecordReader<GasMix>& gas_mix_reader() {
  // Static because callers keep references to it, as the switch input reader does through
  // std::cref.
  static const auto reader = json::RecordReader<GasMix>("GasMix")
                                 .required("o2Percent", &GasMix::o2Percent, json::read_f64)
                                 .required("hePercent", &GasMix::hePercent, json::read_f64);
  return reader;
}

Result<GasMix> read_gas_mix(const json::Value& v) { return gas_mix_reader()(v, json::Discipline::Command); }

Result<plan::WaterType> read_water_type(const json::Value& v) {
  return plan::water_type_reader()(v, json::Discipline::Command);
}

Status validate_gas_mix(double o2_percent, double he_percent) {
  // -0 % oxygen fails with 0: "more than 0" is a strict comparison.
  if (!std::isfinite(o2_percent) || !(o2_percent > 0) || o2_percent > 100) {
    return Error{std::string(mix_message::kOxygen)};
  }
  if (!std::isfinite(he_percent) || he_percent < 0 || he_percent >= 100) {
    return Error{std::string(mix_message::kHelium)};
  }
  if (o2_percent + he_percent > kMostOxygenAndHeliumPercent) return Error{std::string(mix_message::kTogether)};
  return ok_status();
}

Status check_tool_range(std::string_view name, double value, double lo, double hi, std::string_view unit) {
  // Phrased as an accept test so that NaN, which fails both comparisons, falls through to the
  // refusal.
  if (value >= lo && value <= hi) return ok_status();
  return Error{fmt::format("{} must be between {} and {} {}. It is {}.", name, text::shortest(lo), text::shortest(hi),
                           unit, std::isfinite(value) ? text::as_typed(value) + " " + std::string(unit)
                                                      : std::string("not a number"))};
}

Status check_mix_exists(double o2_percent, double he_percent, std::string_view whose) {
  // "Oxygen", or "Target oxygen".
  const auto name = [whose](std::string_view gas) {
    if (!whose.empty()) return fmt::format("{} {}", whose, gas);
    std::string out(gas);
    // Shifts an ASCII letter from lower to upper case, 'o' to 'O', so the name must be non-empty
    // and start with a to z.
    out[0] = static_cast<char>(out[0] - 'a' + 'A');
    return out;
  };
  QV_TRY(check_tool_range(name("oxygen"), o2_percent, 0, 100, "%"));
  QV_TRY(check_tool_range(name("helium"), he_percent, 0, 100, "%"));
  if (o2_percent + he_percent > kMostOxygenAndHeliumPercent) {
    return Error{fmt::format("{} cannot exceed 100 %. They are {} %.", name("oxygen and helium together"),
                             text::as_typed(o2_percent + he_percent))};
  }
  return ok_status();
}

Result<GasToolEnvironment> gas_tool_environment(plan::WaterType water, std::optional<double> altitude_m,
                                                std::optional<double> gas_temperature_c) {
  if (altitude_m && (!std::isfinite(*altitude_m) || *altitude_m < 0 || *altitude_m > 6000)) {
    return Error{"Altitude must be a number between 0 and 6000 m."};
  }
  if (gas_temperature_c &&
      (!std::isfinite(*gas_temperature_c) || *gas_temperature_c < plan::kMinDensityTemperatureC ||
       *gas_temperature_c > plan::kMaxDensityTemperatureC)) {
    return Error{"Gas temperature must be a number between -5 and 50 °C."};
  }
  GasToolEnvironment env;
  env.surface_pressure_bar = plan::surface_pressure_at_altitude(altitude_m.value_or(0.0));
  env.bar_per_metre = plan::water_pressure_per_metre(water);
  // At 20 °C the factor is 273.15 / 293.15, about 0.932, as warmer gas is thinner. The range check
  // above keeps the divisor positive.
  if (gas_temperature_c) env.temperature_factor = plan::kZeroCelsiusK / (*gas_temperature_c + plan::kZeroCelsiusK);
  return env;
}

// The sum is held to 100 here without the allowance of the mix checks, so a mix they accept by a
// hair can still answer false. NaN in any argument answers false too.
bool within_validated_envelope(double o2_percent, double he_percent, double depth_m) {
  return GasPercent::make(o2_percent).ok() && GasPercent::make(he_percent).ok() && o2_percent + he_percent <= 100 &&
         plan::DepthMeters::make(depth_m).ok() && depth_m <= kEnvelopeDepthM;
}

double ceil_tenth(double depth_m) {
  if (!(depth_m > 1e-6)) return 0.0;
  // 30.01 m becomes ceil(300.1) / 10 = 30.1 m. Taking off 1e-9 first keeps a tenth whose product
  // lands a hair above a whole number from moving up a step.
  return std::ceil(10 * depth_m - 1e-9) / 10;
}

}  // namespace quorvane::gas
