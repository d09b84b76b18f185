/*
 * Works out which supply cylinders feed each step of a blend and what pressure is left in them
 * afterwards. prepare_supply comes first and turns the raw lists into a PreparedSupply;
 * decant_steps then walks the fill steps in order and stores a decant in each step that has a
 * supply; supply_report reads those decants back as one row per cylinder. The PreparedSupply
 * carries the warnings and the achievable flag through all three, and once prepare_supply has set
 * the flag from the target size, later code only lowers it.
 */
#include "gas/decanting.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "plan/quantities.hpp"

namespace quorvane::gas {
namespace {

// A step counts as reached this close to its pressure.
constexpr double kReachedToleranceBar = 1e-9;

constexpr std::string_view kSourcePressuresValidated = "source pressures are validated finite above";

MixAdvisory advisory(MixAdvisoryKind kind) {
  MixAdvisory a;
  a.kind = kind;
  return a;
}

// The number is either a cylinder's position counted from 1 or, for the truncation warning, the
// limit on cylinders per gas.
MixAdvisory source_advisory(MixAdvisoryKind kind, SupplyGas gas, uint64_t number) {
  MixAdvisory a = advisory(kind);
  a.source_name = std::string(supply_gas_label(gas));
  a.source_number = number;
  return a;
}

MixAdvisory step_not_plannable(std::string text) {
  MixAdvisory a = advisory(MixAdvisoryKind::SupplyStepNotPlannable);
  a.text = std::move(text);
  return a;
}

// These strings must match the action names blend_steps writes. A step with another name gets no
// gas here, and decant_steps passes over it without a warning.
std::optional<SupplyGas> step_gas(const BlendStep& step) {
  if (step.action == "Add Oxygen") return SupplyGas::Oxygen;
  if (step.action == "Add Helium") return SupplyGas::Helium;
  if (step.action == "Add Air") return SupplyGas::TopUp;
  return std::nullopt;
}

// An empty list gives an entry without cylinders and leaves the achievable flag alone, so that gas
// is simply not decanted. One bad cylinder among those kept drops the whole gas and clears the
// flag. Cylinders past the limit are neither checked nor used, and cost only a warning.
SupplyGasEntry prepare_gas(SupplyGas gas, const std::vector<SourceCylinder>& list, PreparedSupply& out) {
  SupplyGasEntry entry{gas, std::nullopt};
  if (list.empty()) return entry;
  if (list.size() > kMaxSourcesPerGas) {
    out.warnings.push_back(
        advisory_to_warning(source_advisory(MixAdvisoryKind::SupplySourcesTruncated, gas, kMaxSourcesPerGas)));
  }
  const std::size_t kept = std::min(list.size(), kMaxSourcesPerGas);
  bool usable = true;
  std::vector<std::pair<uint32_t, SourceCylinder>> cylinders;
  for (std::size_t i = 0; i < kept; ++i) {
    const SourceCylinder& c = list[i];
    // Every cylinder is checked so that the diver sees all that is wrong at once.
    if (!std::isfinite(c.sizeL) || !(c.sizeL > 0)) {
      out.warnings.push_back(advisory_to_warning(source_advisory(MixAdvisoryKind::SupplySourceSizeInvalid, gas, i + 1)));
      usable = false;
    } else if (!std::isfinite(c.pressureBar) || c.pressureBar < 0) {
      out.warnings.push_back(
          advisory_to_warning(source_advisory(MixAdvisoryKind::SupplySourcePressureInvalid, gas, i + 1)));
      usable = false;
    }
    // Keeps the position from 0, which survives the later sort by pressure; the warnings above
    // count from 1. Bad cylinders land here too, but then the whole list is discarded below.
    cylinders.emplace_back(static_cast<uint32_t>(i), c);
  }
  if (usable) {
    entry.cylinders = std::move(cylinders);
  } else {
    out.achievable = false;
  }
  return entry;
}

}  // namespace

std::string_view supply_gas_name(SupplyGas gas) {
  switch (gas) {
    case SupplyGas::Helium: return "Helium";
    case SupplyGas::TopUp: return "TopUp";
    case SupplyGas::Oxygen: break;
  }
  return "Oxygen";
}

std::string_view supply_gas_label(SupplyGas gas) {
  switch (gas) {
    case SupplyGas::Helium: return "Helium";
    case SupplyGas::TopUp: return "Top-up";
    case SupplyGas::Oxygen: break;
  }
  return "Oxygen";
}

PreparedSupply prepare_supply(const BlendingSupply& supply) {
  PreparedSupply out;
  out.target_size_l = supply.targetSizeL;
  out.target_size_valid = std::isfinite(supply.targetSizeL) && supply.targetSizeL > 0;
  // Has to be set before the prepare_gas calls, which can clear it but never set it.
  out.achievable = out.target_size_valid;
  if (!out.target_size_valid) {
    out.warnings.push_back(advisory_to_warning(advisory(MixAdvisoryKind::SupplyTargetSizeInvalid)));
  }
  // The cylinders are checked even when the target size is unusable.
  out.entries[0] = prepare_gas(SupplyGas::Oxygen, supply.oxygenSources, out);
  out.entries[1] = prepare_gas(SupplyGas::Helium, supply.heliumSources, out);
  out.entries[2] = prepare_gas(SupplyGas::TopUp, supply.topUpSources, out);
  return out;
}

// Sorts pairs of pressure and position, comparing the pressure alone, so the stable sort keeps
// equal pressures in list order. The pressures must already be finite and not negative, which
// prepare_gas ensures for the entries it fills.
std::vector<std::pair<uint32_t, SourceCylinder>> order_sources_by_pressure(
    std::span<const std::pair<uint32_t, SourceCylinder>> cylinders) {
  using Item = std::pair<plan::PartialPressureBar, std::size_t>;
  std::vector<Item> keyed;
  keyed.reserve(cylinders.size());
  for (std::size_t i = 0; i < cylinders.size(); ++i) {
    keyed.emplace_back(plan::PartialPressureBar::make(cylinders[i].second.pressureBar).expect(kSourcePressuresValidated),
                       i);
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const Item& a, const Item& b) { return a.first < b.first; });
  std::vector<std::pair<uint32_t, SourceCylinder>> out;
  out.reserve(keyed.size());
  for (const Item& item : keyed) out.push_back(cylinders[item.second]);
  return out;
}

