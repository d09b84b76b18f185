#pragma once
// The oxygen-failure contingencies of a rebreather plan: every failure point
// (a level, a gas plugged into the loop, hand-flown or semi-closed, and how
// the dive goes on) is flown on the failed loop and planned, annotated with
// what the diver must know about it and priced in gas; the set as a whole
// tells the diver which contingency is worst for decompression and which for
// gas.
//
// Points come in three blocks: exit-then-ascend (only with an exit time) from
// the last level to the first, the profile completed on the failed loop
// (when enabled) from the first level to the last, and the ascent at once
// from the last level to the first; within a block by level, then plug gas,
// then loop mode (manual first).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "plan/plan_input.hpp"
#include "plan/plan_issue.hpp"
#include "plan/scenario_options.hpp"
#include "scenarios/contingency_settings.hpp"
#include "scenarios/scenario_requests.hpp"

namespace quorvane::scenarios {

// At most this many points are planned: the first and the last half of them.
inline constexpr std::size_t kMaxContingencyPoints = 40;

// Every failure point of a plan of `level_count` levels, in order, before the cap.
std::vector<ContingencyPoint> contingency_points(const ContingencyValues& values, std::size_t level_count);

// "o2fail:abort:l0:g1", "scr:exit:l2:g0".
std::string contingency_id(const ContingencyPoint& point);
// "O₂ fails at 45 m, end of the level - manual on 10/50".
std::string contingency_label(const ContingencyPoint& point, const ContingencyValues& values,
                              const std::vector<plan::DiveLevel>& levels);

// The contingencies of a validated rebreather request (its no-decompression
// levels are resolved here), in the order of their points. Never fails:
// set-level issues (a target or plug gases it cannot plan, the cap, points
// that could not be planned, the worst-case guidance and summary) are
// appended to `issues` with the primary scope; each contingency's own issues
// travel in its plan under its scope. A request without enabled
// contingencies, on a planner other than Bühlmann or Thalmann, or without
// levels has none and adds nothing.
std::vector<plan::CcrBailoutScenario> ccr_failure_scenarios(const plan::PlanInput& input,
                                                               std::vector<plan::PlanIssue>& issues,
                                                               const ScenarioPlanners& planners = engine_planners());

// The contingencies worst for decompression (the greatest `ttsMin`) and for
// gas (the greatest positive `volumeHighL` of its figures, 0 without one),
// as indices into the list; a later contingency takes the choice unless the
// current one is strictly worse, so ties (and values that do not compare)
// go to the later one. None for an empty list.
struct WorstContingencies {
  std::size_t decompression = 0;
  std::size_t gas = 0;
  double gas_litres = 0;  // the worst for gas's figure
};
std::optional<WorstContingencies> worst_contingencies(std::span<const plan::CcrBailoutScenario> contingencies);

}  // namespace quorvane::scenarios
