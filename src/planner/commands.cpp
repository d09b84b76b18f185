#include "planner/commands.hpp"

#include <memory>
#include <string>
#include <utility>

#include "deco/worker_scratch.hpp"
#include "json/members.hpp"
#include "json/write.hpp"
#include "plan/plan_read.hpp"
#include "plan/result_json.hpp"
#include "planner/plan_driver.hpp"

using namespace quorvane::plan;

namespace quorvane::planner {

Result<dispatch::ResultJson> plan_dive(const json::Value& request, deco::WorkerScratch& scratch) {
  QV_TRY_ASSIGN(input, deserialize_plan_input(request));
  PlanResult result = run_dive_plan(std::move(input), scratch);
  dispatch::ResultJson answer{
      json::write_reused(expected_answer_size(result), [&](std::string& out) { write_plan_result(out, result); })};
  scratch.give_back_row_buffer(std::move(result.steps));
  return answer;
}

void register_planner_commands(dispatch::Registry& registry) {
  using namespace dispatch;
  // The request is decoded by the body, so a decoding error is answered with
  // its own text rather than as an argument error.
  // Calls run side by side on the blocking pool; each plans with scratch
  // taken from the command's shelf for as long as it runs.
  registry.add("plan_dive", args(value_arg("input")),
               [shelf = std::make_shared<deco::WorkerScratchShelf>()](const json::Value& request) {
                 const deco::WorkerScratchShelf::Lease scratch = shelf->take();
                 return plan_dive(request, *scratch);
               });
  // A request too long to read is refused the way the request's own bounds
  // refuse one: as a plan that could not be made, with the sentence.
  registry.refuse_size_as("plan_dive", [](const std::string& sentence) -> Outcome {
    PlanResult refused;
    refused.summary.unresolvable = UnresolvablePlan{UnresolvableReason::InvalidRequest, sentence, std::nullopt};
    std::string answer;
    write_plan_result(answer, refused);
    return answer;
  });
}

}  // namespace quorvane::planner
