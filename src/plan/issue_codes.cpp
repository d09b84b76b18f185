/*
 * Turns issue severities and issue codes into the text the JSON carries. The two lookups work
 * differently: a severity goes through a switch, while a code is used as a position in a constant
 * table by enum_name. The table and the enumeration in the header therefore have to change
 * together, entry for entry. The returned views point at string literals, so callers may keep them
 * without copying, and no call changes any state.
 */
#include "plan/issue_codes.hpp"

#include <array>

#include "plan/json_fields.hpp"

namespace quorvane::plan {
namespace {

// Only position ties a name to its code, so a new name goes at the same place as its enumerator.
// The array size rejects extra names but not missing ones: without "gasShort" at 14, GasShort
// would read "gasIntoReserve", each later code would take its neighbour's name, and code 90 would
// get an empty one.
constexpr std::array<std::string_view, kPlanIssueCodeCount> kCodeNames{
    "unspecified",
    "descentRateHigh",
    "ascentRateToFirstStopHigh",
    "ascentRateBetweenStopsHigh",
    "ascentRateToSurfaceHigh",
    "transitRequiredDecoStops",
    "decompressionDoesNotClear",
    "noGasConfigured",
    "ppo2BottomExceeded",
    "ppo2AbsoluteExceeded",
    "gasSwitchPpo2Exceeded",
    "gasDensityAboveLimit",
    "gasDensityAboveAdvisory",
    "isobaricCounterDiffusion",
    "gasShort",
    "gasIntoReserve",
    "loopGasShort",
    "loopGasThin",
    "cnsLimitExceeded",
    "cnsAdvisoryExceeded",
    "otuLimitExceeded",
    "otuAdvisoryExceeded",
    "scrubberDurationNotPositive",
    "scrubberNearCaution",
    "scrubberNearCritical",
    "scrubberDurationExceeded",
    "airBreakGasIndexOutOfRange",
    "airBreakDurationsNotPositive",
    "airBreakNeedsBreakGas",
    "loopHandoffToOpenCircuit",
    "bailoutGasNotBreathableBelow",
    "seriesStartTimeMissing",
    "seriesTruncated",
    "seriesNegativeSurfaceInterval",
    "surfaceIntervalManualNegative",
    "surfaceIntervalManualExceedsDerived",
    "vpmNotImplemented",
    "frontierNoFeasibleSchedule",
    "frontierFallbackSeriesApproximate",
    "hybridModelDisagreement",
    "hybridFallback",
    "bailoutScenariosOmittedRuntime",
    "bailoutCombinationsOmitted",
    "overrunRowsTruncated",
    "contingencyTargetBelowMinimum",
    "contingencyNoLoopGas",
    "contingencyScenarioFailed",
    "contingencyWorstCaseGuidance",
    "contingencyWorstCaseSummary",
    "contingencyScenariosCapped",
    "contingencyLoopOpenCircuitBelow",
    "contingencyHypoxicLoop",
    "contingencyNearHypoxicLoop",
    "contingencyFlushPpo2Excessive",
    "contingencyToxicityLowerBound",
    "contingencyLoopConversionAssumed",
    "contingencyModelScope",
    "contingencyRuntimeMultiple",
    "bailoutAlgorithmUnsupported",
    "bailoutNoOcCapableGas",
    "gasSetNoBreathableAtMaxDepth",
    "gasSetNoBailoutAtMaxDepth",
    "gasSetNoDecoGas",
    "mixDensityAboveLimit",
    "mixDensityAboveAdvisory",
    "mixEadAboveAdvisory",
    "mixPpo2AboveAbsolute",
    "mixPpo2AboveTarget",
    "mixModShallowerThanDepth",
    "mixHypoxic",
    "mixNearHypoxic",
    "supplyTargetSizeInvalid",
    "supplySourceSizeInvalid",
    "supplySourcePressureInvalid",
    "supplySourcesTruncated",
    "supplyStepNotPlannable",
    "noDecoTimeExhausted",
    "noDecoLimitBeyondCap",
    "noDecoMarginInvalid",
    "gasTemperatureOutOfRange",
    "blendRequiresBleedDown",
    "blendTargetUnreachable",
    "ppo2BelowHypoxicFloor",
    "diluentPpo2AboveSetpoint",
    "levelTimeZero",
    "decoGasNeverBreathed",
    "lossOfDecoTtsMultiple",
    "heliumFreeGasTooDeep",
    "mixHeliumFreeTooDeep",
    "hpnsRisk",
    "frontierSearchClockGuard",
};

}  // namespace

std::string_view severity_name(Severity severity) {
  switch (severity) {
    case Severity::Warning: return "Warning";
    case Severity::Error: return "Error";
    case Severity::Info: return "Info";
  }
  // Reached only by a value outside the enumeration; it gets the name of the first enumerator, as
  // enum_name does for codes.
  return "Warning";
}

std::string_view issue_code_name(PlanIssueCode code) {
  // LevelTimeZero is 84 and gives names[84], "levelTimeZero"; a number of 91 or more gives
  // "unspecified".
  return enum_name(kCodeNames, code);
}

}  // namespace quorvane::plan
