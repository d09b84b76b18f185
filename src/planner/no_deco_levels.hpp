#pragma once
// Levels planned "until the no-decompression limit": the limit at a level is
// searched by planning the dive cut short after that level with trial times
// (whole minutes, 0 to 300), and every such level is rewritten as a minutes
// level of limit − margin before the plan itself is planned.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <fmt/core.h>

#include "core/result.hpp"
#include "plan/plan_context.hpp"
#include "plan/plan_input.hpp"
#include "plan/plan_issue.hpp"
#include "plan/plan_result.hpp"

namespace quorvane::planner {

inline constexpr uint32_t kNoDecoSearchCapMin = 300;
inline constexpr double kDefaultNoDecoMarginMin = 3;

struct NoDecoLimitResult {
  std::optional<uint64_t> compartment{};  // from 0, as the compartment rows count; when asked for and 1 ≤ limit ≤ 300
  bool found = false;                     // false: even 301 min needs no stop
  uint32_t ndl = 0;
  uint32_t cap = kNoDecoSearchCapMin;
  friend bool operator==(const NoDecoLimitResult&, const NoDecoLimitResult&) = default;
};

// The limit at level `level_index` (from 0) of the plan; the level's own time
// and mode are ignored. Earlier levels and every preceding dive must be
// minutes levels. Each trial is the model's schedule alone: whether it has a
// stop is all the search asks. Errors are texts for the user.
Result<NoDecoLimitResult> no_deco_limit_at_level(const plan::PlanContext& plan, std::size_t level_index,
                                                 bool want_compartment);

// The compartment with the greatest gradient percentage at the end of the
// dive cut after `level_index` with that level at `minutes`; none when the
// schedule has no compartment rows.
std::optional<uint64_t> limiting_compartment_at(const plan::PlanContext& plan, std::size_t level_index, uint32_t minutes);

// The compartment number of the row with the greatest gradient-factor
// percentage (doubles in their total order; the later row wins a tie); none
// for no rows.
std::optional<uint64_t> limiting_compartment(const std::vector<plan::CompartmentReport>& rows);

// "Dive {k}, level {n}" for a preceding dive, "Level {n}" otherwise.
inline std::string level_label(bool preceding_dive, std::size_t dive_number, std::size_t level_number) {
  return preceding_dive ? fmt::format("Dive {}, level {}", dive_number, level_number)
                        : fmt::format("Level {}", level_number);
}

struct ResolvedDiveLevels {
  std::vector<plan::DiveLevel> levels;
  std::vector<plan::PlanIssue> issues;
  std::vector<plan::LevelTiming> timings;
};

// Resolves every level of one dive (the request of that dive alone, its
// earlier dives as preceding dives). The searches plan with `scratch`, the
// calling thread's, when given.
std::variant<ResolvedDiveLevels, plan::UnresolvablePlan> resolve_dive_levels(const plan::PlanInput& dive, bool preceding_dive,
                                                                      std::size_t dive_number,
                                                                      deco::WorkerScratch* scratch = nullptr);

struct NoDecoUnchanged {};
struct NoDecoResolved {
  plan::PlanInput input;
  std::vector<plan::PlanIssue> issues;
  std::vector<plan::LevelTiming> timings;  // the plan's own levels
};
using NoDecoResolution = std::variant<NoDecoUnchanged, plan::UnresolvablePlan, NoDecoResolved>;

// The searches plan with `scratch`, the calling thread's, or with scratch of
// their own.
NoDecoResolution resolve_no_deco_levels(const plan::PlanInput& input, deco::WorkerScratch* scratch = nullptr);

}  // namespace quorvane::planner
