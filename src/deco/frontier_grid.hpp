#pragma once
// What the frontier search walks over: the stop depths from where the ascent
// starts to the surface and the hold times tried at every stop. (What it
// breathes there is the flight's rule, hybrid_breathing.hpp.)
#include <cstddef>
#include <cstdint>
#include <vector>

#include "plan/planner_gas.hpp"
#include "plan/quantities.hpp"

namespace quorvane::deco {

using plan::DwellSeconds;
using plan::PlannerGas;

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

}  // namespace quorvane::deco
