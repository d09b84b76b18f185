#include "deco/descent_legs.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace quorvane::deco {
namespace {

using plan::DescentSegment;

TEST(DescentLegs, Examples) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::vector<DescentSegment> segments;
    double cap, from, to;
    std::vector<DescentLeg> legs;
  };
  const std::vector<DescentSegment> two{{10.0, 10}, {std::nullopt, 20}};
  const Case cases[] = {
      {{}, 30, 0, 30, {{0, 30, 20}}},
      {two, 40, 0, 30, {{0, 10, 10}, {10, 30, 20}}},
      {two, 40, 15, 40, {{15, 40, 20}}},
      {{{10.0, 10}}, 40, 0, 30, {{0, 10, 10}, {10, 30, 10}}},
      // A segment ending below the cap is cut at the cap; the rest is a closing leg.
      {{{50.0, 15}}, 40, 0, 45, {{0, 40, 15}, {40, 45, 15}}},
      // Unusable rates descend at 20 m/min.
      {{{10.0, 0}, {20.0, -3}, {std::nullopt, nan}}, 40, 0, 40, {{0, 10, 20}, {10, 20, 20}, {20, 40, 20}}},
      {{{std::nullopt, inf}}, 40, 0, 40, {{0, 40, 20}}},
      // Nothing to descend.
      {two, 40, 30, 30, {}},
      {two, 40, 30, 30 + 1e-10, {}},
      {two, 40, 30, 20, {}},
      // A negative start begins at the surface.
      {{}, 30, -5, 30, {{0, 30, 20}}},
      {two, 40, -5, 30, {{0, 10, 10}, {10, 30, 20}}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(descent_legs(c.segments, c.cap, c.from, c.to), c.legs) << "case " << i;
  }
}

TEST(DescentLegs, UnorderedListIsPlannedAsGiven) {
  // The second segment ends above the first: no leg, but the third starts at its end.
  const std::vector<DescentSegment> unordered{{20.0, 10}, {5.0, 5}, {std::nullopt, 15}};
  const std::vector<DescentLeg> legs = descent_legs(unordered, 40, 0, 30);
  const std::vector<DescentLeg> expected{{0, 20, 10}, {5, 30, 15}};
  EXPECT_EQ(legs, expected);
}

}  // namespace
}  // namespace quorvane::deco
