#pragma once
// The M-value lines of a Thalmann parameter set read against a tissue state:
// the ceiling pressure, whether the surface is allowed, and the compartment
// report.
//
// There is no gradient factor here: the set's M-value lines are used as they
// stand. Every pressure the lines are drawn from is PsPlan, the planner's
// surface pressure held within [0.3, 1.1] bar; depths are converted with the
// site's own surface pressure Ps and pressure per metre k.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <span>

#include "deco/thalmann_sets.hpp"
#include "plan/quantities.hpp"

namespace quorvane::deco {

// A ceiling pressure no more than this above PsPlan still allows the surface.
inline constexpr double kThalmannSurfaceToleranceBar = 1e-6;

// The ambient pressure at which a row's total tension meets its M-value line:
// (T − m0) / slope + PsPlan.
inline double lem_tolerated_ambient(const ThalmannCompartment& row, double n2, double he, double plan_surface_bar) {
  return (((n2 + he) - row.m0_bar) / row.m_slope) + plan_surface_bar;
}

// The largest of PsPlan and every row's tolerated ambient pressure, rows in
// order; a row whose term is not a number is passed over.
template <std::size_t N>
double lem_largest_tolerated_ambient(const std::array<ThalmannCompartment, N>& rows, std::span<const double, N> n2,
                                     std::span<const double, N> he, double plan_surface_bar) {
  double m = plan_surface_bar;
  for (std::size_t i = 0; i < N; ++i) {
    const double c = lem_tolerated_ambient(rows[i], n2[i], he[i], plan_surface_bar);
    if (!std::isnan(c)) m = std::max(m, c);
  }
  return m;
}

// The lowest ambient pressure the tissues tolerate, never below PsPlan. A
// result that is not a positive finite pressure (an infinite tension) falls
// back to PsPlan, which must then itself be a valid ambient pressure.
template <std::size_t N>
double lem_ceiling_pressure(const std::array<ThalmannCompartment, N>& rows, std::span<const double, N> n2,
                            std::span<const double, N> he, double plan_surface_bar) {
  const double m = lem_largest_tolerated_ambient(rows, n2, he, plan_surface_bar);
  if (m > 0.0 && std::isfinite(m)) return m;
  return plan::AmbientPressureBar::make(plan_surface_bar).expect(plan::invariant::kSurfaceIsAmbient).value();
}

// None when the tissues allow the surface (ceiling within 1e-6 bar of PsPlan),
// else the ceiling depth (m − Ps) / k in metres; a negative, NaN or infinite
// depth becomes 0, so a ceiling above the site's own surface (Ps above the
// clamped PsPlan) still answers "a ceiling, at 0 m".
template <std::size_t N>
std::optional<double> lem_ascent_allowed(const std::array<ThalmannCompartment, N>& rows, std::span<const double, N> n2,
                                         std::span<const double, N> he, double plan_surface_bar, double surface_bar,
                                         double bar_per_metre) {
  const double m = lem_largest_tolerated_ambient(rows, n2, he, plan_surface_bar);
  if (m <= plan_surface_bar + kThalmannSurfaceToleranceBar) return std::nullopt;
  double d = (m - surface_bar) / bar_per_metre;
  if (!(d >= 0.0) || std::isinf(d)) d = 0.0;
  return d;
}

}  // namespace quorvane::deco
