#pragma once
// The planner's own gas record, the mix a diver names it by and the label that
// names a gas in what a plan writes (schedule steps, ledgers, the rebreather
// gas plan, the notes).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plan/plan_input.hpp"

namespace quorvane::plan {

// A gas's limits on one circuit as the planner uses them: a present oxygen
// limit is already held within (0, 3] bar.
struct CircuitLimits {
  std::optional<double> max_ppo2;
  std::optional<double> switch_depth_m;
  friend bool operator==(const CircuitLimits&, const CircuitLimits&) = default;
};

// A gas in the planner's terms: fractions in [0, 1] (each clamped on its own,
// so oxygen and helium may add up to more than 1) and an oxygen limit that is
// always present.
struct PlannerGas {
  std::optional<double> switch_depth_m;
  std::optional<double> tank_size_l;
  std::optional<double> working_pressure_bar;
  CircuitLimits limits_oc;
  CircuitLimits limits_ccr;
  std::optional<std::string> id;
  std::optional<std::string> color;
  double o2_fraction = 0;
  double he_fraction = 0;
  double volume_multiplier = 1;
  double max_ppo2 = 1.4;  // bar, within (0, 3]
  PlannedGasUse use_type = PlannedGasUse::BottomGas;
  friend bool operator==(const PlannerGas&, const PlannerGas&) = default;
};

// An oxygen limit the engines can divide by: never 0 or negative (those become
// the smallest positive normal double), never above 3 bar; a non-finite limit
// means "no limit", i.e. the top of the range. The engines hold the plan's
// bottom and deco limits to the same range.
double clamp_max_ppo2(double limit);

// Oxygen limit of a role when the gas gives none, bar.
double default_max_ppo2(PlannedGasUse role);

PlannerGas planner_gas_from_planned(const PlannedGas& gas);

// The oxygen limit (bar) a gas is breathed to on open circuit during the
// ascent, with `cap` the plan's decompression limit (already clamped): the
// smaller of the cylinder's own limit (its open-circuit limit when it has
// one) and `cap`. A cylinder's limit never lifts the plan's: a slip in one
// cylinder cannot put the diver on it deeper than the plan allows, and a
// diver who allows a cylinder more (oxygen at 1.62 bar at a 6 m stop) raises
// the plan's limit with it, as the app does.
double open_circuit_deco_limit(const PlannerGas& gas, double cap);

#ifndef NDEBUG
// How many gases this thread has converted so far; only debug builds count.
// Tests read it to show that one plan converts its gases once.
uint64_t planner_gas_conversions();
#endif

// A mix as a diver names it: oxygen and helium in whole percents (each
// fraction × 100 rounded half away from zero; not a number is 0).
struct NamedMix {
  uint32_t o2_percent = 0;
  uint32_t he_percent = 0;
  friend bool operator==(const NamedMix&, const NamedMix&) = default;
};
NamedMix named_mix(double o2_fraction, double he_fraction);
inline NamedMix named_mix(const PlannerGas& gas) { return named_mix(gas.o2_fraction, gas.he_fraction); }

// Whether two gases are one mix to the diver: the same whole percents, so
// that going from one cylinder of a mix to another of it is no gas switch.
inline bool same_mix(const PlannerGas& a, const PlannerGas& b) { return named_mix(a) == named_mix(b); }

// A gas without helium to speak of: less than half a percent.
inline bool helium_free(const PlannerGas& gas) { return named_mix(gas).he_percent == 0; }

// "air", "100%", "32%" or "18/45" from the whole oxygen and helium percents.
// Labels name gases to the diver and on the wire; the planner itself knows a
// gas by its index in the plan's list and compares mixes, never labels.
std::string gas_label(NamedMix mix);
inline std::string gas_label(double o2_fraction, double he_fraction) {
  return gas_label(named_mix(o2_fraction, he_fraction));
}

// Copies of the gases in which each diluent with oxygen gets its switch depth
// limited to its MOD at the given surface pressure (bar) and bar per metre.
std::vector<PlannedGas> resolve_diluent_switch_depths(const std::vector<PlannedGas>& gases, double surface_bar,
                                                      double bar_per_metre);

inline PlannedGas clone_planned_gas(const PlannedGas& gas) { return gas; }

struct NumberedPlannerGas {
  uint64_t index;  // position in the plan's gas list, from 0
  PlannerGas gas;
  friend bool operator==(const NumberedPlannerGas&, const NumberedPlannerGas&) = default;
};
std::vector<NumberedPlannerGas> number_planner_gases(const std::vector<PlannerGas>& gases);

}  // namespace quorvane::plan
