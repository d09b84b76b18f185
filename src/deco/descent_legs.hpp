#pragma once
// The legs of one descent: the plan's descent segments (for example 10 m/min
// to 10 m, then 20 m/min to the bottom) cut to the stretch between the current
// depth and the next level, each leg at one constant rate.
#include <span>
#include <vector>

#include "plan/plan_config.hpp"

namespace quorvane::deco {

struct DescentLeg {
  double from_depth_m = 0;
  double to_depth_m = 0;
  double rate_m_per_min = 0;
  friend bool operator==(const DescentLeg&, const DescentLeg&) = default;
};

// Descent rate when a segment gives no usable one, and when there are no
// segments at all, m/min.
inline constexpr double kDefaultDescentRateMPerMin = 20.0;

// Legs from `from_depth_m` down to `to_depth_m`, shallow to deep. Segments
// apply in list order from the surface; one without an end depth runs to
// `cap_depth_m`, and no segment ends deeper than it. A stretch below the last
// segment's end is covered by a closing leg at the last segment's rate. No
// legs when the target is not deeper than the start.
//
// A list given out of order is planned in the order given: a segment that
// ends above its predecessor contributes no leg but still moves the start of
// the next one.
std::vector<DescentLeg> descent_legs(std::span<const plan::DescentSegment> segments, double cap_depth_m,
                                     double from_depth_m, double to_depth_m);

}  // namespace quorvane::deco
