#pragma once
// Small hand-built schedules and gases for the tests of the checks, ledgers
// and result assembly: a row is written in one line, a gas in one call.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plan/plan_context.hpp"
#include "plan/plan_input.hpp"
#include "plan/plan_result.hpp"

namespace quorvane::plan::test {

inline constexpr double kSeaLevelBar = 1.01325;
inline constexpr double kSaltBarPerMetre = 0.1005181625;

// An open-circuit row.
inline ScheduleStep oc(double t, double d, std::string gas, StepType type = StepType::Level) {
  ScheduleStep s;
  s.timeMin = t;
  s.depthM = d;
  s.gas = std::move(gas);
  s.stepType = type;
  s.mode = CircuitMode::OC;
  return s;
}

// A loop row at a loop ppO2 (none: a row without a setpoint figure).
inline ScheduleStep cc(double t, double d, std::string gas, std::optional<double> ppo2,
                       StepType type = StepType::Level) {
  ScheduleStep s = oc(t, d, std::move(gas), type);
  s.mode = CircuitMode::CC;
  s.ppo2 = ppo2;
  return s;
}

inline PlannedGas gas(double o2, double he, PlannedGasUse use = PlannedGasUse::BottomGas) {
  PlannedGas g;
  g.o2Percent = o2;
  g.hePercent = he;
  g.useType = use;
  return g;
}

inline PlannedGas cylinder(double o2, double he, PlannedGasUse use, double size_l, double fill_bar,
                           double multiplier = 1) {
  PlannedGas g = gas(o2, he, use);
  g.tankSizeL = size_l;
  g.workingPressureBar = fill_bar;
  g.volumeMultiplier = multiplier;
  return g;
}

inline DiveLevel level(double depth_m, double minutes) {
  DiveLevel l;
  l.depthM = depth_m;
  l.bottomTimeMin = minutes;
  return l;
}

// A sea-level salt-water plan with the given gases and levels.
inline PlanInput plan(std::vector<PlannedGas> gases, std::vector<DiveLevel> levels = {}) {
  PlanInput in;
  in.gases = std::move(gases);
  in.levels = std::move(levels);
  in.config.gfLow = 0.3;
  in.config.gfHigh = 0.8;
  return in;
}

// The context the planner builds once per plan: of a request, or of a
// sea-level plan with the given gases.
inline PlanContext context_of(PlanInput in) { return make_plan_context(std::move(in)); }
inline PlanContext gases_context(std::vector<PlannedGas> gases) { return make_plan_context(plan(std::move(gases))); }

// `steps` with each row naming its gas of `plan` as the planner does, by its
// index (ScheduleStep::gasIndex): the first gas of the row's label. A row
// whose label no gas of the plan carries names none.
inline std::vector<ScheduleStep> on_gases(const PlanContext& plan, std::vector<ScheduleStep> steps) {
  for (ScheduleStep& row : steps) {
    row.gasIndex.reset();
    for (std::size_t i = 0; i < plan.gas_labels.size(); ++i) {
      if (plan.gas_labels[i] != row.gas) continue;
      row.gasIndex = static_cast<uint32_t>(i);
      break;
    }
  }
  return steps;
}

inline std::vector<PlanIssueCode> codes(const std::vector<PlanIssue>& issues) {
  std::vector<PlanIssueCode> out;
  for (const auto& i : issues) out.push_back(i.code);
  return out;
}

}  // namespace quorvane::plan::test
