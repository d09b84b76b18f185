#pragma once
// The pressures of a dive site that every decompression computation needs, and
// the small clamps the engines apply to a plan's limits before they use them.
#include <cmath>
#include <limits>

#include "plan/plan_config.hpp"
#include "plan/quantities.hpp"

namespace quorvane::deco {

// Surface pressure and water of one plan.
//
// Depths and pressures convert with the site's own surface pressure
// (`surfaceBar`); the tissue models use the clamped one (`planSurfaceBar`) as
// the floor of every ceiling and as the surface of their limit lines, so that
// an absurd altitude cannot turn a ceiling into nonsense.
struct SitePressures {
  double surfaceBar = planner::kStandardSurfacePressureBar;      // Ps
  double planSurfaceBar = planner::kStandardSurfacePressureBar;  // PsPlan: Ps held within [0.3, 1.1] bar
  double barPerMetre = 10051.81625 / 100000.0;                   // k

  // P(d) = Ps + k × d, checked as an ambient pressure.
  double ambient_at(double depth_m) const {
    return planner::ambient_pressure_at_depth(surfaceBar, depth_m, barPerMetre).value();
  }
  // max((P − Ps) / k, 0), checked as a depth.
  double depth_of(double ambient_bar) const {
    return planner::depth_at_ambient_pressure(ambient_bar, surfaceBar, barPerMetre).value();
  }

  friend bool operator==(const SitePressures&, const SitePressures&) = default;
};

// From a surface pressure and a pressure per metre the caller already has.
inline SitePressures site_pressures(double surface_bar, double bar_per_metre) {
  return SitePressures{surface_bar, planner::planner_surface_pressure_from_bar(surface_bar), bar_per_metre};
}

// From a plan's altitude and water.
inline SitePressures site_pressures(const planner::PlanConfig& config) {
  return site_pressures(planner::surface_pressure_at_altitude(config.altitudeM),
                        planner::water_pressure_per_metre(config.waterType));
}

// Inspired inert partial pressures (alveolar, water vapour removed), bar.
struct InertPressures {
  double n2 = 0;
  double he = 0;
  friend bool operator==(const InertPressures&, const InertPressures&) = default;
};

// A gradient factor (fraction) the ceiling formula can use: kept within
// (0, 2], 1.0 when not finite, otherwise held to [smallest positive normal
// double, 2]. A zero or negative factor would divide by zero or turn the
// tolerated pressure inside out.
inline double clamp_gradient_factor(double gf) {
  if (!std::isfinite(gf)) return 1.0;
  if (gf <= 0.0) return std::numeric_limits<double>::min();
  return gf > 2.0 ? 2.0 : gf;
}

}  // namespace quorvane::deco
