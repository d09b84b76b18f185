/*
 * Runs the Thalmann kinetics on a tissue state whose set is chosen at run time. Each public
 * function turns the variant into a model type with visit_thalmann_model, views the state's
 * vectors through tension_lists, and lets the shared lem_ routines write the tensions in place.
 */
#include "deco/thalmann_model.hpp"

#include <algorithm>

#include "plan/quantities.hpp"

namespace quorvane::deco {
namespace {

constexpr std::string_view kTensionListsInvariant = "a Thalmann tissue state holds one tension per compartment of its set";

// The state's lists as the fixed-length lists of the model's set.
template <class Model>
auto tension_lists(const Model&, ThalmannTissueState& state) {
  constexpr std::size_t n = Model::kCompartmentCount;
  // The shorter list decides: with n = 9, nine nitrogen and eight helium entries count as 8 and
  // fail the check.
  const std::size_t held = std::min(state.n2.size(), state.he.size());
  if (held < n) {
    plan::invariant_failure(kTensionListsInvariant,
                               plan::QuantityError{plan::QuantityError::InvalidCompartmentIndex{held, n}});
  }
  // The spans point into the state's own vectors, so resizing either would leave them dangling;
  // entries past n are ignored.
  return std::pair{std::span<double, n>(state.n2.data(), n), std::span<double, n>(state.he.data(), n)};
}

}  // namespace

ThalmannTissueState init_thalmann_tissues(ThalmannVariant variant, double surface_bar) {
  ThalmannTissueState state{variant, std::vector<double>(thalmann_compartment_count(variant)),
                            std::vector<double>(thalmann_compartment_count(variant))};
  visit_thalmann_model(variant, [&](const auto& model) {
    auto [n2, he] = tension_lists(model, state);
    lem_saturate_at_surface(n2, he, surface_bar);
  });
  return state;
}

void thalmann_surface_interval(ThalmannTissueState& state, double minutes, double surface_bar) {
  visit_thalmann_model(state.variant, [&](const auto& model) {
    auto [n2, he] = tension_lists(model, state);
    lem_surface_interval(model.rows(), n2, he, minutes, surface_bar);
  });
}

void advance_tissues_ramp(ThalmannTissueState& state, double n2_start, double he_start, double n2_end,
                          double he_end, double ambient_start, double ambient_end, double minutes) {
  visit_thalmann_model(state.variant, [&](const auto& model) {
    // Plain names for the two views: clang 14 cannot capture a structured
    // binding in a lambda.
    auto lists = tension_lists(model, state);
    auto& n2 = lists.first;
    auto& he = lists.second;
    // A 0.25 min ramp makes three calls of about 0.083 min each; no kept decays are passed, so
    // lem_advance computes them anew in each call.
    lem_ramp(minutes, n2_start, he_start, n2_end, he_end, ambient_start, ambient_end,
             [&](double dt, double p_n2, double p_he, double ambient) {
               lem_advance(model.rows(), n2, he, dt, p_n2, p_he, ambient);
             });
  });
}

}  // namespace quorvane::deco
