#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <optional>
#include <span>

#include "deco/thalmann_limits.hpp"
#include "deco/thalmann_sets.hpp"
#include "plan/quantities.hpp"

namespace quorvane::deco {
namespace {

constexpr double kSurface = 1.01325;
constexpr double kSalt = 0.1005181625;
constexpr double kSurfaceN2 = (kSurface - 0.0627) * 0.7902;

template <std::size_t N>
struct Tensions {
  std::array<double, N> n2{};
  std::array<double, N> he{};

  static Tensions total(double t) {
    Tensions s;
    s.n2.fill(t);
    return s;
  }
  static Tensions surface() { return total(kSurfaceN2); }
};

template <std::size_t N>
double ceiling(const std::array<ThalmannCompartment, N>& rows, const Tensions<N>& s, double ps_plan = kSurface) {
  return lem_ceiling_pressure<N>(rows, s.n2, s.he, ps_plan);
}

template <std::size_t N>
std::optional<double> allowed(const std::array<ThalmannCompartment, N>& rows, const Tensions<N>& s,
                              double ps_plan = kSurface, double ps = kSurface, double k = kSalt) {
  return lem_ascent_allowed<N>(rows, s.n2, s.he, ps_plan, ps, k);
}

TEST(ThalmannCeiling, VVal79TotalTensionCases) {
  struct Case {
    double total;
    double ceiling_bar;
    std::optional<double> depth_m;
  };
  const Case cases[] = {
      {2.5, 2.1776023, 11.5835},  // row 8 sets it
      {1.4, 1.0776023, 0.6402},
      {1.3, kSurface, std::nullopt},  // below every m0Bar
  };
  for (const Case& c : cases) {
    const auto s = Tensions<9>::total(c.total);
    EXPECT_NEAR(ceiling(kVVal79Rows, s), c.ceiling_bar, 5e-8) << c.total;
    const auto d = allowed(kVVal79Rows, s);
    ASSERT_EQ(d.has_value(), c.depth_m.has_value()) << c.total;
    if (d) {
      EXPECT_NEAR(*d, *c.depth_m, 5e-5) << c.total;
    }
  }
  EXPECT_EQ(ceiling(kVVal79Rows, Tensions<9>::total(1.3)), kSurface);
  EXPECT_EQ(ceiling(kVVal79Rows, Tensions<9>::surface()), kSurface);
  EXPECT_FALSE(allowed(kVVal79Rows, Tensions<9>::surface()).has_value());
}

TEST(ThalmannCeiling, VVal79SingleRowAboveItsLine) {
  auto s = Tensions<9>::surface();
  s.n2[3] = kVVal79Rows[3].m0_bar + 0.2;
  EXPECT_NEAR(ceiling(kVVal79Rows, s), kSurface + 0.2, 1e-12);
  EXPECT_NEAR(*allowed(kVVal79Rows, s), 1.9897, 5e-5);
  // Helium counts the same as nitrogen.
  auto h = Tensions<9>::surface();
  h.n2[3] = kVVal79Rows[3].m0_bar;
  h.he[3] = 0.2;
  EXPECT_NEAR(ceiling(kVVal79Rows, h), kSurface + 0.2, 1e-12);
}

TEST(ThalmannCeiling, SurfaceTolerance) {
  // A ceiling within 1e-6 bar above PsPlan: reported by the ceiling pressure,
  // but the surface is allowed.
  auto s = Tensions<9>::surface();
  s.n2[8] = kVVal79Rows[8].m0_bar + 0.9e-6;
  EXPECT_GT(ceiling(kVVal79Rows, s), kSurface);
  EXPECT_FALSE(allowed(kVVal79Rows, s).has_value());
  s.n2[8] = kVVal79Rows[8].m0_bar + 2e-6;
  EXPECT_TRUE(allowed(kVVal79Rows, s).has_value());

  // Ps above the clamped PsPlan (a site below sea level): a ceiling above
  // PsPlan but below Ps is a ceiling at 0 m, not "surface allowed".
  auto deep = Tensions<9>::surface();
  deep.n2[3] = kVVal79Rows[3].m0_bar + 0.05;  // ceiling 1.15 bar over PsPlan 1.1
  const auto d = allowed(kVVal79Rows, deep, 1.1, 1.2, kSalt);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(*d, 0.0);
}

TEST(ThalmannCeiling, DegenerateValues) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // An infinite tension falls back to PsPlan for the ceiling and gives 0 m as
  // the ceiling depth.
  auto s = Tensions<9>::surface();
  s.n2[0] = inf;
  EXPECT_EQ(ceiling(kVVal79Rows, s), kSurface);
  ASSERT_TRUE(allowed(kVVal79Rows, s).has_value());
  EXPECT_EQ(*allowed(kVVal79Rows, s), 0.0);
  // A NaN row is passed over; the other rows still count.
  auto n = Tensions<9>::total(2.5);
  n.n2[8] = nan;
  EXPECT_NEAR(ceiling(kVVal79Rows, n), 2.5 - kVVal79Rows[7].m0_bar + kSurface, 1e-12);
  // k = 0 with a ceiling present: infinite depth becomes 0.
  EXPECT_EQ(*allowed(kVVal79Rows, Tensions<9>::total(2.5), kSurface, kSurface, 0.0), 0.0);
  // The fallback needs a valid surface pressure.
  EXPECT_THROW(ceiling(kVVal79Rows, s, 0.0), plan::InvariantViolation);
}

TEST(ThalmannCeiling, FiveCompartmentSetsAtTotal2_5) {
  // Rows 0-3 are common; the slow row controls in every set.
  struct Case {
    const std::array<ThalmannCompartment, 5>& rows;
    double slow_term;
    double depth;
  };
  const Case cases[] = {
      {kXValHe9050Rows, 1.973861, 9.5566},
      {kXValHe9040Rows, 2.128413, 11.0941},
      {kXValHe9023Rows, 2.464229, 14.4350},
  };
  const double common[] = {0.903364, 1.548159, 0.964773, 1.622584};
  for (const Case& c : cases) {
    const auto s = Tensions<5>::total(2.5);
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_NEAR(lem_tolerated_ambient(c.rows[i], 2.5, 0.0, kSurface), common[i], 5e-7) << i;
    }
    EXPECT_NEAR(ceiling(c.rows, s), c.slow_term, 5e-7);
    EXPECT_NEAR(*allowed(c.rows, s), c.depth, 5e-5);
  }
}

