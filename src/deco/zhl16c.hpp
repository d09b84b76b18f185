#pragma once
// Bühlmann ZH-L16C with gradient factors: the sixteen compartments, the tissue
// state, the Haldane and Schreiner updates, the tolerated ambient pressure, the
// ceiling and the compartment report.
//
// Everything here is arithmetic on the numbers passed in; nothing is kept
// between calls, so every function may run on any thread at once.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "deco/model.hpp"
#include "deco/recent_values.hpp"
#include "deco/site.hpp"
#include "plan/compartment_report.hpp"

namespace quorvane::deco {

// One row of the ZH-L16C table: half-times in minutes, a in bar.
struct ZhL16cCompartment {
  double n2_half_time_min;
  double he_half_time_min;
  double a_n2;
  double b_n2;
  double a_he;
  double b_he;
};

inline constexpr std::size_t kZhL16cCompartmentCount = 16;

// The published ZH-L16C coefficients with the 5-minute compartment 1b first
// and 240 min as the slowest helium half-time.
inline constexpr std::array<ZhL16cCompartment, kZhL16cCompartmentCount> kZhL16cCompartments{{
    {5.0, 1.88, 1.1696, 0.5578, 1.6189, 0.477},
    {8.0, 3.02, 1.0, 0.6514, 1.383, 0.5747},
    {12.5, 4.72, 0.8618, 0.7222, 1.1919, 0.6527},
    {18.5, 6.99, 0.7562, 0.7825, 1.0458, 0.7223},
    {27.0, 10.21, 0.62, 0.8126, 0.922, 0.7582},
    {38.3, 14.48, 0.5043, 0.8434, 0.8205, 0.7957},
    {54.3, 20.53, 0.441, 0.8693, 0.7305, 0.8279},
    {77.0, 29.11, 0.4, 0.891, 0.6502, 0.8553},
    {109.0, 41.2, 0.375, 0.9092, 0.595, 0.8757},
    {146.0, 55.19, 0.35, 0.9222, 0.5545, 0.8903},
    {187.0, 70.69, 0.3295, 0.9319, 0.5333, 0.8997},
    {239.0, 90.34, 0.3065, 0.9403, 0.5189, 0.9073},
    {305.0, 115.29, 0.2835, 0.9477, 0.5181, 0.9122},
    {390.0, 147.42, 0.261, 0.9544, 0.5176, 0.9171},
    {498.0, 188.24, 0.248, 0.9602, 0.5172, 0.9217},
    {635.0, 240.0, 0.2327, 0.9653, 0.5119, 0.9267},
}};

// Nitrogen and helium tension of every compartment, bar, in table order.
struct BuhlmannTissueState {
  std::array<double, kZhL16cCompartmentCount> n2{};
  std::array<double, kZhL16cCompartmentCount> he{};
  friend bool operator==(const BuhlmannTissueState&, const BuhlmannTissueState&) = default;
};

// The per-compartment decay factors of one duration, for nitrogen and helium
// (2^(−t / T) for a Haldane step, e^(−kT × t) for a Schreiner ramp), and
// those of the last few durations kept by the duration's bits.
struct ZhL16cDecays {
  std::array<double, kZhL16cCompartmentCount> n2{};
  std::array<double, kZhL16cCompartmentCount> he{};
};
using KeptZhL16cDecays = RecentValues<uint64_t, ZhL16cDecays, 4>;

class WorkerScratch;  // deco/worker_scratch.hpp

// The a/b pair of one compartment weighted by its two tensions; the nitrogen
// pair when the compartment holds (next to) no gas.
struct BlendedCoefficients {
  double a;
  double b;
};
BlendedCoefficients blended_coefficients(std::size_t compartment, double p_n2, double p_he);

// Lowest ambient pressure compartment `compartment` tolerates at gradient
// factor `gf` (fraction): (pN2 + pHe − a·g) / (g / b + 1 − g).
double tolerated_ambient_pressure(std::size_t compartment, double p_n2, double p_he, double gf);

// The largest tolerated pressure of all compartments, never below
// `plan_surface_bar`; `plan_surface_bar` itself when the result is not a
// positive finite number.
double buhlmann_ceiling_pressure(const BuhlmannTissueState& tissues, double gf, double plan_surface_bar);

// Every tension moved towards the inspired pressure for `minutes` minutes:
// p' = Pi + (p − Pi) × 2^(−t / T). The factors come from `scratch` when given.
void haldane_update(BuhlmannTissueState& tissues, double minutes, InertPressures inspired,
                    WorkerScratch* scratch = nullptr);

// Every tension over `minutes` minutes while the inspired pressures change
// linearly from `start` to `end` (Schreiner). A duration that is not positive
// changes nothing. The factors come from `scratch` when given.
void schreiner_update(BuhlmannTissueState& tissues, double minutes, InertPressures start, InertPressures end,
                      WorkerScratch* scratch = nullptr);

// Tissues saturated with surface air at the given surface pressure: nitrogen
// max(Ps − 0.0627, 0) × 0.7902 bar, no helium.
BuhlmannTissueState surface_saturated_tissues(double surface_bar);

// `minutes` on surface air at `surface_bar`; nothing happens for 0 or less.
void surface_interval_offgas(BuhlmannTissueState& tissues, double minutes, double surface_bar);

// Sixteen rows at ambient pressure P (bar), compartment order, leading and
// controlling rows marked.
std::vector<plan::CompartmentReport> compartment_report(const BuhlmannTissueState& tissues, double ambient_bar);

// The gradient factor of the ascent at depth `depth_m`: gf_low at the first
// stop rising linearly to gf_high at the surface (gf_high throughout when there
// is no first stop), held within (0, 2] like a configured factor.
double gradient_factor_at(double depth_m, double first_stop_m, double gf_low, double gf_high);

// ZH-L16C bound into the model interface (model.hpp).
class ZhL16cModel {
 public:
  using State = BuhlmannTissueState;
  static constexpr std::size_t kCompartmentCount = kZhL16cCompartmentCount;

