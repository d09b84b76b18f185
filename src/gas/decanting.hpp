#pragma once
// Decanting a blend's gases from supply cylinders: each fill step's gas is
// taken by equalising that gas's supply cylinders into the cylinder being
// filled, lowest pressure first, until the step's pressure is reached or the
// supply runs out. Each equalisation is Boyle's law between two volumes: after
// opening the valve both sides hold the volume-weighted mean of the two
// pressures.
#include <array>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "gas/blending.hpp"
#include "gas/warnings.hpp"

namespace quorvane::gas {

struct SourceCylinder {
  double sizeL = 0;  // water volume, litres
  double pressureBar = 0;
};

// The supply cylinders of a blend. The top-up sources hold the air for the
// "Add Air" step.
struct BlendingSupply {
  double targetSizeL = 0;  // water volume of the cylinder being filled
  std::vector<SourceCylinder> oxygenSources;
  std::vector<SourceCylinder> heliumSources;
  std::vector<SourceCylinder> topUpSources;
};

// Only the first two cylinders of each gas are used.
inline constexpr std::size_t kMaxSourcesPerGas = 2;

// "Oxygen", "Helium", "TopUp": the JSON names.
std::string_view supply_gas_name(SupplyGas gas);
// "Oxygen", "Helium", "Top-up": the names in messages.
std::string_view supply_gas_label(SupplyGas gas);

// One gas's usable cylinders, each with its position in the list given.
struct SupplyGasEntry {
  SupplyGas gas = SupplyGas::Oxygen;
  // None when the list was empty or one of its cylinders was unusable.
  std::optional<std::vector<std::pair<uint32_t, SourceCylinder>>> cylinders;
};

// The working state of decanting one blend.
struct PreparedSupply {
  double target_size_l = 0;
  bool target_size_valid = false;
  std::array<SupplyGasEntry, 3> entries;  // Oxygen, Helium, Top-up
  std::vector<Warning> warnings;          // in the order they arise
  bool achievable = false;
};

// Validates the target size and every cylinder that takes part; a gas with
// an unusable cylinder is left out entirely.
PreparedSupply prepare_supply(const BlendingSupply& supply);

// The cylinders in ascending order of pressure, equal pressures in list order.
std::vector<std::pair<uint32_t, SourceCylinder>> order_sources_by_pressure(
    std::span<const std::pair<uint32_t, SourceCylinder>> cylinders);

// Fills from `start_bar` towards `required_bar` from one gas's cylinders
// (the entry must have cylinders).
DecantPlan decant_step(const SupplyGasEntry& entry, double target_size_l, double start_bar, double required_bar);

// Decants every step that has a supply, in fill order, storing the decant in
// the step. The first step starts at `start_bar`, each later one where the
// step before it ended, whether or not the supply reached that.
void decant_steps(PreparedSupply& supply, std::vector<BlendStep>& steps, double start_bar);

// What is left in each cylinder that took part, the supply's warnings and
// whether every decanted step was reached.
SupplyReport supply_report(PreparedSupply supply, const std::vector<BlendStep>& steps);

}  // namespace quorvane::gas
