#pragma once
// What the no-decompression-limit and repetitive-dive calculators hand the
// planner: their dive descriptions checked with the texts the user sees, the
// model settings of a calculator request, and plan requests for a one-level
// dive and for a dive that follows an earlier one. The calculators ask the
// planner itself rather than carry formulas of their own, so their answers
// match what a plan of the same dive would show.
#include <optional>
#include <string_view>

#include "core/result.hpp"
#include "deco/worker_scratch.hpp"
#include "gas/gas_mix.hpp"
#include "plan/plan_config.hpp"
#include "plan/plan_input.hpp"

namespace quorvane::scenarios {

// The calculators' record of an earlier dive: one level on one gas.
struct PreviousDive {
  gas::GasMix gas{};
  double depthM = 0;
  double bottomMin = 0;
  friend bool operator==(const PreviousDive&, const PreviousDive&) = default;
};

// The model part of a calculator request after checking. Gradient factors
// are fractions (1.0 on the Thalmann model, which does not use them).
struct ToolModelSettings {
  double gf_low = 1.0;
  double gf_high = 1.0;
  double altitude_m = 0;
  plan::ThalmannVariant thalmann_variant = plan::ThalmannVariant::VVal79;
  plan::WaterType water_type = plan::WaterType::Salt;
  bool use_thalmann = false;
  friend bool operator==(const ToolModelSettings&, const ToolModelSettings&) = default;
};

// The calculators' labels of their dives.
inline constexpr std::string_view kDiveLabel = "Dive";
inline constexpr std::string_view kPreviousDiveLabel = "Previous dive";
inline constexpr std::string_view kNextDiveLabel = "Next dive";

// "{label}: depth must be more than 0 and at most 150 m."
Status validate_dive_depth(std::string_view label, double depth_m);
// Oxygen, then helium, then their sum, each with its "{label}: ..." text.
Status validate_dive_gas(std::string_view label, const gas::GasMix& mix);

// The earlier dive (depth, gas, bottom time) and then the surface interval.
Status validate_previous_dive(const PreviousDive& dive, double surface_interval_min);

// Gradient factors are percentages and are looked at only without the
// Thalmann model; an absent altitude is sea level, an absent set VVal79.
Result<ToolModelSettings> tool_model_settings(bool use_thalmann,
                                              std::optional<plan::ThalmannVariant> thalmann_variant,
                                              plan::WaterType water_type, std::optional<double> altitude_m,
                                              double gf_low_percent, double gf_high_percent);

// One level at `depth_m` for `bottom_time_min` minutes on one bottom gas, with
// the configuration an empty configuration object reads as, and the model
// choices of `settings`.
plan::PlanInput single_level_plan_input(const ToolModelSettings& settings, double depth_m, double bottom_time_min,
                                           double o2_percent, double he_percent);

// The next dive (one minute at `next_depth_m`) carrying the earlier dive as
// its preceding dive and starting `surface_interval_min` after the earlier
// dive surfaced. The earlier dive is planned alone to learn its run time; a
// dive that cannot be planned is the error. It plans with `scratch`, the
// calling thread's, when given.
Result<plan::PlanInput> repetitive_plan_input(const ToolModelSettings& settings, const PreviousDive& previous,
                                                 double next_depth_m, double next_o2_percent, double next_he_percent,
                                                 double surface_interval_min, deco::WorkerScratch* scratch = nullptr);

}  // namespace quorvane::scenarios
