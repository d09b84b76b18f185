#pragma once
// The planner's commands: the front end's main call, plan_dive.
#include "dispatch/registry.hpp"

namespace quorvane::deco {
class WorkerScratch;  // deco/worker_scratch.hpp
}  // namespace quorvane::deco

namespace quorvane::planner {

// The answer of plan_dive for one request value: the result document, or
// the decoding error's text. The plan keeps its decay factors and row
// buffers in `scratch`, the calling thread's.
Result<dispatch::ResultJson> plan_dive(const json::Value& request, deco::WorkerScratch& scratch);

void register_planner_commands(dispatch::Registry& registry);

}  // namespace quorvane::planner
