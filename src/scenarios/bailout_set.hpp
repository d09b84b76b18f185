#pragma once
// The open-circuit bailout scenarios of a rebreather plan: the loop dive is
// planned once for its runtime, then one bailout ascent for every bailout
// point (the end of the bottom, the end of each earlier level) and every
// combination of the carried bailout gases; an ascent longer than five times
// the loop dive is not survivable and is left out.
//
// The ids and their order are a contract with the scenario lookup, which
// repeats the enumeration without planning (bailout_points and
// bailout_scenario_id).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "plan/plan_input.hpp"
#include "plan/plan_issue.hpp"
#include "plan/scenario_options.hpp"
#include "scenarios/option_texts.hpp"
#include "scenarios/scenario_requests.hpp"

namespace quorvane::scenarios {

// Above this many bailout gases only the all-gas and single-gas
// combinations are planned at the end of the bottom.
inline constexpr std::size_t kMaxCombinedBailoutGases = 5;
// A scenario running longer than this multiple of the loop dive is left out.
inline constexpr double kSurvivableRuntimeMultiple = 5;

struct BailoutSetOutcome {
  std::vector<plan::BailoutOption> options;  // the kept scenarios, in enumeration order
  // Where the last end-of-bottom scenario planned (kept or not) bailed out;
  // 0 when none was planned.
  double bailout_at_min = 0;
  double bailout_depth_m = 0;
  double primary_runtime_min = 0;  // the loop dive's runtime
};

// One bailout point with its gas combinations (each ascending), in order.
struct BailoutPointCombinations {
  BailoutPoint point;
  std::vector<std::vector<uint64_t>> combinations;
};

// Indices of the `OcBailout` and `DiluentBailout` gases, in list order.
std::vector<uint64_t> bailout_gas_indices(const std::vector<plan::PlannedGas>& gases);

// The bailout points of a dive of `level_count` levels with their gas
// combinations; appends `bailoutCombinationsOmitted` to `issues` when there
// are more bailout gases than are combined.
std::vector<BailoutPointCombinations> bailout_points(std::size_t level_count, const std::vector<uint64_t>& gases,
                                                     std::vector<plan::PlanIssue>& issues);

// "all", "g2+g4", "l0:all", "l1:g3"; `bailout_gas_count` is the plan's n.
std::string bailout_scenario_id(const BailoutPoint& point, const std::vector<uint64_t>& combination,
                                std::size_t bailout_gas_count);

// Why no bailout set can be planned for `input`: it carries no bailout gas,
// or it plans on neither Bühlmann (VPM-B included) nor Thalmann. None when a
// set can be planned.
std::optional<Error> bailout_set_refusal(const plan::PlanInput& input);

// The bailout scenarios of a rebreather request whose no-decompression levels
// are resolved. Set-level issues (VPM-B planned on Bühlmann, combinations or
// scenarios left out) are appended to `issues` with the primary scope; each
// scenario's own issues travel in its plan under `scope_fn`'s scope. A request
// without bailout gas, or on a planner other than Bühlmann or Thalmann, is
// the error. Each scenario's id is `id_prefix` before the id of its point and
// gases (`scope_fn` is given the latter). With `texts`, each kept scenario is
// written into it as soon as it is planned and `options` is left empty.
Result<BailoutSetOutcome> scenario_set(const plan::PlanInput& input, std::vector<plan::PlanIssue>& issues,
                                       const ScenarioScopeFn& scope_fn,
                                       const ScenarioPlanners& planners = engine_planners(),
                                       OptionTexts* texts = nullptr, std::string_view id_prefix = {});

}  // namespace quorvane::scenarios
