#pragma once
// The decompression model interface.
//
// The stop-by-stop planner is written once and instantiated per model (static
// polymorphism: a template over a type that satisfies `DecoModel`). A model
// owns its tissue state type and the arithmetic on it; everything else (gas
// choice, inspired gas, oxygen exposure, rows, issues) is shared.
//
// A model value is a small immutable object that carries nothing: ZH-L16C and
// each Thalmann parameter set have their constants bound at compile time. Every
// member is const and re-entrant, so one model value may serve any number of
// threads; each thread owns its own `State`.
//
// Units: minutes, bar (absolute), metres.
#include <cmath>
#include <concepts>
#include <cstddef>
#include <optional>
#include <vector>

#include "deco/site.hpp"
#include "plan/compartment_report.hpp"
#include "plan/quantities.hpp"

namespace quorvane::deco {

// What the generic planner asks of a decompression model M with state S:
//
// - `M::State`, a regular value type holding the tissue tensions.
// - `M::kCompartmentCount`: rows of the model (also the length of a report).
// - `surface_state(PsPlan)`: tissues saturated with surface air.
// - `advance(s, t, inspired, P)`: t minutes at constant inspired pressures and
//   ambient pressure P (models with linear off-gassing need P).
// - `advance_ramp(s, t, inspired_start, inspired_end, P_start, P_end)`: t
//   minutes while the inspired and ambient pressures change linearly.
// - `ceiling_pressure(s, gf, PsPlan)`: the lowest tolerated ambient pressure,
//   positive, finite and never below PsPlan; models without gradient factors
//   ignore gf.
// - `first_stop_ceiling(s, gf, site)`: the ceiling depth (m) that calls for a
//   first stop when an ascent starts, or none when the tissues allow the
//   surface by the model's own first-stop test.
// - `switch_ceiling(s, gf, site)`: the ceiling depth (m) that puts a handoff
//   or bailout switch "on the decompression ceiling" for its counter-diffusion
//   check, or none. (Gas switches of the ascent use the step ceiling against
//   kSwitchOnCeilingM instead.)
// - `compartment_report(s, P, site)`: one row per compartment at ambient
//   pressure P, leading and controlling rows marked.
// - `surface_interval(s, t, Ps)`: t minutes on surface air; t ≤ 0 changes
//   nothing.
template <class M>
concept DecoModel = std::regular<typename M::State> &&
                    requires(const M m, typename M::State& s, const typename M::State& cs, double x,
                             InertPressures pi, const SitePressures& site) {
                      { M::kCompartmentCount } -> std::convertible_to<std::size_t>;
                      { m.surface_state(x) } -> std::same_as<typename M::State>;
                      { m.advance(s, x, pi, x) } -> std::same_as<void>;
                      { m.advance_ramp(s, x, pi, pi, x, x) } -> std::same_as<void>;
                      { m.ceiling_pressure(cs, x, x) } -> std::same_as<double>;
                      { m.first_stop_ceiling(cs, x, site) } -> std::same_as<std::optional<double>>;
                      { m.switch_ceiling(cs, x, site) } -> std::same_as<std::optional<double>>;
                      { m.compartment_report(cs, x, site) } -> std::same_as<std::vector<plan::CompartmentReport>>;
                      { m.surface_interval(s, x, x) } -> std::same_as<void>;
                    };

// A gas switch of the ascent is on the decompression ceiling only under a
// ceiling deeper than this.
inline constexpr double kSwitchOnCeilingM = 0.1;

// Ceiling depth of the tissues, metres: max((Pceil − Ps) / k, 0). The ceiling
// of every row and of the stop test.
template <DecoModel M>
double ceiling_depth(const M& model, const typename M::State& tissues, double gf, const SitePressures& site) {
  return site.depth_of(model.ceiling_pressure(tissues, gf, site.plan_surface_bar));
}

// The first stop of an ascent on the stop grid: the first-stop ceiling rounded
// up to a multiple of `stop_step_m`; 0 when there is none (or the product is
// not a finite positive number).
template <DecoModel M>
double first_stop_depth(const M& model, const typename M::State& tissues, double gf, const SitePressures& site,
                        double stop_step_m) {
  const std::optional<double> c = model.first_stop_ceiling(tissues, gf, site);
  if (!c || !(*c > 0.0)) return 0.0;
  const double stop = std::ceil(*c / stop_step_m) * stop_step_m;
  return std::isfinite(stop) && stop > 0.0 ? stop : 0.0;
}

// Marks exactly one leading row (largest saturation) and one controlling row
// (largest gradient percentage). Scanning from the first row, a row takes a
// mark unless its value is below the largest value seen before it, so a later
// row wins a tie. Every model's report uses this rule.
void mark_leading_and_controlling(std::vector<plan::CompartmentReport>& rows);

}  // namespace quorvane::deco