TEST(ThalmannCeiling, FiveCompartmentSlopes) {
  // Total 1.3 bar everywhere: the slow row still sets a shallow ceiling in the
  // 040 and 050 sets.
  EXPECT_NEAR(ceiling(kXValHe9050Rows, Tensions<5>::total(1.3)), 1.05783, 5e-6);
  EXPECT_NEAR(*allowed(kXValHe9050Rows, Tensions<5>::total(1.3)), 0.4435, 5e-5);
  EXPECT_NEAR(ceiling(kXValHe9040Rows, Tensions<5>::total(1.3)), 1.118312, 5e-7);
  EXPECT_NEAR(*allowed(kXValHe9040Rows, Tensions<5>::total(1.3)), 1.0452, 5e-5);

  for (const auto* rows : {&kXValHe9023Rows, &kXValHe9040Rows, &kXValHe9050Rows}) {
    // Row 1 alone at 3.5 bar.
    auto r1 = Tensions<5>::surface();
    r1.n2[1] = 3.5;
    EXPECT_NEAR(ceiling(*rows, r1), 2.548159, 5e-7);
    EXPECT_NEAR(*allowed(*rows, r1), 15.2700, 5e-5);
    // Row 3 (slope 2) alone at 4.0 bar: its excess counts half.
    auto r3 = Tensions<5>::surface();
    r3.n2[3] = 4.0;
    EXPECT_NEAR(ceiling(*rows, r3), 2.372584, 5e-7);
    EXPECT_NEAR(*allowed(*rows, r3), 13.5233, 5e-5);
    // Row 3 at m0Bar + 0.2: PsPlan + 0.1.
    auto r3b = Tensions<5>::surface();
    r3b.n2[3] = (*rows)[3].m0_bar + 0.2;
    EXPECT_NEAR(ceiling(*rows, r3b), kSurface + 0.1, 1e-12);
    EXPECT_NEAR(*allowed(*rows, r3b), 0.9948, 5e-5);
    // Saturated at the surface at any PsPlan in [0.3, 1.1]: no ceiling.
    for (double ps : {0.3, 0.7, 1.01325, 1.1}) {
      Tensions<5> sat = Tensions<5>::total((ps - 0.0627) * 0.7902);
      EXPECT_EQ(ceiling(*rows, sat, ps), ps);
      EXPECT_FALSE(allowed(*rows, sat, ps, ps, kSalt).has_value());
    }
  }
}

TEST(ThalmannCeiling, ThreeCompartmentSets) {
  struct Case {
    const std::array<ThalmannCompartment, 3>& rows;
    double ceiling_bar;
    double depth;
  };
  const Case cases[] = {
      {kXValHe8023Rows, 2.464229, 14.435},
      {kXValHe8040Rows, 2.128413, 11.094},
      {kXValHe8050Rows, 1.973861, 9.557},
  };
  for (const Case& c : cases) {
    Tensions<3> s;
    s.n2.fill(2.0);
    s.he.fill(0.5);
    EXPECT_NEAR(ceiling(c.rows, s), c.ceiling_bar, 5e-7);
    EXPECT_NEAR(*allowed(c.rows, s), c.depth, 5e-4);
    EXPECT_EQ(ceiling(c.rows, Tensions<3>::surface()), kSurface);
    EXPECT_FALSE(allowed(c.rows, Tensions<3>::surface()).has_value());
  }
}

}  // namespace
}  // namespace quorvane::deco
