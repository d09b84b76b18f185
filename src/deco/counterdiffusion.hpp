#pragma once
// The isobaric counter-diffusion check at a gas switch of a plan. A switch
// from a helium-rich gas to a nitrogen-rich one can load tissue faster than it
// unloads; on a deep helium dive every switch the planner makes goes through
// the gas tools' switch evaluator, and each violation it finds becomes one
// planner issue naming the switch. The check never changes the schedule.
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "plan/plan_config.hpp"
#include "plan/plan_issue.hpp"
#include "plan/planner_gas.hpp"

namespace quorvane::deco {

// The kind of switch, as the issue message names it.
enum class SwitchKind : uint8_t { GasSwitch, HandoffSwitch, BailoutSwitch };
// "gas switch", "handoff switch", "bailout switch".
std::string_view switch_kind_text(SwitchKind kind);

// Whether the plan checks its switches: some gas carries helium and the
// deepest level reaches the configured minimum depth (80 m without settings),
// or either depth is not a usable number.
bool deep_helium_dive(std::span<const plan::PlannerGas> gases, double deepest_level_depth_m,
                      const plan::PlanConfig& config);

// Appends one `isobaricCounterDiffusion` issue (primary scope, at `time_min`)
// per violation of the switch from one mix to the other at `depth_m`, under
// the plan's counter-diffusion settings or their defaults. `ceiling_m` is
// given only when the switch counts as made under a decompression ceiling.
void switch_counterdiffusion_check(std::vector<plan::PlanIssue>& issues, const plan::PlanConfig& config,
                                   SwitchKind kind, double from_o2_fraction, double from_he_fraction,
                                   double to_o2_fraction, double to_he_fraction, double depth_m,
                                   std::optional<double> ceiling_m, double time_min);

}  // namespace quorvane::deco
