/*
 * Keeps the tissues of both models in one state and derives ceilings from it. Conversions to and
 * from the list-based Thalmann state sit at the edges; in between, holds and ramps are dispatched
 * on the stored variant to the model-specific overloads. Each model's ceiling is computed
 * separately, then merged under the configured multipliers and policy.
 */
#include "deco/hybrid_state.hpp"

#include <algorithm>
#include <cmath>

namespace quorvane::deco {
namespace {

constexpr std::string_view kTensionListsInvariant =
    "a Thalmann tissue state holds one tension per compartment of its set";

// Multipliers this close to 1 (or, for Bühlmann, to 0) leave a ceiling as it is.
constexpr double kMultiplierTolerance = 1e-6;

// Ceilings closer than this are reported as agreeing.
constexpr double kEqualCeilingsM = 0.15;

}  // namespace

// Copies exactly as many tensions as the variant has compartments. Longer lists are accepted and
// their surplus ignored, while a list that is too short is an invariant failure reporting the
// shorter length beside the required one.
HybridTissueState make_hybrid_state(const ThalmannTissueState& thalmann, const BuhlmannTissueState& buhlmann,
                                    double surface_bar, uint8_t variant_index) {
  HybridTissueState s;
  s.thalmann.variant = thalmann.variant;
  const std::size_t n = thalmann_compartment_count(thalmann.variant);
  if (thalmann.n2.size() < n || thalmann.he.size() < n) {
    plan::invariant_failure(kTensionListsInvariant,
                               plan::QuantityError{plan::QuantityError::InvalidCompartmentIndex{
                                   std::min(thalmann.n2.size(), thalmann.he.size()), n}});
  }
  std::copy_n(thalmann.n2.begin(), n, s.thalmann.n2.begin());
  std::copy_n(thalmann.he.begin(), n, s.thalmann.he.begin());
  s.buhlmann = buhlmann;
  s.surface_pressure_bar = surface_bar;
  s.variant_index = variant_index;
  return s;
}

// Gives back only the compartments the variant uses, since the stored arrays may have room for
// more. The Bühlmann tissues, surface pressure and variant index are not carried over.
ThalmannTissueState thalmann_tissue_state(const HybridTissueState& state) {
  const std::size_t n = thalmann_compartment_count(state.thalmann.variant);
  return ThalmannTissueState{state.thalmann.variant,
                             std::vector<double>(state.thalmann.n2.begin(), state.thalmann.n2.begin() + n),
                             std::vector<double>(state.thalmann.he.begin(), state.thalmann.he.begin() + n)};
}

void hybrid_hold(HybridTissueState& s, double minutes, InertPressures inspired, double ambient_bar,
                 WorkerScratch* scratch) {
  // The visitor hands over the concrete model type, so the inner call resolves to the overload
  // taking a model first and does not recurse.
  visit_thalmann_model(s.thalmann.variant,
                       [&](const auto& model) { hybrid_hold(model, s, minutes, inspired, ambient_bar, scratch); });
}

void hybrid_ramp(HybridTissueState& s, double minutes, InertPressures start, InertPressures end,
                 double ambient_start_bar, double ambient_end_bar, WorkerScratch* scratch) {
  visit_thalmann_model(s.thalmann.variant, [&](const auto& model) {
    hybrid_ramp(model, s, minutes, start, end, ambient_start_bar, ambient_end_bar, scratch);
  });
}

double thalmann_ceiling_depth(const HybridTissueState& s, double surface_bar, double bar_per_metre) {
  return visit_thalmann_model(s.thalmann.variant, [&](const auto& model) {
    return thalmann_ceiling_depth(model, s, surface_bar, bar_per_metre);
  });
}

// Conservatism divides the gradient factor: a gf of 0.80 with a multiplier of 1.25 becomes 0.64,
// which deepens the ceiling. A multiplier at or near zero, or a negative one, leaves gf unchanged,
// which also avoids dividing by zero.
double hybrid_buhlmann_gf(const plan::HybridPlanConfig& config, double gf) {
  const double bm = config.buhlmannConservatismMultiplier;
  return bm > kMultiplierTolerance && std::fabs(bm - 1.0) > kMultiplierTolerance ? gf / bm : gf;
}

// The Thalmann multiplier scales the depth itself, whereas the Bühlmann one must already be in
// buhlmann_m through its gf. With ceilings of 11 m and 10 m and a Thalmann multiplier of 1.2, the
// maximum is taken of 11 and 12, giving 12 m. WeightedRisk is handled as MaxCeiling here.
double hybrid_ceiling_of(const plan::HybridPlanConfig& config, double buhlmann_m, double thalmann_m) {
  double t = thalmann_m;
  const double tm = config.thalmannConservatismMultiplier;
  if (std::fabs(tm - 1.0) > kMultiplierTolerance) t *= tm;
  switch (config.ceilingPolicy) {
    case plan::CeilingPolicy::BuhlmannOnly: return buhlmann_m;
    case plan::CeilingPolicy::ThalmannOnly: return t;
    case plan::CeilingPolicy::MaxCeiling:
    case plan::CeilingPolicy::WeightedRisk: break;
  }
  // A NaN Thalmann ceiling drops out and Bühlmann decides alone; under ThalmannOnly the NaN is
  // returned as it is.
  return std::isnan(t) ? buhlmann_m : std::max(buhlmann_m, t);
}

double hybrid_ceiling_depth(const HybridTissueState& s, const plan::HybridPlanConfig& config, double gf,
                            double surface_bar, double bar_per_metre) {
  return hybrid_ceiling_of(config, buhlmann_ceiling_depth(s, hybrid_buhlmann_gf(config, gf), surface_bar, bar_per_metre),
                           thalmann_ceiling_depth(s, surface_bar, bar_per_metre));
}

// The tolerance is tested first, so 12.0 m against 12.1 m counts as Equal, while 12.0 m against
// 12.2 m gives Thalmann.
ControllingModel controlling_model(double buhlmann_ceiling_m, double thalmann_ceiling_m) {
  if (std::fabs(buhlmann_ceiling_m - thalmann_ceiling_m) < kEqualCeilingsM) return ControllingModel::Equal;
  return buhlmann_ceiling_m > thalmann_ceiling_m ? ControllingModel::Buhlmann : ControllingModel::Thalmann;
}

void push_timeline_point(std::vector<HybridTimelinePoint>& timeline, const HybridTissueState& s, double time_min,
                         double depth_m, double gf, double surface_bar, double bar_per_metre) {
  // Neither multiplier nor the ceiling policy is applied here: gf is used as passed and the
  // Thalmann ceiling stays unscaled, so the label compares just these two depths.
  const double b = buhlmann_ceiling_depth(s, gf, surface_bar, bar_per_metre);
  const double t = thalmann_ceiling_depth(s, surface_bar, bar_per_metre);
  timeline.push_back(HybridTimelinePoint{time_min, depth_m, b, t, controlling_model(b, t)});
}

TissueLoading buhlmann_loading(const HybridTissueState& s, double ambient_bar) {
  TissueLoading l;
  for (std::size_t i = 0; i < kZhL16cCompartmentCount; ++i) {
    const double n2 = s.buhlmann.n2[i];
    const double he = s.buhlmann.he[i];
    const BlendedCoefficients ab = blended_coefficients(i, n2, he);
    // The limit is the tolerated inert pressure at this ambient pressure, with no gradient factor.
    // For a = 0.5, b = 0.8 and 2 bar ambient it is 0.5 + 2 / 0.8 = 3.0 bar, set against the sum of
    // nitrogen and helium.
    detail::add_loading(l, n2 + he, ab.a + ambient_bar / ab.b);
  }
  return l;
}

}  // namespace quorvane::deco
