#include "plan/breathable_rows.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "text/format.hpp"

namespace quorvane::plan {
namespace {

constexpr double kHypoxicFloorBar = 0.16;
constexpr double kSurfaceAirOxygen = 0.2095;
constexpr double kBelowFloorBar = 1e-9;  // a row this close to the floor is on it
constexpr double kSameDepthM = 1e-6;

// Where a row's gas is thinnest and how thin it is there.
struct Thinnest {
  double ppo2_bar;
  double depth_m;
};

// The row's gas at its thinnest. On the loop the loop's own figure (the loop
// adds oxygen as the diver goes up). On open circuit the leanest cylinder of
// the row's mix at the shallower end of the stretch the row covers: a descent
// row starts at the row before it, an ascent row ends at its own depth. None
// for a row that names no gas of the plan or no loop figure.
std::optional<Thinnest> thinnest(const PlanContext& plan, std::span<const ScheduleStep> steps, std::size_t n) {
  const ScheduleStep& row = steps[n];
  if (row.mode == CircuitMode::CC) {
    if (!row.ppo2) return std::nullopt;
    return Thinnest{*row.ppo2, std::fmax(row.depthM, 0.0)};
  }
  if (!row.gasIndex || *row.gasIndex >= plan.gases.size()) return std::nullopt;
  double depth = row.depthM;
  if (n > 0 && steps[n - 1].depthM < depth) depth = steps[n - 1].depthM;
  depth = std::isfinite(depth) ? std::fmax(depth, 0.0) : 0.0;
  return Thinnest{plan.ambient_at(depth) * oxygen_range(plan, plan.gases[*row.gasIndex]).smallest, depth};
}

// The part of the dive a row is, as the failure names it.
std::string_view where(std::span<const ScheduleStep> steps, std::size_t n, double depth_m) {
  if (n == 0) return "before the descent";
  switch (steps[n].stepType) {
    case StepType::Descent: return "on the way down";
    case StepType::Level: return "on the bottom";
    case StepType::Ascent: return depth_m <= kSameDepthM ? "at the end of the ascent" : "on the way up";
    case StepType::SafetyStop: return "at the safety stop";
    case StepType::GasSwitch: return "at a gas switch";
    case StepType::SetpointSwitch: return "at a setpoint switch";
    case StepType::Stop: return "at a stop";
  }
  return "on this dive";
}

// Floored, not rounded: 0.1599 bar must read 0.15, never the 0.16 floor.
std::string ppo2_text(double ppo2) { return text::fixed(std::floor(ppo2 * 100.0) / 100.0, 2); }

template <class Hypoxic>
UnresolvablePlan stop_failure(std::span<const ScheduleStep> steps, std::size_t first, const Thinnest& at,
                              double floor, const Hypoxic& hypoxic) {
  // Every minute the schedule spends at that stop on that gas.
  const ScheduleStep& stop = steps[first];
  double minutes = 0;
  for (std::size_t n = 1; n < steps.size(); ++n) {
    const ScheduleStep& s = steps[n];
    if (s.stepType != StepType::Stop || s.gas != stop.gas || std::fabs(s.depthM - stop.depthM) > kSameDepthM ||
        !hypoxic(n)) {
      continue;
    }
    minutes += std::fmax(s.timeMin - steps[n - 1].timeMin, 0.0);
  }
  const double depth = text::tenths_up(stop.depthM);
  return UnresolvablePlan{
      UnresolvableReason::NoBreathableGas,
      fmt::format("On {} the schedule holds the diver {} min at the {} m stop at ppO\u2082 {} bar, below the {} bar "
                  "hypoxia threshold - this dive has no way to the surface and was not planned. Carry a gas that is "
                  "breathable at that stop.",
                  stop.gas, text::fixed(minutes, 0), text::shortest(depth), ppo2_text(at.ppo2_bar),
                  text::fixed(floor, 2)),
      depth};
}

}  // namespace

double hypoxic_floor_bar(const PlanContext& plan) {
  return std::fmin(kSurfaceAirOxygen * plan.site.surface_bar, kHypoxicFloorBar);
}

OxygenRange oxygen_range(const PlanContext& plan, const PlannerGas& gas) {
  OxygenRange range{gas.o2_fraction, gas.o2_fraction};
  for (const PlannerGas& other : plan.gases) {
    if (!same_mix(other, gas)) continue;
    range = {std::fmin(range.smallest, other.o2_fraction), std::fmax(range.largest, other.o2_fraction)};
  }
  return range;
}

std::optional<UnresolvablePlan> unbreathable_row_failure(const PlanContext& plan, std::span<const ScheduleStep> steps) {
  const double floor = hypoxic_floor_bar(plan);
  const auto thin_at = [&](std::size_t n) { return thinnest(plan, steps, n); };
  const auto hypoxic = [&](std::size_t n) {
    const std::optional<Thinnest> t = thin_at(n);
    return t && t->ppo2_bar < floor - kBelowFloorBar;
  };
  std::optional<std::size_t> first;
  for (std::size_t n = 0; n < steps.size(); ++n) {
    if (!hypoxic(n)) continue;
    // A stop held on the gas tells the diver most: it is named first.
    if (steps[n].stepType == StepType::Stop) return stop_failure(steps, n, *thin_at(n), floor, hypoxic);
    if (!first) first = n;
  }
  if (!first) return std::nullopt;
  const Thinnest at = *thin_at(*first);
  const double depth = text::tenths_up(at.depth_m);
  return UnresolvablePlan{
      UnresolvableReason::NoBreathableGas,
      fmt::format("On {} the diver breathes ppO\u2082 {} bar {} {}, below the {} bar hypoxia threshold - too "
                  "little oxygen to stay conscious, so this dive was not planned. Carry a gas that is breathable "
                  "there.",
                  steps[*first].gas, ppo2_text(at.ppo2_bar),
                  depth > 0.0 ? fmt::format("at {} m", text::shortest(depth)) : std::string("at the surface"),
                  where(steps, *first, at.depth_m), text::fixed(floor, 2)),
      depth};
}

}  // namespace quorvane::plan
