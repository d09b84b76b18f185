#pragma once
// The few inputs of a plan request the planner cannot repair: site altitude,
// gradient factors, each level's depth and time (the planned dive's and the
// preceding dives'), and a diluent on a closed-circuit plan. The first
// failure is one sentence for the diver.
#include <optional>

#include "plan/plan_input.hpp"
#include "plan/plan_result.hpp"

namespace quorvane::planner {

inline constexpr double kMaxLevelDepthM = 300;
// A level longer than a day is a typing error, and planning it minute by
// minute would only waste the diver's time.
inline constexpr double kMaxLevelTimeMin = 1440;

// None when the request can be planned, else an `InvalidRequest` record whose
// detail is the sentence.
std::optional<UnresolvablePlan> validate_plan_input(const PlanInput& input);

}  // namespace quorvane::planner
