/*
 * Checks the decompression model's tissue arithmetic: table values, blended coefficients,
 * ceilings, the two loading updates, the per-compartment report and the gradient line. Most
 * expected values are written out from the formula beside the call, so a wrong constant or term
 * shows as a numeric difference. A test builds a tissue state with `uniform` or
 * `surface_saturated_tissues`, may load single compartments, then lets an update change it in
 * place or reads it through a ceiling or report. EXPECT_EQ on doubles demands the identical
 * number; EXPECT_DOUBLE_EQ and EXPECT_NEAR leave room for rounding.
 */
#include "deco/zhl16c.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "deco/worker_scratch.hpp"
#include "plan/quantities.hpp"

namespace quorvane::deco {
namespace {

// Bar per metre of depth: a ceiling pressure less the site's surface pressure, divided by this,
// gives the ceiling in metres.
constexpr double kSaltK = 0.1005181625;
constexpr double kSeaLevel = 1.01325;

// Gives each compartment the same tensions, so differences in a result come from the table's
// half-times and coefficients, or from the single compartment a test then changes.
BuhlmannTissueState uniform(double n2, double he) {
  BuhlmannTissueState s;
  s.n2.fill(n2);
  s.he.fill(he);
  return s;
}

// Other tests here write the values of compartments 0 and 15 as literals, so a reordered table
// breaks this check as well as theirs.
TEST(ZhL16cTable, EndsAsPublished) {
  EXPECT_EQ(kZhL16cCompartments.front().n2_half_time_min, 5.0);
  EXPECT_EQ(kZhL16cCompartments.front().he_half_time_min, 1.88);
  EXPECT_EQ(kZhL16cCompartments.front().a_n2, 1.1696);
  EXPECT_EQ(kZhL16cCompartments.back().n2_half_time_min, 635.0);
  EXPECT_EQ(kZhL16cCompartments.back().he_half_time_min, 240.0);
  EXPECT_EQ(kZhL16cCompartments.back().b_he, 0.9267);
}

TEST(ZhL16cCoefficients, BlendByTensionAndFallBackToNitrogen) {
  // With both tensions at zero a tension-weighted mean would be 0 / 0; the nitrogen pair of the
  // compartment is expected instead.
  const auto empty = blended_coefficients(3, 0.0, 0.0);
  EXPECT_EQ(empty.a, 0.7562);
  EXPECT_EQ(empty.b, 0.7825);
  const auto helium = blended_coefficients(3, 0.0, 2.0);
  EXPECT_EQ(helium.a, 1.0458);
  EXPECT_EQ(helium.b, 0.7223);
  // Equal tensions weigh each gas by one half: a = (1.1696 + 1.6189) / 2 = 1.39425 and b = (0.5578
  // + 0.477) / 2 = 0.5174.
  const auto half = blended_coefficients(0, 1.0, 1.0);
  EXPECT_DOUBLE_EQ(half.a, (1.1696 + 1.6189) / 2);
  EXPECT_DOUBLE_EQ(half.b, (0.5578 + 0.477) / 2);
}

TEST(ZhL16cCeiling, ToleratedPressureAndFloor) {
  // Compartment 0, nitrogen only: (p − a g) / (g / b + 1 − g).
  const double p = 3.0, g = 0.3;
  // Worked through: 3.0 − 0.35088 = 2.64912 over 0.53783 + 0.7 = 1.23783, which is about 2.140
  // bar.
  EXPECT_DOUBLE_EQ(tolerated_ambient_pressure(0, p, 0.0, g), (p - 1.1696 * g) / (g / 0.5578 + 1 - g));
  // At g = 1 the tolerated pressure is (p − a) × b.
  EXPECT_DOUBLE_EQ(tolerated_ambient_pressure(15, 2.0, 0.0, 1.0), (2.0 - 0.2327) * 0.9653);

  // Surface-saturated tissues tolerate the surface: ceiling = PsPlan, depth 0.
  const BuhlmannTissueState surface = surface_saturated_tissues(kSeaLevel);
  EXPECT_EQ(buhlmann_ceiling_pressure(surface, 0.3, kSeaLevel), kSeaLevel);
  const ZhL16cModel model;
  const SitePressures site = site_pressures(kSeaLevel, kSaltK);
  EXPECT_EQ(ceiling_depth(model, surface, 0.3, site), 0.0);
  // A ceiling at the surface comes back as an empty optional, not as 0, so a caller has to test it
  // before dereferencing.
  EXPECT_FALSE(model.first_stop_ceiling(surface, 0.3, site));

  // Loaded tissues: the ceiling is the largest tolerated pressure.
  const BuhlmannTissueState loaded = uniform(3.5, 0.0);
  // Starts from the surface pressure because the ceiling is floored there; starting from 0 would
  // differ whenever no compartment needed more.
  double expected = kSeaLevel;
  for (std::size_t i = 0; i < 16; ++i) expected = std::fmax(expected, tolerated_ambient_pressure(i, 3.5, 0.0, 0.5));
  EXPECT_EQ(buhlmann_ceiling_pressure(loaded, 0.5, kSeaLevel), expected);
  const double depth = ceiling_depth(model, loaded, 0.5, site);
  EXPECT_DOUBLE_EQ(depth, (expected - kSeaLevel) / kSaltK);
  // ASSERT rather than EXPECT, because the next line dereferences the optional.
  ASSERT_TRUE(model.first_stop_ceiling(loaded, 0.5, site));
  EXPECT_EQ(*model.first_stop_ceiling(loaded, 0.5, site), depth);
  // The first stop is rounded up to a multiple of the 3 m spacing, never down past the ceiling: a
  // ceiling of 7.2 m would give a stop at 9 m.
  EXPECT_EQ(first_stop_depth(model, loaded, 0.5, site, 3.0), std::ceil(depth / 3.0) * 3.0);

  // A site above the clamp floors the ceiling at 0.3 bar while depths convert
  // with the site pressure itself.
  const SitePressures high = site_pressures(0.25, kSaltK);
  EXPECT_EQ(high.plan_surface_bar, 0.3);
  EXPECT_EQ(buhlmann_ceiling_pressure(uniform(0.0, 0.0), 1.0, high.plan_surface_bar), 0.3);
  // The floor uses 0.3 bar but the depth is counted from 0.25 bar, so even empty tissues show a
  // ceiling of 0.05 / 0.1005, about 0.5 m.
  EXPECT_DOUBLE_EQ(ceiling_depth(model, uniform(0.0, 0.0), 1.0, high), (0.3 - 0.25) / kSaltK);
}

TEST(ZhL16cCeiling, ShallowCeilingsCallForNoStopOrSwitchCeiling) {
  const ZhL16cModel model;
  const SitePressures site = site_pressures(kSeaLevel, kSaltK);
  // Find tensions whose ceiling lies between 0 and 0.1 m.
  BuhlmannTissueState s = surface_saturated_tissues(kSeaLevel);
  // Raises compartment 0 in steps small enough not to jump the 0.1 m band. At gradient factor 1
  // each 0.001 bar moves the ceiling by 0.001 × 0.5578 bar, about 0.0055 m; the loop ends near
  // 2.986 bar, where (n2 − 1.1696) × 0.5578 passes 1.01325.
  double n2 = 0.75;
  while (ceiling_depth(model, s, 1.0, site) <= 0.0) {
    n2 += 0.001;
    s.n2[0] = n2;
  }
  const double c = ceiling_depth(model, s, 1.0, site);
  // These two asserts prove that the search stopped inside the band; outside it the three
  // expectations below would be about another case.
  ASSERT_GT(c, 0.0);
  ASSERT_LE(c, 0.1);
  EXPECT_FALSE(model.first_stop_ceiling(s, 1.0, site));
  EXPECT_FALSE(model.switch_ceiling(s, 1.0, site));
  EXPECT_EQ(first_stop_depth(model, s, 1.0, site, 3.0), 0.0);
}

TEST(ZhL16cUpdates, HaldaneHalvesTheGapAfterOneHalfTime) {
  BuhlmannTissueState s = uniform(0.75, 0.0);
  // Five minutes is one nitrogen half-time of compartment 0, so the gap of 2.25 bar halves and the
  // tension becomes 1.875 bar. Helium passes through about 2.66 half-times in the same step and
  // reaches about 0.842 bar.
  haldane_update(s, 5.0, InertPressures{3.0, 1.0});
  EXPECT_DOUBLE_EQ(s.n2[0], 3.0 + (0.75 - 3.0) * 0.5);
  EXPECT_DOUBLE_EQ(s.he[0], 1.0 + (0.0 - 1.0) * std::exp2(-5.0 / 1.88));
  EXPECT_EQ(s.n2[15], 3.0 + (0.75 - 3.0) * std::exp2(-5.0 / 635.0));
}

TEST(ZhL16cUpdates, RampWithoutRateEqualsConstantPressureStep) {
  const InertPressures pi{2.4, 0.9};
  for (double minutes : {0.3, 1.0, 7.5, 40.0}) {
    BuhlmannTissueState ramp = uniform(0.75, 0.2);
    BuhlmannTissueState constant = ramp;
    // Equal start and end pressures make the rate 0, which reduces the ramp formula to the
    // constant-pressure one. The two reach the decay by different arithmetic, hence a tolerance of
    // 1e-13 instead of equality.
    schreiner_update(ramp, minutes, pi, pi);
    haldane_update(constant, minutes, pi);
    for (std::size_t i = 0; i < 16; ++i) {
      EXPECT_NEAR(ramp.n2[i], constant.n2[i], 1e-13) << minutes << " min, compartment " << i;
      EXPECT_NEAR(ramp.he[i], constant.he[i], 1e-13) << minutes << " min, compartment " << i;
    }
  }
}

TEST(ZhL16cUpdates, RampFollowsSchreiner) {
  // Compartment 0 nitrogen, 2 minutes, inspired 0.75 → 2.75 bar.
  BuhlmannTissueState s = uniform(0.75, 0.0);
  schreiner_update(s, 2.0, InertPressures{0.75, 0.0}, InertPressures{2.75, 0.0});
  // The rate is (2.75 − 0.75) / 2 = 1 bar per minute and kt is about 0.1386, which gives about
  // 1.003 bar after the two minutes.
  const double kt = std::log(2.0) / 5.0;
  const double r = 1.0;
  const double expected = 0.75 + r * (2.0 - 1.0 / kt) - (0.75 - 0.75 - r / kt) * std::exp(-kt * 2.0);
  EXPECT_NEAR(s.n2[0], expected, 1e-15);
  // A fine Haldane integration of the same ramp agrees.
  BuhlmannTissueState fine = uniform(0.75, 0.0);
  // 20000 slices of 1e-4 min make the same 2 minutes, and at 1 bar per minute the elapsed minutes
  // are also the bar gained. Each slice takes the pressure at its middle; the pressure at its
  // start would lag by 5e-5 bar and miss the 1e-8 tolerance.
  for (int i = 0; i < 20000; ++i) haldane_update(fine, 1e-4, InertPressures{0.75 + (i + 0.5) * 1e-4, 0.0});
  EXPECT_NEAR(fine.n2[0], s.n2[0], 1e-8);
  // No duration, no change.
  BuhlmannTissueState same = uniform(1.0, 0.5);
  // The ramp's rate divides by the duration, so zero minutes has to leave the state alone before
  // that division can matter.
  schreiner_update(same, 0.0, InertPressures{3.0, 0.0}, InertPressures{4.0, 0.0});
  EXPECT_EQ(same, uniform(1.0, 0.5));
}

// A worker's scratch keeps each step's decay factors for the last few
// durations used; in any order of durations, more of them than are kept,
// every step gives exactly what the formulas give, with scratch or without.
TEST(ZhL16cUpdates, EveryDurationInAnyOrderGivesTheFormulasNumbers) {
  const InertPressures start{2.1, 0.6};
  const InertPressures end{1.4, 0.9};
  const BuhlmannTissueState from = uniform(1.7, 0.8);
  WorkerScratch scratch;
  // Seven different durations over thirteen steps: 1.0 comes back after one other duration and
  // later after five others, so short and long gaps between uses are both covered.
  for (double minutes : {1.0, 1.0 / 3.0, 1.0, 3.0, 1.0 / 3.0, 7.5, 40.0, 0.25, 1.0, 2.5, 3.0, 1.0 / 3.0, 7.5}) {
    // The same step runs with the shared scratch and with none. The null needs its cast because
    // the elements of the braced list must have one type.
    for (WorkerScratch* kept : {&scratch, static_cast<WorkerScratch*>(nullptr)}) {
      BuhlmannTissueState step = from;
      haldane_update(step, minutes, start, kept);
      BuhlmannTissueState ramp = from;
      // Uses the same scratch and duration as the step above but another decay expression: exp(−kt
      // × minutes) here, exp2(−minutes / half-time) there. The two can round differently, and the
      // comparisons below are exact, so one may not stand in for the other.
      schreiner_update(ramp, minutes, start, end, kept);
      const double rate_n2 = (end.n2 - start.n2) / minutes;
      const double rate_he = (end.he - start.he) / minutes;
      for (std::size_t i = 0; i < kZhL16cCompartmentCount; ++i) {
        const ZhL16cCompartment& c = kZhL16cCompartments[i];
        EXPECT_EQ(step.n2[i], start.n2 + (from.n2[i] - start.n2) * std::exp2(-minutes / c.n2_half_time_min)) << minutes;
        EXPECT_EQ(step.he[i], start.he + (from.he[i] - start.he) * std::exp2(-minutes / c.he_half_time_min)) << minutes;
        const double kt_n2 = std::numbers::ln2 / c.n2_half_time_min;
        const double kt_he = std::numbers::ln2 / c.he_half_time_min;
        EXPECT_EQ(ramp.n2[i], start.n2 + rate_n2 * (minutes - 1.0 / kt_n2) -
                                  (start.n2 - from.n2[i] - rate_n2 / kt_n2) * std::exp(-kt_n2 * minutes))
            << minutes;
        EXPECT_EQ(ramp.he[i], start.he + rate_he * (minutes - 1.0 / kt_he) -
                                  (start.he - from.he[i] - rate_he / kt_he) * std::exp(-kt_he * minutes))
            << minutes;
      }
    }
  }
}

TEST(ZhL16cSurface, SaturationAndSurfaceInterval) {
  const BuhlmannTissueState s = surface_saturated_tissues(kSeaLevel);
  EXPECT_DOUBLE_EQ(s.n2[7], (1.01325 - 0.0627) * 0.7902);
  EXPECT_EQ(s.he[7], 0.0);
  // At 0.05 bar the subtraction of 0.0627 would go negative; the tension is held at 0.
  EXPECT_EQ(surface_saturated_tissues(0.05).n2[0], 0.0);

  BuhlmannTissueState loaded = uniform(2.0, 1.0);
  // A zero or negative interval leaves the tissues exactly as they were.
  for (double none : {0.0, -5.0}) {
    BuhlmannTissueState copy = loaded;
    surface_interval_offgas(copy, none, kSeaLevel);
    EXPECT_EQ(copy, loaded);
  }
  // 635 minutes is one nitrogen half-time of compartment 15, so its tension ends midway between
  // 2.0 and air's 0.751, about 1.376 bar. Helium decays towards 0, since air brings none.
  surface_interval_offgas(loaded, 635.0, kSeaLevel);
  const double air_n2 = (1.01325 - 0.0627) * 0.7902;
  EXPECT_DOUBLE_EQ(loaded.n2[15], air_n2 + (2.0 - air_n2) / 2);
  EXPECT_DOUBLE_EQ(loaded.he[0], 1.0 * std::exp2(-635.0 / 1.88));
  // A surface pressure of 0 is refused with an exception, not clamped.
  EXPECT_THROW(surface_interval_offgas(loaded, 1.0, 0.0), plan::InvariantViolation);
}

TEST(ZhL16cReport, AmbientTensionsPutControlOnTheLastCompartment) {
  const double p = 2.0;
  // Tension equals ambient pressure throughout, so the sixteen gradient percentages tie at 0. The
  // tie goes to the last compartment; a strict greater-than search from the front would mark
  // compartment 0.
  const auto rows = compartment_report(uniform(p, 0.0), p);
  ASSERT_EQ(rows.size(), 16u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].compartment, i);
    EXPECT_EQ(rows[i].gfPercent, 0.0);
    EXPECT_EQ(rows[i].isControlling, i == 15);
  }
  EXPECT_EQ(rows[0].halfTimeMin, 5.0);
  EXPECT_EQ(rows[15].halfTimeMin, 635.0);
}

