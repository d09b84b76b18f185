#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "deco/thalmann_kinetics.hpp"
#include "deco/thalmann_sets.hpp"
#include "deco/worker_scratch.hpp"
#include "plan/quantities.hpp"

namespace quorvane::deco {
namespace {

constexpr double kSurface = 1.01325;
constexpr double kSurfaceN2 = 0.75112461;  // (1.01325 − 0.0627) × 0.7902

TEST(LemKinetics, WorkedValuesOfOneGasInOneCompartment) {
  // VVal-79 row 0 (5 min) over one half-time: the exponential case closes half the gap.
  const double k5 = kLn2 / 5.0;
  EXPECT_NEAR(lem_tension_after(kSurfaceN2, 5.0, 3.0, 4.0, k5, k5), 1.875562305, 1e-12);

  // A 20-minute compartment with washout 0.67 above the ambient pressure while
  // breathing below it: linear off-gassing at −0.67 × ln 2 / 20 × 1.0 bar/min.
  const double k20 = kLn2 / 20.0;
  const double kw = 0.67 * k20;
  EXPECT_NEAR(lem_tension_after(2.0, 10.0, 0.5, 1.5, k20, kw), 1.7677956945, 1e-10);
  // Over 30 min it reaches 1.5 bar at tc = 21.5327618 min and decays
  // exponentially at the washout rate for the remaining 8.4672382 min.
  EXPECT_NEAR(lem_tension_after(2.0, 30.0, 0.5, 1.5, k20, kw), 1.3215085642, 1e-10);
  EXPECT_NEAR(lem_tension_after(2.0, 21.5327618, 0.5, 1.5, k20, kw), 1.5, 1e-8);
}

TEST(LemKinetics, CaseSelection) {
  const double k = kLn2 / 20.0;
  const double kw = 0.5 * k;  // a washout factor that tells the two rates apart
  struct Case {
    const char* what;
    double x, t, inspired, ambient;
    double expected;
  };
  const Case cases[] = {
      // At exactly the ambient pressure: exponential, off-gassing rate.
      {"x = P", 1.5, 10.0, 0.5, 1.5, std::exp(-kw * 10.0) * (1.5 - 0.5) + 0.5},
      // Inspired at or above ambient: exponential even when x > P; x > pI gives kw.
      {"pI >= P, x > pI", 3.0, 10.0, 2.5, 2.0, std::exp(-kw * 10.0) * (3.0 - 2.5) + 2.5},
      {"pI >= P, x < pI", 1.0, 10.0, 2.5, 2.0, std::exp(-k * 10.0) * (1.0 - 2.5) + 2.5},
      // Uptake below ambient: exponential at k.
      {"uptake", 0.75, 10.0, 1.2, 1.5, std::exp(-k * 10.0) * (0.75 - 1.2) + 1.2},
      // Supersaturated, stays above P: purely linear.
      {"linear", 2.0, 1.0, 0.5, 1.5, 2.0 + 1.0 * ((1.5 - 0.5) * (-kw))},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lem_tension_after(c.x, c.t, c.inspired, c.ambient, k, kw), c.expected) << c.what;
  }
}

TEST(LemKinetics, LinearAndExponentialPiecesMeetAtTheAmbientPressure) {
  const double k = kLn2 / 20.0;
  const double kw = 0.67 * k;
  // Just before and after the crossing the tension is continuous around 1.5 bar.
  const double tc = (1.5 - 2.0) / ((1.5 - 0.5) * (-kw));
  const double before = lem_tension_after(2.0, tc - 1e-6, 0.5, 1.5, k, kw);
  const double after = lem_tension_after(2.0, tc + 1e-6, 0.5, 1.5, k, kw);
  EXPECT_NEAR(before, 1.5, 1e-7);
  EXPECT_NEAR(after, 1.5, 1e-7);
  EXPECT_GT(before, after);
  // A vanishing washout rate that still reaches the ambient pressure: the
  // crossing takes the whole interval and the tension ends at it.
  EXPECT_EQ(lem_tension_after(std::nextafter(1.5, 2.0), 100.0, 0.5, 1.5, k, 1e-17), 1.5);
}

TEST(LemKinetics, RampSubstepCounts) {
  struct Case {
    double minutes;
    uint64_t n;
  };
  const Case cases[] = {{0.1, 2},  {0.25, 3}, {0.94, 9},   {0.95, 10}, {1.0, 10},
                        {2.95, 30}, {2.96, 30}, {100.0, 30}, {0.0, 2},   {-1.0, 2},
                        {std::numeric_limits<double>::quiet_NaN(), 2},
                        {std::numeric_limits<double>::infinity(), 30}};
  for (const Case& c : cases) EXPECT_EQ(lem_ramp_substeps(c.minutes), c.n) << c.minutes;
}

TEST(LemKinetics, RampTakesTheMiddleOfEachSubstep) {
  struct Call {
    double dt, n2, he, p;
  };
  std::vector<Call> calls;
  lem_ramp(0.1, 0.8, 0.0, 1.6, 0.4, 1.0, 2.0,
           [&](double dt, double n2, double he, double p) { calls.push_back({dt, n2, he, p}); });
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].dt, 0.1 / 2.0);
  EXPECT_EQ(calls[1].dt, 0.1 / 2.0);
  EXPECT_DOUBLE_EQ(calls[0].n2, 1.0);
  EXPECT_DOUBLE_EQ(calls[0].he, 0.1);
  EXPECT_DOUBLE_EQ(calls[0].p, 1.25);
  EXPECT_DOUBLE_EQ(calls[1].n2, 1.4);
  EXPECT_DOUBLE_EQ(calls[1].he, 0.3);
  EXPECT_DOUBLE_EQ(calls[1].p, 1.75);

  calls.clear();
  lem_ramp(1.0, 0.0, 0.0, 1.0, 0.0, 1.0, 1.0, [&](double dt, double n2, double, double) {
    calls.push_back({dt, n2, 0.0, 0.0});
  });
  ASSERT_EQ(calls.size(), 10u);
  EXPECT_DOUBLE_EQ(calls[0].n2, 0.05);
  EXPECT_DOUBLE_EQ(calls[9].n2, 0.95);
}

