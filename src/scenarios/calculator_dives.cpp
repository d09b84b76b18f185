/*
 * Checks the figures typed into the dive calculators and turns accepted ones into plan requests.
 * The validators stop at the first failed check and return its text, and tool_model_settings does
 * the same for the model choices before yielding the settings that both request builders copy.
 * single_level_plan_input checks nothing, so its figures have to be validated beforehand.
 * repetitive_plan_input builds on it twice: it plans the earlier dive to learn its runtime, then
 * returns the request for the next dive without planning it.
 */
#include "scenarios/calculator_dives.hpp"

#include <fmt/format.h>

#include <cmath>

#include "plan/plan_clone.hpp"
#include "planner/plan_driver.hpp"

namespace quorvane::scenarios {
namespace {

// The error texts below spell these limits out as digits, so a changed limit needs its text
// changed with it.
constexpr double kMaxDepthM = 150;
constexpr double kMaxBottomMin = 300;
constexpr double kMaxSurfaceIntervalMin = 10080;  // one week
constexpr double kMaxAltitudeM = 6000;
// Percentages typed with many decimals may add up a hair above 100.
constexpr double kMaxGasSumPercent = 100.000000001;

// Zero, NaN and the infinities all count as not positive, so one call covers the lower end of a
// range and malformed numbers.
bool positive(double x) { return std::isfinite(x) && x > 0.0; }

}  // namespace

Status validate_dive_depth(std::string_view label, double depth_m) {
  if (!positive(depth_m) || depth_m > kMaxDepthM) {
    return Error{fmt::format("{}: depth must be more than 0 and at most 150 m.", label)};
  }
  return ok_status();
}

Status validate_dive_gas(std::string_view label, const gas::GasMix& mix) {
  // Pure oxygen passes and a mix without oxygen does not.
  if (!positive(mix.o2Percent) || mix.o2Percent > 100) {
    return Error{fmt::format("{}: oxygen must be more than 0 % and at most 100 %.", label)};
  }
  // Zero helium is accepted, but 100 % is refused because some oxygen is required. The isfinite
  // test is needed: both comparisons are false for a NaN, which would otherwise pass.
  if (!std::isfinite(mix.hePercent) || mix.hePercent < 0 || mix.hePercent >= 100) {
    return Error{fmt::format("{}: helium must be between 0 % and 100 %.", label)};
  }
  // Both shares are finite by now, so the sum is too. 21 % oxygen with 79 % helium passes, with 80
  // % it is refused.
  if (mix.o2Percent + mix.hePercent > kMaxGasSumPercent) {
    return Error{fmt::format("{}: oxygen and helium together cannot exceed 100 %.", label)};
  }
  return ok_status();
}

Status validate_previous_dive(const PreviousDive& dive, double surface_interval_min) {
  // The order of the checks decides which text is shown when several figures are wrong.
  QV_TRY(validate_dive_depth(kPreviousDiveLabel, dive.depthM));
  QV_TRY(validate_dive_gas(kPreviousDiveLabel, dive.gas));
  if (!positive(dive.bottomMin) || dive.bottomMin > kMaxBottomMin) {
    return Error{"Previous dive: bottom time must be more than 0 and at most 300 minutes."};
  }
  // An interval of 0 is accepted: the next dive then starts the moment the earlier one surfaces.
  if (!std::isfinite(surface_interval_min) || surface_interval_min < 0 ||
      surface_interval_min > kMaxSurfaceIntervalMin) {
    return Error{"Surface interval must be between 0 and 10080 minutes."};
  }
  return ok_status();
}

Result<ToolModelSettings> tool_model_settings(bool use_thalmann,
                                              std::optional<plan::ThalmannVariant> thalmann_variant,
                                              plan::WaterType water_type, std::optional<double> altitude_m,
                                              double gf_low_percent, double gf_high_percent) {
  ToolModelSettings settings;
  settings.use_thalmann = use_thalmann;
  settings.water_type = water_type;
  settings.thalmann_variant = thalmann_variant.value_or(plan::ThalmannVariant::VVal79);
  // The Thalmann model has no gradient factors: whatever the form still
  // holds from a Bühlmann calculation is neither checked nor used.
  if (!use_thalmann) {
    // Range first, order second, so the comparison of low with high only sees numbers within
    // range. Equal factors pass.
    if (!positive(gf_low_percent) || gf_low_percent > 100 || !positive(gf_high_percent) || gf_high_percent > 100) {
      return Error{"Gradient factors must be more than 0 and at most 100."};
    }
    if (gf_low_percent > gf_high_percent) return Error{"GF low cannot be higher than GF high."};
    // From here on the factors are fractions: 30 and 70 become 0.3 and 0.7.
    settings.gf_low = gf_low_percent / 100.0;
    settings.gf_high = gf_high_percent / 100.0;
  }
  // Altitude sits outside the gradient factor branch because it is checked and kept for both
  // models.
  const double altitude = altitude_m.value_or(0.0);
  if (!std::isfinite(altitude) || altitude < 0 || altitude > kMaxAltitudeM) {
    return Error{"Altitude must be between 0 and 6000 m."};
  }
  settings.altitude_m = altitude;
  return settings;
}

plan::PlanInput single_level_plan_input(const ToolModelSettings& settings, double depth_m, double bottom_time_min,
                                           double o2_percent, double he_percent) {
  plan::PlanInput input;
  input.levels.push_back(plan::DiveLevel{depth_m, bottom_time_min, plan::LevelTimeMode::Minutes, 3});

  plan::PlannedGas gas;
  // Gas shares stay percentages in a plan request, unlike the gradient factors copied further
  // down, which are already fractions.
  gas.o2Percent = o2_percent;
  gas.hePercent = he_percent;
  gas.useType = plan::PlannedGasUse::BottomGas;
  gas.volumeMultiplier = 1;
  input.gases.push_back(std::move(gas));

  // A default-constructed configuration holds what an empty configuration
  // object reads as (descent, ascent rates, ppO2 limits, stops, breathing
  // rates); only the model choices come from the calculator.
  plan::PlanConfig& config = input.config;
  config.algorithm = settings.use_thalmann ? plan::DecoAlgorithm::Thalmann : plan::DecoAlgorithm::Buhlmann;
  config.thalmannVariant = settings.thalmann_variant;
  config.waterType = settings.water_type;
  config.gfLow = settings.gf_low;
  config.gfHigh = settings.gf_high;
  config.altitudeM = settings.altitude_m;
  config.descentSegments = plan::default_descent_segments();
  config.ccrMode = false;
  config.includeTissues = false;
  return input;
}

Result<plan::PlanInput> repetitive_plan_input(const ToolModelSettings& settings, const PreviousDive& previous,
                                                 double next_depth_m, double next_o2_percent, double next_he_percent,
                                                 double surface_interval_min, deco::WorkerScratch* scratch) {
  plan::PlanInput prev = single_level_plan_input(settings, previous.depthM, previous.bottomMin,
                                                    previous.gas.o2Percent, previous.gas.hePercent);
  // The planner gets a clone because the levels and gases of `prev` are still needed: they are
  // moved into the next dive's request below.
  const plan::PlanResult prev_plan = scratch ? planner::run_dive_plan(plan::clone_plan_input(prev), *scratch)
                                             : planner::run_dive_plan(plan::clone_plan_input(prev));
  // Without a usable plan there is no runtime to place the next dive by, so the request is given
  // up here.
  if (prev_plan.summary.unresolvable) return Error{"The previous dive could not be planned with these settings."};

  plan::PlanInput next = single_level_plan_input(settings, next_depth_m, 1, next_o2_percent, next_he_percent);
  // The earlier dive is replayed with the next dive's configuration, from
  // the start of the day (offset 0).
  plan::PrecedingDive earlier;
  earlier.levels = std::move(prev.levels);
  earlier.gases = std::move(prev.gases);
  next.precedingDives.push_back(std::move(earlier));
  // The offset counts from the start of the earlier dive, while the interval counts from its
  // surfacing, hence the sum. An earlier dive of 45 minutes and an interval of 60 put the next
  // dive at minute 105.
  next.startOffsetMin = surface_interval_min + prev_plan.summary.totalRuntimeMin;
  return next;
}

}  // namespace quorvane::scenarios
