#pragma once
// Small operations over a finished schedule that the profile checks, the gas
// ledgers and the result assembly share: the leg that ends at a schedule row.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plan/plan_input.hpp"
#include "plan/plan_result.hpp"
#include "plan/planner_gas.hpp"

namespace quorvane::plan {

// The stretch of the dive that ends at one schedule row. Gas and mode are
// those of the end row; a leg of a single point has start == end.
struct ScheduleLeg {
  std::string_view gas;  // the end row's gas label (points into the steps)
  std::optional<uint32_t> gas_index;  // the end row's gas (ScheduleStep::gasIndex)
  CircuitMode mode = CircuitMode::OC;
  double start_depth_m = 0;
  double start_time_min = 0;
  double end_depth_m = 0;
  double end_time_min = 0;
  std::optional<double> start_ppo2;  // the loop's ppO2 where the leg starts (closed circuit only)
  std::optional<double> end_ppo2;    // the end row's ppO2 when that row is on the loop
  bool ends_on_level = false;         // the end row is a Level row
};

// The leg ending at row `n` (n < steps.size()). Row 0 is a point. While
// ascending, a change of gas on open circuit, or of gas or mode between two
// loop rows, happens at the shallower row, so that leg is the point of row n:
// the deeper row did not breathe the new gas.
ScheduleLeg segment_transition(std::span<const ScheduleStep> steps, std::size_t n);

// One leg per row, in row order.
std::vector<ScheduleLeg> schedule_legs(std::span<const ScheduleStep> steps);

}  // namespace quorvane::plan
