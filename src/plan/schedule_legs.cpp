#include "plan/schedule_legs.hpp"

namespace quorvane::plan {
namespace {

constexpr double kDepthToleranceM = 1e-9;

bool same_gas(const ScheduleStep& a, const ScheduleStep& b) { return a.gas == b.gas && a.mode == b.mode; }

}  // namespace

ScheduleLeg segment_transition(std::span<const ScheduleStep> steps, std::size_t n) {
  const ScheduleStep& end = steps[n];
  ScheduleLeg leg;
  leg.gas = end.gas;
  leg.gasIndex = end.gasIndex;
  leg.mode = end.mode;
  leg.endDepthM = end.depthM;
  leg.endTimeMin = end.timeMin;
  if (end.mode == CircuitMode::CC) leg.endPpo2 = end.ppo2;
  leg.endsOnLevel = end.stepType == StepType::Level;

  const auto point = [&leg] {
    leg.startDepthM = leg.endDepthM;
    leg.startTimeMin = leg.endTimeMin;
    leg.startPpo2 = leg.endPpo2;
    return leg;
  };
  if (n == 0) return point();

  const ScheduleStep& prev = steps[n - 1];
  const bool same = same_gas(prev, end);
  if (prev.depthM > end.depthM + kDepthToleranceM) {
    const bool loop_change = prev.mode == CircuitMode::CC && end.mode == CircuitMode::CC && !same;
    const bool open_change = prev.mode == CircuitMode::OC && !same;
    if (loop_change || open_change) return point();
  }
  leg.startDepthM = prev.depthM;
  leg.startTimeMin = prev.timeMin;
  if (end.mode == CircuitMode::CC) {
    if (prev.mode == CircuitMode::OC || prev.gas != end.gas) {
      leg.startPpo2 = end.ppo2;
    } else {
      leg.startPpo2 = prev.ppo2 ? prev.ppo2 : end.ppo2;
    }
  }
  return leg;
}

std::vector<ScheduleLeg> schedule_legs(std::span<const ScheduleStep> steps) {
  std::vector<ScheduleLeg> legs;
  legs.reserve(steps.size());
  for (std::size_t n = 0; n < steps.size(); ++n) legs.push_back(segment_transition(steps, n));
  return legs;
}

}  // namespace quorvane::plan