// Opens the cylinders one after another, with p as the running pressure of the cylinder being
// filled. Both volumes must be above 0 because they are divided by; prepare_supply and
// decant_steps see to that. Without cylinders p stays at the start, and the shortfall is the whole
// rise.
DecantPlan decant_step(const SupplyGasEntry& entry, double target_size_l, double start_bar, double required_bar) {
  DecantPlan plan;
  plan.gas = entry.gas;
  const double vt = target_size_l;
  double p = start_bar;
  if (entry.cylinders) {
    // Lowest first gets more out of the supply. Filling 10 L from 0 bar out of two 10 L cylinders
    // at 100 and 200 bar gives 50, then 125 bar; the other way round it stops at 100, where the
    // weaker cylinder can no longer flow.
    for (const auto& [index, source] : order_sources_by_pressure(*entry.cylinders)) {
      if (p >= required_bar - kReachedToleranceBar) break;
      const double ps = source.pressureBar;
      const double vs = source.sizeL;
      // Gas does not flow into a cylinder that is already fuller.
      if (!(ps > p)) continue;
      // Stop at the step's pressure: the diver closes the valve there.
      const double e = std::min((ps * vs + p * vt) / (vs + vt), required_bar);
      // Rounding can leave the mean no higher than p. The negated test also skips a result that is
      // not a number.
      if (!(e - p > 0)) continue;
      DecantStage stage;
      stage.sourceIndex = index;
      stage.sourceSizeL = vs;
      stage.sourceStartBar = ps;
      // The source loses the bar·litres the target gains. With 50 L at 200 bar feeding 10 L at 50
      // bar, the mean is 175 bar; if the step needs only 100, e is 100, 500 bar·litres flow and
      // the source keeps 190 bar. Without the cap, this formula gives the common pressure e.
      stage.sourceAfterBar = ps - vt * (e - p) / vs;
      stage.transferredBar = e - p;
      stage.transferredVolumeL = vt * (e - p);
      stage.targetAfterBar = e;
      plan.stages.push_back(stage);
      p = e;
    }
  }
  plan.achievedPressureBar = p;
  plan.achievable = p >= required_bar - kReachedToleranceBar;
  plan.shortfallBar = plan.achievable ? 0.0 : required_bar - p;
  return plan;
}

