#pragma once
// Typed planner quantities and the conversions between depth, pressure and gas
// composition.
//
// Every depth, pressure, fraction and density the planner computes is built
// through one of these types, so a NaN or an out-of-range value is caught where
// it is made and never travels into a tissue calculation. A checking
// constructor (`make`) on user data returns the `QuantityError` to the caller;
// the conversions below only ever see values that the plan validation already
// accepted, so a failing check there is a bug in the program and stops the
// computation with `InvariantViolation` (the async runtime reports it as a
// failed task, never as a planner issue).
//
// The conversions are called in the engines' inner loops: they are inline,
// pure and allocation-free.
#include <cmath>
#include <compare>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace quorvane::plan {

// ---------------------------------------------------------------------------
// QuantityError

struct QuantityError {
  struct NonFiniteValue {
    std::string_view field;  // the quantity's type name (a static text)
    double value;
  };
  struct OutOfRange {
    std::string_view field;
    double value;
    double min;
    double max;  // +infinity for an unbounded upper end
  };
  struct InvalidGasComposition {
    double oxygen;
    double helium;
    double nitrogen;
  };
  struct InvalidCompartmentIndex {
    uint64_t index;
    uint64_t compartment_count;
  };
  using Variant = std::variant<NonFiniteValue, OutOfRange, InvalidGasComposition, InvalidCompartmentIndex>;

  Variant v;

  // Debug rendering: the variant name and its fields as `name: value` pairs in
  // braces, e.g. `OutOfRange { field: "DepthMeters", value: -1.0, min: 0.0, max: inf }`.
  std::string debug_string() const;
};

// A broken invariant of the planner's arithmetic. what() is the invariant text
// followed by ": " and the error's debug rendering.
class InvariantViolation : public std::logic_error {
 public:
  InvariantViolation(std::string_view invariant, const QuantityError& error);
};

[[noreturn]] void invariant_failure(std::string_view invariant, const QuantityError& error);

// Value or QuantityError of a checking constructor.
template <class Q>
class [[nodiscard]] Checked {
 public:
  Checked(Q q) : v_(std::in_place_index<0>, q) {}                          // NOLINT: implicit by design
  Checked(QuantityError e) : v_(std::in_place_index<1>, std::move(e)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  const Q& value() const { return std::get<0>(v_); }
  const QuantityError& error() const { return std::get<1>(v_); }

  // The value, or a program fault naming the invariant that should have held.
  Q expect(std::string_view invariant) const {
    if (!ok()) invariant_failure(invariant, error());
    return value();
  }

 private:
  std::variant<Q, QuantityError> v_;
};

// ---------------------------------------------------------------------------
// The quantity types

namespace detail {
constexpr double kInf = std::numeric_limits<double>::infinity();

// Range of a quantity: [min, max], or (min, max] when min_exclusive.
template <class Tag>
class Quantity {
 public:
  static constexpr std::string_view name = Tag::name;
  static constexpr double min = Tag::min;
  static constexpr double max = Tag::max;

  static Checked<Quantity> make(double value) {
    if (!std::isfinite(value)) return QuantityError{QuantityError::NonFiniteValue{name, value}};
    const bool below = Tag::min_exclusive ? !(value > min) : value < min;
    if (below || value > max) return QuantityError{QuantityError::OutOfRange{name, value, min, max}};
    return Quantity(value);
  }

  double value() const { return value_; }

  friend auto operator<=>(const Quantity&, const Quantity&) = default;

