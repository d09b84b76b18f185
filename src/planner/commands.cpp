#include "planner/commands.hpp"

#include <utility>

#include "json/write.hpp"
#include "planner/plan_driver.hpp"
#include "planner/plan_read.hpp"
#include "planner/result_json.hpp"

namespace quorvane::planner {

Result<dispatch::ResultJson> plan_dive(const json::Value& request) {
  QV_TRY_ASSIGN(input, deserialize_plan_input(request));
  if (std::optional<std::string> unavailable = algorithm_unavailable_text(input.config.algorithm)) {
    return Error{std::move(*unavailable)};
  }
  PlanResult result = run_dive_plan(std::move(input));
  return dispatch::ResultJson{json::write(plan_result_to_json(result), json::KeyOrder::Sorted)};
}

void register_planner_commands(dispatch::Registry& registry) {
  using namespace dispatch;
  // The request is decoded by the body, so a decoding error is answered with
  // its own text rather than as an argument error.
  auto whole_value = [](const json::Value& v) -> Result<json::Value> { return v; };
  registry.add("plan_dive", args(arg("input", whole_value)),
               [](const json::Value& request) { return plan_dive(request); });
}

}  // namespace quorvane::planner
