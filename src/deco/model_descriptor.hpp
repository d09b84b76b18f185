#pragma once
// What each decompression algorithm of a plan is, in one place: its name on
// the wire, the planner that plans it, whether a diver may still pick it for a
// new plan, and which of the other answers (no-decompression limit, repetitive
// loading, bailout and contingency sets, scenarios) it supports and on which
// tissues. Every decision that depends on the algorithm reads this row rather
// than comparing algorithms, so a new algorithm is decided here once: the
// switch in `describe` has no default, and the build stops until it has a row.
//
// The front end holds the same table (contract/src/deco-models.ts); the
// fixture tests/fixtures/deco_models.json holds what both tables state and a
// test on each side compares its table with it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "plan/plan_config.hpp"

namespace quorvane::deco {

// The planner that turns a request into the algorithm's schedule.
enum class ModelPlanner : uint8_t {
  Buhlmann,          // the schedule planner on ZH-L16C with gradient factors
  Thalmann,          // the schedule planner on the configured Thalmann set
  GfSolver,          // Bühlmann with gradient factors fitted to the Thalmann set
  HybridMaxCeiling,  // both models side by side, stop by stop on the combined ceiling
  HybridFrontier,    // both models side by side, the ascent chosen by the frontier search
};
inline constexpr std::size_t kModelPlannerCount = 5;
inline constexpr std::array<std::string_view, kModelPlannerCount> kModelPlannerNames{
    "Buhlmann", "Thalmann", "GfSolver", "HybridMaxCeiling", "HybridFrontier"};

// A single tissue model: the schedule planner's instance on Bühlmann or on the
// plan's Thalmann set.
enum class TissueModel : uint8_t { Buhlmann, Thalmann };

struct ModelDescriptor {
  plan::DecoAlgorithm algorithm;
  std::string_view name;  // on the wire
  ModelPlanner planner;
  // Offered for new plans; a legacy algorithm is still planned as it was.
  bool selectable;
  // Accepted but planned on Bühlmann, with a note that tells the diver so.
  bool planned_on_buhlmann_instead;
  // The plan's own tissues when it is planned on one model alone: the
  // no-decompression limit search and the repetitive loading need one; none
  // when the algorithm has no single no-stop limit.
  std::optional<TissueModel> own_tissues;
  // Bailout and contingency sets are offered.
  bool scenario_sets;
  // The model every scenario of the plan (bailout, failed loop, contingency,
  // scenario series) is planned on.
  TissueModel scenario_tissues;

  // Reads the plan's gradient factors (every planner but the Thalmann one).
  constexpr bool gradient_factors() const {
    switch (planner) {
      case ModelPlanner::Thalmann:
        return false;
      case ModelPlanner::Buhlmann:
      case ModelPlanner::GfSolver:
      case ModelPlanner::HybridMaxCeiling:
      case ModelPlanner::HybridFrontier:
        return true;
    }
    return true;
  }

  // Plans on both models side by side and reads the hybrid settings.
  constexpr bool hybrid() const {
    switch (planner) {
      case ModelPlanner::HybridMaxCeiling:
      case ModelPlanner::HybridFrontier:
        return true;
      case ModelPlanner::Buhlmann:
      case ModelPlanner::Thalmann:
      case ModelPlanner::GfSolver:
        return false;
    }
    return false;
  }
};

constexpr ModelDescriptor describe(plan::DecoAlgorithm algorithm) {
  using enum plan::DecoAlgorithm;
  constexpr auto B = TissueModel::Buhlmann;
  constexpr auto T = TissueModel::Thalmann;
  switch (algorithm) {
    case Buhlmann:
      return {.algorithm = algorithm, .name = "Buhlmann", .planner = ModelPlanner::Buhlmann, .selectable = true,
              .planned_on_buhlmann_instead = false, .own_tissues = B, .scenario_sets = true, .scenario_tissues = B};
    case VpmB:
      return {.algorithm = algorithm, .name = "VpmB", .planner = ModelPlanner::Buhlmann, .selectable = false,
              .planned_on_buhlmann_instead = true, .own_tissues = std::nullopt, .scenario_sets = true, .scenario_tissues = B};
    case Thalmann:
      return {.algorithm = algorithm, .name = "Thalmann", .planner = ModelPlanner::Thalmann, .selectable = true,
              .planned_on_buhlmann_instead = false, .own_tissues = T, .scenario_sets = true, .scenario_tissues = T};
    case HybridMaxCeiling:
      return {.algorithm = algorithm, .name = "HybridMaxCeiling", .planner = ModelPlanner::HybridMaxCeiling,
              .selectable = false, .planned_on_buhlmann_instead = false, .own_tissues = std::nullopt,
              .scenario_sets = false, .scenario_tissues = B};
    case HybridFrontier:
      return {.algorithm = algorithm, .name = "HybridFrontier", .planner = ModelPlanner::HybridFrontier,
              .selectable = false, .planned_on_buhlmann_instead = false, .own_tissues = std::nullopt,
              .scenario_sets = false, .scenario_tissues = B};
    case ThalmannGfSolver:
      return {.algorithm = algorithm, .name = "ThalmannGfSolver", .planner = ModelPlanner::GfSolver,
              .selectable = true, .planned_on_buhlmann_instead = false, .own_tissues = std::nullopt,
              .scenario_sets = false, .scenario_tissues = B};
  }
  // Only a value outside the enumeration gets here.
  return describe(Buhlmann);
}

// Every algorithm, in the order of the enumeration.
inline constexpr std::size_t kDecoAlgorithmCount = plan::kDecoAlgorithmNames.size();

constexpr bool descriptors_match_names() {
  for (std::size_t i = 0; i < kDecoAlgorithmCount; ++i) {
    const ModelDescriptor d = describe(static_cast<plan::DecoAlgorithm>(i));
    const bool same = d.algorithm == static_cast<plan::DecoAlgorithm>(i) && d.name == plan::kDecoAlgorithmNames[i];
    if (!same) return false;
  }
  return true;
}
static_assert(descriptors_match_names(), "an algorithm's row names it as the request reader does");

}  // namespace quorvane::deco
