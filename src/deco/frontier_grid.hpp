#pragma once
// What the frontier search walks over: the stop depths from where the ascent
// starts to the surface, the hold times tried at every stop, and the gas
// breathed at a depth during the search.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "plan/planner_gas.hpp"
#include "plan/quantities.hpp"

namespace quorvane::deco {

using planner::DwellSeconds;
using planner::PlannerGas;

// The switch depth of every gas that has one above 0 m, in gas-list order.
std::vector<double> gas_switch_depths(const std::vector<PlannerGas>& gases);

// The stop depths of the search, deepest first, ending at 0 m: the grid of
// `increment_m` down to `last_stop_m`, the switch depths shallower than the
// start and the start itself, values within 0.1 m of each other merged.
//
// The list never starts below the start depth: the diver is there, so a grid
// depth deeper than the start is dropped and the start itself comes first. A
// start that is not a positive number counts as the surface, which gives the
// single depth 0.
std::vector<double> frontier_stop_depths(double start_m, const std::vector<double>& switch_depths_m,
                                         double last_stop_m, double increment_m);

// The hold times tried at every stop, ascending: 0, then from `step_s` on,
// each next hold about half as long again as the one before (a multiple of
// the step), up to `max_s`. Only 0 when either setting is 0.
std::vector<DwellSeconds> dwell_candidates(uint32_t step_s, uint32_t max_s);

// The gas breathed at `depth_m`, starting from gas `current`: the usable gas
// with the most oxygen and no more helium than the current gas, when it has
// more oxygen than the current gas (the earlier gas on equal oxygen); else
// the current gas. A gas with a switch depth is usable to 0.01 m below it; one
// without, where its ppO2 lies between 0.18 bar and its own limit and the cap.
// Loop gases (diluent, oxygen) are never chosen. When `current` is not an
// index of the list, the usable gas with the most oxygen, or `current` itself
// when none is usable.
std::size_t frontier_gas_at_depth(const std::vector<PlannerGas>& gases, std::size_t current, double depth_m,
                                  double surface_bar, double bar_per_metre, double ppo2_cap_bar);

}  // namespace quorvane::deco
