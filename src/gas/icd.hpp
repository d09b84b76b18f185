#pragma once
// Isobaric counter-diffusion at a gas switch: a switch at depth that raises
// nitrogen while helium falls can bubble in tissue without any ascent.
// `evaluate_icd_switch` judges one switch against six configurable checks; the
// gas tools' commands and the planner's switch check (gas, handoff and bailout
// switches) all call it, so it is a pure function of its arguments.
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "gas/gas_mix.hpp"
#include "json/read.hpp"
#include "json/value.hpp"
#include "plan/plan_config.hpp"

namespace quorvane::gas {

using plan::IcdCheckConfig;

// One switch. The planner passes its gas fractions times 100.
struct IcdSwitchQuery {
  GasMix from;
  GasMix to;
  double depth_m = 0;
  std::optional<double> ceiling_m;  // decompression ceiling at the switch
};

// One failed check, with the unrounded figures and the configured limit.
namespace icd {
struct N2FractionIncreaseTooLarge {
  double actualPct = 0;
  double limitPct = 0;
  friend bool operator==(const N2FractionIncreaseTooLarge&, const N2FractionIncreaseTooLarge&) = default;
};
struct HeFractionDecreaseTooLarge {
  double actualPct = 0;
  double limitPct = 0;
  friend bool operator==(const HeFractionDecreaseTooLarge&, const HeFractionDecreaseTooLarge&) = default;
};
struct PpN2IncreaseTooLarge {
  double actualBar = 0;
  double limitBar = 0;
  friend bool operator==(const PpN2IncreaseTooLarge&, const PpN2IncreaseTooLarge&) = default;
};
struct PpHeDecreaseTooLarge {
  double actualBar = 0;
  double limitBar = 0;
  friend bool operator==(const PpHeDecreaseTooLarge&, const PpHeDecreaseTooLarge&) = default;
};
struct SwitchAtCeiling {
  double ceilingM = 0;
  friend bool operator==(const SwitchAtCeiling&, const SwitchAtCeiling&) = default;
};
struct EadMismatch {
  double fromEadM = 0;  // on the 0.1 m grid
  double toEadM = 0;
  double diffM = 0;
  friend bool operator==(const EadMismatch&, const EadMismatch&) = default;
};
}  // namespace icd

using IcdViolation = std::variant<icd::N2FractionIncreaseTooLarge, icd::HeFractionDecreaseTooLarge,
                                  icd::PpN2IncreaseTooLarge, icd::PpHeDecreaseTooLarge, icd::SwitchAtCeiling,
                                  icd::EadMismatch>;

// "n2FractionIncreaseTooLarge", "heFractionDecreaseTooLarge", "ppN2IncreaseTooLarge",
// "ppHeDecreaseTooLarge", "switchAtCeiling" or "eadMismatch".
std::string_view icd_violation_kind(const IcdViolation& violation);

struct IcdCheckResult {
  bool safe = true;                     // no violation
  std::vector<IcdViolation> violations;  // in check order
};

// Runs the enabled checks in their fixed order. The pressures are those of
// salt water at sea level whatever water the caller plans in, and the inputs
// are taken as given (no range checks): never fails.
IcdCheckResult evaluate_icd_switch(const IcdSwitchQuery& query, const IcdCheckConfig& config);

// The whole-percent oxygen-helium mix (oxygen from 16 % up to the 1.4 bar
// limit at the depth, helium 0 up to the rest) that passes every enabled check
// with the smallest nitrogen rise, then the smallest helium drop; the first
// such mix on a tie. None when no mix passes.
std::optional<GasMix> find_safe_switch_gas(double from_o2_percent, double from_he_percent, double depth_m,
                                           std::optional<double> ceiling_m, const IcdCheckConfig& config);

// ---- Command arguments and answers -----------------------------------------------

// Argument "input" of icd_check_switch. Array form: exactly four members, the
// ceiling a number or null.
struct IcdSwitchInput {
  GasMix fromGas;
  GasMix toGas;
  double depthM = 0;
  std::optional<double> ceilingM;
};
const json::RecordReader<IcdSwitchInput>& icd_switch_input_reader();

// {"kind", then the figures of the kind}.
json::Value icd_violation_to_json(const IcdViolation& violation);
// {"safe", "violations"}.
json::Value icd_check_result_to_json(const IcdCheckResult& result);
// {"o2Percent", "hePercent"}, or null for none.
json::Value safe_switch_gas_to_json(const std::optional<GasMix>& gas);

}  // namespace quorvane::gas
