#include "gas/blending.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include "plan/quantities.hpp"
#include "text/format.hpp"

namespace quorvane::gas {
namespace {

constexpr double kAirO2 = 0.21;
constexpr double kAirN2 = 0.79;
// Oxygen that comes in with each bar of nitrogen when topping up with air.
constexpr double kAirO2PerN2 = 0.26582278481012656;
// Smaller amounts are not worth a step: no gauge shows them.
constexpr double kMinStepBar = 0.5;
constexpr double kCoefficientTolerance = 1e-12;
constexpr double kBoundTolerance = 1e-9;

constexpr std::string_view kAddOxygen = "Add Oxygen";
constexpr std::string_view kAddHelium = "Add Helium";
constexpr std::string_view kAddAir = "Add Air";

// Fractions of one mix; nitrogen is the unclamped remainder, so a mix typed
// past 100 % shows up as negative nitrogen that the bounds below refuse.
struct Fractions {
  double o2;
  double he;
  double n2;
};

Fractions fractions(double o2_percent, double he_percent) {
  const double o2 = o2_percent / 100;
  const double he = he_percent / 100;
  return {o2, he, 1.0 - o2 - he};
}

// Bar of each gas to add to go from `cur` at `start` bar to `tgt` at `target`
// bar. All nitrogen comes from air, so the air is fixed first and the oxygen
// it brings is counted against the oxygen to add.
struct Amounts {
  double air;
  double helium;
  double oxygen;
};

Amounts amounts_to_add(const Fractions& cur, const Fractions& tgt, double start, double target) {
  Amounts a{};
  a.air = (target * tgt.n2 - start * cur.n2) / kAirN2;
  a.helium = target * tgt.he - start * cur.he;
  a.oxygen = (target * tgt.o2 - start * cur.o2) - kAirO2 * a.air;
  return a;
}

bool no_gas_to_remove(const Amounts& a) {
  const auto ok = [](double x) { return std::isfinite(x) && x >= -kMinStepBar; };
  return ok(a.oxygen) && ok(a.helium) && ok(a.air);
}

// The highest pressure to bleed down to from which every amount to add is
// at least 0, or none when no pressure from 0 to the current one works. Each
// gas gives one linear condition coefficient × b ≤ target on the bleed
// pressure b.
std::optional<double> bleed_pressure(const Fractions& cur, const Fractions& tgt, double current_bar,
                                     double target_bar) {
  if (!(current_bar >= 0)) return std::nullopt;
  const double he_target = target_bar * tgt.he;
  if (!std::isfinite(cur.he) || !std::isfinite(he_target)) return std::nullopt;

  double upper = current_bar;
  double lower = 0;
  const auto narrow = [&](double coefficient, double target) {
    if (coefficient > kCoefficientTolerance) {
      const double q = target / coefficient;
      if (!std::isnan(q)) upper = std::min(upper, q);
    } else if (coefficient < -kCoefficientTolerance) {
      const double q = target / coefficient;
      if (!std::isnan(q)) lower = std::max(lower, q);
    } else if (target < -kBoundTolerance) {
      return false;
    }
    return true;
  };

  if (!narrow(cur.he, he_target)) return std::nullopt;

  const double n2_target = target_bar * tgt.n2;
  if (!std::isfinite(cur.n2) || !std::isfinite(n2_target)) return std::nullopt;
  if (!narrow(cur.n2, n2_target)) return std::nullopt;

  // Oxygen net of what the air top-up will bring with its nitrogen.
  const double o2_coefficient = cur.o2 - kAirO2PerN2 * cur.n2;
  const double o2_target = target_bar * tgt.o2 - kAirO2PerN2 * target_bar * tgt.n2;
  if (!std::isfinite(o2_coefficient) || !std::isfinite(o2_target)) return std::nullopt;
  if (!narrow(o2_coefficient, o2_target)) return std::nullopt;

  if (!(upper >= 0 && lower <= upper + kBoundTolerance)) return std::nullopt;
  return upper > 0 ? upper : 0.0;
}

Warning blend_warning(MixAdvisoryKind kind, double first = 0, double second = 0) {
  MixAdvisory a;
  a.kind = kind;
  a.first = first;
  a.second = second;
  return advisory_to_warning(std::move(a));
}

}  // namespace

BlendPlan blend_steps(double current_o2_percent, double current_he_percent, double current_bar,
                      double target_o2_percent, double target_he_percent, double target_bar) {
  const Fractions cur = fractions(current_o2_percent, current_he_percent);
  const Fractions tgt = fractions(target_o2_percent, target_he_percent);

  BlendPlan plan;
  double start = current_bar;
  Amounts amounts = amounts_to_add(cur, tgt, start, target_bar);
  bool bled = false;
  if (!no_gas_to_remove(amounts)) {
    const std::optional<double> bleed = bleed_pressure(cur, tgt, current_bar, target_bar);
    if (!bleed) {
      plan.warnings.push_back(blend_warning(MixAdvisoryKind::BlendTargetUnreachable));
      plan.finalO2Percent = current_o2_percent;
      plan.finalHePercent = current_he_percent;
      plan.finalN2Percent = 100 - current_o2_percent - current_he_percent;
      plan.finalPressureBar = current_bar;
      plan.isValid = false;
      return plan;
    }
    bled = true;
    start = *bleed;
    plan.bleedToBar = start;
    plan.warnings.push_back(blend_warning(MixAdvisoryKind::BlendRequiresBleedDown, start, current_bar));
    amounts = amounts_to_add(cur, tgt, start, target_bar);
  }

  double pressure = start;
  double p_o2 = start * cur.o2;
  double p_he = start * cur.he;
  const auto o2_percent = [&] { return pressure > 0 ? p_o2 / pressure * 100 : current_o2_percent; };
  const auto he_percent = [&] { return pressure > 0 ? p_he / pressure * 100 : current_he_percent; };
  // Each step is made after the running values have taken its gas in.
  // `instruction` gets the amount and the pressure after the step as the
  // diver reads them: whole bar.
  const auto add_step = [&](std::string_view action, double amount, auto instruction) {
    BlendStep step;
    step.number = static_cast<uint32_t>(plan.steps.size() + 1);
    step.action = std::string(action);
    step.amountBar = std::round(amount);
    step.afterO2Percent = o2_percent();
    step.afterHePercent = he_percent();
    step.afterPressureBar = pressure;
    step.instruction = instruction(text::fixed(step.amountBar, 0), text::fixed(pressure, 0));
    plan.steps.push_back(std::move(step));
  };

  if (amounts.oxygen > kMinStepBar) {
    pressure += amounts.oxygen;
    p_o2 += amounts.oxygen;
    add_step(kAddOxygen, amounts.oxygen, [](const std::string& amount, const std::string& after) {
      return "Add " + amount + " bar of oxygen. Tank pressure → " + after + " bar";
    });
  }
  if (amounts.helium > kMinStepBar) {
    pressure += amounts.helium;
    p_he += amounts.helium;
    add_step(kAddHelium, amounts.helium, [](const std::string& amount, const std::string& after) {
      return "Add " + amount + " bar of helium. Tank pressure → " + after + " bar";
    });
  }
  if (amounts.air > kMinStepBar) {
    pressure += amounts.air;
    p_o2 += kAirO2 * amounts.air;
    add_step(kAddAir, amounts.air, [](const std::string& amount, const std::string& after) {
      return "Fill with air to " + after + " bar. Add " + amount + " bar";
    });
  }

  plan.finalO2Percent = o2_percent();
  plan.finalHePercent = he_percent();
  plan.finalN2Percent = 100 - plan.finalO2Percent - plan.finalHePercent;
  plan.finalPressureBar = pressure;
  plan.isValid = !bled && target_bar > current_bar;
  return plan;
}

double blend_start_pressure(const BlendPlan& plan, double current_bar) {
  return plan.bleedToBar.value_or(current_bar);
}

void apply_fill_temperature(BlendPlan& plan, std::optional<double> fill_temperature_c,
                            std::optional<double> settled_temperature_c) {
  const auto in_range = [](double t) { return std::isfinite(t) && t >= -20 && t <= 80; };
  if (!fill_temperature_c || !in_range(*fill_temperature_c)) return;
  double settled = *fill_temperature_c;
  if (settled_temperature_c) {
    if (!in_range(*settled_temperature_c)) return;
    settled = *settled_temperature_c;
  }
  // Gas pressure in a closed cylinder goes with absolute temperature.
  const double ratio = (*fill_temperature_c + plan::kZeroCelsiusK) / (settled + plan::kZeroCelsiusK);
  for (BlendStep& step : plan.steps) step.fillToBar = step.afterPressureBar * ratio;
  plan.fillToBar = plan.finalPressureBar * ratio;
}

std::optional<AddedVolumes> added_volumes(const BlendPlan& plan, double start_bar,
                                          std::optional<double> cylinder_size_l) {
  if (!cylinder_size_l || !std::isfinite(*cylinder_size_l) || !(*cylinder_size_l > 0)) return std::nullopt;
  AddedVolumes added;
  double previous = start_bar;
  for (const BlendStep& step : plan.steps) {
    const double litres = std::fmax(step.afterPressureBar - previous, 0.0) * *cylinder_size_l;
    if (step.action == kAddOxygen) {
      added.oxygenL += litres;
    } else if (step.action == kAddHelium) {
      added.heliumL += litres;
    } else if (step.action == kAddAir) {
      added.topUpL += litres;
    }
    previous = step.afterPressureBar;
  }
  return added;
}

}  // namespace quorvane::gas
