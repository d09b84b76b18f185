#include "gas/mix_limits.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

#include "gas/analysis.hpp"
#include "json/write.hpp"
#include "plan/tool_site.hpp"
#include "json/members.hpp"

namespace quorvane::gas {
namespace {

// Deepest depth the search looks at; past it the limit is taken as absent.
constexpr double kSearchDepthM = 2000;

// Depths reported as "within the limit" are rounded down to the 0.1 m grid,
// with a hair of tolerance so an exact tenth is not lost to binary error.
double floor_tenth(double depth_m) { return std::floor(10 * depth_m + 1e-9) / 10; }

// The deepest depth in [0, 2000] m at which `within` still holds, assuming
// it holds at 0 and turns false once somewhere deeper, on the 0.1 m grid.
double deepest_within(const std::function<bool(double)>& within) {
  double lo = 0;
  double hi = kSearchDepthM;
  for (int i = 0; i < 200; ++i) {
    const double mid = (lo + hi) / 2;
    if (mid <= lo || mid >= hi) break;
    if (within(mid)) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return floor_tenth(std::max(lo, 0.0));
}

}  // namespace

const json::RecordReader<MixLimitsInput>& mix_limits_input_reader() {
  static const auto reader =
      json::RecordReader<MixLimitsInput>("MixLimitsInput")
          .required("gas", &MixLimitsInput::gas, std::cref(gas_mix_reader()))
          .required("maxPpo2", &MixLimitsInput::maxPpo2, json::read_f64)
          .required("maxEndM", &MixLimitsInput::maxEndM, json::read_f64)
          .required("maxDensityGl", &MixLimitsInput::maxDensityGl, json::read_f64)
          .required("waterType", &MixLimitsInput::waterType, std::cref(plan::water_type_reader()))
          .optional("altitudeM", &MixLimitsInput::altitudeM, json::read_f64)
          .optional("gasTemperatureC", &MixLimitsInput::gasTemperatureC, json::read_f64);
  return reader;
}

std::string_view limited_by_name(LimitedBy limit) {
  switch (limit) {
    case LimitedBy::Narcosis: return "narcosis";
    case LimitedBy::Density: return "density";
    case LimitedBy::Ppo2: break;
  }
  return "ppo2";
}

Result<MixLimits> compute_mix_limits(const MixLimitsInput& input) {
  const double o2 = input.gas.o2Percent;
  const double he = input.gas.hePercent;
  QV_TRY(validate_gas_mix(o2, he));
  if (!std::isfinite(input.maxPpo2) || !(input.maxPpo2 > 0) || input.maxPpo2 > 3) {
    return Error{"Maximum ppO2 must be more than 0 and at most 3.0 bar."};
  }
  if (!std::isfinite(input.maxEndM) || input.maxEndM < 0 || input.maxEndM > 300) {
    return Error{"Maximum END must be between 0 and 300 m."};
  }
  if (!std::isfinite(input.maxDensityGl) || !(input.maxDensityGl > 0) || input.maxDensityGl > 20) {
    return Error{"Maximum density must be more than 0 and at most 20 g/L."};
  }
  QV_TRY_ASSIGN(env, gas_tool_environment(input.waterType, input.altitudeM, input.gasTemperatureC));
  const double ps = env.surface_pressure_bar;
  const double k = env.bar_per_metre;
  const double f_o2 = o2 / 100;
  // Oxygen is counted as narcotic: only helium takes nothing off.
  const double narcotic = 1 - he / 100;

  MixLimits out;

  // MOD: whole metres, rounded down.
  const double v = (input.maxPpo2 / f_o2 - ps) / k;
  const double mod = v <= 0 ? 0.0 : std::floor(v + 1e-9);
  out.modAboveSurface = v < 0;
  const bool mod_counts = std::isfinite(mod) && mod <= kSearchDepthM;
  if (mod_counts && !out.modAboveSurface) out.modM = mod;

  // Narcotic limit.
  const auto end_at = [&](double d) { return ceil_tenth(((ps + k * d) * narcotic - ps) / k); };
  if (input.maxEndM < end_at(0)) {
    out.endLimitM = 0.0;
  } else if (input.maxEndM < end_at(kSearchDepthM)) {
    out.endLimitM = deepest_within([&](double d) { return end_at(d) <= input.maxEndM; });
  }

  // Density limit. Every valid mix passes 20 g/L well before 2000 m, so the
  // limit always lies inside the search range.
  const double grams_per_bar = (plan::kOxygenDensityGl * o2 + plan::kHeliumDensityGl * he +
                                plan::kNitrogenDensityGl * std::max(100 - o2 - he, 0.0)) /
                               100 * env.temperature_factor;
  const auto density_at = [&](double d) { return (ps + k * d) * grams_per_bar; };
  if (density_at(0) > input.maxDensityGl) {
    out.densityLimitM = 0;
  } else {
    out.densityLimitM = deepest_within([&](double d) { return density_at(d) <= input.maxDensityGl; });
  }

  QV_TRY_ASSIGN(min_depth, min_breathable_depth(ps, k, o2));
  out.minDepthM = min_depth;

  // Ties go to the ppO2 limit, then to narcosis.
  double candidate = out.densityLimitM;
  LimitedBy candidate_limit = LimitedBy::Density;
  if (out.endLimitM && *out.endLimitM <= out.densityLimitM) {
    candidate = *out.endLimitM;
    candidate_limit = LimitedBy::Narcosis;
  }
  if (mod_counts && mod <= candidate) {
    out.maxDepthM = mod;
    out.limitedBy = LimitedBy::Ppo2;
  } else {
    out.maxDepthM = candidate;
    out.limitedBy = candidate_limit;
  }
  return out;
}

json::Value mix_limits_to_json(const MixLimits& limits) {
  // The members in the order this answer has always listed them.
  constexpr auto members = [](auto& o, const MixLimits& l) {
    o.put("modM", l.modM);
    o.put("modAboveSurface", l.modAboveSurface);
    o.put("endLimitM", l.endLimitM);
    o.put("densityLimitM", l.densityLimitM);
    o.put("minDepthM", l.minDepthM);
    o.put("maxDepthM", l.maxDepthM);
    o.put("limitedBy", limited_by_name(l.limitedBy));
  };
  return json::tree_object(limits, members, json::KeyOrder::AsBuilt);
}

}  // namespace quorvane::gas