TEST(LemKinetics, AdvanceMovesEveryCompartmentNitrogenAndHeliumApart) {
  std::array<double, 5> n2{2.0, 2.0, 2.0, 2.0, 2.0};
  std::array<double, 5> he{0.5, 0.5, 0.5, 0.5, 0.5};
  const auto& rows = kXValHe9040Rows;
  lem_advance<5>(rows, n2, he, 10.0, 0.5, 0.0, 1.5);
  for (std::size_t i = 0; i < 5; ++i) {
    const double k = kLn2 / rows[i].n2_half_time_min;
    const double kw = rows[i].n2_washout_factor * k;
    EXPECT_EQ(n2[i], lem_tension_after(2.0, 10.0, 0.5, 1.5, k, kw)) << i;
    EXPECT_EQ(he[i], lem_tension_after(0.5, 10.0, 0.0, 1.5, k, kw)) << i;
  }
  // The two 20-minute rows differ only by their washout factor.
  EXPECT_LT(n2[1], n2[2]);
}

// A worker's scratch keeps the decays of the last few durations and sets: in
// any order of durations, more of them than are kept, and for sets that
// differ only in one number (a copy on the stack), every tension is the one
// lem_tension_after gives, with the kept decays or without.
TEST(LemKinetics, KeptDecaysGiveWhatEachCompartmentGives) {
  std::array<ThalmannCompartment, 5> changed = kXValHe9040Rows;
  changed[2].n2_washout_factor *= 1.5;
  changed[4].he_half_time_min += 1.0;
  const std::array<const std::array<ThalmannCompartment, 5>*, 3> sets = {&kXValHe9040Rows, &changed,
                                                                         &kXValHe9040Rows};
  WorkerScratch scratch;
  for (const double minutes : {1.0, 0.1, 1.0, 0.25, 3.0, 1.0 / 9.0, 7.5, 1.0, 0.1}) {
    for (KeptLemDecays<5>* kept : {&scratch.lem_decays<5>(), static_cast<KeptLemDecays<5>*>(nullptr)}) {
      for (const auto* rows : sets) {
        // Uptake, washout and the linear off-gassing across the compartments.
        std::array<double, 5> n2{0.8, 2.6, 2.6, 1.2, 3.1};
        std::array<double, 5> he{0.0, 0.9, 1.7, 0.4, 2.2};
        const std::array<double, 5> n2_before = n2;
        const std::array<double, 5> he_before = he;
        lem_advance<5>(*rows, n2, he, minutes, 1.1, 0.3, 1.9, kept);
        for (std::size_t i = 0; i < 5; ++i) {
          const ThalmannCompartment& row = (*rows)[i];
          const double k_n2 = kLn2 / row.n2_half_time_min;
          const double k_he = kLn2 / row.he_half_time_min;
          EXPECT_EQ(n2[i], lem_tension_after(n2_before[i], minutes, 1.1, 1.9, k_n2, row.n2_washout_factor * k_n2))
              << minutes << " min, compartment " << i;
          EXPECT_EQ(he[i], lem_tension_after(he_before[i], minutes, 0.3, 1.9, k_he, row.he_washout_factor * k_he))
              << minutes << " min, compartment " << i;
        }
      }
    }
  }
}

