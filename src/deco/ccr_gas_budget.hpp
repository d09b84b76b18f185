#pragma once
// The closed-circuit loop-gas budget: how much oxygen and how much of each
// loop gas a rebreather dive needs, and whether the cylinders carried cover it
// with the chosen reserve. A pure function of one input record; it never
// fails. The planner's run summaries fill the input once a closed-circuit
// schedule is known, and the plan result carries the answer as "ccrGasPlan".
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plan/plan_config.hpp"
#include "plan/plan_result.hpp"

namespace quorvane::deco {

// Oxygen a diver's metabolism takes at a workload when no rate is given, L/min.
double workload_oxygen_rate(plan::Workload workload);

struct OxygenCylinder {
  double sizeL = 0;
  double startPressureBar = 0;
  friend bool operator==(const OxygenCylinder&, const OxygenCylinder&) = default;
};

// One loop gas (or any gas the loop may be filled from).
struct GasBudgetEntry {
  std::optional<double> availableL;
  std::optional<double> cylinderSizeL;
  std::optional<uint64_t> gasIndex;  // carried through to the row
  std::string gasName;               // the gas label
  std::optional<std::string> gasId;  // carried through to the row
  double depthM = 0;                 // where the loop-handling events happen
  double fillPressureBar = 0;        // pressure gained on the way down on this gas
  bool offboard = false;             // carried through to the row
  bool loopGas = false;              // the loop-handling events draw on this gas
  friend bool operator==(const GasBudgetEntry&, const GasBudgetEntry&) = default;
};

// Numbers that describe a quantity of gas or time are used as given when they
// are finite and not negative, as 0 otherwise.
struct CcrGasBudgetInput {
  std::optional<double> metabolicO2LPerMin;  // overrides both workloads when positive
  plan::Workload workingWorkload = plan::Workload::Effort;
  plan::Workload decoWorkload = plan::Workload::Rest;
  double workingMinutes = 0;
  double decoMinutes = 0;
  double loopVolumeL = 0;
  double loopFillTargetBar = 0;  // ppO2 the loop is filled to from air
  double surfacePressureBar = plan::kStandardSurfacePressureBar;
  plan::WaterType waterType = plan::WaterType::Salt;
  double maskClearVolumeL = 0;
  uint32_t maskClearCount = 0;
  uint32_t flushCount = 0;
  double loopVolumesPerFlush = 0;
  double wingLiftL = 0;
  double suitLiftL = 0;
  bool wingFromLoopGas = false;
  bool suitFromLoopGas = false;
  double bufferL = 0;
  double reserveMultiple = 2;  // below 1 or not finite counts as 2
  std::optional<OxygenCylinder> oxygenCylinder;
  plan::CcrLoopMode loopMode = plan::CcrLoopMode::Closed;
  std::vector<GasBudgetEntry> gases;
  friend bool operator==(const CcrGasBudgetInput&, const CcrGasBudgetInput&) = default;
};

// Oxygen: metabolic use plus filling the loop, rounded up to 5 L; one row per
// gas entry in input order: descent fill, mask clears, flushes, wing, suit and
// buffer at the entry's depth, rounded up to 10 L. `requiredBar` is the
// required volume over the cylinder size rounded up to whole bar, present with
// a known size; each term's bar likewise (unrounded).
plan::CcrGasPlan ccr_gas_budget(const CcrGasBudgetInput& input);

}  // namespace quorvane::deco
