#pragma once
// The issue codes shared by the planner's issues and the warnings of the gas
// tools and calculators: one list, serialised by name. The position of a code
// is its number inside the program only; the JSON carries the name.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quorvane::plan {

// How serious an issue is. The order is fixed: Warning comes first.
enum class Severity : uint8_t { Warning, Error, Info };

// "Warning", "Error" or "Info".
std::string_view severity_name(Severity severity);

// Codes 0, 63-75, 80, 81 and 88 (unspecified, mix*, supply*, blend*,
// mixHeliumFreeTooDeep) are raised only by the gas tools and calculators; every
// other code belongs to exactly one planner note kind.
enum class PlanIssueCode : uint8_t {
  Unspecified,
  DescentRateHigh,
  AscentRateToFirstStopHigh,
  AscentRateBetweenStopsHigh,
  AscentRateToSurfaceHigh,
  TransitRequiredDecoStops,
  DecompressionDoesNotClear,
  NoGasConfigured,
  Ppo2BottomExceeded,
  Ppo2AbsoluteExceeded,
  GasSwitchPpo2Exceeded,
  GasDensityAboveLimit,
  GasDensityAboveAdvisory,
  IsobaricCounterDiffusion,
  GasShort,
  GasIntoReserve,
  LoopGasShort,
  LoopGasThin,
  CnsLimitExceeded,
  CnsAdvisoryExceeded,
  OtuLimitExceeded,
  OtuAdvisoryExceeded,
  ScrubberDurationNotPositive,
  ScrubberNearCaution,
  ScrubberNearCritical,
  ScrubberDurationExceeded,
  AirBreakGasIndexOutOfRange,
  AirBreakDurationsNotPositive,
  AirBreakNeedsBreakGas,
  LoopHandoffToOpenCircuit,
  BailoutGasNotBreathableBelow,
  SeriesStartTimeMissing,
  SeriesTruncated,
  SeriesNegativeSurfaceInterval,
  SurfaceIntervalManualNegative,
  SurfaceIntervalManualExceedsDerived,
  VpmNotImplemented,
  FrontierNoFeasibleSchedule,
  FrontierFallbackSeriesApproximate,
  HybridModelDisagreement,
  HybridFallback,
  BailoutScenariosOmittedRuntime,
  BailoutCombinationsOmitted,
  OverrunRowsTruncated,
  ContingencyTargetBelowMinimum,
  ContingencyNoLoopGas,
  ContingencyScenarioFailed,
  ContingencyWorstCaseGuidance,
  ContingencyWorstCaseSummary,
  ContingencyScenariosCapped,
  ContingencyLoopOpenCircuitBelow,
  ContingencyHypoxicLoop,
  ContingencyNearHypoxicLoop,
  ContingencyFlushPpo2Excessive,
  ContingencyToxicityLowerBound,
  ContingencyLoopConversionAssumed,
  ContingencyModelScope,
  ContingencyRuntimeMultiple,
  BailoutAlgorithmUnsupported,
  BailoutNoOcCapableGas,
  GasSetNoBreathableAtMaxDepth,
  GasSetNoBailoutAtMaxDepth,
  GasSetNoDecoGas,
  MixDensityAboveLimit,
  MixDensityAboveAdvisory,
  MixEadAboveAdvisory,
  MixPpo2AboveAbsolute,
  MixPpo2AboveTarget,
  MixModShallowerThanDepth,
  MixHypoxic,
  MixNearHypoxic,
  SupplyTargetSizeInvalid,
  SupplySourceSizeInvalid,
  SupplySourcePressureInvalid,
  SupplySourcesTruncated,
  SupplyStepNotPlannable,
  NoDecoTimeExhausted,
  NoDecoLimitBeyondCap,
  NoDecoMarginInvalid,
  GasTemperatureOutOfRange,
  BlendRequiresBleedDown,
  BlendTargetUnreachable,
  Ppo2BelowHypoxicFloor,
  DiluentPpo2AboveSetpoint,
  LevelTimeZero,
  DecoGasNeverBreathed,
  LossOfDecoTtsMultiple,
  HeliumFreeGasTooDeep,
  MixHeliumFreeTooDeep,
  HpnsRisk,
  FrontierSearchClockGuard
};

inline constexpr std::size_t kPlanIssueCodeCount = 91;

// The camelCase name the JSON carries ("levelTimeZero").
std::string_view issue_code_name(PlanIssueCode code);

}  // namespace quorvane::plan
