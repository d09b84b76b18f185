#pragma once
// The two hybrid planners. Both fly the descent and the bottom with the
// tissues of both models side by side (Bühlmann ZH-L16C and the plan's
// Thalmann set) and search the frontier of ascents from the end of the bottom
// (frontier_search.hpp):
//
// - Hybrid OC (`HybridMaxCeiling`) builds its own ascent stop by stop on the
//   frontier grid, holding while the hybrid ceiling lies below the next grid
//   depth; the frontier rows are reported beside it and never replace it.
// - Hybrid Frontier (`HybridFrontier`) flies the chosen frontier row; when the
//   search finds none, the dive is planned on plain Bühlmann instead.
//
// Neither returns an error: every condition ends up in the result. Each takes
// the state carried from the dive before and gives back the state it leaves.
#include <cstdint>
#include <string_view>

#include "deco/frontier_search.hpp"
#include "deco/hybrid_carry.hpp"
#include "plan/plan_context.hpp"
#include "plan/plan_result.hpp"

namespace quorvane::deco {

struct HybridOutcome {
  plan::PlanResult result;
  HybridCarryState exit;
};

// How a hybrid planner runs its frontier search. A Hybrid OC dive replayed
// in a series keeps only its runtime, depth and exit state, none of which
// depends on the search, so the replay turns it off.
struct HybridSearchOptions {
  bool search = true;
  FrontierExecution execution{};
};

// The longest time the Hybrid OC planner holds at one stop before it calls
// the decompression one that never clears.
inline constexpr double kMaxHybridHoldMin = 1440;

HybridOutcome hybrid_oc_planner(const plan::PlanContext& plan, const HybridCarryState& entry,
                                const HybridSearchOptions& options = {});

HybridOutcome hybrid_frontier_planner(const plan::PlanContext& plan, const HybridCarryState& entry,
                                      const HybridSearchOptions& options = {});

// The Hybrid Frontier planner's dive flown along `row` instead of the row its
// search would choose: the same descent, bottom, ascent, notes and output,
// with no frontier rows.
HybridOutcome fly_frontier_row(const plan::PlanContext& plan, const HybridCarryState& entry,
                               const plan::FrontierLabel& row);

// A plan without gases under planner `label` ("Hybrid OC", "Hybrid Frontier"):
// the plain Bühlmann plan with the fallback note and an empty hybrid output.
plan::PlanResult hybrid_no_gas_fallback(const plan::PlanContext& plan, std::string_view label);

// The chosen row's figures in the hybrid output: the first `Balanced` row,
// else the first row; zero figures and even fractions without a row.
void set_chosen_row(plan::HybridOutput& output, const plan::FrontierLabel* chosen);

// The row a planner chooses of `rows`: the first `Balanced`, else the first;
// none when there is no row.
const plan::FrontierLabel* chosen_frontier_row(const std::vector<plan::FrontierLabel>& rows);

}  // namespace quorvane::deco
