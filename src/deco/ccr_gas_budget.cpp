/*
 * Turns one input record into a gas budget for a closed-circuit dive. Oxygen is settled first,
 * from metabolism and the initial loop fill, then each gas entry gets a row of its own from the
 * loop events at its depth. Both paths clean their inputs, sum the parts, round the requirement
 * up, and only then derive the bar figure and the sufficiency verdict from the rounded value. The
 * itemised terms keep unrounded litres, so they can add up to less than the requirement shown.
 */
#include "deco/ccr_gas_budget.hpp"

#include <cmath>

#include "plan/quantities.hpp"

namespace quorvane::deco {
namespace {

using plan::CcrGasTerm;
using plan::CcrGasTermKind;
using plan::GasSufficiency;

constexpr double kOxygenRoundingL = 5;
constexpr double kLoopGasRoundingL = 10;
constexpr double kAirOxygenFraction = 0.21;
constexpr double kHighFillBar = 150;         // from this start pressure on, only 95 % is usable
constexpr double kHighFillUsableShare = 0.95;

// Turns NaN, infinite and negative figures into 0, so one bad quantity drops out of a sum instead
// of spoiling it.
double clean(double v) { return std::isfinite(v) && v >= 0.0 ? v : 0.0; }

bool positive_finite(double v) { return std::isfinite(v) && v > 0.0; }

// Up to the next multiple of `step` litres (a hair over a multiple stays on
// it); 0 when the total is not a positive finite number.
double round_up_litres(double total, double step) {
  if (!positive_finite(total)) return 0.0;
  // 1237 L with a step of 10 becomes 1240. The small subtraction stops noise just above 1240 from
  // pushing the result to 1250.
  return std::ceil(total / step - 1e-9) * step;
}

// Whole bar of a known cylinder the required volume takes up, rounded up.
std::optional<double> bar_needed(double required_l, std::optional<double> size_l) {
  // A requirement of 0 is accepted and differs from no answer, which is kept for an unknown size
  // or an unusable volume. 1240 L from an 11 L cylinder is 112.7, so 113 bar.
  if (!size_l || !positive_finite(*size_l) || !(std::isfinite(required_l) && required_l >= 0.0)) return std::nullopt;
  return std::ceil(required_l / *size_l - 1e-9);
}

// Terms of zero litres are left out, so callers can pass each part unconditionally. The size is
// divided by without a check and must come through known_size.
void add_term(std::vector<CcrGasTerm>& terms, CcrGasTermKind kind, double litres, std::optional<double> size_l) {
  if (!positive_finite(litres)) return;
  CcrGasTerm term;
  term.kind = kind;
  term.litresL = litres;
  if (size_l) term.bar = litres / *size_l;
  terms.push_back(term);
}

// With a reserve multiple of 2 and 600 L required, 1200 L or more is Ample, 600 L up to 1200 L is
// Thin and less is Short. The Ample test must come first, since such a supply also passes the Thin
// one.
GasSufficiency sufficiency(std::optional<double> available_l, double required_l, double reserve_multiple) {
  if (!available_l || required_l == 0.0) return GasSufficiency::Unknown;
  if (*available_l >= reserve_multiple * required_l) return GasSufficiency::Ample;
  if (*available_l >= required_l) return GasSufficiency::Thin;
  return GasSufficiency::Short;
}

std::optional<double> known_size(std::optional<double> size_l) {
  if (size_l && positive_finite(*size_l)) return size_l;
  return std::nullopt;
}

}  // namespace

double workload_oxygen_rate(plan::Workload workload) {
  switch (workload) {
    case plan::Workload::Rest: return 1.0;
    case plan::Workload::Moderate: return 2.0;
    case plan::Workload::Effort: return 3.0;
    case plan::Workload::Extreme: return 5.0;
  }
  // Reached only by a value outside the listed enumerators, which is treated like Rest.
  return 1.0;
}

plan::CcrGasPlan ccr_gas_budget(const CcrGasBudgetInput& input) {
  plan::CcrGasPlan plan;
  // A multiple below 1 would let a supply smaller than the requirement pass as Ample, so it is
  // replaced by 2.
  const double reserve =
      std::isfinite(input.reserve_multiple) && input.reserve_multiple >= 1.0 ? input.reserve_multiple : 2.0;
  plan.reserveMultiple = reserve;
  plan.loopMode = input.loop_mode;

  const double loop_volume = clean(input.loop_volume_l);
  const double surface = input.surface_pressure_bar;
  const double surface_clean = clean(surface);

  // Oxygen.
  plan::CcrOxygenBudget& oxygen = plan.oxygen;
  // A given rate replaces both workload rates at once; a zero, negative or non-finite one falls
  // back to the workloads.
  if (input.metabolic_o2_l_per_min && positive_finite(*input.metabolic_o2_l_per_min)) {
    oxygen.workingLPerMin = oxygen.decoLPerMin = *input.metabolic_o2_l_per_min;
  } else {
    oxygen.workingLPerMin = workload_oxygen_rate(input.working_workload);
    oxygen.decoLPerMin = workload_oxygen_rate(input.deco_workload);
  }
  oxygen.metabolicLPerMin = oxygen.workingLPerMin;
  const double metabolic =
      clean(input.working_minutes) * oxygen.workingLPerMin + clean(input.deco_minutes) * oxygen.decoLPerMin;
  // Only the oxygen beyond what surface air already holds is added, never less than 0. A target of
  // 1.3 bar at 1 bar surface pressure with a 6 L loop takes (1.3 - 0.21) * 6 = 6.54 L.
  const double loop_fill =
      std::fmax(clean(input.loop_fill_target_bar) - kAirOxygenFraction * surface_clean, 0.0) * loop_volume;
  oxygen.breakdown = plan::CcrOxygenBreakdown{metabolic, loop_fill};
  oxygen.requiredL = round_up_litres(metabolic + loop_fill, kOxygenRoundingL);

  std::optional<double> oxygen_size;
  if (input.oxygen_cylinder) {
    const OxygenCylinder& cylinder = *input.oxygen_cylinder;
    oxygen_size = known_size(cylinder.size_l);
    if (positive_finite(cylinder.size_l) && positive_finite(cylinder.start_pressure_bar)) {
      const double usable = cylinder.start_pressure_bar >= kHighFillBar ? kHighFillUsableShare : 1.0;
      // Rounded down so the supply is not overstated; the small addition keeps a whole number from
      // losing a litre to noise. 3 L at 200 bar gives 600 * 0.95 = 570 L.
      const double available = std::floor(cylinder.start_pressure_bar * cylinder.size_l * usable + 1e-9);
      // Two finite inputs can still overflow when multiplied, and that result is stored as 0.
      oxygen.availableL = std::isinf(available) ? 0.0 : available;
    }
  }
  oxygen.requiredBar = bar_needed(oxygen.requiredL, oxygen_size);
  add_term(oxygen.terms, CcrGasTermKind::MetabolicOxygen, metabolic, oxygen_size);
  add_term(oxygen.terms, CcrGasTermKind::OxygenLoopFill, loop_fill, oxygen_size);
  oxygen.sufficiency = sufficiency(oxygen.availableL, oxygen.requiredL, reserve);

  // Loop gases.
  const double k = plan::water_pressure_per_metre(input.water_type);
  const double mask_clear_volume = clean(input.mask_clear_volume_l);
  const double per_flush = clean(input.loop_volumes_per_flush);
  const double wing = clean(input.wing_lift_l);
  const double suit = clean(input.suit_lift_l);
  const double buffer = clean(input.buffer_l);
  plan.diluents.reserve(input.gases.size());
  for (const GasBudgetEntry& entry : input.gases) {
    plan::CcrDiluentBudget row;
    row.gasName = entry.gas_name;
    row.offboard = entry.offboard;
    row.gasIndex = entry.gas_index;
    row.gasId = entry.gas_id;
    row.depthM = clean(entry.depth_m);
    row.ambientBar = surface + row.depthM * k;
    const double p = row.ambientBar;
    const double fill = clean(entry.fill_pressure_bar);
    plan::CcrDiluentBreakdown& b = row.breakdown;
    if (entry.loop_gas) {
      // The loop must at least be brought from surface to ambient pressure, even if the entry's
      // own fill pressure is lower. At 5 bar ambient, 1 bar surface and a fill of 3, a 6 L loop
      // takes 4 * 6 = 24 L.
      b.descentFillL = std::fmax(fill, std::fmax(p - surface_clean, 0.0)) * loop_volume;
      b.maskClearL = mask_clear_volume * input.mask_clear_count * p;
      // Event volumes are multiplied by ambient pressure to give surface litres: two flushes of
      // 1.5 loop volumes on a 6 L loop at 5 bar take 90 L. The buffer below is already a plain
      // amount and is not scaled.
      b.flushL = loop_volume * input.flush_count * per_flush * p;
      b.wingL = input.wing_from_loop_gas ? wing * p : 0.0;
      b.suitL = input.suit_from_loop_gas ? suit * p : 0.0;
      b.bufferL = buffer;
    } else {
      // A gas that does not serve the loop events is charged only for the pressure gained while it
      // was in use.
      b.descentFillL = fill * loop_volume;
    }
    const double total = b.descentFillL + b.maskClearL + b.flushL + b.wingL + b.suitL + b.bufferL;
    row.requiredL = round_up_litres(total, kLoopGasRoundingL);
    // An available volume of 0 leaves the field empty, so the verdict becomes Unknown and not
    // Short.
    if (entry.available_l && positive_finite(*entry.available_l)) row.availableL = std::floor(*entry.available_l + 1e-9);
    const std::optional<double> size = known_size(entry.cylinder_size_l);
    row.requiredBar = bar_needed(row.requiredL, size);
    add_term(row.terms, CcrGasTermKind::LoopFill, b.descentFillL, size);
    add_term(row.terms, CcrGasTermKind::MaskClear, b.maskClearL, size);
    add_term(row.terms, CcrGasTermKind::DiluentFlush, b.flushL, size);
    add_term(row.terms, CcrGasTermKind::Wing, b.wingL, size);
    add_term(row.terms, CcrGasTermKind::Suit, b.suitL, size);
    add_term(row.terms, CcrGasTermKind::Buffer, b.bufferL, size);
    row.sufficiency = sufficiency(row.availableL, row.requiredL, reserve);
    plan.diluents.push_back(std::move(row));
  }

  // Reports the cleaned values the sums used, not the raw input. The initialiser is positional, so
  // its order must follow the fields of CcrLoopConfig.
  plan.loopConfig = plan::CcrLoopConfig{loop_volume, input.mask_clear_count, mask_clear_volume, input.flush_count,
                                           per_flush, wing, input.wing_from_loop_gas, suit, input.suit_from_loop_gas, buffer};
  return plan;
}

}  // namespace quorvane::deco
