#include "planner/ccr_gas_plan.hpp"

namespace quorvane::planner {

// Not built yet: the loop-gas budget it runs is still to come. Until then a
// plan carries no rebreather gas plan rather than an empty one.
std::optional<CcrGasPlan> prepare_ccr_gas_plan(const PlanInput&, std::span<const ScheduleStep>) {
  return std::nullopt;
}

}  // namespace quorvane::planner
