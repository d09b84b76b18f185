#pragma once
// Which gas the planner breathes at a depth. The diver never names a cylinder
// per depth: the planner chooses by role, depth limits and oxygen content,
// the same way in every decompression model and in the hybrid planners.
//
// Every rule is a pure function of its arguments. A chosen gas is returned as
// a pointer into the list passed in (or the `current` pointer given); nullptr
// means no gas.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "plan/planner_gas.hpp"

namespace quorvane::deco {

using plan::PlannerGas;

// Maximum operating depth (m) of a gas for an oxygen limit (bar) at surface
// pressure `ps` and `k` bar per metre: max((limit / fO2 − Ps) / k, 0), a
// positive finite value floored to whole metres (with a 1e-9 allowance).
// Infinity (an oxygen fraction that sets no limit) stays infinity.
double max_operating_depth(double o2_fraction, double limit_bar, double ps, double k);

// The bottom or travel gas for depth `x`: among gases of role BottomGas or
// TravelGas that reach x (by their switch depths, else by their MOD for the
// smaller of their open-circuit or own oxygen limit and `cap`), the most
// oxygen, then the most helium, then the earliest.
const PlannerGas* bottom_gas_at_depth(double x, double ps, double k, double cap, std::span<const PlannerGas> gases);

// The open-circuit gas for depth `x` on the way up from `current`: among
// every gas but loop diluents and loop oxygen that reaches x (own switch depth,
// else MOD for the smaller of its open-circuit limit, or its own limit without
// one, and `cap`; and in any case its open-circuit switch depth and the MOD of
// its open-circuit limit) and carries no more helium than `current`,
// the first with strictly more oxygen than the best so far, starting from
// `current`. With nothing better the current gas stays; without a current gas
// a fallback gas is chosen. Only an empty list without a current gas gives
// nullptr.
const PlannerGas* select_breathing_gas(double x, double ps, double k, double cap, std::span<const PlannerGas> gases,
                                       const PlannerGas* current);

// The open-circuit gas of a descent at `x`: the bottom or travel gas there
// (under `cap`, the plan's bottom limit), else the gas the descent is on
// (`current`), else `fallback`. Every planner descends by it.
const PlannerGas* descent_gas_at(double x, double ps, double k, double cap, std::span<const PlannerGas> gases,
                                 const PlannerGas* current, const PlannerGas* fallback);

// The open-circuit gas of a level at `x`: on open circuit the bottom or travel
// gas there (under `cap_bottom`); when there is none, and on the loop, the
// gas select_breathing_gas gives from `current` under `cap_deco`. Every
// planner breathes a level's bottom on it, so no model puts the diver on a
// decompression gas at the bottom that another keeps for the ascent.
const PlannerGas* level_gas_at(double x, double ps, double k, double cap_bottom, double cap_deco,
                               std::span<const PlannerGas> gases, bool loop, const PlannerGas* current);

// Whether a loop diluent (CcrDiluent or DiluentBailout) may be on the loop at
// depth `x` by its switch depths and its loop oxygen limit.
bool diluent_usable_at_depth(double x, double ps, double k, const PlannerGas& gas);

// The diluent for depth `x` among the usable ones. Without the loop
// preference: least helium, then most oxygen, earliest on a tie. With it:
// CcrDiluent before DiluentBailout, then the deeper limit depth, then more
// helium, the later gas on a tie.
const PlannerGas* preferred_diluent_at_depth(double x, double ps, double k, std::span<const PlannerGas> gases,
                                             bool prefer_loop_diluent);

// The position of `g` in `gases` when it is one of them (an entry of the
// list itself, not an equal gas elsewhere); none otherwise.
inline std::optional<std::size_t> position_in(std::span<const PlannerGas> gases, const PlannerGas& g) {
  const std::less<const PlannerGas*> before;
  if (!gases.empty() && !before(&g, gases.data()) && before(&g, gases.data() + gases.size())) {
    return static_cast<std::size_t>(&g - gases.data());
  }
  return std::nullopt;
}

// The index in the plan's gas list `plan_gases` of `g`, a gas of that list or
// of `list`, whose gases stand at `list_indices` of the plan's list in their
// order (`list` is the plan's list itself when `list_indices` is empty); none
// for any other gas.
inline std::optional<uint32_t> plan_gas_index(std::span<const PlannerGas> plan_gases, std::span<const PlannerGas> list,
                                              std::span<const uint64_t> list_indices, const PlannerGas& g) {
  if (const std::optional<std::size_t> at = position_in(list, g)) {
    if (list_indices.empty()) return static_cast<uint32_t>(*at);
    if (*at < list_indices.size()) return static_cast<uint32_t>(list_indices[*at]);
    return std::nullopt;
  }
  if (const std::optional<std::size_t> at = position_in(plan_gases, g)) return static_cast<uint32_t>(*at);
  return std::nullopt;
}

// The entry of `g` in `labels` (the labels of `gases` in their order,
// formatted once per plan) when `g` is one of `gases` and the labels are
// given; nullptr otherwise.
inline const std::string* listed_label(std::span<const PlannerGas> gases, std::span<const std::string> labels,
                                       const PlannerGas& g) {
  if (labels.size() != gases.size()) return nullptr;
  const std::optional<std::size_t> at = position_in(gases, g);
  return at ? &labels[*at] : nullptr;
}

// The label of `g`: its entry in `labels` when listed_label finds one, else
// formatted here.
inline std::string label_in(std::span<const PlannerGas> gases, std::span<const std::string> labels,
                            const PlannerGas& g) {
  if (const std::string* listed = listed_label(gases, labels, g)) return *listed;
  return plan::gas_label(g.o2_fraction, g.he_fraction);
}

// The first depth on an ascent from `from` to `to` (m) at which the preferred
// diluent changes to another mix, or none.
std::optional<double> diluent_switch_points(double from, double to, double ps, double k,
                                            std::span<const PlannerGas> gases);

// The shallowest depth strictly between `from_m` and `to_m` (a descent
// sub-step) at which the bottom or travel gas of `bottom_gas_at_depth` changes
// to another cylinder, or none. `ppo2_cap` is the plan's bottom oxygen limit,
// already held within (0, 3] bar.
std::optional<double> switch_depths_between(std::span<const PlannerGas> gases, double from_m, double to_m, double ps,
                                            double k, double ppo2_cap);

}  // namespace quorvane::deco
