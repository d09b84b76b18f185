#pragma once
// The gases a scenario leaves the diver: a chosen subset of the plan's gases,
// breathed on open circuit, each with the depth from which it may be breathed
// recomputed against the plan's decompression oxygen limit.
#include <cstdint>
#include <span>
#include <vector>

#include "plan/plan_config.hpp"
#include "plan/planner_gas.hpp"

namespace quorvane::deco {

struct GasSubset {
  plan::PlanConfig config;             // the plan's, on open circuit
  std::vector<plan::PlannerGas> gases;  // in the order named
  std::vector<uint64_t> indices;           // each gas's index in the plan's list
};

// `cap` is the plan's decompression ppO2 limit as the planner holds it. Indices
// beyond the list are skipped; a repeated index gives one copy per occurrence.
// An air-break gas is renumbered into the subset, and air breaks are dropped
// when their gas is not in it.
GasSubset gas_subset_for_scenario(const plan::PlanConfig& config, std::span<const plan::PlannerGas> gases,
                                  double ps, double k, double cap, std::span<const uint64_t> indices);

}  // namespace quorvane::deco
