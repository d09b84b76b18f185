/*
 * Chooses the gas breathed at a depth by first testing which gases reach it, by switch depth or by
 * MOD, and then ranking those that do. Bottom and travel gases, open-circuit gases on the way up
 * and loop diluents each have their own reach test and ranking. The two switch searches at the end
 * gather the depths where a limit could change the choice, then ask the same choosers just above
 * and below each one. A change to a reach rule or tolerance must therefore be carried into the
 * matching search. Nothing is kept between calls, and returned gas pointers refer to the caller's
 * list, which has to outlive them.
 */
#include "deco/gas_choice.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "plan/site.hpp"

namespace quorvane::deco {
namespace {

using plan::PlannedGasUse;

constexpr double kInf = std::numeric_limits<double>::infinity();
// Absorbs floating-point rounding, so a gas whose MOD equals x still counts as reaching x.
constexpr double kModAllowanceM = 1e-9;    // a gas reaches x when MOD + 1e-9 ≥ x
// With a switch depth of 21 m, 21.005 m is still accepted and 21.02 m is not.
// switch_depths_between probes 0.05 m deeper than a limit, which must stay larger than this
// tolerance.
constexpr double kSwitchToleranceM = 0.01;  // open-circuit switch depths and targets
constexpr double kLoopSwitchToleranceM = 1e-6;

bool is_bottom_or_travel(const PlannerGas& g) {
  return g.use_type == PlannedGasUse::BottomGas || g.use_type == PlannedGasUse::TravelGas;
}

bool is_loop_diluent(const PlannerGas& g) {
  return g.use_type == PlannedGasUse::CcrDiluent || g.use_type == PlannedGasUse::DiluentBailout;
}

bool reaches_by_mod(double mod, double x) { return mod + kModAllowanceM >= x; }

// The tighter of two optional switch depths; none when neither is set.
std::optional<double> tighter_switch_depth(const std::optional<double>& a, const std::optional<double>& b) {
  if (a && b) return std::fmin(*a, *b);
  if (a) return a;
  return b;
}

// The depth that ranks diluents under the loop preference: the MOD, tightened by whichever switch
// depths are set. Without a loop limit it uses the gas's own limit for either role, whereas
// diluent_usable_at_depth does so only for DiluentBailout. It orders gases and does not decide
// whether one is usable.
double loop_limit_depth(const PlannerGas& g, double ps, double k) {
  const double limit = g.limits_ccr.max_ppo2 ? *g.limits_ccr.max_ppo2 : g.max_ppo2;
  double depth = max_operating_depth(g.o2_fraction, limit, ps, k);
  if (g.switch_depth_m) depth = std::fmin(depth, *g.switch_depth_m);
  if (g.limits_ccr.switch_depth_m) depth = std::fmin(depth, *g.limits_ccr.switch_depth_m);
  return depth;
}

// Orders two diluents under the loop preference: true when `cand` is at least
// as good as `best` (so a full tie goes to the later gas).
bool loop_preference_not_worse(const PlannerGas& cand, const PlannerGas& best, double ps, double k) {
  const int cand_role = cand.use_type == PlannedGasUse::CcrDiluent ? 1 : 0;
  const int best_role = best.use_type == PlannedGasUse::CcrDiluent ? 1 : 0;
  if (cand_role != best_role) return cand_role > best_role;
  const double cand_depth = loop_limit_depth(cand, ps, k);
  const double best_depth = loop_limit_depth(best, ps, k);
  if (cand_depth > best_depth) return true;
  if (cand_depth < best_depth) return false;
  if (cand.he_fraction > best.he_fraction) return true;
  if (cand.he_fraction < best.he_fraction) return false;
  return true;
}

// Gives the mix instead of the cylinder, so the switch search compares by value and moving between
// two cylinders of one mix is no switch.
std::optional<plan::NamedMix> preferred_mix(double x, double ps, double k, std::span<const PlannerGas> gases) {
  const PlannerGas* g = preferred_diluent_at_depth(x, ps, k, gases, false);
  if (!g) return std::nullopt;
  return plan::named_mix(*g);
}

// Whether an open-circuit gas may be breathed at `x` on the way up: within
// its own switch depth, or without one within its MOD for its open-circuit
// limit under the plan's (plan::open_circuit_deco_limit); and always within
// its open-circuit limits when it has them, taken under the plan's limit as
// well, so a diver who limits a cylinder to 1.4 bar, or the whole plan, is
// never put on it deeper, whatever switch depth was typed.
bool reaches_on_the_way_up(const PlannerGas& g, double x, double ps, double k, double cap) {
  if (g.limits_oc.switch_depth_m && x > *g.limits_oc.switch_depth_m + kSwitchToleranceM) return false;
  // With a switch depth set, the MOD matters only if an open-circuit limit is set too, and then
  // both tests must pass. Without that limit the switch depth decides alone.
  if (g.switch_depth_m) {
    if (g.limits_oc.max_ppo2 &&
        !reaches_by_mod(max_operating_depth(g.o2_fraction, plan::open_circuit_deco_limit(g, cap), ps, k), x)) {
      return false;
    }
    return x <= *g.switch_depth_m + kSwitchToleranceM;
  }
  return reaches_by_mod(max_operating_depth(g.o2_fraction, plan::open_circuit_deco_limit(g, cap), ps, k), x);
}

double clean_depth(double d) { return std::isfinite(d) && d >= 0.0 ? d : 0.0; }

// The depth below which a bottom or travel cylinder stops being the choice,
// for the descent's switch search; none for other roles and for gases whose
// oxygen sets no limit.
std::optional<double> descent_limit_depth(const PlannerGas& g, double ps, double k, double cap) {
  // These depths have to match the ones bottom_gas_at_depth tests against: the tighter switch
  // depth when one is set, otherwise the MOD under the smaller of the gas's limit and `cap`. A
  // limit missed here is a cylinder change the descent search cannot find.
  if (!is_bottom_or_travel(g)) return std::nullopt;
  // A NaN switch depth is treated as not set, which keeps it out of the sorted candidates.
  const std::optional<double> own =
      g.switch_depth_m && !std::isnan(*g.switch_depth_m) ? g.switch_depth_m : std::optional<double>{};
  if (own) return g.limits_oc.switch_depth_m ? std::fmin(*own, *g.limits_oc.switch_depth_m) : *own;
  if (g.limits_oc.switch_depth_m) return g.limits_oc.switch_depth_m;
  const double f = g.o2_fraction;
  if (!(std::isfinite(f) && f > 0.0 && f <= 1.0)) return std::nullopt;
  const double limit = g.limits_oc.max_ppo2 ? *g.limits_oc.max_ppo2 : g.max_ppo2;
  const double ppo2 = std::isnan(limit) ? cap : std::fmin(limit, cap);
  const double mod = plan::max_operating_depth(f, ppo2, ps, k);
  if (std::isinf(mod)) return std::nullopt;
  return mod;
}

}  // namespace

// A fraction outside (0, 1], NaN included, gives infinity, and infinity passes reaches_by_mod at
// every finite depth.
double max_operating_depth(double o2_fraction, double limit_bar, double ps, double k) {
  if (!(std::isfinite(o2_fraction) && o2_fraction > 0.0 && o2_fraction <= 1.0)) return kInf;
  return plan::max_operating_depth(o2_fraction, limit_bar, ps, k);
}

const PlannerGas* bottom_gas_at_depth(double x, double ps, double k, double cap, std::span<const PlannerGas> gases) {
  const PlannerGas* best = nullptr;
  for (const PlannerGas& g : gases) {
    if (!is_bottom_or_travel(g)) continue;
    bool qualifies = false;
    // A switch depth replaces the MOD test entirely; oxygen limits and `cap` count only for a gas
    // without one.
    if (const auto sd = tighter_switch_depth(g.switch_depth_m, g.limits_oc.switch_depth_m)) {
      qualifies = x <= *sd + kSwitchToleranceM;
    } else {
      const double limit = std::fmin(g.limits_oc.max_ppo2 ? *g.limits_oc.max_ppo2 : g.max_ppo2, cap);
      qualifies = reaches_by_mod(max_operating_depth(g.o2_fraction, limit, ps, k), x);
    }
    if (!qualifies) continue;
    // Strict comparisons keep the earlier gas when oxygen and helium are both equal.
    if (!best || g.o2_fraction > best->o2_fraction ||
        (g.o2_fraction == best->o2_fraction && g.he_fraction > best->he_fraction)) {
      best = &g;
    }
  }
  return best;
}

const PlannerGas* select_breathing_gas(double x, double ps, double k, double cap, std::span<const PlannerGas> gases,
                                       const PlannerGas* current) {
  // The current gas starts as the best without a reach test of its own, so it stays unless a
  // qualifying gas has strictly more oxygen.
  const PlannerGas* best = current;
  for (const PlannerGas& g : gases) {
    if (g.use_type == PlannedGasUse::CcrDiluent || g.use_type == PlannedGasUse::CcrOxygen) continue;
    if (!reaches_on_the_way_up(g, x, ps, k, cap)) continue;
    // Never more helium on the way up than the gas breathed so far.
    if (current && g.he_fraction > current->he_fraction) continue;
    if (!best || g.o2_fraction > best->o2_fraction) best = &g;
  }
  // Still null only when there was no current gas and no gas reached x. The fallbacks below ignore
  // depth: first a gas without a switch depth, then any gas but loop oxygen, then the first in the
  // list.
  if (best) return best;
  for (const PlannerGas& g : gases) {
    if (!g.switch_depth_m && g.use_type != PlannedGasUse::CcrOxygen) return &g;
  }
  for (const PlannerGas& g : gases) {
    if (g.use_type != PlannedGasUse::CcrOxygen) return &g;
  }
  return gases.empty() ? nullptr : &gases.front();
}

const PlannerGas* descent_gas_at(double x, double ps, double k, double cap, std::span<const PlannerGas> gases,
                                 const PlannerGas* current, const PlannerGas* fallback) {
  if (const PlannerGas* g = bottom_gas_at_depth(x, ps, k, cap, gases)) return g;
  return current ? current : fallback;
}

const PlannerGas* level_gas_at(double x, double ps, double k, double cap_bottom, double cap_deco,
                               std::span<const PlannerGas> gases, bool loop, const PlannerGas* current) {
  // On the loop the bottom rule is skipped, so the choice comes straight from the way-up rule with
  // its own cap.
  const PlannerGas* g = loop ? nullptr : bottom_gas_at_depth(x, ps, k, cap_bottom, gases);
  return g ? g : select_breathing_gas(x, ps, k, cap_deco, gases, current);
}

bool diluent_usable_at_depth(double x, double ps, double k, const PlannerGas& gas) {
  if (!is_loop_diluent(gas)) return false;
  if (gas.switch_depth_m && x > *gas.switch_depth_m + kLoopSwitchToleranceM) return false;
  if (gas.limits_ccr.switch_depth_m && x > *gas.limits_ccr.switch_depth_m + kLoopSwitchToleranceM) return false;
  // A DiluentBailout without a loop limit falls back to its own limit; a CcrDiluent keeps none.
  std::optional<double> limit = gas.limits_ccr.max_ppo2;
  if (!limit && gas.use_type == PlannedGasUse::DiluentBailout) limit = gas.max_ppo2;
  if (!limit) return true;  // an on-board diluent without a loop limit goes anywhere its switch depth allows
  return reaches_by_mod(max_operating_depth(gas.o2_fraction, *limit, ps, k), x);
}

const PlannerGas* preferred_diluent_at_depth(double x, double ps, double k, std::span<const PlannerGas> gases,
                                             bool prefer_loop_diluent) {
  const PlannerGas* best = nullptr;
  for (const PlannerGas& g : gases) {
    if (!diluent_usable_at_depth(x, ps, k, g)) continue;
    if (!best) {
      best = &g;
    } else if (prefer_loop_diluent) {
      if (loop_preference_not_worse(g, *best, ps, k)) best = &g;
    } else if (g.he_fraction < best->he_fraction ||
               (g.he_fraction == best->he_fraction && g.o2_fraction > best->o2_fraction)) {
      best = &g;
    }
  }
  return best;
}

// Collects every MOD and switch depth of the diluents inside the ascent, sorts them deepest first
// and returns the first one across which the preferred mix changes.
std::optional<double> diluent_switch_points(double from, double to, double ps, double k,
                                            std::span<const PlannerGas> gases) {
  // Below 0.02 m the 0.01 m margins at the two ends leave no room for a switch.
  if (from - to < 0.02) return std::nullopt;
  const std::optional<plan::NamedMix> current = preferred_mix(from, ps, k, gases);

  std::vector<double> depths;
  const auto consider = [&](double v) {
    // Drops depths at or next to the start, and infinite MODs with them. A depth up to 0.01 m
    // shallower than `to` is kept and moved onto `to`.
    if (to - 0.01 <= v && v < from - 0.01) depths.push_back(std::fmax(v, to));
  };
  for (const PlannerGas& g : gases) {
    if (!is_loop_diluent(g)) continue;
    const double f = g.o2_fraction;
    if (f > 1e-9) {
      const double limit = g.limits_ccr.max_ppo2 ? *g.limits_ccr.max_ppo2 : g.max_ppo2;
      consider(std::isinf(f) || f > 1.0 ? kInf : max_operating_depth(f, limit, ps, k));
    }
    if (g.switch_depth_m) {
      consider(*g.switch_depth_m);
      if (g.limits_ccr.switch_depth_m) consider(*g.limits_ccr.switch_depth_m);
    } else if (g.limits_ccr.switch_depth_m) {
      consider(*g.limits_ccr.switch_depth_m);
    }
  }
  std::sort(depths.begin(), depths.end(), [](double a, double b) { return a > b; });
  std::vector<double> kept;
  for (double d : depths) {
    // Merges near-equal depths into the deepest: of 21.00 and 20.97 only 21.00 stays.
    if (kept.empty() || std::fabs(kept.back() - d) > 0.05) kept.push_back(d);
  }

  for (double c : kept) {
    // Probes half a metre to each side, held within the ascent: from 30 m to 0 m, a candidate at
    // 21 m compares the mixes at 21.5 m and 20.5 m.
    const double above = std::fmax(std::fmin(c + 0.5, from - 0.01), 0.0);
    const double below = std::fmax(std::fmax(c - 0.5, to), 0.0);
    const std::optional<plan::NamedMix> a = preferred_mix(above, ps, k, gases);
    const std::optional<plan::NamedMix> b = preferred_mix(below, ps, k, gases);
    // Without a mix at the start, the first depth that offers one counts. Otherwise the starting
    // mix must still be preferred just below the candidate and be replaced, or have no successor,
    // just above it.
    const bool changes = (!current && b) || (current && a == current && (!b || *b != *current));
    if (changes) return c;
  }
  return std::nullopt;
}

std::optional<double> switch_depths_between(std::span<const PlannerGas> gases, double from_m, double to_m, double ps,
                                            double k, double ppo2_cap) {
  std::vector<double> candidates;
  for (const PlannerGas& g : gases) {
    const std::optional<double> limit = descent_limit_depth(g, ps, k, ppo2_cap);
    // The 1e-6 m margins leave out limits lying on either end of the sub-step.
    if (limit && from_m + 1e-6 < *limit && *limit < to_m - 1e-6) candidates.push_back(*limit);
  }
  std::sort(candidates.begin(), candidates.end());
  // Ascending order makes the first change found the shallowest.
  for (double d : candidates) {
    const PlannerGas* above = bottom_gas_at_depth(clean_depth(d), ps, k, ppo2_cap, gases);
    // At a limit of 40 m the cylinder still qualifies at 40 m but not at 40.05 m, which is past
    // the 0.01 m switch tolerance.
    const PlannerGas* below = bottom_gas_at_depth(clean_depth(d + 0.05), ps, k, ppo2_cap, gases);
    // Compares cylinders by address, so a change between two of the same mix counts here. Where no
    // bottom or travel gas reaches one of the sides, the depth is passed over.
    if (above && below && above != below) return d;
  }
  return std::nullopt;
}

}  // namespace quorvane::deco
