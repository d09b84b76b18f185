#pragma once
// The one event a rebreather scenario adds to a plan: a bailout to open
// circuit on carried gases, or a loop that keeps running in another loop mode
// on a plugged gas (possibly handed off to open circuit shallower).
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "plan/plan_config.hpp"

namespace quorvane::deco {

enum class ScenarioTrigger : uint8_t { AfterBottom, EndOfLevel, StartOfLevel };

// How the diver leaves a failed loop. Only a hold changes the plan; the
// other two rules are the scenario builder's business and fly like no hold.
enum class LoopExitRule : uint8_t { HoldAtDepth, AscendAtOnce, CompleteProfile };

struct OpenCircuitBailout {
  std::vector<uint64_t> bailout_gas_indices;
};

struct LoopFailure {
  LoopExitRule exit_rule = LoopExitRule::AscendAtOnce;
  double exit_time_min = 0;  // for HoldAtDepth
  plan::LoopMode loop_mode;
  // The open-circuit gases and the depth of a handoff, given together.
  std::optional<std::vector<uint64_t>> handoff_gas_indices;
  std::optional<double> handoff_depth_m;
  uint64_t plug_gas_index = 0;
};

struct ScenarioEvent {
  ScenarioTrigger trigger = ScenarioTrigger::AfterBottom;
  uint64_t level_index = 0;  // for EndOfLevel and StartOfLevel
  std::variant<OpenCircuitBailout, LoopFailure> action;
};

// Numbers the scenario code reads from a planned scenario.
struct ScenarioFigures {
  double ascent_start_min = 0;
  double ascent_start_depth_m = 0;
  double switch_at_min = 0;
  double switch_point_depth_m = 0;
  double cns_percent = 0;
  double otu = 0;
  friend bool operator==(const ScenarioFigures&, const ScenarioFigures&) = default;
};

}  // namespace quorvane::deco
