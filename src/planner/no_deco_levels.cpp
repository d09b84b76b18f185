#include "planner/no_deco_levels.hpp"

#include <algorithm>

namespace quorvane::planner {
namespace {

bool has_no_deco(const std::vector<DiveLevel>& levels) {
  return std::any_of(levels.begin(), levels.end(),
                     [](const DiveLevel& l) { return l.timeMode == LevelTimeMode::NoDeco; });
}

}  // namespace

NoDecoResolution resolve_no_deco_levels(const PlanInput& input) {
  bool any = has_no_deco(input.levels);
  for (const PrecedingDive& dive : input.precedingDives) any = any || has_no_deco(dive.levels);
  if (!any) return NoDecoUnchanged{};
  return UnresolvablePlan{UnresolvableReason::NoDecoModeUnsupported,
                          "Levels planned to the no-decompression limit are not available yet.", {}};
}

}  // namespace quorvane::planner
