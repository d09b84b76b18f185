#pragma once
// The site pressures as the engines use them, the inspired inert pressures,
// and the small clamps the engines apply to a plan's limits before they use
// them.
#include <cmath>
#include <limits>

#include "plan/site.hpp"

namespace quorvane::deco {

// The site's pressures are the plan vocabulary's; the engines name them here.
using plan::SitePressures;
using plan::site_pressures;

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