  State surface_state(double plan_surface_bar) const { return surface_saturated_tissues(plan_surface_bar); }

  // The inspired pressures alone decide a Haldane step; the ambient pressure
  // is part of the interface for the linear-exponential models.
  void advance(State& s, double minutes, InertPressures inspired, double /*ambient_bar*/,
               WorkerScratch* scratch = nullptr) const {
    haldane_update(s, minutes, inspired, scratch);
  }
  void advance_ramp(State& s, double minutes, InertPressures start, InertPressures end, double /*ambient_start*/,
                    double /*ambient_end*/, WorkerScratch* scratch = nullptr) const {
    schreiner_update(s, minutes, start, end, scratch);
  }

  double ceiling_pressure(const State& s, double gf, double plan_surface_bar) const {
    return buhlmann_ceiling_pressure(s, gf, plan_surface_bar);
  }

  // The ceiling at the first-stop gradient factor when it lies deeper than
  // 0.1 m.
  std::optional<double> first_stop_ceiling(const State& s, double gf, const SitePressures& site) const;

  // The ceiling handed to the counter-diffusion check of a switch: the ceiling
  // at `gf` when it lies deeper than 0.1 m.
  std::optional<double> switch_ceiling(const State& s, double gf, const SitePressures& site) const;

  std::vector<plan::CompartmentReport> compartment_report(const State& s, double ambient_bar,
                                                             const SitePressures& /*site*/) const {
    return deco::compartment_report(s, ambient_bar);
  }

  void surface_interval(State& s, double minutes, double surface_bar) const {
    surface_interval_offgas(s, minutes, surface_bar);
  }
};

static_assert(DecoModel<ZhL16cModel>);

}  // namespace quorvane::deco
