#pragma once
// Linear-exponential (LEM) tissue kinetics of the Thalmann parameter sets.
//
// Gas is taken up and given off exponentially, except while a compartment is
// supersaturated (its tension above the ambient pressure while the inspired
// pressure is below it): then it is given off linearly, as bubbles would hold
// the tissue at a fixed gradient. Off-gassing rates are scaled by the
// compartment's washout factor.
//
// Everything here works on tensions handed in; between calls a caller may
// keep the decays of the last few durations (see KeptLemDecays). The
// arithmetic is written in one fixed order so that every caller (planner
// instances, surface intervals, hybrid planners) gets the same bits.
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "deco/recent_values.hpp"
#include "deco/thalmann_sets.hpp"
#include "plan/quantities.hpp"

namespace quorvane::deco {

inline constexpr double kLn2 = 0.6931471805599453;

// Below this linear rate (bar/min) the crossing time is taken as the whole
// interval: the tension then ends exactly at the ambient pressure.
inline constexpr double kLemMinLinearRate = 1e-15;

// One gas of one compartment after `minutes` at constant inspired pressure
// `inspired` and ambient pressure `ambient`, with washout rate `kw` (per
// minute); `decay(washout)` is e^(−rate × minutes) for the washout rate
// (true) or the uptake rate (false). The crossover between the linear and
// the exponential regime is the ambient pressure itself.
template <class Decay>
double lem_tension_after_decay(double tension, double minutes, double inspired, double ambient, double kw,
                               Decay&& decay) {
  if (inspired >= ambient || ambient >= tension) {
    return decay(tension > inspired) * (tension - inspired) + inspired;
  }
  // inspired < ambient < tension: linear off-gassing (slope is negative).
  const double slope = (ambient - inspired) * (-kw);
  const double linear = tension + minutes * slope;
  if (ambient < linear) return linear;
  double crossing = std::fabs(slope) > kLemMinLinearRate ? (ambient - tension) / slope : minutes;
  if (crossing < 0.0) crossing = 0.0;
  if (crossing > minutes) crossing = minutes;
  // From the crossing on, exponential decay from the ambient pressure at the washout rate.
  return std::exp((minutes - crossing) * (-kw)) * (ambient - inspired) + inspired;
}

// The same with uptake rate `k`, the decays computed here.
inline double lem_tension_after(double tension, double minutes, double inspired, double ambient, double k,
                                double kw) {
  return lem_tension_after_decay(tension, minutes, inspired, ambient, kw,
                                 [&](bool washout) { return std::exp(-(washout ? kw : k) * minutes); });
}

// The rates of a set's compartments and their decays over one duration. A
// plan steps through the same few durations over and over (a stop minute,
// the sub-steps of the legs between stops), so a planning thread keeps the
// decays of the last few durations and sets it used (KeptLemDecays, in its
// WorkerScratch); they are the very numbers lem_tension_after computes. A set
// is known by its kinetic numbers (bits), not by where it lies.
template <std::size_t N>
struct LemDecays {
  // Per compartment: the rates (nitrogen uptake, nitrogen washout, helium
  // uptake, helium washout) and the decays of those rates over the duration.
  // Left as they are until compute_lem_decays fills them: a step with kept
  // decays pays nothing for the stack copy it does not use.
  std::array<std::array<double, 4>, N> rate;
  std::array<std::array<double, 4>, N> decay;
};

// What the decays are kept by: the duration's bits and, per compartment, the
// bits of the nitrogen half-time and washout factor and of the helium
// half-time and washout factor.
template <std::size_t N>
struct LemDecaysKey {
  uint64_t minutes_bits = 0;
  std::array<std::array<uint64_t, 4>, N> kinetics{};
  bool operator==(const LemDecaysKey&) const = default;
};

template <std::size_t N>
LemDecaysKey<N> lem_decays_key(const std::array<ThalmannCompartment, N>& rows, double minutes) {
  LemDecaysKey<N> key{std::bit_cast<uint64_t>(minutes), {}};
  for (std::size_t i = 0; i < N; ++i) {
    const ThalmannCompartment& row = rows[i];
    key.kinetics[i] = {std::bit_cast<uint64_t>(row.n2_half_time_min), std::bit_cast<uint64_t>(row.n2_washout_factor),
                       std::bit_cast<uint64_t>(row.he_half_time_min), std::bit_cast<uint64_t>(row.he_washout_factor)};
  }
  return key;
}

template <std::size_t N>
using KeptLemDecays = RecentValues<LemDecaysKey<N>, LemDecays<N>, 4>;

template <std::size_t N>
void compute_lem_decays(LemDecays<N>& d, const std::array<ThalmannCompartment, N>& rows, double minutes) {
  for (std::size_t i = 0; i < N; ++i) {
    const ThalmannCompartment& row = rows[i];
    const double k_n2 = kLn2 / row.n2_half_time_min;
    const double k_he = kLn2 / row.he_half_time_min;
    d.rate[i] = {k_n2, row.n2_washout_factor * k_n2, k_he, row.he_washout_factor * k_he};
    for (std::size_t r = 0; r < 4; ++r) d.decay[i][r] = std::exp(-d.rate[i][r] * minutes);
  }
}

// The decays of `minutes`: the kept ones when there are, else computed into
// `fresh`.
template <std::size_t N>
const LemDecays<N>& lem_decays(const std::array<ThalmannCompartment, N>& rows, double minutes,
                               KeptLemDecays<N>* kept, LemDecays<N>& fresh) {
  if (!kept) {
    compute_lem_decays(fresh, rows, minutes);
    return fresh;
  }
  return kept->of(lem_decays_key(rows, minutes), [&](LemDecays<N>& d) { compute_lem_decays(d, rows, minutes); });
}

// Every compartment of a set over `minutes` at constant inspired and ambient
// pressures; in each compartment nitrogen first, then helium. The decays come
// from `kept` when given.
template <std::size_t N>
void lem_advance(const std::array<ThalmannCompartment, N>& rows, std::span<double, N> n2, std::span<double, N> he,
                 double minutes, double inspired_n2, double inspired_he, double ambient,
                 KeptLemDecays<N>* kept = nullptr) {
  LemDecays<N> fresh;
  const LemDecays<N>& d = lem_decays(rows, minutes, kept, fresh);
  for (std::size_t i = 0; i < N; ++i) {
    const std::array<double, 4>& decay = d.decay[i];
    n2[i] = lem_tension_after_decay(n2[i], minutes, inspired_n2, ambient, d.rate[i][1],
                                    [&](bool washout) { return washout ? decay[1] : decay[0]; });
    he[i] = lem_tension_after_decay(he[i], minutes, inspired_he, ambient, d.rate[i][3],
                                    [&](bool washout) { return washout ? decay[3] : decay[2]; });
  }
}

inline constexpr uint64_t kLemRampMinSubsteps = 2;
inline constexpr uint64_t kLemRampMaxSubsteps = 30;

// Sub-steps of a ramp of `minutes`: round(10 × t) (half away from zero; a
// negative or NaN product counts as 0) held within [2, 30]. 0.25 min gives 3,
// anything from 2.95 min up gives 30.
inline uint64_t lem_ramp_substeps(double minutes) {
  const double r = std::round(10.0 * minutes);
  if (!(r > static_cast<double>(kLemRampMinSubsteps))) return kLemRampMinSubsteps;
  if (r >= static_cast<double>(kLemRampMaxSubsteps)) return kLemRampMaxSubsteps;
  return static_cast<uint64_t>(r);
}

// A linear change of inspired and ambient pressures over `minutes`, integrated
// as constant-pressure sub-steps taken at the middle of each sub-step.
// `advance(dt, pN2, pHe, P)` is the set's constant-pressure advance.
template <class Advance>
void lem_ramp(double minutes, double n2_start, double he_start, double n2_end, double he_end, double ambient_start,
              double ambient_end, Advance&& advance) {
  const uint64_t n = lem_ramp_substeps(minutes);
  const double count = static_cast<double>(n);
  const double dt = minutes / count;
  for (uint64_t i = 0; i < n; ++i) {
    const double f = (static_cast<double>(i) / count + static_cast<double>(i + 1) / count) / 2.0;
    advance(dt, n2_start + (n2_end - n2_start) * f, he_start + (he_end - he_start) * f,
            ambient_start + f * (ambient_end - ambient_start));
  }
}

// Every tension of a set saturated with surface air at `surface_bar`:
// nitrogen max(Ps − 0.0627, 0) × 0.7902 (0 for a NaN pressure), helium 0.
template <std::size_t N>
void lem_saturate_at_surface(std::span<double, N> n2, std::span<double, N> he, double surface_bar) {
  const double n2_tension = plan::surface_saturation_nitrogen_bar(surface_bar);
  for (std::size_t i = 0; i < N; ++i) {
    n2[i] = n2_tension;
    he[i] = 0.0;
  }
}

// `minutes` breathing air at the surface. The ambient pressure is the surface
// pressure, so a compartment above it gives gas off linearly until it gets
// there. An interval of 0 or less changes nothing. A surface pressure that is
// not positive and finite is a program fault (the planner passes its clamped
// one).
template <std::size_t N>
void lem_surface_interval(const std::array<ThalmannCompartment, N>& rows, std::span<double, N> n2,
                          std::span<double, N> he, double minutes, double surface_bar) {
  if (minutes <= 0.0) return;
  const plan::SurfaceAir air = plan::surface_air_inspired(surface_bar);
  lem_advance(rows, n2, he, minutes, air.nitrogen.value(), 0.0, surface_bar);
}

}  // namespace quorvane::deco
