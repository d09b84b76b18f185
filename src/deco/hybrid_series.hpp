#pragma once
// A hybrid plan with its repetitive series: the preceding dives replayed on
// the plan's hybrid planner, the state of both models and the oxygen dose
// carried across the surface intervals, then the dive itself planned from
// the state they leave.
#include "deco/frontier_search.hpp"
#include "plan/plan_context.hpp"
#include "plan/plan_result.hpp"

namespace quorvane::deco {

struct HybridSeriesOptions {
  FrontierExecution execution{};
  // Replayed Hybrid OC dives skip the frontier search, as their rows are
  // thrown away; tests turn it back on to show that nothing else changes.
  bool search_replayed_dives = false;
};

// The plan of `algorithm` HybridMaxCeiling or HybridFrontier (any other
// counts as HybridMaxCeiling), not yet finished: the series notes in front of
// the planner's own, and the series record when preceding dives were
// replayed.
plan::PlanResult plan_hybrid(const plan::PlanContext& plan, const HybridSeriesOptions& options = {});

}  // namespace quorvane::deco
