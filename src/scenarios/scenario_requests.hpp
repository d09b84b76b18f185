#pragma once
// What every scenario of a plan shares: the event it hands the planner
// besides the request (where the diver leaves the loop, and for a failed
// oxygen supply how the failed loop is flown), the planner entries a scenario
// runs on, the scope maker a caller supplies, and the three steps every
// scenario producer takes: resolve the request's no-decompression levels,
// plan on the configured Thalmann set, and scope the scenario plan's issues.
//
// The producers reach the planner only through `ScenarioPlanners`, so their
// enumeration, ids, labels, caps and scoping can be exercised with a planner
// that records its calls; `engine_planners()` are the real engines.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "deco/scenario_event.hpp"
#include "deco/worker_scratch.hpp"
#include "plan/plan_config.hpp"
#include "plan/plan_context.hpp"
#include "plan/plan_input.hpp"
#include "plan/plan_issue.hpp"
#include "plan/plan_result.hpp"
#include "runtime/fork_join.hpp"

namespace quorvane::scenarios {

// Where the diver leaves the loop or where the loop fails: at the end of the
// whole bottom phase, at the end of one level, or at the start of one level
// (loop failures only). `levelIndex` counts the plan's levels from 0.
using BailoutPointKind = deco::ScenarioTrigger;
struct BailoutPoint {
  BailoutPointKind kind = BailoutPointKind::AfterBottom;
  uint64_t level_index = 0;
  friend bool operator==(const BailoutPoint&, const BailoutPoint&) = default;
};

// The event a scenario hands the planner entry with the request: an
// open-circuit bailout on listed gases, or a failed loop.
using BailoutSpec = deco::ScenarioEvent;

// The open-circuit bailout at `point` onto `gas_indices` (indices into the
// request's gases, ascending).
BailoutSpec open_circuit_bailout(BailoutPoint point, std::vector<uint64_t> gas_indices);

// How a failed loop is flown: by hand at a target ppO2 (with the plan's
// diluent as its inert split when there is one), or as one of the
// semi-closed models.
using LoopFailureModel = std::variant<plan::loop_mode::Manual, plan::loop_mode::SemiClosed>;
plan::LoopMode loop_mode_of(const LoopFailureModel& model);

// The loop ppO2 (bar) of a failed loop at ambient pressure `ambient_bar`
// with the plugged gas's oxygen fraction: min(T, fO2 × P) by hand, the
// semi-closed models' own loop oxygen otherwise.
double failed_loop_ppo2(const LoopFailureModel& model, double o2_fraction, double ambient_bar);

// What a planner entry answers for a scenario: the plan, and where the
// bailout or failure took effect. `loopAssumedToM` is the answer's record of a
// bailout that ascended on the loop first; the engines never plan one (a
// bailout no gas can start at the bail point fails instead), so they leave it
// empty.
struct ScenarioPlan {
  plan::PlanResult plan{};
  double bailout_at_min = 0;
  double bailout_depth_m = 0;
  std::optional<double> loop_assumed_to_m{};
};

// The planner entries the scenarios run on. A model entry plans a context
// with a spec, or the plain dive without one (its plan then is the model's
// schedule only, for its runtime); `dive` is the whole plan driver.
// The producers plan their scenarios side by side on `fork` (one thread
// unless the caller gives it more), so the entries must be callable from
// several threads at once; the producers read the plans back in their own
// order, so the scenarios come out the same with any number of threads. The
// engines' entries plan each call with scratch taken from `shelf` for the
// call (whatever scratch the context names is not theirs to use on this
// thread), so no two threads ever share one.
using ModelEntry = std::function<ScenarioPlan(const plan::PlanContext&, const BailoutSpec*)>;
struct ScenarioPlanners {
  ModelEntry buhlmann;  // Bühlmann ZH-L16C (also the VPM-B requests)
  ModelEntry thalmann;  // the Thalmann set the configuration names
  std::function<plan::PlanResult(plan::PlanInput)> dive;
  runtime::ForkJoin fork{};
  // The scratch the engines' entries plan with, and what else plans for the
  // scenarios' commands; none for entries that plan without.
  std::shared_ptr<deco::WorkerScratchShelf> shelf{};
};
const ScenarioPlanners& engine_planners();

// The model entry a bailout scenario of `config` runs on: Thalmann for
// `Thalmann`, Bühlmann ZH-L16C otherwise.
const ModelEntry& bailout_entry(const ScenarioPlanners& planners, const plan::PlanConfig& config);

// Makes the issue scope of a scenario from its id, label, bailout time
// (minutes) and bailout depth (metres).
using ScenarioScopeFn =
    std::function<plan::PlanIssueScope(const std::string& id, const std::string& label, double at_min,
                                          double depth_m)>;
// The same for the scenarios without a bailout point (loss of a deco gas).
using GasLossScopeFn = std::function<plan::PlanIssueScope(const std::string& id, const std::string& label)>;

// The request with its no-decompression levels resolved: none when it has
// none to resolve (the caller goes on with its own request), the resolved
// copy otherwise (the resolution's notes and level timings dropped), or the
// resolution's error text.
Result<std::optional<plan::PlanInput>> resolve_scenario_input(const plan::PlanInput& input);

// The Thalmann planner entry of the configured parameter set (VVal-79 for a
// set this build does not know), finished as a scenario plan.
ScenarioPlan run_thalmann_variant(const plan::PlanContext& plan, const BailoutSpec& spec);

// Stamps `scope` on a scenario plan: the plan's gas-supply issues are made
// again for the scenario (with the ledger's checks when `check_gas`), and its
// primary issues take the scope and the scenario plan's name before their
// text. The primary scope changes nothing.
void scope_scenario_plan(plan::PlanResult& plan, const plan::PlanIssueScope& scope, bool check_gas);
// The primary issues of `issues` taken into `scope` (the scenario plan's
// name before their text); issues of another scenario keep theirs.
void scope_primary_issues(std::vector<plan::PlanIssue>& issues, const plan::PlanIssueScope& scope);

// The parts of a scenario's id and label that name its gases: "g1+g3" and
// "50% + 100%" for the gases at `indices` of `gases` (an index past the list
// names no gas label).
std::string gas_indices_id(const std::vector<uint64_t>& indices);
std::string gas_indices_label(const std::vector<plan::PlannedGas>& gases, const std::vector<uint64_t>& indices);

}  // namespace quorvane::scenarios
