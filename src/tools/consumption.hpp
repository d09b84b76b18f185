#pragma once
// Gas questions about a dive given as segments and breathed from one
// cylinder: how much gas the profile uses, where to turn back, the gas needed
// from a waypoint on, and how long the gas lasts. Every input that reads gets
// an answer (out-of-range values take the plain path, see
// consumption_quantities.hpp).
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "json/value.hpp"
#include "tools/consumption_quantities.hpp"

namespace quorvane::tools {

struct ConsumptionResult {
  double volumeConsumedL = 0;
  double pressureConsumedBar = 0;
  double remainingBar = 0;
  double remainingFraction = 0;
  std::optional<double> deficitL;    // only when the profile needs more than the cylinder holds
  std::optional<double> deficitBar;
};

struct TurnPressureResult {
  double turnPressureBar = 0;
  double gasToSwitchBar = 0;  // bar the outbound leg uses
  double reserveBar = 0;
  double outboundAllowanceBar = 0;
  bool limitedByGas = false;  // "gas" when the leg uses more than the allowance, else "plan"
};

struct WaypointGasResult {
  double minimumVolumeL = 0;
  double minimumVolumeWithReserveL = 0;  // +infinity with a reserve fraction of 1
  double minimumBarRequired = 0;
  double reserveFraction = 0;  // as used (clamped on the plain path)
};

struct MaxTimeResult {
  double maxTimeMin = 0;
  double gasConsumedL = 0;
  double remainingBar = 0;
  bool reachedLimit = false;
};

// Whether a command with these inputs computes on the validated path: the
// cylinder, SAC and surface pressure build as typed quantities, the reserve
// fraction (when the command has one) is finite and within [0, 1], and every
// segment passes the segment check.
bool takes_validated_path(const std::vector<DiveSegment>& segments, const Tank& tank, const BreathingConfig& config,
                          std::optional<double> reserve_fraction);

// The computations. An error is only ever a broken invariant of the validated
// path, which cannot happen inside the envelope.
Result<ConsumptionResult> calculate_consumption(const std::vector<DiveSegment>& segments, const Tank& tank,
                                                const BreathingConfig& config);
Result<TurnPressureResult> turn_pressure(const std::vector<DiveSegment>& outbound, const Tank& tank,
                                         const BreathingConfig& config, double reserve_fraction);
Result<WaypointGasResult> waypoint_gas(const std::vector<DiveSegment>& remaining, const Tank& tank,
                                       const BreathingConfig& config, double reserve_fraction);
Result<MaxTimeResult> max_time(const std::vector<DiveSegment>& segments, const Tank& tank,
                               const BreathingConfig& config, double reserve_fraction);

// Answer objects, built as maps: members in ascending byte order of the keys
// (so KeyOrder::AsBuilt and KeyOrder::Sorted write the same text); non-finite
// numbers are written as null.
json::Value consumption_json(const ConsumptionResult& result);
json::Value turn_pressure_json(const TurnPressureResult& result);
json::Value waypoint_gas_json(const WaypointGasResult& result);
json::Value max_time_json(const MaxTimeResult& result);

}  // namespace quorvane::tools
