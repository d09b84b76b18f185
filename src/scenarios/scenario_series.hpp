#pragma once
// One scenario of a plan rebuilt from its id alone, for the tissue loading
// along it. Scenarios are not kept between commands: the id names the
// scenario in the producers' own terms, and the lookup repeats their
// enumeration to find it, then plans it with tissue reports on.
//
// Accepted ids: the bailout scenarios of a rebreather plan ("all", "g2",
// "l0:g1+g3"), the loss-of-deco scenarios of an open-circuit plan
// ("lod:g1", "lod:l0:all"), an overrun dive ("ovr:{time}x{depth}") and a
// scenario of an overrun dive ("ovr:5x3/all"), one level deep.
#include <string>
#include <vector>

#include "core/result.hpp"
#include "dispatch/registry.hpp"
#include "json/value.hpp"
#include "plan/compartment_report.hpp"
#include "plan/plan_input.hpp"
#include "scenarios/scenario_requests.hpp"

namespace quorvane::scenarios {

// The compartment report of one schedule step.
struct TissueSnapshot {
  std::vector<plan::CompartmentReport> tissues{};
  double timeMin = 0;
  double depthM = 0;
};

struct ScenarioSnapshots {
  std::string scenario_id{};  // the id as asked for
  std::vector<TissueSnapshot> steps{};  // schedule order; steps without a report are left out
};

// The snapshots along the scenario `scenario_id` of `input`. The error is
// the request's validation or resolution text, the bailout set's refusal on
// a rebreather plan, a planner this build lacks, or "No scenario '{id}' in
// this plan's cylinder-loss set".
Result<ScenarioSnapshots> scenario_series(const plan::PlanInput& input, const std::string& scenario_id,
                                          const ScenarioPlanners& planners = engine_planners());

// {"scenarioId", "steps": [{"timeMin", "depthM", "tissues"}]}, the rows in
// their own key order.
std::string scenario_tissues_json(const ScenarioSnapshots& snapshots);

// plan_scenario_tissues for one `input` value and id: decoded, looked up and
// written.
Result<dispatch::ResultJson> plan_scenario_tissues(const json::Value& request, const std::string& scenario_id,
                                                   const ScenarioPlanners& planners = engine_planners());

}  // namespace quorvane::scenarios
