/*
 * Converts gases as the plan input gives them into the planner's own records, holding percents and
 * oxygen limits in range and filling a missing gas limit from the role. Switch depth resolution
 * works on the input form, so its depths reach a planner record when it runs before the
 * conversion, which copies the depth unchanged. Labels come from whole percents, so mixes that
 * round alike read alike. In debug builds the conversion raises a per-thread counter.
 */
#include "plan/planner_gas.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "plan/site.hpp"

namespace quorvane::plan {
namespace {

#ifndef NDEBUG
thread_local uint64_t conversions = 0;
#endif

// Out-of-range percents go to the nearer end (150 gives 1, -5 gives 0), but an infinite one gives
// 0, since the finite test comes first.
double fraction_from_percent(double percent) {
  const double f = percent / 100.0;
  if (!std::isfinite(f)) return 0.0;
  return f < 0.0 ? 0.0 : (f > 1.0 ? 1.0 : f);
}

// An absent oxygen limit stays absent instead of taking the role's default, which lets
// open_circuit_deco_limit fall back to the gas's general limit.
CircuitLimits circuit_limits(const std::optional<GasCircuitLimits>& limits) {
  if (!limits) return {};
  CircuitLimits out;
  if (limits->maxPpo2) out.max_ppo2 = clamp_max_ppo2(*limits->maxPpo2);
  out.switch_depth_m = limits->switchDepthM;
  return out;
}

// fraction × 100 to a whole percent, halves away from zero, saturating at the
// ends of an unsigned 32-bit range; NaN gives 0.
uint32_t whole_percent(double fraction) {
  const double r = std::round(fraction * 100.0);
  if (std::isnan(r) || r <= 0.0) return 0;
  // Casting a double beyond the target's range is undefined behaviour, so both ends are settled
  // before the cast.
  if (r >= 4294967295.0) return 4294967295u;
  return static_cast<uint32_t>(r);
}

}  // namespace

double clamp_max_ppo2(double limit) {
  // Tested before the sign, so negative infinity also gives 3.0 and not the tiny positive value.
  if (!std::isfinite(limit)) return 3.0;
  if (limit <= 0.0) return std::numeric_limits<double>::min();
  return limit > 3.0 ? 3.0 : limit;
}

double default_max_ppo2(PlannedGasUse role) {
  switch (role) {
    case PlannedGasUse::BottomGas: return 1.4;
    case PlannedGasUse::TravelGas: return 1.5;
    case PlannedGasUse::CcrDiluent: return 1.1;
    case PlannedGasUse::DecoGas:
    case PlannedGasUse::OcBailout:
    case PlannedGasUse::DiluentBailout:
    case PlannedGasUse::CcrOxygen: return 1.6;
  }
  return 1.6;
}

PlannerGas planner_gas_from_planned(const PlannedGas& gas) {
#ifndef NDEBUG
  ++conversions;
#endif
  PlannerGas out;
  out.switch_depth_m = gas.switchDepthM;
  out.tank_size_l = gas.tankSizeL;
  out.working_pressure_bar = gas.workingPressureBar;
  out.limits_oc = circuit_limits(gas.limitsOc);
  out.limits_ccr = circuit_limits(gas.limitsCcr);
  out.id = gas.id;
  out.color = gas.color;
  out.o2_fraction = fraction_from_percent(gas.o2Percent);
  out.he_fraction = fraction_from_percent(gas.hePercent);
  out.volume_multiplier = gas.volumeMultiplier;
  // The role's default applies just when no limit is given; a non-finite one that is given becomes
  // 3.0.
  out.max_ppo2 = gas.maxPpo2 ? clamp_max_ppo2(*gas.maxPpo2) : default_max_ppo2(gas.useType);
  out.use_type = gas.useType;
  return out;
}

double open_circuit_deco_limit(const PlannerGas& gas, double cap) {
  return std::fmin(gas.limits_oc.max_ppo2.value_or(gas.max_ppo2), cap);
}

NamedMix named_mix(double o2_fraction, double he_fraction) {
  return {.o2_percent = whole_percent(o2_fraction), .he_percent = whole_percent(he_fraction)};
}

std::string gas_label(NamedMix mix) {
  const uint32_t o2 = mix.o2_percent;
  const uint32_t he = mix.he_percent;
  // Helium is tested first, so 21% oxygen with 35% helium reads "21/35" and not "air".
  if (he != 0) return fmt::format("{}/{}", o2, he);
  if (o2 == 21) return "air";
  if (o2 == 100) return "100%";
  return fmt::format("{}%", o2);
}

std::vector<PlannedGas> resolve_diluent_switch_depths(const std::vector<PlannedGas>& gases, double surface_bar,
                                                      double bar_per_metre) {
  std::vector<PlannedGas> out;
  out.reserve(gases.size());
  for (const PlannedGas& gas : gases) {
    PlannedGas copy = gas;
    const bool diluent = gas.useType == PlannedGasUse::CcrDiluent || gas.useType == PlannedGasUse::DiluentBailout;
    if (diluent && gas.o2Percent > 0.0) {
      // The circuit's own limit wins over the gas's general one; with neither, both diluent roles
      // use 1.1 bar.
      double limit = 1.1;
      if (gas.limitsCcr && gas.limitsCcr->maxPpo2) {
        limit = *gas.limitsCcr->maxPpo2;
      } else if (gas.maxPpo2) {
        limit = *gas.maxPpo2;
      }
      const double mod = max_operating_depth(gas.o2Percent / 100.0, limit, surface_bar, bar_per_metre);
      // Without a usable MOD the gas stays as it is.
      if (!std::isinf(mod)) {
        if (gas.switchDepthM) {
          // The MOD can only make a given depth shallower: with a MOD of 40 m, 50 becomes 40 and
          // 30 stays 30.
          copy.switchDepthM = std::fmin(*gas.switchDepthM, mod);
        } else if (gas.offboardDiluent) {
          // An on-board diluent is in the loop from the start and has no
          // switch depth; an off-board one is switched to at its MOD.
          copy.switchDepthM = mod;
        }
      }
    }
    out.push_back(std::move(copy));
  }
  return out;
}

#ifndef NDEBUG
// The count is not reset here, so compare readings taken before and after on the same thread.
uint64_t planner_gas_conversions() { return conversions; }
#endif

std::vector<NumberedPlannerGas> number_planner_gases(const std::vector<PlannerGas>& gases) {
  std::vector<NumberedPlannerGas> out;
  out.reserve(gases.size());
  for (uint64_t i = 0; i < gases.size(); ++i) out.push_back(NumberedPlannerGas{i, gases[i]});
  return out;
}

}  // namespace quorvane::plan
