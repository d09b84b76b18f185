#include "plan/quantities.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace quorvane::plan {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
const double kSalt = water_pressure_per_metre(WaterType::Salt);

// Builds a quantity of type Q from v and renders the outcome, so one table can
// hold every type's accepted and rejected values.
template <class Q>
std::string check(double v) {
  auto r = Q::make(v);
  if (r.ok()) return "ok " + std::to_string(r.value().value());
  return r.error().debug_string();
}

TEST(Quantities, ChecksFinitenessFirstThenRange) {
  struct Case {
    std::string got;
    std::string want;
  };
  const Case cases[] = {
      {check<DepthMeters>(0.0), "ok 0.000000"},
      {check<DepthMeters>(-0.5), R"(OutOfRange { field: "DepthMeters", value: -0.5, min: 0.0, max: inf })"},
      {check<DepthMeters>(kNaN), R"(NonFiniteValue { field: "DepthMeters", value: NaN })"},
      {check<DepthMeters>(kInf), R"(NonFiniteValue { field: "DepthMeters", value: inf })"},
      // Exclusive lower ends still report 0 as their minimum.
      {check<AmbientPressureBar>(0.0), R"(OutOfRange { field: "AmbientPressureBar", value: 0.0, min: 0.0, max: inf })"},
      {check<AmbientPressureBar>(1e-300), "ok 0.000000"},
      {check<PpO2Bar>(-1.0), R"(OutOfRange { field: "PpO2Bar", value: -1.0, min: 0.0, max: inf })"},
      {check<PartialPressureBar>(-kInf), R"(NonFiniteValue { field: "PartialPressureBar", value: -inf })"},
      {check<NitrogenFraction>(1.0), "ok 1.000000"},
      {check<NitrogenFraction>(1.1), R"(OutOfRange { field: "NitrogenFraction", value: 1.1, min: 0.0, max: 1.0 })"},
      {check<GasDensityGramsPerLitre>(-0.1),
       R"(OutOfRange { field: "GasDensityGramsPerLitre", value: -0.1, min: 0.0, max: inf })"},
      {check<EquivalentNarcoticDepthMeters>(-1.0),
       R"(OutOfRange { field: "EquivalentNarcoticDepthMeters", value: -1.0, min: 0.0, max: inf })"},
      {check<CcrSetpointBar>(3.0), "ok 3.000000"},
      {check<CcrSetpointBar>(3.01), R"(OutOfRange { field: "CcrSetpointBar", value: 3.01, min: 0.0, max: 3.0 })"},
      {check<CcrSetpointBar>(0.0), R"(OutOfRange { field: "CcrSetpointBar", value: 0.0, min: 0.0, max: 3.0 })"},
      {check<DwellSeconds>(kNaN), R"(NonFiniteValue { field: "DwellSeconds", value: NaN })"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Quantities, WaterPressurePerMetre) {
  EXPECT_EQ(water_pressure_per_metre(WaterType::Salt), 0.1005181625);
  EXPECT_EQ(water_pressure_per_metre(WaterType::Fresh), 0.0980665);
  EXPECT_EQ(water_pressure_per_metre(WaterType::En13319), 0.10002783);
}

TEST(Quantities, SurfacePressureFromAltitude) {
  EXPECT_DOUBLE_EQ(surface_pressure_at_altitude(0.0), 1.01325);
  EXPECT_DOUBLE_EQ(surface_pressure_at_altitude(kNaN), 1.01325);
  EXPECT_DOUBLE_EQ(planner_surface_pressure(kNaN), 1.01325);
  // -5000 m is held at -1000 m: 1.01325 e^(1000/7990) = 1.14834..., which the
  // planner lowers to 1.1.
  EXPECT_NEAR(surface_pressure_at_altitude(-5000.0), 1.148340, 5e-6);
  EXPECT_DOUBLE_EQ(surface_pressure_at_altitude(-5000.0), surface_pressure_at_altitude(-1000.0));
  EXPECT_DOUBLE_EQ(planner_surface_pressure(-5000.0), 1.1);
  // 150000 m is held at 100000 m; the planner raises the tiny result to 0.3.
  EXPECT_DOUBLE_EQ(surface_pressure_at_altitude(150000.0), 1.01325 * std::exp(100000.0 / -7990.0));
  EXPECT_DOUBLE_EQ(planner_surface_pressure(150000.0), 0.3);
  // Inside the bounds the planner value is the plain value.
  EXPECT_DOUBLE_EQ(planner_surface_pressure(2000.0), 1.01325 * std::exp(2000.0 / -7990.0));
}

TEST(Quantities, DepthAndAmbientPressure) {
  EXPECT_EQ(ambient_pressure_at_depth(1.01325, 0.0, kSalt).value(), 1.01325);
  EXPECT_DOUBLE_EQ(ambient_pressure_at_depth(1.01325, 30.0, kSalt).value(), 1.01325 + 30 * 0.1005181625);
  EXPECT_NEAR(depth_at_ambient_pressure(1.01325 + 30 * kSalt, 1.01325, kSalt).value(), 30.0, 1e-12);
  // Above the water: depth 0, never negative.
  EXPECT_EQ(depth_at_ambient_pressure(0.9, 1.01325, kSalt).value(), 0.0);
}

TEST(Quantities, PartialPressuresAndNitrogenRemainder) {
  EXPECT_DOUBLE_EQ(oxygen_partial_pressure(0.32, 4.0).value(), 1.28);
  EXPECT_DOUBLE_EQ(nitrogen_fraction(0.21, 0.0).value(), 0.79);
  EXPECT_DOUBLE_EQ(nitrogen_fraction(0.18, 0.45).value(), 0.37);
  EXPECT_EQ(nitrogen_fraction(0.5, 0.6).value(), 0.0);  // not -0.1
  EXPECT_DOUBLE_EQ(alveolar_inert_pressure(0.79, 1.0627).value(), 0.79);
  EXPECT_EQ(alveolar_inert_pressure(0.79, 0.05).value(), 0.0);
  const auto air = surface_air_inspired(1.01325);
  EXPECT_DOUBLE_EQ(air.nitrogen.value(), (1.01325 - 0.0627) * 0.7902);
  EXPECT_DOUBLE_EQ(air.oxygen.value(), 0.2098 * 1.01325);
}

TEST(Quantities, GasDensityWithTemperatureWindow) {
  const double air5 = gas_density(false, 0.21, 0.0, 5.0, 0.0).value();
  EXPECT_NEAR(air5, 6.4390, 1e-12);
  EXPECT_NEAR(gas_density(true, 0.21, 0.0, 5.0, 20.0).value(), 6.439 * 273.15 / 293.15, 1e-12);
  EXPECT_NEAR(gas_density(true, 0.21, 0.0, 5.0, 20.0).value(), 5.99970, 5e-6);
  struct Case {
    double temperature;
    bool applied;
  };
  for (const Case c : {Case{50.0, true}, Case{50.5, false}, Case{-5.0, true}, Case{-5.5, false}, Case{kNaN, false}}) {
    const double d = gas_density(true, 0.21, 0.0, 5.0, c.temperature).value();
    if (c.applied) {
      EXPECT_DOUBLE_EQ(d, air5 * 273.15 / (c.temperature + 273.15)) << c.temperature;
    } else {
      EXPECT_EQ(d, air5) << c.temperature;
    }
  }
  // Without the flag the temperature is not looked at.
  EXPECT_EQ(gas_density(false, 0.21, 0.0, 5.0, 20.0).value(), air5);
}

TEST(Quantities, EquivalentNarcoticDepth) {
  // Air: END is the depth itself, rounded up to 0.1 m.
  EXPECT_DOUBLE_EQ(equivalent_narcotic_depth(0.21, 0.0, 30.0, 1.01325, kSalt).value(), 30.0);
  EXPECT_DOUBLE_EQ(equivalent_narcotic_depth(0.21, 0.0, 30.04, 1.01325, kSalt).value(), 30.1);
  EXPECT_EQ(equivalent_narcotic_depth(1.0, 0.0, 6.0, 1.01325, kSalt).value(), 0.0);
  EXPECT_EQ(equivalent_narcotic_depth(0.21, 0.79, 60.0, 1.01325, kSalt).value(), 0.0);
  // Trimix 18/45 at 60 m: (P × 0.37 / 0.79 - Ps) / k, rounded up.
  const double p = 1.01325 + 60 * 0.1005181625;
  const double raw = (p * (1 - 0.18 - 0.45) / 0.79 - 1.01325) / 0.1005181625;
  EXPECT_DOUBLE_EQ(equivalent_narcotic_depth(0.18, 0.45, 60.0, 1.01325, kSalt).value(), std::ceil(raw * 10) / 10);
  // 1e-6 m or less is 0, not 0.1.
  EXPECT_EQ(equivalent_narcotic_depth(0.21, 0.0, 1e-7, 1.01325, kSalt).value(), 0.0);
}

TEST(Quantities, BrokenInvariantStopsWithMessageAndRendering) {
  // A surface pressure of 0 at 0 m is never built by the planner; if it were,
  // the conversion stops as a program fault rather than computing on it.
  try {
    (void)ambient_pressure_at_depth(0.0, 0.0, kSalt);
    FAIL() << "expected an invariant violation";
  } catch (const InvariantViolation& e) {
    EXPECT_STREQ(e.what(),
                 "surface pressure > 0 and depth ≥ 0 always yield a positive finite pressure: "
                 "OutOfRange { field: \"AmbientPressureBar\", value: 0.0, min: 0.0, max: inf }");
  }
  EXPECT_THROW((void)depth_at_ambient_pressure(2.0, kNaN, kSalt), InvariantViolation);
  EXPECT_THROW((void)oxygen_partial_pressure(0.21, kNaN), InvariantViolation);
  // A negative fraction leaves a remainder above 1.
  EXPECT_THROW((void)nitrogen_fraction(-0.2, 0.0), InvariantViolation);
}

TEST(Quantities, RendersTheToolsVariants) {
  EXPECT_EQ((QuantityError{QuantityError::InvalidGasComposition{0.5, 0.6, -0.1}}).debug_string(),
            "InvalidGasComposition { oxygen: 0.5, helium: 0.6, nitrogen: -0.1 }");
  EXPECT_EQ((QuantityError{QuantityError::InvalidCompartmentIndex{16, 16}}).debug_string(),
            "InvalidCompartmentIndex { index: 16, compartment_count: 16 }");
}

}  // namespace
}  // namespace quorvane::plan
