#pragma once
// Copies of a plan request for the planning stages that change one: the
// no-decompression search, the series replay and the Bühlmann path each plan
// a modified copy and leave the caller's request as it was. The records are
// plain values, so a copy is always deep.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

#include "plan/plan_input.hpp"

namespace quorvane::plan {

inline PlanInput clone_plan_input(const PlanInput& input) { return input; }

// The first `count` dives (all of them without a count; a count past the end
// copies the whole list).
inline std::vector<PrecedingDive> clone_preceding_dives(const std::vector<PrecedingDive>& dives,
                                                        std::optional<std::size_t> count = std::nullopt) {
  const std::size_t n = std::min(count.value_or(dives.size()), dives.size());
  return {dives.begin(), dives.begin() + static_cast<std::ptrdiff_t>(n)};
}

// Releases the list and its memory.
inline void drop_preceding_dives(std::vector<PrecedingDive>& dives) { std::vector<PrecedingDive>().swap(dives); }

}  // namespace quorvane::plan
