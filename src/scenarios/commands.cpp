#include "scenarios/commands.hpp"

#include <functional>
#include <memory>
#include <string>

#include "scenarios/bailout_analysis.hpp"
#include "scenarios/no_deco_limit.hpp"
#include "scenarios/repetitive_dive.hpp"
#include "scenarios/scenario_series.hpp"

namespace quorvane::scenarios {

void register_scenario_commands(dispatch::Registry& registry, const ScenarioPlanners& planners) {
  using dispatch::arg;
  using dispatch::args;
  using dispatch::text_arg;
  using dispatch::value_arg;

  // The request is decoded by the body, so a decoding error is answered with
  // its own text rather than as an argument error. Each call's analysis runs
  // on the blocking pool, its scenarios on as many of the pool's threads as
  // there are cores; a body that throws is answered with the runtime's text
  // for the failed task.
  registry.add("plan_ccr_bailout", args(value_arg("input")), [planners](const json::Value& request) {
    ScenarioPlanners parallel = planners;
    parallel.fork = runtime::ForkJoin::on_current_runtime();
    return plan_ccr_bailout(request, parallel);
  });
  registry.add("plan_scenario_tissues", args(value_arg("input"), text_arg("scenarioId")),
               [planners](const json::Value& request, const std::string& scenario_id) {
                 return plan_scenario_tissues(request, scenario_id, planners);
               });

  // Both plan dives, so their bodies run on the blocking pool (the table
  // says so), never on the thread that delivered the call.
  // Each call plans with scratch from the engines' shelf, as the scenario
  // sets do.
  const std::shared_ptr<deco::WorkerScratchShelf> shelf =
      planners.shelf ? planners.shelf : std::make_shared<deco::WorkerScratchShelf>();
  registry.add("tools_no_deco_limit", args(arg("input", std::cref(no_deco_limit_input_reader()))),
               [shelf](const NoDecoLimitInput& input) -> Result<json::Value> {
                 const deco::WorkerScratchShelf::Lease scratch = shelf->take();
                 QV_TRY_ASSIGN(answer, no_deco_limit_calculator(input, scratch.get()));
                 return no_deco_limit_json(answer);
               });
  registry.add("tools_repetitive_dive", args(arg("input", std::cref(repetitive_dive_input_reader()))),
               [shelf](const RepetitiveDiveInput& input) -> Result<json::Value> {
                 const deco::WorkerScratchShelf::Lease scratch = shelf->take();
                 QV_TRY_ASSIGN(answer, repetitive_dive_calculator(input, scratch.get()));
                 return repetitive_dive_json(answer);
               });
}

}  // namespace quorvane::scenarios
