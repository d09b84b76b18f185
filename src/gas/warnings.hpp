#pragma once
// The verdicts and remarks the gas tools attach to their results: the
// three-level CheckStatus of one limit check, the Warning record, and the
// gas-mix and supply advisories that become warnings with fixed English texts.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/members.hpp"
#include "json/value.hpp"
#include "plan/issue_codes.hpp"
#include "plan/check_status.hpp"

namespace quorvane::gas {

// Within the limit, past an advisory, past a hard limit: one verdict type for
// the gas tools and the calculators, written "ok", "warning" or "error".
using plan::CheckStatus;
using plan::check_status_name;

using plan::PlanIssueCode;
using plan::Severity;

// One remark in a tool result.
struct Warning {
  Severity severity = Severity::Warning;
  std::string message;
  PlanIssueCode code = PlanIssueCode::Unspecified;
  friend bool operator==(const Warning&, const Warning&) = default;
};

// The remarks the gas tools raise, each named by the issue code it produces.
enum class MixAdvisoryKind : uint8_t {
  DensityAboveLimit,
  DensityAboveAdvisory,
  HeliumFreeTooDeep,
  EadAboveAdvisory,
  Ppo2AboveAbsolute,
  Ppo2AboveTarget,
  ModShallowerThanDepth,
  Hypoxic,
  NearHypoxic,
  SupplyTargetSizeInvalid,
  SupplySourceSizeInvalid,
  SupplySourcePressureInvalid,
  SupplySourcesTruncated,
  SupplyStepNotPlannable,
  BlendRequiresBleedDown,
  BlendTargetUnreachable,
  GasTemperatureOutOfRange,
};

inline constexpr std::size_t kMixAdvisoryKindCount = 17;

// One remark before it becomes a Warning. Which members a kind reads:
//   first: the measured value (for ModShallowerThanDepth the MOD, for
//          BlendRequiresBleedDown the pressure to bleed to, for
//          GasTemperatureOutOfRange the given temperature);
//   second: the limit it is measured against (the depth for
//          ModShallowerThanDepth, the current pressure for BlendRequiresBleedDown);
//   third: Hypoxic only, the depth from which the mix is breathable (0: none);
//   diluent: HeliumFreeTooDeep only, the mix is a rebreather diluent;
//   sourceName, sourceNumber: the three source-cylinder kinds (for
//          SupplySourcesTruncated the number is the count of sources used);
//   text: SupplyStepNotPlannable, the whole message.
struct MixAdvisory {
  MixAdvisoryKind kind = MixAdvisoryKind::DensityAboveLimit;
  double first = 0;
  double second = 0;
  double third = 0;
  bool diluent = false;
  std::string source_name;
  uint64_t source_number = 0;
  std::string text;
};

PlanIssueCode advisory_code(MixAdvisoryKind kind);
Severity advisory_severity(MixAdvisoryKind kind);
// The advisory's English message.
std::string gas_advisory_text(const MixAdvisory& advisory);
// Consumes the advisory: its own text, if any, moves into the warning.
Warning advisory_to_warning(MixAdvisory advisory);

// Puts the member "warnings": an array of {"severity", "message", "code"}
// (in that order, so only into a writer that keeps its own order,
// json::KeyOrder::AsBuilt) in list order; an empty list is [].
void warning_list_member(json::TreeMembers& object, const std::vector<Warning>& warnings);

}  // namespace quorvane::gas
