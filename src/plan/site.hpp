#pragma once
// The pressures of a dive site that every computation of a plan needs: depth
// to ambient pressure and back, and the depth a gas may be breathed to.
#include <cmath>

#include "plan/plan_config.hpp"
#include "plan/quantities.hpp"

namespace quorvane::plan {

// The maximum operating depth of oxygen fraction `o2_fraction` at the limit
// `limit_bar`: whole metres, rounded down (a quotient within 1e-9 m short of a
// whole metre counts as it); 0 where the surface is already past the limit or
// the quotient is not a number; +infinity where the quotient is (a gas without
// oxygen sets no limit). Callers decide which fractions they accept.
inline double max_operating_depth(double o2_fraction, double limit_bar, double surface_bar, double bar_per_metre) {
  const double m = std::fmax((limit_bar / o2_fraction - surface_bar) / bar_per_metre, 0.0);  // NaN counts as 0
  return m > 0.0 && std::isfinite(m) ? std::floor(m + 1e-9) : m;
}

// Surface pressure and water of one plan.
//
// Depths and pressures convert with the site's own surface pressure
// (`surfaceBar`); the tissue models use the clamped one (`planSurfaceBar`) as
// the floor of every ceiling and as the surface of their limit lines, so that
// an absurd altitude cannot turn a ceiling into nonsense.
struct SitePressures {
  double surface_bar = kStandardSurfacePressureBar;      // Ps
  double plan_surface_bar = kStandardSurfacePressureBar;  // PsPlan: Ps held within [0.3, 1.1] bar
  double bar_per_metre = 10051.81625 / 100000.0;          // k

  // P(d) = Ps + k × d, checked as an ambient pressure.
  double ambient_at(double depth_m) const {
    return ambient_pressure_at_depth(surface_bar, depth_m, bar_per_metre).value();
  }
  // max((P − Ps) / k, 0), checked as a depth.
  double depth_of(double ambient_bar) const {
    return depth_at_ambient_pressure(ambient_bar, surface_bar, bar_per_metre).value();
  }
  double max_operating_depth(double o2_fraction, double limit_bar) const {
    return plan::max_operating_depth(o2_fraction, limit_bar, surface_bar, bar_per_metre);
  }

  friend bool operator==(const SitePressures&, const SitePressures&) = default;
};

// From a surface pressure and a pressure per metre the caller already has.
inline SitePressures site_pressures(double surface_bar, double bar_per_metre) {
  return SitePressures{surface_bar, planner_surface_pressure_from_bar(surface_bar), bar_per_metre};
}

// From a plan's altitude and water.
inline SitePressures site_pressures(const PlanConfig& config) {
  return site_pressures(surface_pressure_at_altitude(config.altitudeM), water_pressure_per_metre(config.waterType));
}

}  // namespace quorvane::plan