TEST(ZhL16cReport, RowFigures) {
  BuhlmannTissueState s = uniform(0.0, 0.0);
  s.n2[2] = 2.0;
  s.he[4] = 1.5;
  const double p = 1.5;
  const auto rows = compartment_report(s, p);
  // Empty compartment: nitrogen coefficients.
  EXPECT_DOUBLE_EQ(rows[0].mValue, 1.1696 + p / 0.5578);
  EXPECT_EQ(rows[0].saturationPercent, 0.0);
  // Nitrogen row.
  const double m2 = 0.8618 + p / 0.7222;
  EXPECT_DOUBLE_EQ(rows[2].mValue, m2);
  EXPECT_DOUBLE_EQ(rows[2].saturationPercent, 2.0 / m2 * 100);
  EXPECT_DOUBLE_EQ(rows[2].gfPercent, (2.0 - p) / (m2 - p) * 100);
  // Helium-only row uses the helium pair exactly.
  EXPECT_DOUBLE_EQ(rows[4].mValue, 0.922 + p / 0.7582);
  EXPECT_EQ(rows[4].heLoading, 1.5);
  // Leading and controlling: the largest values, one each.
  int leading = 0, controlling = 0;
  for (const auto& r : rows) {
    leading += r.isLeading;
    controlling += r.isControlling;
  }
  EXPECT_EQ(leading, 1);
  EXPECT_EQ(controlling, 1);
  // Compartment 2 wins both: its 68 % saturation beats about 52 % for compartment 4, whose 1.5 bar
  // equals ambient and so has a gradient percentage of 0.
  EXPECT_TRUE(rows[2].isLeading);
  EXPECT_TRUE(rows[2].isControlling);
}

