/*
 * Checks a gas switch for isobaric counterdiffusion and turns what it finds into plan issues with
 * readable text. The check passes both mixes, the depth and the configured limits to the gas
 * library, then adds one issue per violation returned. A separate test tells whether a dive
 * carries helium and goes deep enough for such checks to matter; the switch check does not call
 * it, so the two can be used independently.
 */
#include "deco/counterdiffusion.hpp"

#include <cmath>
#include <string>
#include <variant>

#include <fmt/format.h>

#include "gas/icd.hpp"
#include "text/format.hpp"

namespace quorvane::deco {
namespace {

// A figure "as it is": the shortest text that reads back to the same number,
// without a trailing ".0" on whole numbers (9.6, 30, 0).
std::string plain(double v) { return fmt::format("{}", v); }

// Visitor with one overload per violation type. std::visit needs a match for each alternative, so
// a new type in the variant stops compiling until its sentence is added here. Pressures are cut to
// two decimals, while percentages and depths are printed unrounded.
struct ViolationText {
  std::string operator()(const gas::icd::N2FractionIncreaseTooLarge& v) const {
    return fmt::format("nitrogen jumps {}% in one breath, past the {}% you allow", plain(v.actualPct),
                       plain(v.limitPct));
  }
  std::string operator()(const gas::icd::HeFractionDecreaseTooLarge& v) const {
    return fmt::format("helium drops {}% in one breath, past the {}% you allow", plain(v.actualPct),
                       plain(v.limitPct));
  }
  std::string operator()(const gas::icd::PpN2IncreaseTooLarge& v) const {
    return fmt::format("nitrogen pressure rises {} bar, past the {} bar you allow", text::fixed(v.actualBar, 2),
                       text::fixed(v.limitBar, 2));
  }
  std::string operator()(const gas::icd::PpHeDecreaseTooLarge& v) const {
    return fmt::format("helium pressure falls {} bar, past the {} bar you allow", text::fixed(v.actualBar, 2),
                       text::fixed(v.limitBar, 2));
  }
  std::string operator()(const gas::icd::SwitchAtCeiling& v) const {
    return fmt::format("it happens on the {} m deco ceiling", plain(v.ceilingM));
  }
  std::string operator()(const gas::icd::EadMismatch& v) const {
    return fmt::format("narcotic depth shifts {} m, from {} m to {} m", plain(v.diffM), plain(v.fromEadM),
                       plain(v.toEadM));
  }
};

}  // namespace

std::string_view switch_kind_text(SwitchKind kind) {
  switch (kind) {
    case SwitchKind::HandoffSwitch: return "handoff switch";
    case SwitchKind::BailoutSwitch: return "bailout switch";
    // Breaks out to the final return, which also serves values outside the enumerators. The
    // returned views point at string literals and stay valid for the whole run.
    case SwitchKind::GasSwitch: break;
  }
  return "gas switch";
}

// Needs a gas with helium and a deepest level at or below the minimum depth: with a minimum of 40
// m, 39 m fails and 40 m passes. A minimum that is not a positive finite number sets no depth
// condition, and a non-finite deepest level counts as deep enough.
bool deep_helium_dive(std::span<const plan::PlannerGas> gases, double deepest_level_depth_m,
                      const plan::PlanConfig& config) {
  bool helium = false;
  for (const plan::PlannerGas& g : gases) helium = helium || g.he_fraction > 0.0;
  if (!helium) return false;
  // Without a configured check the default-constructed settings supply the depth, matching the
  // fallback for the limits in switch_counterdiffusion_check.
  const double min_depth = config.icdConfig ? config.icdConfig->minDepthM : plan::IcdCheckConfig{}.minDepthM;
  return !(std::isfinite(min_depth) && min_depth > 0.0) || !std::isfinite(deepest_level_depth_m) ||
         min_depth <= deepest_level_depth_m;
}

// Appends to the caller's list and leaves existing issues alone; a switch with no violations adds
// nothing.
void switch_counterdiffusion_check(std::vector<plan::PlanIssue>& issues, const plan::PlanConfig& config,
                                   SwitchKind kind, double from_o2_fraction, double from_he_fraction,
                                   double to_o2_fraction, double to_he_fraction, double depth_m,
                                   std::optional<double> ceiling_m, double time_min) {
  const plan::IcdCheckConfig limits = config.icdConfig.value_or(plan::IcdCheckConfig{});
  gas::IcdSwitchQuery query;
  // The query takes percentages while this function receives fractions, so 0.18 and 0.45 become 18
  // and 45. The labels below are built from the fractions.
  query.from = gas::GasMix{from_o2_fraction * 100.0, from_he_fraction * 100.0};
  query.to = gas::GasMix{to_o2_fraction * 100.0, to_he_fraction * 100.0};
  query.depth_m = depth_m;
  query.ceiling_m = ceiling_m;
  const gas::IcdCheckResult result = gas::evaluate_icd_switch(query, limits);
  for (const gas::IcdViolation& violation : result.violations) {
    // A fresh note for each violation, because it is moved into the issue. A switch that breaks
    // two limits therefore yields two issues that differ only in their violation text.
    plan::note::IsobaricCounterDiffusion note;
    note.switch_kind = std::string(switch_kind_text(kind));
    note.from_gas_label = plan::gas_label(from_o2_fraction, from_he_fraction);
    note.to_gas_label = plan::gas_label(to_o2_fraction, to_he_fraction);
    note.depth_m = depth_m;
    note.violations = std::visit(ViolationText{}, violation);
    note.time_min = time_min;
    issues.push_back(plan::make_plan_issue(std::move(note), plan::scope::Primary{}));
  }
}

}  // namespace quorvane::deco
