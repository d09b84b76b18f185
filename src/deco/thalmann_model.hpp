#pragma once
// The seven Thalmann parameter sets bound into the decompression model
// interface (model.hpp), one model type per set, plus the variant-tagged tissue
// state that code serving any set (the plan driver, the hybrid planners) keeps.
//
// A `ThalmannModel<V>` carries no data: its rows are the set's constant array,
// fixed when the program is built, and every operation only reads them and
// the tissue state handed in. One model value may serve any number of threads.
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "deco/model.hpp"
#include "deco/site.hpp"
#include "deco/thalmann_kinetics.hpp"
#include "deco/thalmann_limits.hpp"
#include "deco/thalmann_sets.hpp"
#include "deco/worker_scratch.hpp"
#include "plan/compartment_report.hpp"

namespace quorvane::deco {

// Nitrogen and helium tension of every compartment of one set, bar; entry i
// belongs to row i of the set.
template <std::size_t N>
struct ThalmannTensions {
  std::array<double, N> n2{};
  std::array<double, N> he{};
  friend bool operator==(const ThalmannTensions&, const ThalmannTensions&) = default;
};

// No saturation percentage below this M-value, no gradient percentage below
// this M − P: both would divide by (next to) nothing.
inline constexpr double kThalmannReportMValueFloorBar = 1e-12;
inline constexpr double kThalmannReportGradientSpanFloorBar = 0.001;

// A gas switch counts as made on the decompression ceiling only under a
// ceiling deeper than this.
inline constexpr double kThalmannSwitchCeilingM = 0.1;

// One row per compartment at ambient pressure P against the M-value lines
// drawn from PsPlan; leading and controlling rows marked as in every model's
// report. `gfPercent` measures how far the tension has gone from P towards M
// (negative below P, never clamped); no gradient factor is applied.
template <std::size_t N>
std::vector<plan::CompartmentReport> lem_compartment_report(const std::array<ThalmannCompartment, N>& rows,
                                                               std::span<const double, N> n2,
                                                               std::span<const double, N> he, double ambient_bar,
                                                               double plan_surface_bar) {
  const double rise = ambient_bar - plan_surface_bar;
  std::vector<plan::CompartmentReport> report;
  report.reserve(N);
  for (std::size_t i = 0; i < N; ++i) {
    const double total = n2[i] + he[i];
    const double m = rows[i].m_slope * rise + rows[i].m0_bar;
    plan::CompartmentReport row;
    row.compartment = i;
    row.halfTimeMin = rows[i].n2_half_time_min;
    row.n2Loading = n2[i];
    row.heLoading = he[i];
    row.mValue = m;
    row.saturationPercent = m > kThalmannReportMValueFloorBar ? (total / m) * 100.0 : 0.0;
    row.gfPercent = (m - ambient_bar) > kThalmannReportGradientSpanFloorBar
                        ? ((total - ambient_bar) / (m - ambient_bar)) * 100.0
                        : 0.0;
    report.push_back(row);
  }
  mark_leading_and_controlling(report);
  return report;
}

// One Thalmann parameter set as a decompression model.
//
// Surface pressures: the caller passes PsPlan (the surface pressure held
// within [0.3, 1.1] bar) wherever an M-value line is drawn, and the site's own
// Ps and k wherever a pressure becomes a depth. Surface saturation and surface
// intervals use the surface pressure they are given.
template <ThalmannVariant V>
class ThalmannModel {
 public:
  static constexpr ThalmannVariant kVariant = V;
  static constexpr std::size_t kCompartmentCount = thalmann_compartment_count(V);
  using State = ThalmannTensions<kCompartmentCount>;
  using Rows = std::array<ThalmannCompartment, kCompartmentCount>;

  static constexpr const Rows& rows() { return thalmann_rows<V>(); }
  static_assert(thalmann_rows<V>().size() == kCompartmentCount);

  // Every nitrogen tension max(Ps − 0.0627, 0) × 0.7902, helium 0.
  State surface_state(double surface_bar) const {
    State s;
    lem_saturate_at_surface<kCompartmentCount>(s.n2, s.he, surface_bar);
    return s;
  }

  // `minutes` at constant inspired pressures and ambient pressure P, which is
  // the crossover of the linear off-gassing.
  // The decays come from `scratch` when given.
  void advance(State& s, double minutes, InertPressures inspired, double ambient_bar,
               WorkerScratch* scratch = nullptr) const {
    lem_advance<kCompartmentCount>(rows(), s.n2, s.he, minutes, inspired.n2, inspired.he, ambient_bar,
                                   kept_decays(scratch));
  }

  // A linear change of inspired and ambient pressure, integrated in 2 to 30
  // constant-pressure sub-steps.
  void advance_ramp(State& s, double minutes, InertPressures start, InertPressures end, double ambient_start,
                    double ambient_end, WorkerScratch* scratch = nullptr) const {
    KeptLemDecays<kCompartmentCount>* kept = kept_decays(scratch);
    lem_ramp(minutes, start.n2, start.he, end.n2, end.he, ambient_start, ambient_end,
             [&](double dt, double n2, double he, double ambient) {
               lem_advance<kCompartmentCount>(rows(), s.n2, s.he, dt, n2, he, ambient, kept);
             });
  }

