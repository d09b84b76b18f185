#include "gas/optimal_mix.hpp"

#include <cmath>
#include <functional>
#include <string_view>

#include "gas/analysis.hpp"
#include "gas/gas_mix.hpp"
#include "plan/tool_site.hpp"
#include "json/members.hpp"

namespace quorvane::gas {
namespace {

constexpr std::string_view kO2Clamped = "kernel clamps O₂ to 1..=100 - always a valid percentage";
constexpr std::string_view kHeClamped = "kernel clamps He to 0..=100−O₂ - always a valid percentage";
constexpr std::string_view kN2Derived = "kernel derives N₂ as max(100−O₂−He, 0) - always a valid percentage";

// The site altitude the tool accepts; anything else is sea level.
double accepted_altitude(std::optional<double> altitude_m) {
  if (altitude_m && std::isfinite(*altitude_m) && *altitude_m >= 0 && *altitude_m <= 6000) return *altitude_m;
  return 0;
}

// Density figures are for gas at 0 °C; a gas temperature the tool accepts
// scales them by the absolute temperature.
double accepted_temperature_factor(std::optional<double> temperature_c) {
  if (temperature_c && std::isfinite(*temperature_c) && *temperature_c >= plan::kMinDensityTemperatureC &&
      *temperature_c <= plan::kMaxDensityTemperatureC) {
    return plan::kZeroCelsiusK / (*temperature_c + plan::kZeroCelsiusK);
  }
  return 1.0;
}

}  // namespace

const json::RecordReader<OptimalMixInput>& optimal_mix_input_reader() {
  static const auto reader =
      json::RecordReader<OptimalMixInput>("OptimalMixInput")
          .required("targetDepthM", &OptimalMixInput::targetDepthM, json::read_f64)
          .required("maxPpo2", &OptimalMixInput::maxPpo2, json::read_f64)
          .optional("maxEadM", &OptimalMixInput::maxEadM, json::read_f64)
          .optional("maxDensityGl", &OptimalMixInput::maxDensityGl, json::read_f64)
          .optional("waterType", &OptimalMixInput::waterType, std::cref(plan::water_type_reader()))
          .optional("altitudeM", &OptimalMixInput::altitudeM, json::read_f64)
          .optional("gasTemperatureC", &OptimalMixInput::gasTemperatureC, json::read_f64);
  return reader;
}

OptimalMix compute_optimal_mix(const OptimalMixInput& input) {
  const double ps = plan::surface_pressure_at_altitude(accepted_altitude(input.altitudeM));
  const double k = plan::water_pressure_per_metre(input.waterType.value_or(plan::WaterType::Salt));
  const double r = accepted_temperature_factor(input.gasTemperatureC);
  // The depth is held within the envelope the gas tools compute in (a depth
  // above the water counts as the surface), so a depth of 1e308 m or -1e308 m
  // still gives a finite mix with a density of at least 0.
  const double depth = std::fmin(std::fmax(input.targetDepthM, 0.0), kEnvelopeDepthM);
  const double p = ps + k * depth;

  // fmax/fmin let a NaN operand give way to the other one.
  const double o2 = std::fmin(std::fmax(std::floor(100 * input.maxPpo2 / p), 1.0), 100.0);

  // Narcosis: allow as much nitrogen as air has at the EAD limit; oxygen is
  // not counted as narcotic here.
  double he_narcosis = 0;
  if (input.maxEadM) {
    he_narcosis = std::fmax(std::ceil((100 - o2) - 79 * (ps + k * *input.maxEadM) / p), 0.0);
  }
  // Density: from r·P·(1.43·O + 0.18·He + 1.25·N)/100 ≤ D with N = 100 − O − He.
  double he_density = 0;
  if (input.maxDensityGl) {
    const double o2_over_n2 = plan::kOxygenDensityGl - plan::kNitrogenDensityGl;
    const double n2_over_he = plan::kNitrogenDensityGl - plan::kHeliumDensityGl;
    he_density = std::fmax(
        std::ceil((100 * plan::kNitrogenDensityGl + o2_over_n2 * o2 - 100 * *input.maxDensityGl / (r * p)) /
                  n2_over_he),
        0.0);
  }
  const double he = std::fmin(std::fmax(he_narcosis, he_density), 100 - o2);
  const double n2 = std::fmax(100 - o2 - he, 0.0);

  OptimalMix out;
  out.o2Percent = GasPercent::make(o2).expect(kO2Clamped).value();
  out.hePercent = GasPercent::make(he).expect(kHeClamped).value();
  out.n2Percent = GasPercent::make(n2).expect(kN2Derived).value();
  out.densityLimited = he_density > he_narcosis;

  out.eadM = ceil_tenth((n2 / 100 * p / plan::kAirNitrogenFractionForEnd - ps) / k);
  out.densityGl =
      r * p *
      (plan::kOxygenDensityGl * o2 + plan::kHeliumDensityGl * he + plan::kNitrogenDensityGl * n2) / 100;
  (void)plan::GasDensityGramsPerLitre::make(out.densityGl).expect(invariant::kDensity);
  (void)EquivalentAirDepthMeters::make(out.eadM).expect(invariant::kEad);

  out.densityStatus = out.densityGl > kDensityAdvisoryGl ? CheckStatus::Warning : CheckStatus::Ok;
  out.narcosisStatus = out.eadM > kNarcosisAdvisoryM ? CheckStatus::Warning : CheckStatus::Ok;
  return out;
}

json::Value optimal_mix_to_json(const OptimalMix& mix) {
  // The members in the order this answer has always listed them.
  constexpr auto members = [](auto& o, const OptimalMix& m) {
    o.put("o2Percent", m.o2Percent);
    o.put("hePercent", m.hePercent);
    o.put("n2Percent", m.n2Percent);
    o.put("densityGl", m.densityGl);
    o.put("eadM", m.eadM);
    o.put("densityLimited", m.densityLimited);
    o.put("densityStatus", check_status_name(m.densityStatus));
    o.put("narcosisStatus", check_status_name(m.narcosisStatus));
  };
  return json::tree_object(mix, members, json::KeyOrder::AsBuilt);
}

}  // namespace quorvane::gas
