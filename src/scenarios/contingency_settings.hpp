#pragma once
// What the oxygen-failure contingencies of a rebreather plan share: the
// contingency settings with the values they take when missing or unusable,
// the values worked out once per request (site, gases, the plan's diluent,
// the plug and handoff gases and how deep the handoff gases reach), and the
// failure point of one contingency.
#include <cstdint>
#include <optional>
#include <vector>

#include "plan/plan_config.hpp"
#include "plan/plan_context.hpp"
#include "plan/planner_gas.hpp"
#include "plan/scenario_options.hpp"

namespace quorvane::scenarios {

// The lowest hand-flown target this planner plans, bar.
inline constexpr double kMinManualTargetPpo2Bar = 0.4;
// Below this loop ppO2 the diver is hypoxic, bar.
inline constexpr double kHypoxicPpo2Bar = 0.16;
// Exit times are capped at a day.
inline constexpr double kMaxExitTimeMin = 1440;
inline constexpr double kDefaultLoopVolumeL = 6;
inline constexpr double kDefaultMetabolicO2LPerMin = 1;

// How the failed loop is flown: by hand at the target, or semi-closed.
enum class FailedLoopMode : uint8_t { Manual, SemiClosed };

// One failure point: the level it happens on, the gas plugged into the loop,
// how the dive goes on and how the loop is flown.
struct ContingencyPoint {
  uint64_t level_index = 0;
  uint64_t plug_gas_index = 0;
  plan::ContingencyContinuation continuation = plan::ContingencyContinuation::AbortAscend;
  FailedLoopMode mode = FailedLoopMode::Manual;
  friend bool operator==(const ContingencyPoint&, const ContingencyPoint&) = default;
};

// The settings and the values derived from the request once per call.
struct ContingencyValues {
  plan::ContingencyConfig settings;  // as configured (a default record when absent)
  double surface_bar = 0;                // Ps at the site's altitude, not held to the planner's range
  double bar_per_metre = 0;               // k
  std::vector<plan::PlannerGas> gases;  // the request's gases, diluent depths limited
  std::optional<plan::InertSplit> diluent_mix;  // of the first diluent (loop or bailout)
  double deco_ppo2_limit_bar = 0;
  double metabolic_o2_l_per_min = kDefaultMetabolicO2LPerMin;
  double loop_volume_l = kDefaultLoopVolumeL;
  std::optional<double> exit_time_min;      // usable and capped; none: no exit-then-ascend
  std::vector<uint64_t> loop_gases;        // candidate plug gases, each once
  std::vector<uint64_t> handoff_gases;     // open-circuit gases with oxygen
  std::optional<double> deepest_handoff_depth_m;  // +inf when one has no limit; none without handoff gas
};

ContingencyValues contingency_values(const plan::PlanContext& plan);

// How fast a semi-closed loop's ppO2 falls between flushes, bar per minute:
// (1 − fO2) × V̇ / V, 0 for a loop volume that is not positive.
inline double oxygen_drop_rate(double o2_fraction, double metabolic_l_per_min, double loop_volume_l) {
  return loop_volume_l > 0.0 ? (1.0 - o2_fraction) * metabolic_l_per_min / loop_volume_l : 0.0;
}

// For each gas of `handoff` within the list, in order: the deepest depth (m)
// it may be breathed at on open circuit, or none when nothing limits it.
std::vector<std::optional<double>> bailout_gas_depth_limits(const std::vector<uint64_t>& handoff,
                                                            const std::vector<plan::PlannerGas>& gases,
                                                            double surface_bar, double bar_per_metre,
                                                            double deco_ppo2_limit_bar);

}  // namespace quorvane::scenarios
