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
  std::vector<uint64_t> bailoutGasIndices;
};

struct LoopFailure {
  LoopExitRule exitRule = LoopExitRule::AscendAtOnce;
  double exitTimeMin = 0;  // for HoldAtDepth
  plan::LoopMode loopMode;
  // The open-circuit gases and the depth of a handoff, given together.
  std::optional<std::vector<uint64_t>> handoffGasIndices;
  std::optional<double> handoffDepthM;
  uint64_t plugGasIndex = 0;
};

struct ScenarioEvent {
  ScenarioTrigger trigger = ScenarioTrigger::AfterBottom;
  uint64_t levelIndex = 0;  // for EndOfLevel and StartOfLevel
  std::variant<OpenCircuitBailout, LoopFailure> action;
};

// Numbers the scenario code reads from a planned scenario.
struct ScenarioFigures {
  double ascentStartMin = 0;
  double ascentStartDepthM = 0;
  double switchAtMin = 0;
  double switchPointDepthM = 0;
  double cnsPercent = 0;
  double otu = 0;
  friend bool operator==(const ScenarioFigures&, const ScenarioFigures&) = default;
};

}  // namespace quorvane::deco
