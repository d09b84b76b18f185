#include "deco/zhl16c.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "deco/recent_values.hpp"
#include "deco/worker_scratch.hpp"

namespace quorvane::deco {
namespace {

constexpr double kEmptyCompartmentBar = 1e-12;  // below this the nitrogen pair is used
constexpr double kMValueFloorBar = 1e-12;       // no saturation percentage below this M-value
constexpr double kGradientSpanFloorBar = 0.001;  // no gradient percentage below this M − P
constexpr double kNoStopCeilingM = 0.1;          // ceilings this shallow call for no stop

// p' = Pi + (p − Pi) × f, f = 2^(−t / T)
double haldane(double p, double inspired, double factor) { return inspired + (p - inspired) * factor; }

// The compartments' constants one column at a time, so that the loops over
// the sixteen compartments run on whole registers.
template <class Field>
constexpr std::array<double, kZhL16cCompartmentCount> column(Field field) {
  std::array<double, kZhL16cCompartmentCount> out{};
  for (std::size_t i = 0; i < kZhL16cCompartmentCount; ++i) out[i] = kZhL16cCompartments[i].*field;
  return out;
}
constexpr std::array<double, kZhL16cCompartmentCount> kAN2 = column(&ZhL16cCompartment::a_n2);
constexpr std::array<double, kZhL16cCompartmentCount> kBN2 = column(&ZhL16cCompartment::b_n2);
constexpr std::array<double, kZhL16cCompartmentCount> kAHe = column(&ZhL16cCompartment::a_he);
constexpr std::array<double, kZhL16cCompartmentCount> kBHe = column(&ZhL16cCompartment::b_he);

// Schreiner's rate constants kT = ln 2 / T and their inverses 1 / kT.
constexpr std::array<double, kZhL16cCompartmentCount> rate_constants(double ZhL16cCompartment::*half_time) {
  std::array<double, kZhL16cCompartmentCount> out{};
  for (std::size_t i = 0; i < kZhL16cCompartmentCount; ++i) out[i] = std::numbers::ln2 / kZhL16cCompartments[i].*half_time;
  return out;
}
constexpr std::array<double, kZhL16cCompartmentCount> inverses(const std::array<double, kZhL16cCompartmentCount>& v) {
  std::array<double, kZhL16cCompartmentCount> out{};
  for (std::size_t i = 0; i < kZhL16cCompartmentCount; ++i) out[i] = 1.0 / v[i];
  return out;
}
constexpr std::array<double, kZhL16cCompartmentCount> kKtN2 = rate_constants(&ZhL16cCompartment::n2_half_time_min);
constexpr std::array<double, kZhL16cCompartmentCount> kKtHe = rate_constants(&ZhL16cCompartment::he_half_time_min);
constexpr std::array<double, kZhL16cCompartmentCount> kInverseKtN2 = inverses(kKtN2);
constexpr std::array<double, kZhL16cCompartmentCount> kInverseKtHe = inverses(kKtHe);

// Two compartments' numbers in one register (the compiler's vector type: its
// arithmetic is the scalar arithmetic lane by lane), a lane mask and a
// lane-wise choice by mask.
using Pair = double __attribute__((vector_size(16)));
using PairMask = int64_t __attribute__((vector_size(16)));
static_assert(kZhL16cCompartmentCount % 2 == 0);

Pair load_pair(const std::array<double, kZhL16cCompartmentCount>& column, std::size_t i) {
  return Pair{column[i], column[i + 1]};
}
Pair select(PairMask mask, Pair when_set, Pair otherwise) {
  return reinterpret_cast<Pair>((reinterpret_cast<PairMask>(when_set) & mask) |
                                (reinterpret_cast<PairMask>(otherwise) & ~mask));
}

// The decay factors of one duration, computed; a worker's scratch keeps
// those of the last few durations (by the duration's bits).
void compute_haldane_factors(ZhL16cDecays& f, double minutes) {
  for (std::size_t i = 0; i < kZhL16cCompartmentCount; ++i) {
    const ZhL16cCompartment& c = kZhL16cCompartments[i];
    f.n2[i] = std::exp2(-minutes / c.n2_half_time_min);
    f.he[i] = std::exp2(-minutes / c.he_half_time_min);
  }
}

void compute_schreiner_factors(ZhL16cDecays& f, double minutes) {
  for (std::size_t i = 0; i < kZhL16cCompartmentCount; ++i) {
    f.n2[i] = std::exp(-kKtN2[i] * minutes);
    f.he[i] = std::exp(-kKtHe[i] * minutes);
  }
}

// A step with scratch takes the kept factors; one without computes them on
// the stack (only then, so that a step with scratch pays nothing for it).
[[gnu::always_inline]] inline const ZhL16cDecays& kept_factors(KeptZhL16cDecays& kept,
                                                               void (*compute)(ZhL16cDecays&, double), double minutes) {
  return kept.of(std::bit_cast<uint64_t>(minutes), [&](ZhL16cDecays& f) { compute(f, minutes); });
}

[[gnu::always_inline]] inline void haldane_step(BuhlmannTissueState& tissues, InertPressures inspired,
                                                const ZhL16cDecays& f) {
  for (std::size_t i = 0; i < kZhL16cCompartmentCount; ++i) {
    tissues.n2[i] = haldane(tissues.n2[i], inspired.n2, f.n2[i]);
    tissues.he[i] = haldane(tissues.he[i], inspired.he, f.he[i]);
  }
}

// One gas's tensions over a Schreiner ramp, two compartments at a time:
// p' = Pi0 + R × (t − 1/kT) − (Pi0 − p − R / kT) × e^(−kT × t).
void ramp(std::array<double, kZhL16cCompartmentCount>& tensions, double start, double rate, double minutes,
          const std::array<double, kZhL16cCompartmentCount>& kt,
          const std::array<double, kZhL16cCompartmentCount>& inverse_kt,
          const std::array<double, kZhL16cCompartmentCount>& decay) {
  const Pair pi0 = {start, start};
  const Pair r = {rate, rate};
  const Pair t = {minutes, minutes};
  for (std::size_t i = 0; i < kZhL16cCompartmentCount; i += 2) {
    const Pair p = load_pair(tensions, i);
    const Pair next =
        pi0 + r * (t - load_pair(inverse_kt, i)) - (pi0 - p - r / load_pair(kt, i)) * load_pair(decay, i);
    tensions[i] = next[0];
    tensions[i + 1] = next[1];
  }
}

}  // namespace

BlendedCoefficients blended_coefficients(std::size_t compartment, double p_n2, double p_he) {
  const ZhL16cCompartment& c = kZhL16cCompartments[compartment];
  const double total = p_n2 + p_he;
  if (total < kEmptyCompartmentBar) return {c.a_n2, c.b_n2};
  return {(c.a_n2 * p_n2 + c.a_he * p_he) / total, (c.b_n2 * p_n2 + c.b_he * p_he) / total};
}

double tolerated_ambient_pressure(std::size_t compartment, double p_n2, double p_he, double gf) {
  const BlendedCoefficients ab = blended_coefficients(compartment, p_n2, p_he);
  return (p_n2 + p_he - ab.a * gf) / (gf / ab.b + 1.0 - gf);
}

double buhlmann_ceiling_pressure(const BuhlmannTissueState& tissues, double gf, double plan_surface_bar) {
  // Every compartment's tolerated pressure, as tolerated_ambient_pressure
  // computes it, two compartments at a time: the same operations on the same
  // numbers, so the same results. A compartment next to empty takes the
  // nitrogen pair; its blend is computed on a stand-in total and dropped.
  std::array<double, kZhL16cCompartmentCount> tolerated;
  const Pair g = {gf, gf};
  const Pair one = {1.0, 1.0};
  const Pair empty_below = {kEmptyCompartmentBar, kEmptyCompartmentBar};
  for (std::size_t i = 0; i < kZhL16cCompartmentCount; i += 2) {
    const Pair p_n2 = load_pair(tissues.n2, i);
    const Pair p_he = load_pair(tissues.he, i);
    const Pair a_n2 = load_pair(kAN2, i);
    const Pair b_n2 = load_pair(kBN2, i);
    const Pair total = p_n2 + p_he;
    const PairMask empty = total < empty_below;
    const Pair divisor = select(empty, one, total);
    const Pair a = select(empty, a_n2, (a_n2 * p_n2 + load_pair(kAHe, i) * p_he) / divisor);
    const Pair b = select(empty, b_n2, (b_n2 * p_n2 + load_pair(kBHe, i) * p_he) / divisor);
    const Pair t = (total - a * g) / (g / b + one - g);
    tolerated[i] = t[0];
    tolerated[i + 1] = t[1];
  }
  // Then the largest in table order. Never above the surface: the ceiling
  // starts there and only a deeper tolerated pressure moves it (a
  // compartment that gives no number cannot).
  double ceiling = plan_surface_bar;
  for (const double t : tolerated) {
    if (t > ceiling) ceiling = t;
  }
  if (std::isfinite(ceiling) && ceiling > 0.0) return ceiling;
  return plan::AmbientPressureBar::make(plan_surface_bar).expect(plan::invariant::kSurfaceIsAmbient).value();
}

void haldane_update(BuhlmannTissueState& tissues, double minutes, InertPressures inspired,
                    WorkerScratch* scratch) {
  if (scratch) {
    haldane_step(tissues, inspired, kept_factors(scratch->haldane_decays, compute_haldane_factors, minutes));
    return;
  }
  ZhL16cDecays f;
  compute_haldane_factors(f, minutes);
  haldane_step(tissues, inspired, f);
}

void schreiner_update(BuhlmannTissueState& tissues, double minutes, InertPressures start, InertPressures end,
                      WorkerScratch* scratch) {
  // A ramp of no duration has no rate; the planner never asks for one, and
  // answering with NaN tensions would poison every later figure.
  if (!(minutes > 0.0)) return;
  const double rate_n2 = (end.n2 - start.n2) / minutes;
  const double rate_he = (end.he - start.he) / minutes;
  const auto step = [&](const ZhL16cDecays& f) {
    ramp(tissues.n2, start.n2, rate_n2, minutes, kKtN2, kInverseKtN2, f.n2);
    ramp(tissues.he, start.he, rate_he, minutes, kKtHe, kInverseKtHe, f.he);
  };
  if (scratch) {
    step(kept_factors(scratch->schreiner_decays, compute_schreiner_factors, minutes));
    return;
  }
  ZhL16cDecays f;
  compute_schreiner_factors(f, minutes);
  step(f);
}

BuhlmannTissueState surface_saturated_tissues(double surface_bar) {
  const double n2 = plan::surface_saturation_nitrogen_bar(surface_bar);
  BuhlmannTissueState s;
  s.n2.fill(n2);
  s.he.fill(0.0);
  return s;
}

void surface_interval_offgas(BuhlmannTissueState& tissues, double minutes, double surface_bar) {
  if (!(minutes > 0.0)) return;
  const plan::SurfaceAir air = plan::surface_air_inspired(surface_bar);
  haldane_update(tissues, minutes, InertPressures{air.nitrogen.value(), 0.0});
}

std::vector<plan::CompartmentReport> compartment_report(const BuhlmannTissueState& tissues, double ambient_bar) {
  std::vector<plan::CompartmentReport> rows;
  rows.reserve(kZhL16cCompartmentCount);
  for (std::size_t i = 0; i < kZhL16cCompartmentCount; ++i) {
    const double p_n2 = tissues.n2[i];
    const double p_he = tissues.he[i];
    const double total = p_n2 + p_he;
    const BlendedCoefficients ab = blended_coefficients(i, p_n2, p_he);
    plan::CompartmentReport row;
    row.compartment = i;
    row.halfTimeMin = kZhL16cCompartments[i].n2_half_time_min;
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
