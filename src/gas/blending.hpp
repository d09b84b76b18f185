#pragma once
// Partial-pressure blending: how much oxygen, helium and air to add, in that
// order, to turn what a cylinder holds into the mix wanted; whether the
// cylinder has to be bled down first; and the two corrections the blending
// tool adds on top (the pressure to fill to while the gas is still warm, and
// the volumes of gas added). Gases are treated as ideal: partial pressures add,
// air is 21 % oxygen and 79 % nitrogen, oxygen and helium are added pure.
//
// The records here are the blend plan the blending command answers with;
// decanting.hpp fills in the supply side.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gas/warnings.hpp"

namespace quorvane::gas {

// Which gas a supply cylinder delivers.
enum class SupplyGas : uint8_t { Oxygen, Helium, TopUp };

// One supply cylinder equalised into the cylinder being filled.
struct DecantStage {
  uint32_t sourceIndex = 0;  // position in its list, from 0
  double sourceSizeL = 0;
  double sourceStartBar = 0;
  double sourceAfterBar = 0;
  double transferredBar = 0;      // pressure gained by the cylinder being filled
  double transferredVolumeL = 0;  // transferredBar × the target size (bar·litres)
  double targetAfterBar = 0;
};

// How one fill step's gas is taken from its supply cylinders.
struct DecantPlan {
  SupplyGas gas = SupplyGas::Oxygen;
  bool achievable = false;
  double achievedPressureBar = 0;
  double shortfallBar = 0;  // 0 when achievable
  std::vector<DecantStage> stages;
};

struct BlendStep {
  uint32_t number = 0;  // 1 for the first step
  std::string action;   // "Add Oxygen", "Add Helium" or "Add Air"
  double amountBar = 0;  // whole bar, halves away from zero
  double afterO2Percent = 0;
  double afterHePercent = 0;
  double afterPressureBar = 0;  // unrounded
  std::string instruction;
  std::optional<DecantPlan> decant;
  std::optional<double> fillToBar;
};

// One supply cylinder after the whole fill.
struct SourceRemaining {
  SupplyGas gas = SupplyGas::Oxygen;
  uint32_t sourceIndex = 0;
  double sizeL = 0;
  double startPressureBar = 0;
  double remainingPressureBar = 0;
  double deliveredVolumeL = 0;
};

struct SupplyReport {
  bool achievable = true;
  std::vector<SourceRemaining> remaining;
  std::vector<Warning> warnings;
};

// Litres of gas added per gas.
struct AddedVolumes {
  double oxygenL = 0;
  double heliumL = 0;
  double topUpL = 0;
};

// The blending command's answer.
struct BlendPlan {
  std::vector<BlendStep> steps;  // at most three, in fill order
  double finalO2Percent = 0;
  double finalHePercent = 0;
  double finalN2Percent = 0;
  double finalPressureBar = 0;
  bool isValid = false;
  // At most one: the bleed-down or the unreachable-target warning.
  std::vector<Warning> warnings;
  std::optional<double> bleedToBar;
  std::optional<SupplyReport> supplyReport;
  std::optional<AddedVolumes> addedVolumes;
  std::optional<double> fillToBar;
};

// The fill from (current oxygen %, current helium %, current pressure) to
// (target oxygen %, target helium %, target pressure). Fills the steps, the
// final mix and pressure, isValid, bleedToBar and the warning; leaves the
// supply report, the volumes and the temperature figures absent. Never fails:
// a target that cannot be made ends as a warning with no steps.
BlendPlan blend_steps(double current_o2_percent, double current_he_percent, double current_bar,
                      double target_o2_percent, double target_he_percent, double target_bar);

// The pressure the fill starts from: the bleed pressure when the cylinder has
// to be bled down first, else what it holds now.
double blend_start_pressure(const BlendPlan& plan, double current_bar);

// A cylinder filled warm reads higher than it will once it has cooled: sets
// every step's and the plan's fillToBar to the pressure to fill to at the fill
// temperature so that it settles at the planned pressure. Only for a fill
// temperature from -20 to 80 °C; a settled temperature that is given must lie
// in the same range (else no correction at all), and without one the
// cylinder is taken to settle at the fill temperature.
void apply_fill_temperature(BlendPlan& plan, std::optional<double> fill_temperature_c,
                            std::optional<double> settled_temperature_c);

// Litres of each gas the fill adds to a cylinder of that water volume, or
// none unless the size is a finite number above 0.
std::optional<AddedVolumes> added_volumes(const BlendPlan& plan, double start_bar,
                                          std::optional<double> cylinder_size_l);

}  // namespace quorvane::gas
