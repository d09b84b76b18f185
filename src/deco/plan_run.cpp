#include "deco/plan_run.hpp"

#include "text/format.hpp"

namespace quorvane::deco {

planner::UnresolvablePlan no_breathable_gas_failure() {
  return planner::UnresolvablePlan{
      planner::UnresolvableReason::NoBreathableGas,
      "This scenario leaves no gas to breathe, so it has no schedule: there is nothing to ascend on. Keep at least "
      "one cylinder the diver can breathe at every depth of the dive.",
      std::nullopt};
}

planner::UnresolvablePlan deco_never_clears_failure(double depth_m) {
  return planner::UnresolvablePlan{
      planner::UnresolvableReason::DecoNeverClears,
      "Decompression never clears at " + text::shortest(depth_m) +
          " m on the configured gradient factors and available gas, so this dive has no schedule: the surfacing "
          "ceiling stays above the stop however long the diver waits. Raise GF_high or add a higher-O\u2082 "
          "decompression gas.",
      depth_m};
}

planner::UnresolvablePlan schedule_too_long_failure() {
  return planner::UnresolvablePlan{
      planner::UnresolvableReason::InvalidRequest,
      "This plan is too long to compute: its schedule would run past 20,000 rows (one a minute at the levels and "
      "stops) or past 100 days. Shorten the bottom times, use fewer or shallower levels, or raise the descent and "
      "ascent rates.",
      std::nullopt};
}

}  // namespace quorvane::deco