 private:
  explicit Quantity(double value) : value_(value) {}
  double value_;
};

struct DepthTag { static constexpr std::string_view name = "DepthMeters"; static constexpr double min = 0, max = kInf; static constexpr bool min_exclusive = false; };
struct AmbientTag { static constexpr std::string_view name = "AmbientPressureBar"; static constexpr double min = 0, max = kInf; static constexpr bool min_exclusive = true; };
struct PpO2Tag { static constexpr std::string_view name = "PpO2Bar"; static constexpr double min = 0, max = kInf; static constexpr bool min_exclusive = false; };
struct PartialTag { static constexpr std::string_view name = "PartialPressureBar"; static constexpr double min = 0, max = kInf; static constexpr bool min_exclusive = false; };
struct N2FractionTag { static constexpr std::string_view name = "NitrogenFraction"; static constexpr double min = 0, max = 1; static constexpr bool min_exclusive = false; };
struct DensityTag { static constexpr std::string_view name = "GasDensityGramsPerLitre"; static constexpr double min = 0, max = kInf; static constexpr bool min_exclusive = false; };
struct EndTag { static constexpr std::string_view name = "EquivalentNarcoticDepthMeters"; static constexpr double min = 0, max = kInf; static constexpr bool min_exclusive = false; };
struct SetpointTag { static constexpr std::string_view name = "CcrSetpointBar"; static constexpr double min = 0, max = 3; static constexpr bool min_exclusive = true; };
struct DwellTag { static constexpr std::string_view name = "DwellSeconds"; static constexpr double min = 0, max = kInf; static constexpr bool min_exclusive = false; };
}  // namespace detail

using DepthMeters = detail::Quantity<detail::DepthTag>;
using AmbientPressureBar = detail::Quantity<detail::AmbientTag>;
using PpO2Bar = detail::Quantity<detail::PpO2Tag>;
using PartialPressureBar = detail::Quantity<detail::PartialTag>;
using NitrogenFraction = detail::Quantity<detail::N2FractionTag>;
using GasDensityGramsPerLitre = detail::Quantity<detail::DensityTag>;
using EquivalentNarcoticDepthMeters = detail::Quantity<detail::EndTag>;
using CcrSetpointBar = detail::Quantity<detail::SetpointTag>;
using DwellSeconds = detail::Quantity<detail::DwellTag>;

// ---------------------------------------------------------------------------
// Constants

inline constexpr double kStandardSurfacePressureBar = 1.01325;
inline constexpr double kAltitudeScaleHeightM = 7990.0;
inline constexpr double kMinAltitudeM = -1000.0;
inline constexpr double kMaxAltitudeM = 100000.0;
inline constexpr double kMinPlannerSurfacePressureBar = 0.3;
inline constexpr double kMaxPlannerSurfacePressureBar = 1.1;
inline constexpr double kWaterVapourPressureBar = 0.0627;
inline constexpr double kDryAirNitrogenFraction = 0.7902;  // surface tissues, surface intervals
inline constexpr double kAirOxygenFraction = 0.2098;       // surface ppO2
inline constexpr double kAirNitrogenFractionForEnd = 0.79;  // equivalent narcotic depth
inline constexpr double kOxygenDensityGl = 1.43;           // at 0 °C and 1 bar
inline constexpr double kHeliumDensityGl = 0.18;
inline constexpr double kNitrogenDensityGl = 1.25;
inline constexpr double kZeroCelsiusK = 273.15;
inline constexpr double kMinDensityTemperatureC = -5.0;
inline constexpr double kMaxDensityTemperatureC = 50.0;

// Invariant texts of the conversions (also used by the engines' own checks).
namespace invariant {
inline constexpr std::string_view kAmbientPressure = "surface pressure > 0 and depth ≥ 0 always yield a positive finite pressure";
inline constexpr std::string_view kSurfaceIsAmbient = "a valid surface pressure is a valid ambient pressure";
inline constexpr std::string_view kClampedDepth = "the kernel clamps to ≥ 0 and cannot produce a non-finite depth";
inline constexpr std::string_view kOxygenPartialPressure = "fraction × finite ambient pressure is a valid ppO₂";
inline constexpr std::string_view kNitrogenRemainder = "a clamped remainder of two fractions in [0,1] is a valid fraction";
inline constexpr std::string_view kGasDensity = "fractions in [0,1] × finite ambient pressure give a valid density";
inline constexpr std::string_view kEnd = "a rounded, clamped depth is a valid END";
inline constexpr std::string_view kSurfaceAirNitrogen = "air N₂ at a valid surface pressure is a valid partial pressure";
inline constexpr std::string_view kSurfaceAirOxygen = "air O₂ at a valid surface pressure is a valid ppO₂";
inline constexpr std::string_view kAlveolarInert = "fraction × non-negative alveolar pressure is a valid partial pressure";
// Loop-gas computations of the decompression engines.
inline constexpr std::string_view kLoopInertShare = "a [0,1] share of a non-negative finite inert total is valid";
inline constexpr std::string_view kLoopSetpointPpO2 = "min(setpoint, ambient) of valid pressures is valid";
inline constexpr std::string_view kLoopTargetPpO2 = "min(target, fO2 x P_amb) of valid pressures is valid";
inline constexpr std::string_view kLoopDiluentPpO2 = "an oxygen fraction times a finite ambient pressure is a valid ppO2";
inline constexpr std::string_view kSetpointEnvelope = "the policy envelope [0.4, 1.6] and the 1.0 default are within (0, 3]";
inline constexpr std::string_view kDwellCandidate = "dwell candidates are finite u32-derived values ≥ 0";
}  // namespace invariant

// ---------------------------------------------------------------------------
// Water type

enum class WaterType : uint8_t { Salt, Fresh, En13319 };

// Bar per metre of water: density × standard gravity (Pa/m) / 100000.
inline double water_pressure_per_metre(WaterType water) {
  switch (water) {
    case WaterType::Fresh: return 9806.65 / 100000.0;     // 1000 kg/m³
    case WaterType::En13319: return 10002.783 / 100000.0;  // 1020 kg/m³
    case WaterType::Salt: break;
  }
  return 10051.81625 / 100000.0;  // 1025 kg/m³
}

// ---------------------------------------------------------------------------
// Conversions. Max and min ignore a NaN operand (a NaN against 0 gives 0).

// Surface pressure at a site altitude (m); a non-finite altitude counts as sea
// level and the altitude is held within [-1000, 100000] m.
inline double surface_pressure_at_altitude(double altitude_m) {
  double a = std::isfinite(altitude_m) ? altitude_m : 0.0;
  if (a < kMinAltitudeM) a = kMinAltitudeM;
  if (a > kMaxAltitudeM) a = kMaxAltitudeM;
  return kStandardSurfacePressureBar * std::exp(a / -kAltitudeScaleHeightM);
}

// The surface pressure the decompression engines saturate the tissues at and
// run surface intervals with: the altitude value held within [0.3, 1.1] bar.
// The same limit applied to a surface pressure the caller already has (bar):
// held within [0.3, 1.1] bar, 1.01325 when it is not finite.
inline double planner_surface_pressure_from_bar(double surface_bar) {
  if (!std::isfinite(surface_bar)) return kStandardSurfacePressureBar;
  if (surface_bar < kMinPlannerSurfacePressureBar) return kMinPlannerSurfacePressureBar;
  if (surface_bar > kMaxPlannerSurfacePressureBar) return kMaxPlannerSurfacePressureBar;
  return surface_bar;
}

inline double planner_surface_pressure(double altitude_m) {
  return planner_surface_pressure_from_bar(surface_pressure_at_altitude(altitude_m));
}

inline AmbientPressureBar ambient_pressure_at_depth(double surface_bar, double depth_m, double bar_per_metre) {
  return AmbientPressureBar::make(surface_bar + depth_m * bar_per_metre).expect(invariant::kAmbientPressure);
}

// Depth at which the ambient pressure is reached; pressures above the water
// give depth 0, never a negative depth.
inline DepthMeters depth_at_ambient_pressure(double ambient_bar, double surface_bar, double bar_per_metre) {
  const double surface = AmbientPressureBar::make(surface_bar).expect(invariant::kSurfaceIsAmbient).value();
  const double depth = std::fmax((ambient_bar - surface) / bar_per_metre, 0.0);
  return DepthMeters::make(depth).expect(invariant::kClampedDepth);
}

inline PpO2Bar oxygen_partial_pressure(double f_o2, double ambient_bar) {
  return PpO2Bar::make(f_o2 * ambient_bar).expect(invariant::kOxygenPartialPressure);
}

// Nitrogen remainder of a mix, oxygen subtracted first, never below 0.
inline NitrogenFraction nitrogen_fraction(double f_o2, double f_he) {
  return NitrogenFraction::make(std::fmax((1.0 - f_o2) - f_he, 0.0)).expect(invariant::kNitrogenRemainder);
}

namespace detail {
// Density at 0 °C (g/L), checked.
inline double density_at_zero_celsius(double f_o2, double f_he, double n2, double ambient_bar) {
  const double d = ambient_bar * (kNitrogenDensityGl * n2 + (kHeliumDensityGl * f_he + kOxygenDensityGl * f_o2));
  return GasDensityGramsPerLitre::make(d).expect(invariant::kGasDensity).value();
}
}  // namespace detail

// Gas density at depth; a water temperature within [-5, 50] °C corrects the
// 0 °C figure, any other (or none) leaves it uncorrected.
inline GasDensityGramsPerLitre gas_density(bool temperature_given, double f_o2, double f_he, double ambient_bar,
                                           double water_temperature_c) {
  const double n2 = nitrogen_fraction(f_o2, f_he).value();
  double d = detail::density_at_zero_celsius(f_o2, f_he, n2, ambient_bar);
  if (temperature_given && std::isfinite(water_temperature_c) && water_temperature_c >= kMinDensityTemperatureC &&
      water_temperature_c <= kMaxDensityTemperatureC) {
    d *= kZeroCelsiusK / (water_temperature_c + kZeroCelsiusK);
  }
  return GasDensityGramsPerLitre::make(d).expect(invariant::kGasDensity);
}

// Equivalent narcotic depth (oxygen not counted as narcotic), rounded up to
// the next 0.1 m; anything up to 1e-6 m is 0.
inline EquivalentNarcoticDepthMeters equivalent_narcotic_depth(double f_o2, double f_he, double depth_m,
                                                               double surface_bar, double bar_per_metre) {
  const double n2 = nitrogen_fraction(f_o2, f_he).value();
  (void)detail::density_at_zero_celsius(f_o2, f_he, n2, surface_bar + depth_m * bar_per_metre);
  const double p = ambient_pressure_at_depth(surface_bar, depth_m, bar_per_metre).value();
  const double end = std::fmax((p * n2 / kAirNitrogenFractionForEnd - surface_bar) / bar_per_metre, 0.0);
  if (!(end > 1e-6)) return EquivalentNarcoticDepthMeters::make(0.0).value();
  return EquivalentNarcoticDepthMeters::make(std::ceil(end * 10.0 - 1e-9) / 10.0).expect(invariant::kEnd);
}

// The nitrogen tension of tissues saturated with air at the surface (bar):
// max(Ps − 0.0627, 0) × 0.7902.
inline double surface_saturation_nitrogen_bar(double surface_bar) {
  return std::fmax(surface_bar - kWaterVapourPressureBar, 0.0) * kDryAirNitrogenFraction;
}

struct SurfaceAir {
  PartialPressureBar nitrogen;
  PpO2Bar oxygen;
};

// Inspired nitrogen and oxygen of air at the surface; checks nitrogen, then
// oxygen, then the surface pressure itself.
inline SurfaceAir surface_air_inspired(double surface_bar) {
  const auto n2 = PartialPressureBar::make(surface_saturation_nitrogen_bar(surface_bar))
                      .expect(invariant::kSurfaceAirNitrogen);
  const auto o2 = PpO2Bar::make(kAirOxygenFraction * surface_bar).expect(invariant::kSurfaceAirOxygen);
  (void)AmbientPressureBar::make(surface_bar).expect(invariant::kSurfaceIsAmbient);
  return SurfaceAir{n2, o2};
}

inline PartialPressureBar alveolar_inert_pressure(double fraction, double ambient_bar) {
  return PartialPressureBar::make(fraction * std::fmax(ambient_bar - kWaterVapourPressureBar, 0.0))
      .expect(invariant::kAlveolarInert);
}

}  // namespace quorvane::plan