TEST(ZhL16cReport, NarrowGradientSpanReportsZero) {
  // With M − P at most 0.001 bar the gradient percentage is 0, not huge.
  // Compartment 15 nitrogen: M − P = a + P (1/b − 1); choose P so that it is tiny.
  const double a = 0.2327, b = 0.9653;
  // Solves a + P (1/b − 1) = 0.0005 for P, about −6.46 bar. Divided by a span that small, a
  // tension of 1.0 bar would report over a million percent.
  const double p = -a / (1.0 / b - 1.0) + 0.0005 / (1.0 / b - 1.0);  // negative ambient: only the formula matters
  BuhlmannTissueState s = uniform(0.0, 0.0);
  s.n2[15] = 1.0;
  const auto rows = compartment_report(s, p);
  ASSERT_LE(rows[15].mValue - p, 0.001);
  EXPECT_EQ(rows[15].gfPercent, 0.0);
}

TEST(ZhL16cGradient, LineFromFirstStopToSurface) {
  EXPECT_DOUBLE_EQ(gradient_factor_at(21.0, 21.0, 0.3, 0.8), 0.3);
  EXPECT_DOUBLE_EQ(gradient_factor_at(0.0, 21.0, 0.3, 0.8), 0.8);
  // Halfway up the line: 0.8 + (0.3 − 0.8) × 10.5 / 21 = 0.55. Below the first stop, as at 30 m,
  // the low factor holds and the line isn't extended.
  EXPECT_DOUBLE_EQ(gradient_factor_at(10.5, 21.0, 0.3, 0.8), 0.55);
  EXPECT_DOUBLE_EQ(gradient_factor_at(30.0, 21.0, 0.3, 0.8), 0.3);
  // With a first stop at 0 there is no line to divide along, so the surface factor applies at any
  // depth, and a NaN factor becomes 1.0.
  EXPECT_EQ(gradient_factor_at(12.0, 0.0, 0.3, 0.8), 0.8);
  EXPECT_EQ(gradient_factor_at(12.0, 0.0, 0.3, std::nan("")), 1.0);
}

TEST(SiteClamps, GradientFactor) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double given, used;
  };
  // Infinity counts as not a number and gives 1.0, not the upper limit of 2.0. Zero and negatives
  // become the smallest positive normal double, so the factor stays above zero; for double, min()
  // is that value and not the most negative one.
  const Case cases[] = {{0.3, 0.3}, {2.0, 2.0}, {2.5, 2.0}, {nan, 1.0}, {inf, 1.0}, {-inf, 1.0},
                        {0.0, std::numeric_limits<double>::min()}, {-0.2, std::numeric_limits<double>::min()}};
  for (const auto& c : cases) EXPECT_EQ(clamp_gradient_factor(c.given), c.used) << c.given;
}

}  // namespace
}  // namespace quorvane::deco
