#pragma once
// One oxygen-failure contingency flown: whether the failed loop can be flown
// at all, how its ppO2 behaves (hand-flown at a target, or one of the
// semi-closed models), where it stops giving a breathable mix, where the
// diver hands off to open circuit on the planner's stop grid, and the plan of
// the contingency itself.
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "plan/plan_context.hpp"
#include "scenarios/contingency_settings.hpp"
#include "scenarios/scenario_requests.hpp"

namespace quorvane::scenarios {

// What the simulation of one point found, with its plan. Depths in metres,
// pressures in bar.
struct FailedLoopPlan {
  ScenarioPlan planned{};  // bailoutAtMin/bailoutDepthM: where the failure took effect
  double o2_fraction = 0;   // of the plug gas
  double he_fraction = 0;
  std::string gas_label{};
  double failure_depth_m = 0;       // D
  double failure_pressure_bar = 0;  // Pf
  double flush_ppo2_bar = 0;        // a full loop volume of plug gas at D
  LoopFailureModel model{};
  double manual_target_bar = 0;               // T
  std::optional<double> crossover_depth_m{};  // dC, when the plug gas alone can give T somewhere
  std::optional<double> hypoxic_below_m{};    // Dh
  std::optional<double> holding_depth_m{};    // H
  std::optional<double> stop_depth_m{};       // S
  double handoff_depth_m = 0;                 // h; 0 without a handoff
  std::optional<double> reported_handoff_depth_m{};
  std::vector<uint64_t> handoff_gas_indices{};
  double min_ppo2_bar = 0;  // at the handoff depth (the surface without); +inf for constant flow
  std::optional<double> reported_hypoxia_depth_m{};
};

// Simulates and plans one point of the request `plan` (`values` derived from
// it). A point that cannot be flown or planned answers its reason as the
// error text (the caller reports it as a failed contingency); the plug gas
// and level must be within the request.
Result<FailedLoopPlan> simulate_contingency(const ContingencyPoint& point, const ContingencyValues& values,
                                            const plan::PlanContext& plan,
                                            const ScenarioPlanners& planners = engine_planners());

}  // namespace quorvane::scenarios