  static KeptLemDecays<kCompartmentCount>* kept_decays(WorkerScratch* scratch) {
    return scratch ? &scratch->lem_decays<kCompartmentCount>() : nullptr;
  }

  // The set's M-value lines as they stand: the gradient factor is not used.
  double ceiling_pressure(const State& s, double /*gf*/, double plan_surface_bar) const {
    return lem_ceiling_pressure<kCompartmentCount>(rows(), s.n2, s.he, plan_surface_bar);
  }

  // None when the tissues allow the surface (ceiling within 1e-6 bar of
  // PsPlan), else the ceiling depth in metres (0 or more).
  std::optional<double> ascent_allowed(const State& s, double plan_surface_bar, double surface_bar,
                                       double bar_per_metre) const {
    return lem_ascent_allowed<kCompartmentCount>(rows(), s.n2, s.he, plan_surface_bar, surface_bar, bar_per_metre);
  }

  // The first stop of an ascent comes straight from `ascent_allowed`: a
  // ceiling of any depth past the 1e-6 bar tolerance calls for one.
  std::optional<double> first_stop_ceiling(const State& s, double /*gf*/, const SitePressures& site) const {
    return ascent_allowed(s, site.plan_surface_bar, site.surface_bar, site.bar_per_metre);
  }

  // A switch is on the ceiling when `ascent_allowed` gives a ceiling deeper
  // than 0.1 m.
  std::optional<double> switch_ceiling(const State& s, double /*gf*/, const SitePressures& site) const {
    const std::optional<double> c = ascent_allowed(s, site.plan_surface_bar, site.surface_bar, site.bar_per_metre);
    if (c && *c > kThalmannSwitchCeilingM) return c;
    return std::nullopt;
  }

  std::vector<plan::CompartmentReport> compartment_report(const State& s, double ambient_bar,
                                                             const SitePressures& site) const {
    return lem_compartment_report<kCompartmentCount>(rows(), s.n2, s.he, ambient_bar, site.plan_surface_bar);
  }

  // `minutes` on surface air at `surface_bar`; 0 or less changes nothing.
  void surface_interval(State& s, double minutes, double surface_bar) const {
    lem_surface_interval<kCompartmentCount>(rows(), s.n2, s.he, minutes, surface_bar);
  }
};

using VVal79Model = ThalmannModel<ThalmannVariant::VVal79>;
using XValHe8023Model = ThalmannModel<ThalmannVariant::XValHe8023>;
using XValHe9023Model = ThalmannModel<ThalmannVariant::XValHe9023>;
using XValHe8040Model = ThalmannModel<ThalmannVariant::XValHe8040>;
using XValHe9040Model = ThalmannModel<ThalmannVariant::XValHe9040>;
using XValHe8050Model = ThalmannModel<ThalmannVariant::XValHe8050>;
using XValHe9050Model = ThalmannModel<ThalmannVariant::XValHe9050>;

static_assert(DecoModel<VVal79Model>);
static_assert(DecoModel<XValHe8023Model>);
static_assert(DecoModel<XValHe9023Model>);
static_assert(DecoModel<XValHe8040Model>);
static_assert(DecoModel<XValHe9040Model>);
static_assert(DecoModel<XValHe8050Model>);
static_assert(DecoModel<XValHe9050Model>);

// Calls `f` with the model of variant `v` (a `ThalmannModel<V>` value): the
// one place where a set chosen at run time becomes a model type, so each
// instance is compiled once per set and nothing picks a set per step.
template <class F>
decltype(auto) visit_thalmann_model(ThalmannVariant v, F&& f) {
  switch (v) {
    case ThalmannVariant::XValHe8023: return std::forward<F>(f)(XValHe8023Model{});
    case ThalmannVariant::XValHe9023: return std::forward<F>(f)(XValHe9023Model{});
    case ThalmannVariant::XValHe8040: return std::forward<F>(f)(XValHe8040Model{});
    case ThalmannVariant::XValHe9040: return std::forward<F>(f)(XValHe9040Model{});
    case ThalmannVariant::XValHe8050: return std::forward<F>(f)(XValHe8050Model{});
    case ThalmannVariant::XValHe9050: return std::forward<F>(f)(XValHe9050Model{});
    case ThalmannVariant::VVal79: break;
  }
  return std::forward<F>(f)(VVal79Model{});
}

// A tissue state that names its own set: what the code serving any set keeps
// (the plan driver's preceding dives, the hybrid planners). The lists have the
// set's compartment count.
struct ThalmannTissueState {
  ThalmannVariant variant = ThalmannVariant::VVal79;
  std::vector<double> n2;
  std::vector<double> he;
  friend bool operator==(const ThalmannTissueState&, const ThalmannTissueState&) = default;
};

// Saturated with surface air at `surface_bar`, with the variant's
// compartment count.
ThalmannTissueState init_thalmann_tissues(ThalmannVariant variant, double surface_bar);

// `minutes` on surface air with the kinetics of the state's own set (whatever
// set the current plan uses); 0 or less changes nothing.
void thalmann_surface_interval(ThalmannTissueState& state, double minutes, double surface_bar);

// `minutes` while the inspired and ambient pressures change linearly from
// their start to their end values, with the kinetics of the state's own set.
void advance_tissues_ramp(ThalmannTissueState& state, double n2_start, double he_start, double n2_end,
                          double he_end, double ambient_start, double ambient_end, double minutes);

}  // namespace quorvane::deco