TEST(LemSurface, SaturationAtTheSurface) {
  std::array<double, 9> n2{};
  std::array<double, 9> he{};
  he.fill(0.3);
  lem_saturate_at_surface<9>(n2, he, kSurface);
  for (std::size_t i = 0; i < 9; ++i) {
    EXPECT_EQ(n2[i], (kSurface - 0.0627) * 0.7902);
    EXPECT_NEAR(n2[i], kSurfaceN2, 1e-15);
    EXPECT_EQ(he[i], 0.0);
  }
  for (double ps : {0.0627, 0.01, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
    lem_saturate_at_surface<9>(n2, he, ps);
    EXPECT_EQ(n2[0], 0.0) << ps;
    EXPECT_EQ(n2[8], 0.0) << ps;
  }
}

TEST(LemSurface, EmptyOrNegativeIntervalChangesNothing) {
  std::array<double, 3> n2{1.1, 2.2, 3.3};
  std::array<double, 3> he{0.4, 0.5, 0.6};
  const auto n2_before = n2;
  const auto he_before = he;
  for (double t : {0.0, -5.0}) {
    lem_surface_interval<3>(kXValHe8023Rows, n2, he, t, kSurface);
    EXPECT_EQ(n2, n2_before);
    EXPECT_EQ(he, he_before);
  }
}

TEST(LemSurface, HeliumAboveTheSurfacePressureFallsLinearlyThenExponentially) {
  // Row 1 of XVal-He-8_023 (20 min, washout 0.67). Helium is inspired at 0,
  // so above Ps it falls at kw × Ps bar per minute.
  const double kw = 0.67 * (kLn2 / 20.0);
  std::array<double, 3> n2{kSurfaceN2, kSurfaceN2, kSurfaceN2};
  std::array<double, 3> he{0.0, 1.5, 0.0};
  lem_surface_interval<3>(kXValHe8023Rows, n2, he, 5.0, kSurface);
  EXPECT_EQ(he[1], 1.5 + 5.0 * ((kSurface - 0.0) * (-kw)));
  EXPECT_NEAR(he[1], 1.5 - 5.0 * kw * kSurface, 1e-15);
  EXPECT_EQ(he[0], 0.0);
  // Long enough to pass Ps: below it, exponential decay towards 0.
  std::array<double, 3> he2{0.0, 1.5, 0.0};
  lem_surface_interval<3>(kXValHe8023Rows, n2, he2, 120.0, kSurface);
  EXPECT_LT(he2[1], kSurface);
  EXPECT_GT(he2[1], 0.0);
  // Nitrogen already saturated stays where it is (to rounding).
  EXPECT_NEAR(n2[0], kSurfaceN2, 1e-15);
}

TEST(LemSurface, InvalidSurfacePressureIsAProgramFault) {
  std::array<double, 3> n2{1, 1, 1};
  std::array<double, 3> he{0, 0, 0};
  struct Case {
    double ps;
    const char* message;
  };
  const Case cases[] = {
      {-1.0, "air O₂ at a valid surface pressure is a valid ppO₂"},
      {0.0, "a valid surface pressure is a valid ambient pressure"},
      {std::numeric_limits<double>::infinity(), "air N₂ at a valid surface pressure is a valid partial pressure"},
  };
  for (const Case& c : cases) {
    try {
      lem_surface_interval<3>(kXValHe8023Rows, n2, he, 10.0, c.ps);
      ADD_FAILURE() << "no fault for " << c.ps;
    } catch (const plan::InvariantViolation& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
  }
}

}  // namespace
}  // namespace quorvane::deco
