/*
 * Walks the segments from the surface down, cuts each to the asked descent, and closes what is
 * left above the target with one more leg.
 */
#include "deco/descent_legs.hpp"

#include <cmath>

namespace quorvane::deco {
namespace {

constexpr double kDepthToleranceM = 1e-9;

double clean_depth(double d) { return std::isfinite(d) && d >= 0.0 ? d : 0.0; }

// Zero is replaced too, since a leg at 0 m/min would never reach its end.
double clean_rate(double r) { return std::isfinite(r) && r > 0.0 ? r : kDefaultDescentRateMPerMin; }

}  // namespace

std::vector<DescentLeg> descent_legs(std::span<const plan::DescentSegment> segments, double cap_depth_m,
                                     double from_depth_m, double to_depth_m) {
  std::vector<DescentLeg> legs;
  double previous_end = 0.0;
  for (const plan::DescentSegment& segment : segments) {
    // fmin passes over a NaN, so a NaN end depth runs to the cap.
    const double segment_end = segment.toDepthM ? std::fmin(*segment.toDepthM, cap_depth_m) : cap_depth_m;
    const double leg_from = std::fmax(from_depth_m, previous_end);
    const double leg_to = std::fmin(segment_end, to_depth_m);
    if (leg_to - kDepthToleranceM > leg_from) {
      legs.push_back(DescentLeg{clean_depth(leg_from), clean_depth(leg_to), clean_rate(segment.rateMPerMin)});
    }
    previous_end = segment_end;
    if (segment_end >= to_depth_m) break;
  }
  // Going from 25 m to 30 m with one segment ending at 20 m makes no leg above, so the closing leg
  // runs from 25 to 30.
  const double last_end = legs.empty() ? from_depth_m : legs.back().to_depth_m;
  if (to_depth_m - kDepthToleranceM > last_end) {
    const double rate = segments.empty() ? kDefaultDescentRateMPerMin : clean_rate(segments.back().rateMPerMin);
    legs.push_back(DescentLeg{clean_depth(last_end), clean_depth(to_depth_m), rate});
  }
  return legs;
}

}  // namespace quorvane::deco
