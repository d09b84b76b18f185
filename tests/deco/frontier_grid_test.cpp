// What the frontier search walks over: stop depths and dwell candidates.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "deco/frontier_grid.hpp"

namespace quorvane::deco {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(FrontierStopDepths, StartsWhereTheDiverIsAndEndsAtTheSurface) {
  struct Case {
    double start, last, increment;
    std::vector<double> switches;
    std::vector<double> expected;
  };
  const std::vector<Case> cases{
      {13.4, 3, 3, {21, 6}, {13.4, 12, 9, 6, 3, 0}},
      {40, 3, 3, {}, {40, 39, 36, 33, 30, 27, 24, 21, 18, 15, 12, 9, 6, 3, 0}},
      {2, 3, 3, {}, {2, 0}},
      {0, 3, 3, {}, {0}},
      {kNaN, 3, 3, {21}, {0}},
      {12, 3, 3, {}, {12, 9, 6, 3, 0}},
      {12, 6, 3, {}, {12, 9, 6, 0}},
      // Within 0.1 m of a grid depth a switch merges with it, the deeper staying.
      {24, 3, 3, {20.95}, {24, 21, 18, 15, 12, 9, 6, 3, 0}},
      {24, 3, 3, {21.05}, {24, 21.05, 18, 15, 12, 9, 6, 3, 0}},
      // A switch at the start or deeper is no stop.
      {24, 3, 3, {24.1, 30}, {24, 21, 18, 15, 12, 9, 6, 3, 0}},
      // Finer than a metre counts as a metre.
      {4, 0, 0.5, {}, {4, 3, 2, 1, 0}},
      // A start just above a grid depth comes first, the grid depth dropped.
      {11.95, 3, 3, {}, {11.95, 9, 6, 3, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(frontier_stop_depths(c.start, c.switches, c.last, c.increment), c.expected) << c.start;
  }
}

TEST(FrontierStopDepths, SwitchDepthsAreThoseAboveZero) {
  std::vector<PlannerGas> gases(4);
  gases[1].switch_depth_m = 21;
  gases[2].switch_depth_m = 0;
  gases[3].switch_depth_m = 6;
  EXPECT_EQ(gas_switch_depths(gases), (std::vector<double>{21, 6}));
}

std::vector<double> seconds(const std::vector<DwellSeconds>& d) {
  std::vector<double> out;
  for (DwellSeconds s : d) out.push_back(s.value());
  return out;
}

TEST(DwellCandidates, GrowByHalfAStepMultipleUpToTheLongestHold) {
  EXPECT_EQ(seconds(dwell_candidates(30, 3600)),
            (std::vector<double>{0, 30, 60, 90, 150, 240, 360, 540, 810, 1230, 1860, 2790}));
  EXPECT_EQ(seconds(dwell_candidates(60, 600)), (std::vector<double>{0, 60, 120, 180, 300, 480}));
  for (auto [step, max] : {std::pair{0u, 3600u}, std::pair{30u, 0u}, std::pair{61u, 60u}}) {
    EXPECT_EQ(seconds(dwell_candidates(step, max)), (std::vector<double>{0})) << step << " / " << max;
  }
}

}  // namespace
}  // namespace quorvane::deco
