#pragma once
// The plan request: levels, gases, configuration and the earlier dives of a
// repetitive series, as the front end sends them. Members are named exactly as
// their JSON keys. The readers (plan_input_read.hpp) check presence and JSON
// types only; the plan validation decides what the values mean.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plan/plan_config.hpp"

namespace quorvane::plan {

// ---------------------------------------------------------------------------
// Gases

// The role of a gas in the plan.
enum class PlannedGasUse : uint8_t { BottomGas, DecoGas, TravelGas, OcBailout, CcrDiluent, DiluentBailout, CcrOxygen };
inline constexpr std::array<std::string_view, 7> kPlannedGasUseNames{
    "BottomGas", "DecoGas", "TravelGas", "OcBailout", "CcrDiluent", "DiluentBailout", "CcrOxygen"};

// A gas's limits on one breathing circuit.
struct GasCircuitLimits {
  std::optional<double> maxPpo2;
  std::optional<double> switchDepthM;
  friend bool operator==(const GasCircuitLimits&, const GasCircuitLimits&) = default;
};

// One cylinder or loop gas in the user's terms: percentages, optional limits.
struct PlannedGas {
  std::optional<std::string> id;
  double o2Percent = 0;
  double hePercent = 0;
  std::optional<double> switchDepthM;
  PlannedGasUse useType = PlannedGasUse::BottomGas;
  std::optional<double> tankSizeL;
  std::optional<double> workingPressureBar;
  std::optional<std::string> color;
  double volumeMultiplier = 1;
  std::optional<double> maxPpo2;  // none: the default of the role
  std::optional<GasCircuitLimits> limitsOc;
  std::optional<GasCircuitLimits> limitsCcr;
  bool offboardDiluent = false;
  friend bool operator==(const PlannedGas&, const PlannedGas&) = default;
};

// ---------------------------------------------------------------------------
// Levels and the request

enum class LevelTimeMode : uint8_t { Minutes, NoDeco };
inline constexpr std::array<std::string_view, 2> kLevelTimeModeNames{"minutes", "noDeco"};

struct DiveLevel {
  double depthM = 0;
  double bottomTimeMin = 0;  // used when timeMode is minutes
  LevelTimeMode timeMode = LevelTimeMode::Minutes;
  double ndlMarginMin = 3;  // no-stop margin of a noDeco level
  friend bool operator==(const DiveLevel&, const DiveLevel&) = default;
};

// An earlier dive of the series; without a config of its own it is planned
// with the request's config.
struct PrecedingDive {
  double startOffsetMin = 0;
  std::vector<DiveLevel> levels;
  std::vector<PlannedGas> gases;
  std::optional<PlanConfig> config;
  friend bool operator==(const PrecedingDive&, const PrecedingDive&) = default;
};

struct PlanInput {
  std::vector<DiveLevel> levels;
  std::vector<PlannedGas> gases;
  PlanConfig config;
  std::vector<PrecedingDive> precedingDives;  // oldest first
  std::optional<double> startOffsetMin;
  std::optional<double> surfaceIntervalOverrideMin;
  friend bool operator==(const PlanInput&, const PlanInput&) = default;
};

}  // namespace quorvane::plan
