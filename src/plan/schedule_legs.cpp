/*
 * Pairs each schedule row with the row before it to describe the stretch between them. The end
 * values are copied first; the start then either collapses onto the end or is taken from the
 * previous row.
 */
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
  leg.gas_index = end.gasIndex;
  leg.mode = end.mode;
  leg.end_depth_m = end.depthM;
  leg.end_time_min = end.timeMin;
  if (end.mode == CircuitMode::CC) leg.end_ppo2 = end.ppo2;
  leg.ends_on_level = end.stepType == StepType::Level;

  const auto point = [&leg] {
    leg.start_depth_m = leg.end_depth_m;
    leg.start_time_min = leg.end_time_min;
    leg.start_ppo2 = leg.end_ppo2;
    return leg;
  };
  if (n == 0) return point();

  const ScheduleStep& prev = steps[n - 1];
  const bool same = same_gas(prev, end);
  // The tolerance keeps rounding noise at a constant depth from counting as an ascent. Going from
  // 21 m on one open-circuit gas to 6 m on another gives the point at 6 m; the same change without
  // an ascent keeps its full duration.
  if (prev.depthM > end.depthM + kDepthToleranceM) {
    const bool loop_change = prev.mode == CircuitMode::CC && end.mode == CircuitMode::CC && !same;
    const bool open_change = prev.mode == CircuitMode::OC && !same;
    if (loop_change || open_change) return point();
  }
  leg.start_depth_m = prev.depthM;
  leg.start_time_min = prev.timeMin;
  if (end.mode == CircuitMode::CC) {
    if (prev.mode == CircuitMode::OC || prev.gas != end.gas) {
      // The previous row's ppO2 belongs to another gas or to open circuit, so the end value stands
      // for the whole leg.
      leg.start_ppo2 = end.ppo2;
    } else {
      leg.start_ppo2 = prev.ppo2 ? prev.ppo2 : end.ppo2;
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