void decant_steps(PreparedSupply& supply, std::vector<BlendStep>& steps, double start_bar) {
  double start = start_bar;
  for (BlendStep& step : steps) {
    // The start moves on before any of the continue statements below, so a skipped or refused step
    // still hands its planned end pressure to the next one.
    const double step_start = start;
    start = step.afterPressureBar;
    const std::optional<SupplyGas> gas = step_gas(step);
    if (!gas) continue;
    // The SupplyGas values 0, 1 and 2 are the slots prepare_supply fills. Reordering either side
    // alone would feed a step from the wrong gas.
    const SupplyGasEntry& entry = supply.entries[static_cast<std::size_t>(*gas)];
    // No warning is needed here: prepare_supply has already reported bad cylinders or a bad target
    // size, and an empty list is no fault.
    if (!entry.cylinders || !supply.target_size_valid) continue;
    if (!std::isfinite(step_start) || step_start < 0) {
      supply.warnings.push_back(
          advisory_to_warning(step_not_plannable("starting pressure must be a non-negative number of bar")));
      supply.achievable = false;
      continue;
    }
    const double required = step.afterPressureBar;
    // Equal pressures pass and give an achievable decant with no stages. A pressure that is not
    // finite also makes the next step's start unusable.
    if (!std::isfinite(required) || required < step_start) {
      supply.warnings.push_back(advisory_to_warning(
          step_not_plannable("required pressure must be a finite number of bar at or above the start")));
      supply.achievable = false;
      continue;
    }
    step.decant = decant_step(entry, supply.target_size_l, step_start, required);
    if (!step.decant->achievable) supply.achievable = false;
  }
}

// Expects steps that have been through decant_steps; without their decants each cylinder would be
// listed as untouched. The supply is taken by value so that its warnings can be moved into the
// report.
SupplyReport supply_report(PreparedSupply supply, const std::vector<BlendStep>& steps) {
  SupplyReport report;
  report.achievable = supply.achievable;
  for (const SupplyGasEntry& entry : supply.entries) {
    if (!entry.cylinders) continue;
    // Each gas has at most one step, so the first decant of the gas is the one.
    const DecantPlan* decant = nullptr;
    for (const BlendStep& step : steps) {
      if (step.decant && step.decant->gas == entry.gas) {
        decant = &*step.decant;
        break;
      }
    }
    for (const auto& [index, cylinder] : *entry.cylinders) {
      SourceRemaining row;
      row.gas = entry.gas;
      row.sourceIndex = index;
      row.sizeL = cylinder.sizeL;
      row.startPressureBar = cylinder.pressureBar;
      // Stands for a cylinder no stage drew on, for instance because the step was reached before
      // its turn or its pressure was too low to flow.
      row.remainingPressureBar = cylinder.pressureBar;
      row.deliveredVolumeL = 0;
      if (decant != nullptr) {
        // Matched by list position, since the stages are in pressure order and leave out cylinders
        // that gave nothing.
        const auto stage = std::find_if(decant->stages.begin(), decant->stages.end(),
                                        [index = index](const DecantStage& s) { return s.sourceIndex == index; });
        if (stage != decant->stages.end()) {
          row.remainingPressureBar = stage->sourceAfterBar;
          row.deliveredVolumeL = stage->transferredVolumeL;
        }
      }
      report.remaining.push_back(row);
    }
  }
  report.warnings = std::move(supply.warnings);
  return report;
}

}  // namespace quorvane::gas
