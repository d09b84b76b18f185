/*
 * Gives the enumerations of a plan result their written names and strips a result down when no
 * schedule can be given. The name functions pair an enum value with a table listed in enumerator
 * order, so a change to an enum in the header needs the same change in its table. set_plan_failure
 * edits the caller's result in place and leaves alone whatever it does not mention.
 */
#include "plan/plan_result.hpp"

#include "plan/json_fields.hpp"

#include <array>
#include <vector>
#include <utility>

namespace quorvane::plan {
namespace {

// Must keep StepType's order: Stop has value 2 and "Stop" stands at index 2. A name left out still
// compiles and leaves an empty name at the end.
constexpr std::array<std::string_view, 7> kStepTypeNames{
    "Descent", "Level", "Stop", "Ascent", "GasSwitch", "SetpointSwitch", "SafetyStop"};
constexpr std::array<std::string_view, 2> kCircuitModeNames{"OC", "CC"};
constexpr std::array<std::string_view, 6> kGasRoleNames{
    "openCircuit", "loopDiluent", "loopOxygen", "loopDiluentAndBailout", "bailout", "airBreak"};
// Unknown leads here but closes kGasSufficiencyNames, so "Short" is index 3 in this table and 2 in
// that one; the tables are not interchangeable.
constexpr std::array<std::string_view, 4> kGasVerdictNames{"Unknown", "Ok", "IntoReserve", "Short"};
constexpr std::array<std::string_view, 8> kCcrGasTermKindNames{
    "MetabolicOxygen", "OxygenLoopFill", "LoopFill", "MaskClear", "DiluentFlush", "Wing", "Suit", "Buffer"};
constexpr std::array<std::string_view, 4> kGasSufficiencyNames{"Ample", "Thin", "Short", "Unknown"};
constexpr std::array<std::string_view, 4> kUnresolvableReasonNames{
    "NoBreathableGas", "DecoNeverClears", "NoDecoModeUnsupported", "InvalidRequest"};
constexpr std::array<std::string_view, 4> kFrontierChoiceNames{"Fast", "Balanced", "Robust", "Conservative"};
constexpr std::array<std::string_view, 3> kControllingModelNames{"Buhlmann", "Thalmann", "Equal"};

}  // namespace

std::string_view step_type_name(StepType type) { return enum_name(kStepTypeNames, type); }
std::string_view circuit_mode_name(CircuitMode mode) { return enum_name(kCircuitModeNames, mode); }
std::string_view loop_mode_kind_name(LoopModeKind kind) { return enum_name(kLoopModeNames, kind); }
std::string_view gas_role_name(GasRole role) { return enum_name(kGasRoleNames, role); }
std::string_view gas_verdict_name(GasVerdict verdict) { return enum_name(kGasVerdictNames, verdict); }
std::string_view ccr_gas_term_kind_name(CcrGasTermKind kind) { return enum_name(kCcrGasTermKindNames, kind); }
std::string_view gas_sufficiency_name(GasSufficiency sufficiency) {
  return enum_name(kGasSufficiencyNames, sufficiency);
}
std::string_view unresolvable_reason_name(UnresolvableReason reason) {
  return enum_name(kUnresolvableReasonNames, reason);
}
std::string_view frontier_choice_name(FrontierChoice choice) { return enum_name(kFrontierChoiceNames, choice); }
std::string_view controlling_model_name(ControllingModel model) { return enum_name(kControllingModelNames, model); }

// The summary is reset member by member, so a member added to PlanSummary keeps its old value
// unless it is reset here too.
void set_plan_failure(PlanResult& result, UnresolvablePlan failure) {
  result.steps.clear();
  PlanSummary& summary = result.summary;
  summary.gasConsumption.clear();
  summary.levelGasLedger.clear();
  summary.gasLedger.clear();
  summary.ccrGasPlan.reset();
  summary.maxDepthM = 0;
  summary.totalRuntimeMin = 0;
  summary.ttsMin = 0;
  summary.cnsPercent = 0;
  summary.otu = 0;
  summary.firstStopDepthM.reset();
  summary.unresolvable = std::move(failure);
  // The oxygen dose of a dive that has no schedule is no dose: the notes
  // that report it go with the figures.
  std::erase_if(result.warnings, [](const PlanIssue& issue) {
    // Other codes stay in their order: a CNS limit, an unrelated issue and an OTU advisory leave
    // just the unrelated one.
    return issue.code == PlanIssueCode::CnsLimitExceeded || issue.code == PlanIssueCode::CnsAdvisoryExceeded ||
           issue.code == PlanIssueCode::OtuLimitExceeded || issue.code == PlanIssueCode::OtuAdvisoryExceeded;
  });
}

}  // namespace quorvane::plan
