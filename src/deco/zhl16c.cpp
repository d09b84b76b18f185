#include "deco/zhl16c.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace quorvane::deco {
namespace {

constexpr double kEmptyCompartmentBar = 1e-12;  // below this the nitrogen pair is used
constexpr double kMValueFloorBar = 1e-12;       // no saturation percentage below this M-value
constexpr double kGradientSpanFloorBar = 0.001;  // no gradient percentage below this M − P
constexpr double kNoStopCeilingM = 0.1;          // ceilings this shallow call for no stop

// p' = Pi + (p − Pi) × 2^(−t / T)
double haldane(double p, double inspired, double minutes, double half_time) {
  return inspired + (p - inspired) * std::exp2(-minutes / half_time);
}

// p' = Pi0 + R × (t − 1/kT) − (Pi0 − p − R / kT) × e^(−kT × t), kT = ln 2 / T
double schreiner(double p, double start, double rate, double minutes, double half_time) {
  const double kt = std::numbers::ln2 / half_time;
  return start + rate * (minutes - 1.0 / kt) - (start - p - rate / kt) * std::exp(-kt * minutes);
}

}  // namespace

BlendedCoefficients blended_coefficients(std::size_t compartment, double p_n2, double p_he) {
  const ZhL16cCompartment& c = kZhL16cCompartments[compartment];
  const double total = p_n2 + p_he;
  if (total < kEmptyCompartmentBar) return {c.aN2, c.bN2};
  return {(c.aN2 * p_n2 + c.aHe * p_he) / total, (c.bN2 * p_n2 + c.bHe * p_he) / total};
}

double tolerated_ambient_pressure(std::size_t compartment, double p_n2, double p_he, double gf) {
  const BlendedCoefficients ab = blended_coefficients(compartment, p_n2, p_he);
  return (p_n2 + p_he - ab.a * gf) / (gf / ab.b + 1.0 - gf);
}

double buhlmann_ceiling_pressure(const BuhlmannTissueState& tissues, double gf, double plan_surface_bar) {
  // Never above the surface: the ceiling starts there and only a deeper
  // tolerated pressure moves it (a compartment that gives no number cannot).
  double ceiling = plan_surface_bar;
  for (std::size_t i = 0; i < kZhL16cCompartmentCount; ++i) {
    const double tolerated = tolerated_ambient_pressure(i, tissues.n2[i], tissues.he[i], gf);
    if (tolerated > ceiling) ceiling = tolerated;
  }
  if (std::isfinite(ceiling) && ceiling > 0.0) return ceiling;
  return planner::AmbientPressureBar::make(plan_surface_bar).expect(planner::invariant::kSurfaceIsAmbient).value();
}

void haldane_update(BuhlmannTissueState& tissues, double minutes, InertPressures inspired) {
  for (std::size_t i = 0; i < kZhL16cCompartmentCount; ++i) {
    const ZhL16cCompartment& c = kZhL16cCompartments[i];
    tissues.n2[i] = haldane(tissues.n2[i], inspired.n2, minutes, c.n2HalfTimeMin);
    tissues.he[i] = haldane(tissues.he[i], inspired.he, minutes, c.heHalfTimeMin);
  }
}

void schreiner_update(BuhlmannTissueState& tissues, double minutes, InertPressures start, InertPressures end) {
  // A ramp of no duration has no rate; the planner never asks for one, and
  // answering with NaN tensions would poison every later figure.
  if (!(minutes > 0.0)) return;
  const double rate_n2 = (end.n2 - start.n2) / minutes;
  const double rate_he = (end.he - start.he) / minutes;
  for (std::size_t i = 0; i < kZhL16cCompartmentCount; ++i) {
    const ZhL16cCompartment& c = kZhL16cCompartments[i];
    tissues.n2[i] = schreiner(tissues.n2[i], start.n2, rate_n2, minutes, c.n2HalfTimeMin);
    tissues.he[i] = schreiner(tissues.he[i], start.he, rate_he, minutes, c.heHalfTimeMin);
  }
}

BuhlmannTissueState surface_saturated_tissues(double surface_bar) {
  const double n2 = planner::surface_saturation_nitrogen_bar(surface_bar);
  BuhlmannTissueState s;
  s.n2.fill(n2);
  s.he.fill(0.0);
  return s;
}

void surface_interval_offgas(BuhlmannTissueState& tissues, double minutes, double surface_bar) {
  if (!(minutes > 0.0)) return;
  const planner::SurfaceAir air = planner::surface_air_inspired(surface_bar);
  haldane_update(tissues, minutes, InertPressures{air.nitrogen.value(), 0.0});
}

std::vector<planner::CompartmentReport> compartment_report(const BuhlmannTissueState& tissues, double ambient_bar) {
  std::vector<planner::CompartmentReport> rows;
  rows.reserve(kZhL16cCompartmentCount);
  for (std::size_t i = 0; i < kZhL16cCompartmentCount; ++i) {
    const double p_n2 = tissues.n2[i];
    const double p_he = tissues.he[i];
    const double total = p_n2 + p_he;
    const BlendedCoefficients ab = blended_coefficients(i, p_n2, p_he);
    planner::CompartmentReport row;
    row.compartment = i;
    row.halfTimeMin = kZhL16cCompartments[i].n2HalfTimeMin;
    row.n2Loading = p_n2;
    row.heLoading = p_he;
    row.mValue = ab.a + ambient_bar / ab.b;
    row.saturationPercent = row.mValue > kMValueFloorBar ? total / row.mValue * 100.0 : 0.0;
    row.gfPercent = row.mValue - ambient_bar > kGradientSpanFloorBar
                        ? (total - ambient_bar) / (row.mValue - ambient_bar) * 100.0
                        : 0.0;
    rows.push_back(row);
  }
  mark_leading_and_controlling(rows);
  return rows;
}

double gradient_factor_at(double depth_m, double first_stop_m, double gf_low, double gf_high) {
  double gf = gf_high;
  if (first_stop_m > 0.0) {
    const double share = std::clamp((first_stop_m - depth_m) / first_stop_m, 0.0, 1.0);
    gf = gf_low + (gf_high - gf_low) * share;
  }
  return clamp_gradient_factor(gf);
}

std::optional<double> ZhL16cModel::first_stop_ceiling(const State& s, double gf, const SitePressures& site) const {
  const double c = ceiling_depth(*this, s, gf, site);
  if (c > kNoStopCeilingM && std::isfinite(c)) return c;
  return std::nullopt;
}

std::optional<double> ZhL16cModel::switch_ceiling(const State& s, double gf, const SitePressures& site) const {
  const double c = ceiling_depth(*this, s, gf, site);
  if (c > kNoStopCeilingM && std::isfinite(c)) return c;
  return std::nullopt;
}

}  // namespace quorvane::deco
