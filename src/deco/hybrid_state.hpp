#pragma once
// The tissues of both decompression models side by side, as the hybrid
// planners and the frontier search carry them, and the questions they ask of
// them: the Bühlmann ceiling at a gradient factor, the Thalmann ceiling of the
// state's parameter set, which of the two governs, the ceiling under a plan's
// hybrid settings, and how loaded the tissues are against each model's
// M-values.
//
// The Thalmann tensions sit in fixed arrays sized for the largest set, so a
// state (and every search label holding one) is a plain value with no heap
// behind it; the state's variant says how many entries are in use.
//
// Each operation comes twice: as a template over the Thalmann model of the
// state's set, for code that has already chosen its model once (the frontier
// search), and as a plain function that chooses the model from the state's
// variant (`visit_thalmann_model`) and calls the template.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "deco/thalmann_limits.hpp"
#include "deco/thalmann_model.hpp"
#include "deco/zhl16c.hpp"
#include "plan/plan_config.hpp"
#include "plan/plan_result.hpp"

namespace quorvane::deco {

using plan::ControllingModel;
using plan::HybridTimelinePoint;

// The largest compartment count of any Thalmann set.
inline constexpr std::size_t kMaxThalmannCompartments = 9;
static_assert(thalmann_compartment_count(ThalmannVariant::VVal79) == kMaxThalmannCompartments);

// The Thalmann half of a hybrid state: the set and its tensions, entry i
// belonging to row i of the set; entries past the set's count stay 0.
struct HybridThalmannTensions {
  ThalmannVariant variant = ThalmannVariant::VVal79;
  std::array<double, kMaxThalmannCompartments> n2{};
  std::array<double, kMaxThalmannCompartments> he{};
  friend bool operator==(const HybridThalmannTensions&, const HybridThalmannTensions&) = default;
};

struct HybridTissueState {
  HybridThalmannTensions thalmann{};
  BuhlmannTissueState buhlmann{};
  double surface_pressure_bar = plan::kStandardSurfacePressureBar;  // floor of both ceiling pressures
  // The plan's `thalmannVariant` index as the plan driver set it; carried
  // along unchanged and read by none of the operations here.
  uint8_t variant_index = 0;
  friend bool operator==(const HybridTissueState&, const HybridTissueState&) = default;
};

// A hybrid state from the two models' own states. A Thalmann list shorter than
// its set's count is a program fault.
HybridTissueState make_hybrid_state(const ThalmannTissueState& thalmann, const BuhlmannTissueState& buhlmann,
                                    double surface_bar, uint8_t variant_index);

// The Thalmann half in the variant-tagged list form the other engines use.
ThalmannTissueState thalmann_tissue_state(const HybridTissueState& state);

// The state's Thalmann tensions as the fixed-length lists of model TM's set.
template <class TM>
std::span<double, TM::kCompartmentCount> thalmann_n2(HybridTissueState& s) {
  return std::span<double, TM::kCompartmentCount>(s.thalmann.n2.data(), TM::kCompartmentCount);
}
template <class TM>
std::span<double, TM::kCompartmentCount> thalmann_he(HybridTissueState& s) {
  return std::span<double, TM::kCompartmentCount>(s.thalmann.he.data(), TM::kCompartmentCount);
}
template <class TM>
std::span<const double, TM::kCompartmentCount> thalmann_n2(const HybridTissueState& s) {
  return std::span<const double, TM::kCompartmentCount>(s.thalmann.n2.data(), TM::kCompartmentCount);
}
template <class TM>
std::span<const double, TM::kCompartmentCount> thalmann_he(const HybridTissueState& s) {
  return std::span<const double, TM::kCompartmentCount>(s.thalmann.he.data(), TM::kCompartmentCount);
}

// ---------------------------------------------------------------------------
// Both models on one stretch of the dive. A hold at ambient pressure P (the
// Thalmann crossover pressure) breathing constant inert pressures; a ramp
// between two depths with the inspired and ambient pressures changing
// linearly (Schreiner for Bühlmann, sub-stepped for Thalmann).

// The decay factors come from `scratch` when given.
template <class TM>
void hybrid_hold(const TM&, HybridTissueState& s, double minutes, InertPressures inspired, double ambient_bar,
                 WorkerScratch* scratch = nullptr) {
  haldane_update(s.buhlmann, minutes, inspired, scratch);
  lem_advance<TM::kCompartmentCount>(TM::rows(), thalmann_n2<TM>(s), thalmann_he<TM>(s), minutes, inspired.n2,
                                     inspired.he, ambient_bar, TM::kept_decays(scratch));
}

template <class TM>
void hybrid_ramp(const TM&, HybridTissueState& s, double minutes, InertPressures start, InertPressures end,
                 double ambient_start_bar, double ambient_end_bar, WorkerScratch* scratch = nullptr) {
  schreiner_update(s.buhlmann, minutes, start, end, scratch);
  KeptLemDecays<TM::kCompartmentCount>* kept = TM::kept_decays(scratch);
  lem_ramp(minutes, start.n2, start.he, end.n2, end.he, ambient_start_bar, ambient_end_bar,
           [&](double dt, double n2, double he, double amb) {
             lem_advance<TM::kCompartmentCount>(TM::rows(), thalmann_n2<TM>(s), thalmann_he<TM>(s), dt, n2, he,
                                                amb, kept);
           });
}

void hybrid_hold(HybridTissueState& s, double minutes, InertPressures inspired, double ambient_bar,
                 WorkerScratch* scratch = nullptr);
void hybrid_ramp(HybridTissueState& s, double minutes, InertPressures start, InertPressures end,
                 double ambient_start_bar, double ambient_end_bar, WorkerScratch* scratch = nullptr);

// ---------------------------------------------------------------------------
// Ceilings. Depths are metres from the caller's surface pressure Ps and
// pressure per metre k; the state's own surface pressure only floors the
// ceiling pressures.

// max((P − Ps) / k, 0); a NaN depth counts as 0.
inline double hybrid_depth_of(double ceiling_bar, double surface_bar, double bar_per_metre) {
  return std::fmax((ceiling_bar - surface_bar) / bar_per_metre, 0.0);
}

// The Bühlmann ceiling depth at gradient factor `gf` (a fraction).
inline double buhlmann_ceiling_depth(const HybridTissueState& s, double gf, double surface_bar,
                                     double bar_per_metre) {
  return hybrid_depth_of(buhlmann_ceiling_pressure(s.buhlmann, gf, s.surface_pressure_bar), surface_bar,
                         bar_per_metre);
}

template <class TM>
double thalmann_ceiling_depth(const TM&, const HybridTissueState& s, double surface_bar, double bar_per_metre) {
  const double ceiling = lem_largest_tolerated_ambient<TM::kCompartmentCount>(
      TM::rows(), thalmann_n2<TM>(s), thalmann_he<TM>(s), s.surface_pressure_bar);
  return hybrid_depth_of(ceiling, surface_bar, bar_per_metre);
}

double thalmann_ceiling_depth(const HybridTissueState& s, double surface_bar, double bar_per_metre);

// The ceiling under the plan's hybrid settings: the Bühlmann ceiling at gf
// divided by the Bühlmann conservatism multiplier, the Thalmann ceiling times
// its multiplier, combined by the ceiling policy.
double hybrid_ceiling_depth(const HybridTissueState& s, const plan::HybridPlanConfig& config, double gf,
                            double surface_bar, double bar_per_metre);

// The same in two halves, for code that has the raw ceilings already: the
// gradient factor the Bühlmann ceiling is taken at, and the ceiling from the
// Bühlmann ceiling at that factor and the raw Thalmann ceiling.
double hybrid_buhlmann_gf(const plan::HybridPlanConfig& config, double gf);
double hybrid_ceiling_of(const plan::HybridPlanConfig& config, double buhlmann_m, double thalmann_m);

// Which ceiling governs: Equal within 0.15 m, else the deeper one.
ControllingModel controlling_model(double buhlmann_ceiling_m, double thalmann_ceiling_m);

// Appends {time, depth, Bühlmann ceiling at gf, Thalmann ceiling, the
// controlling model}; no conservatism multiplier applies.
void push_timeline_point(std::vector<HybridTimelinePoint>& timeline, const HybridTissueState& s, double time_min,
                         double depth_m, double gf, double surface_bar, double bar_per_metre);

// ---------------------------------------------------------------------------
// Loading against the M-values at ambient pressure P: the peak ratio of
// total tension to M-value, and the risk Σ max((total − M) / M, 0)². A
// compartment counts only when its M-value is above 1e-9 bar; one whose
// figure is not a number is passed over.

struct TissueLoading {
  double ratio = 0;
  double risk = 0;
};

inline constexpr double kLoadingMValueFloorBar = 1e-9;

namespace detail {
inline void add_loading(TissueLoading& l, double total, double m) {
  if (!(m > kLoadingMValueFloorBar)) return;
  const double ratio = total / m;
  if (!std::isnan(ratio)) l.ratio = std::max(l.ratio, ratio);
  const double excess = std::fmax((total - m) / m, 0.0);
  if (!std::isnan(excess)) l.risk += excess * excess;
}
}  // namespace detail

// Against the ZH-L16C M-values M = a + P / b (a, b blended by the tensions).
TissueLoading buhlmann_loading(const HybridTissueState& s, double ambient_bar);

// Against the M-value lines m0 + slope × (P − PsPlan) of the state's set.
template <class TM>
TissueLoading thalmann_loading(const TM&, const HybridTissueState& s, double ambient_bar, double plan_surface_bar) {
  TissueLoading l;
  const auto n2 = thalmann_n2<TM>(s);
  const auto he = thalmann_he<TM>(s);
  for (std::size_t i = 0; i < TM::kCompartmentCount; ++i) {
    const ThalmannCompartment& row = TM::rows()[i];
    detail::add_loading(l, n2[i] + he[i], row.m0_bar + row.m_slope * (ambient_bar - plan_surface_bar));
  }
  return l;
}

}  // namespace quorvane::deco
