#pragma once
// The breathing-gas record of the gas tools and calculators, the calculators'
// water type, the surroundings of one tool calculation, and the checks and
// readers every gas command starts with.
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/result.hpp"
#include "json/read.hpp"
#include "json/value.hpp"
#include "plan/quantities.hpp"

namespace quorvane::gas {

// A breathing gas as oxygen and helium percentages. Nitrogen is the
// remainder, 100 - o2Percent - hePercent, derived (and clamped or not) by the
// code that needs it.
struct GasMix {
  double o2Percent = 0;
  double hePercent = 0;
  friend bool operator==(const GasMix&, const GasMix&) = default;
};

// The object {"o2Percent", "hePercent"} (other members ignored, a member given
// twice refused) or the array [o2, he]. As a command argument it is read with
// the command discipline (json/read.hpp).
const json::RecordReader<GasMix>& gas_mix_reader();
Result<GasMix> read_gas_mix(const json::Value& v);

// The calculators' lower-case water type, "salt", "fresh" or "en13319", as a
// string or as a one-member object whose value is null (the names are the
// calculators' own: plan::water_type_reader).
Result<plan::WaterType> read_water_type(const json::Value& v);

// The sentences that refuse a mix; plan validation refuses a mix that cannot
// exist in the same words.
namespace mix_message {
inline constexpr std::string_view kOxygen = "Oxygen must be more than 0 % and at most 100 %.";
inline constexpr std::string_view kHelium = "Helium must be between 0 % and 100 %.";
inline constexpr std::string_view kTogether = "Oxygen and helium together cannot exceed 100 %.";
}  // namespace mix_message

// Percentages typed with many decimals may add up a hair above 100.
inline constexpr double kMostOxygenAndHeliumPercent = 100.000000001;

// Oxygen in (0, 100], helium in [0, 100), their sum at most 100 (with a
// 1e-9 allowance for percentages typed as decimals). The first failing check's
// message.
Status validate_gas_mix(double o2_percent, double he_percent);

// A mix that can exist at all: oxygen and helium each from 0 % to 100 %,
// together at most 100 % (with the allowance above). Otherwise the first
// failing check's sentence with the value as given, its subject "Oxygen" or,
// with `whose` ("Target"), "Target oxygen". The analysis and the blending of
// a gas take any mix that exists and refuse any other: no formula is run on
// 1e16 % helium.
Status check_mix_exists(double o2_percent, double he_percent, std::string_view whose = {});

// A number outside [lo, hi] refused as "{name} must be between {lo} and {hi}
// {unit}. It is {value}." (the value as given).
Status check_tool_range(std::string_view name, double value, double lo, double hi, std::string_view unit);

// The surroundings of one gas-tool calculation. Ambient pressure at depth d
// is surfacePressureBar + barPerMetre * d.
struct GasToolEnvironment {
  double surface_pressure_bar = plan::kStandardSurfacePressureBar;
  double bar_per_metre = 0;
  // 273.15 / (T + 273.15) for a gas temperature T in °C, else exactly 1: the
  // density figures are for gas at 0 °C.
  double temperature_factor = 1.0;
};

// Checks the altitude (0 to 6000 m) before the temperature (-5 to 50 °C);
// either may be absent.
Result<GasToolEnvironment> gas_tool_environment(plan::WaterType water, std::optional<double> altitude_m,
                                                std::optional<double> gas_temperature_c);

// ---- Typed gas-analysis quantities -------------------------------------------

namespace detail {
struct GasPercentTag {
  static constexpr std::string_view name = "GasPercent";
  static constexpr double min = 0, max = 100;
  static constexpr bool min_exclusive = false;
};
struct EadTag {
  static constexpr std::string_view name = "EquivalentAirDepthMeters";
  static constexpr double min = 0, max = plan::detail::kInf;
  static constexpr bool min_exclusive = false;
};
struct CeilingTag {
  static constexpr std::string_view name = "CeilingDepthMeters";
  static constexpr double min = 0, max = plan::detail::kInf;
  static constexpr bool min_exclusive = false;
};
}  // namespace detail

using GasPercent = plan::detail::Quantity<detail::GasPercentTag>;
using EquivalentAirDepthMeters = plan::detail::Quantity<detail::EadTag>;
using CeilingDepthMeters = plan::detail::Quantity<detail::CeilingTag>;

// What the gas kernels assert when they build a derived quantity from inputs
// that lie inside the validated envelope.
namespace invariant {
inline constexpr std::string_view kPartialPressure = "finite pressure × 0–1 fraction is a finite partial pressure ≥ 0";
inline constexpr std::string_view kDensity = "non-negative percentages at finite pressure give a finite density ≥ 0";
inline constexpr std::string_view kEad =
    "the EAD kernel clamps to ≥ 0 m and stays finite within the validated envelope";
}  // namespace invariant

// The deepest depth of the kernels' validated envelope: 100 km, far past any
// dive, yet shallow enough that no density or EAD can overflow.
inline constexpr double kEnvelopeDepthM = 100000;

// True when a mix and depth lie where the kernels' results are sure to be
// valid quantities: both percentages in 0..100, together at most 100, and a
// depth from 0 to kEnvelopeDepthM.
bool within_validated_envelope(double o2_percent, double he_percent, double depth_m);

// Rounds a depth up to the next tenth of a metre; anything not above 1e-6 m
// (NaN included) is 0. Exact tenths stay as they are.
double ceil_tenth(double depth_m);

}  // namespace quorvane::gas
