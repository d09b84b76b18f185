/*
 * Builds the tissue and oxygen state a dive series starts from, ages it over surface intervals and
 * finds its highest inert load. Each interval runs both models for the same minutes at the same
 * stored pressure, which keeps them in step.
 */
#include "deco/hybrid_carry.hpp"

#include <algorithm>
#include <cmath>

#include "plan/quantities.hpp"

namespace quorvane::deco {
namespace {

constexpr double kCnsHalfLifeMin = 90.0;

}  // namespace

HybridCarryState surface_hybrid_carry_state(plan::ThalmannVariant variant, double altitude_m) {
  const double ps = plan::planner_surface_pressure(altitude_m);
  HybridCarryState state;
  state.tissues = make_hybrid_state(init_thalmann_tissues(variant, ps), surface_saturated_tissues(ps), ps,
                                    static_cast<uint8_t>(variant));
  return state;
}

void hybrid_surface_interval(HybridCarryState& state, double minutes) {
  // fmax turns NaN into 0 as well as negatives, so only an infinite interval leaves at the next
  // line.
  const double t = std::fmax(minutes, 0.0);
  if (!std::isfinite(t)) return;
  HybridTissueState& s = state.tissues;
  surface_interval_offgas(s.buhlmann, t, s.surface_pressure_bar);
  visit_thalmann_model(s.thalmann.variant, [&](const auto& model) {
    using TM = std::decay_t<decltype(model)>;
    lem_surface_interval<TM::kCompartmentCount>(TM::rows(), thalmann_n2<TM>(s), thalmann_he<TM>(s), t,
                                                s.surface_pressure_bar);
  });
  // A dose of 40% after 180 minutes is two half-lives old: 40 × 0.25 = 10%.
  state.oxygen.cns_percent *= std::exp2(-t / kCnsHalfLifeMin);
}

double entry_max_inert_bar(const HybridTissueState& tissues) {
  double most = 0.0;
  // Nitrogen and helium are summed within one compartment, never across two.
  auto consider = [&](double sum) {
    if (!std::isnan(sum)) most = std::max(most, sum);
  };
  for (std::size_t i = 0; i < kZhL16cCompartmentCount; ++i) consider(tissues.buhlmann.n2[i] + tissues.buhlmann.he[i]);
  const std::size_t n = thalmann_compartment_count(tissues.thalmann.variant);
  for (std::size_t i = 0; i < n; ++i) consider(tissues.thalmann.n2[i] + tissues.thalmann.he[i]);
  return most;
}

}  // namespace quorvane::deco
