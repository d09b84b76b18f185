/*
 * Defines the data that planning stages hand over when they notice something, and the functions
 * that read it. Each kind is a plain struct whose issue code, and in all but one case severity,
 * are constants of the type, so a stage only fills in fields. PlanNote joins the kinds in a
 * variant, and the functions at the end work from the alternative it holds. A field named
 * `time_min` is all that makes a kind timed. A new kind needs a struct, a place in the variant, a
 * raised kind count and a message in plan_note.cpp.
 */
#pragma once
// Planner notes: what a planning stage noticed, as data. The stage that finds a
// condition never writes text; it raises a note carrying the numbers and names
// the message needs, and `make_plan_issue` (plan_issue.hpp) turns it into an
// issue. Each note kind fixes its issue code, its severity and its message.
//
// The kinds are the alternatives of the `PlanNote` variant, in a fixed order;
// the alternative's index is the kind's number. Kinds marked "timed" carry the
// run time (minutes) at which the condition occurs; that time becomes the
// issue's time.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "plan/issue_codes.hpp"

namespace quorvane::plan {
namespace note {

// Rates in m/min; both are written without decimals.
struct DescentRateHigh {
  // Static, so code and severity belong to the type and take no room in a note. The visiting
  // functions look them up by these exact names, so a kind without `code` does not compile once it
  // is in the variant.
  static constexpr PlanIssueCode code = PlanIssueCode::DescentRateHigh;
  static constexpr Severity severity = Severity::Warning;
  // The kinds are aggregates and can be filled by position. Neighbouring doubles are then easy to
  // swap without a compile error, so keep the field order when editing, or name the fields where a
  // note is built.
  double rate_m_per_min = 0;
  double recommended_m_per_min = 0;
};
// The rate kinds hold the same two fields but stay separate types, because the type is what
// selects code and message. This one covers the leg from maximum depth to the first stop.
struct AscentRateToFirstStopHigh {
  static constexpr PlanIssueCode code = PlanIssueCode::AscentRateToFirstStopHigh;
  static constexpr Severity severity = Severity::Warning;
  double rate_m_per_min = 0;
  double recommended_m_per_min = 0;
};
struct AscentRateBetweenStopsHigh {
  static constexpr PlanIssueCode code = PlanIssueCode::AscentRateBetweenStopsHigh;
  static constexpr Severity severity = Severity::Warning;
  double rate_m_per_min = 0;
  double recommended_m_per_min = 0;
};
// Covers the last leg, from the last stop to the surface.
struct AscentRateToSurfaceHigh {
  static constexpr PlanIssueCode code = PlanIssueCode::AscentRateToSurfaceHigh;
  static constexpr Severity severity = Severity::Warning;
  double rate_m_per_min = 0;
  double recommended_m_per_min = 0;
};
// Timed.
struct TransitRequiredDecoStops {
  static constexpr PlanIssueCode code = PlanIssueCode::TransitRequiredDecoStops;
  static constexpr Severity severity = Severity::Warning;
  // In the order of travel: 60 then 30 reads "Transit from 60m to 30m".
  double from_depth_m = 0;
  double to_depth_m = 0;
  double time_min = 0;
};
// An Error because the schedule is incomplete: the ceiling does not let the diver leave the stop
// at `stop_depth_m`, so the rows end before the surface.
struct DecompressionDoesNotClear {
  static constexpr PlanIssueCode code = PlanIssueCode::DecompressionDoesNotClear;
  static constexpr Severity severity = Severity::Error;
  double stop_depth_m = 0;
  bool hybrid_ceiling = false;  // under a hybrid planner's combined ceiling
};
// The type alone is the information. A kind without fields still takes its own number in the
// variant.
struct NoGasConfigured {
  static constexpr PlanIssueCode code = PlanIssueCode::NoGasConfigured;
  static constexpr Severity severity = Severity::Error;
};
// Timed. Level numbers count from 1.
struct Ppo2BottomExceeded {
  static constexpr PlanIssueCode code = PlanIssueCode::Ppo2BottomExceeded;
  static constexpr Severity severity = Severity::Warning;
  double ppo2_bar = 0;
  // The limit that was applied travels with the note, unlike the 1.6 bar absolute limit, which the
  // next kind has only in its message.
  double bottom_limit_bar = 0;
  double depth_m = 0;
  uint64_t level_number = 0;
  double time_min = 0;
};
// Timed.
struct Ppo2AbsoluteExceeded {
  static constexpr PlanIssueCode code = PlanIssueCode::Ppo2AbsoluteExceeded;
  // An Error, where passing the bottom limit above is a Warning.
  static constexpr Severity severity = Severity::Error;
  double ppo2_bar = 0;
  double time_min = 0;
};
// Timed. Gas labels are the planner's short gas names ("air", "32%", "18/45").
struct GasSwitchPpo2Exceeded {
  static constexpr PlanIssueCode code = PlanIssueCode::GasSwitchPpo2Exceeded;
  static constexpr Severity severity = Severity::Error;
  // Stored as the plain short name. The capital is added when the message is written, so a stage
  // should not add it.
  std::string gas_label{};
  double depth_m = 0;
  // Oxygen pressure of the gas being switched to, at `depth_m`. Depth comes before pressure here,
  // while `Ppo2BelowHypoxicFloor` has them the other way round, which matters when filling by
  // position.
  double ppo2_bar = 0;
  double time_min = 0;
};
// Timed.
struct GasDensityAboveLimit {
  static constexpr PlanIssueCode code = PlanIssueCode::GasDensityAboveLimit;
  static constexpr Severity severity = Severity::Warning;
  std::string gas_label{};
  double density_g_per_l = 0;
  double limit_g_per_l = 0;
  double time_min = 0;
};
// Timed.
struct GasDensityAboveAdvisory {
  static constexpr PlanIssueCode code = PlanIssueCode::GasDensityAboveAdvisory;
  // Both density kinds are Warnings, so whoever needs to tell the limit from the advisory has to
  // look at the code.
  static constexpr Severity severity = Severity::Warning;
  std::string gas_label{};
  double density_g_per_l = 0;
  double advisory_g_per_l = 0;
  double time_min = 0;
};
// Timed. `on_loop`: the gas is breathed as a rebreather diluent.
struct HeliumFreeGasTooDeep {
  static constexpr PlanIssueCode code = PlanIssueCode::HeliumFreeGasTooDeep;
  // An Error, although a high gas density by itself is reported as a Warning.
  static constexpr Severity severity = Severity::Error;
  std::string gas_label{};
  double depth_m = 0;
  bool on_loop = false;
  double time_min = 0;
};
// Timed.
struct HpnsRisk {
  static constexpr PlanIssueCode code = PlanIssueCode::HpnsRisk;
  static constexpr Severity severity = Severity::Warning;
  double depth_m = 0;
  std::string gas_label{};
  double time_min = 0;
};
// Timed. `switch_kind` and `violations` are ready texts.
struct IsobaricCounterDiffusion {
  static constexpr PlanIssueCode code = PlanIssueCode::IsobaricCounterDiffusion;
  static constexpr Severity severity = Severity::Error;
  std::string switch_kind{};
  // Both labels are strings, so mixing them up would reverse the reported switch without a compile
  // error.
  std::string from_gas_label{};
  std::string to_gas_label{};
  double depth_m = 0;
  std::string violations{};
  double time_min = 0;
};
// `pressure_text` is empty or " (43.5 bar)", made by the gas ledger.
struct GasShort {
  static constexpr PlanIssueCode code = PlanIssueCode::GasShort;
  static constexpr Severity severity = Severity::Error;
  std::string gas_label{};
  // Whole litres: any rounding is done before the note is raised, and the message prints the
  // integer as it stands.
  uint64_t litres = 0;
  std::string pressure_text{};
};
// The milder partner of `GasShort`: the gas lasts to the end of the dive but part of the reserve
// is used, so this is a Warning.
struct GasIntoReserve {
  static constexpr PlanIssueCode code = PlanIssueCode::GasIntoReserve;
  static constexpr Severity severity = Severity::Warning;
  std::string gas_label{};
  uint64_t litres = 0;
  std::string pressure_text{};
  std::string reserve_rule{};
};
// The loop's partner of `GasShort`, also an Error, but with no pressure text: the shortfall is
// given in litres alone.
struct LoopGasShort {
  static constexpr PlanIssueCode code = PlanIssueCode::LoopGasShort;
  static constexpr Severity severity = Severity::Error;
  std::string gas_label{};
  uint64_t litres = 0;
};
// `reserve_multiple` is a ready text ("2", "1.5").
struct LoopGasThin {
  static constexpr PlanIssueCode code = PlanIssueCode::LoopGasThin;
  static constexpr Severity severity = Severity::Warning;
  std::string gas_label{};
  std::string reserve_multiple{};
};
// Oxygen exposure comes in pairs, for CNS here and OTU below: passing the limit is an Error,
// passing the advisory a Warning. The thresholds are not fields, so a note holds only the value
// that was reached.
struct CnsLimitExceeded {
  static constexpr PlanIssueCode code = PlanIssueCode::CnsLimitExceeded;
  static constexpr Severity severity = Severity::Error;
  double cns_percent = 0;
};
struct CnsAdvisoryExceeded {
  static constexpr PlanIssueCode code = PlanIssueCode::CnsAdvisoryExceeded;
  static constexpr Severity severity = Severity::Warning;
  double cns_percent = 0;
};
struct OtuLimitExceeded {
  static constexpr PlanIssueCode code = PlanIssueCode::OtuLimitExceeded;
  static constexpr Severity severity = Severity::Error;
  // A plain count, not a percentage: 320 reads "OTU 320 exceeds 300 single-dive limit".
  double otu = 0;
};
struct OtuAdvisoryExceeded {
  static constexpr PlanIssueCode code = PlanIssueCode::OtuAdvisoryExceeded;
  static constexpr Severity severity = Severity::Warning;
  double otu = 0;
};
// The message tells the diver that scrubber tracking is off, so a plan with this note must not be
// read as having passed a scrubber check.
struct ScrubberDurationNotPositive {
  static constexpr PlanIssueCode code = PlanIssueCode::ScrubberDurationNotPositive;
  static constexpr Severity severity = Severity::Warning;
  double duration_min = 0;
};
// Timed. Caution and critical share one message but keep their own codes.
struct ScrubberNearCaution {
  static constexpr PlanIssueCode code = PlanIssueCode::ScrubberNearCaution;
  static constexpr Severity severity = Severity::Warning;
  double remaining_min = 0;
  double rated_min = 0;
  double time_min = 0;
};
// Timed.
struct ScrubberNearCritical {
  static constexpr PlanIssueCode code = PlanIssueCode::ScrubberNearCritical;
  // The same severity as the caution kind, so a filter on severity cannot separate the two; use
  // the code.
  static constexpr Severity severity = Severity::Warning;
  // Minutes left before the rating is reached, not minutes used.
  double remaining_min = 0;
  double rated_min = 0;
  double time_min = 0;
};
// Timed.
struct ScrubberDurationExceeded {
  static constexpr PlanIssueCode code = PlanIssueCode::ScrubberDurationExceeded;
  static constexpr Severity severity = Severity::Error;
  double rated_min = 0;
  double excess_min = 0;
  double time_min = 0;
};
// The air-break kinds are Warnings because the plan still stands; it just goes on without the
// breaks.
struct AirBreakGasIndexOutOfRange {
  static constexpr PlanIssueCode code = PlanIssueCode::AirBreakGasIndexOutOfRange;
  static constexpr Severity severity = Severity::Warning;
  uint64_t gas_index = 0;
  uint64_t gas_count = 0;
};
struct AirBreakDurationsNotPositive {
  static constexpr PlanIssueCode code = PlanIssueCode::AirBreakDurationsNotPositive;
  static constexpr Severity severity = Severity::Warning;
};
struct AirBreakNeedsBreakGas {
  static constexpr PlanIssueCode code = PlanIssueCode::AirBreakNeedsBreakGas;
  static constexpr Severity severity = Severity::Warning;
};
// Timed. Depth written with one decimal.
struct LoopHandoffToOpenCircuit {
  static constexpr PlanIssueCode code = PlanIssueCode::LoopHandoffToOpenCircuit;
  static constexpr Severity severity = Severity::Warning;
  double depth_m = 0;
  // This is the run time of the handoff, not a length of time on the loop.
  double time_min = 0;
};
// Timed.
struct BailoutGasNotBreathableBelow {
  static constexpr PlanIssueCode code = PlanIssueCode::BailoutGasNotBreathableBelow;
  static constexpr Severity severity = Severity::Error;
  double depth_m = 0;       // where the first bailout gas becomes breathable
  double bail_depth_m = 0;  // where the loop is left
  double time_min = 0;
};
struct NoDecoTimeExhausted {
  static constexpr PlanIssueCode code = PlanIssueCode::NoDecoTimeExhausted;
  static constexpr Severity severity = Severity::Warning;
  std::string level_label{};
  // The limit left after the earlier levels, in whole minutes. It is no larger than `margin_min`,
  // which is why the level gets no time.
  uint64_t limit_min = 0;
  double margin_min = 0;
};
struct NoDecoLimitBeyondCap {
  static constexpr PlanIssueCode code = PlanIssueCode::NoDecoLimitBeyondCap;
  static constexpr Severity severity = Severity::Warning;
  std::string level_label{};
  // The time the level was given, while `search_cap_min` is the longest time the planner looks
  // for. The true limit is not carried, because the search ends before reaching it.
  double planned_min = 0;
  uint64_t search_cap_min = 0;
};
struct NoDecoMarginInvalid {
  static constexpr PlanIssueCode code = PlanIssueCode::NoDecoMarginInvalid;
  static constexpr Severity severity = Severity::Warning;
  std::string level_label{};
  double margin_min = 0;
};
struct GasTemperatureOutOfRange {
  static constexpr PlanIssueCode code = PlanIssueCode::GasTemperatureOutOfRange;
  static constexpr Severity severity = Severity::Warning;
  double water_temperature_c = 0;
};
// The plan behind this note starts from full desaturation, so its stops are shorter than the real
// obligation. The note is what tells the diver so.
struct SeriesStartTimeMissing {
  static constexpr PlanIssueCode code = PlanIssueCode::SeriesStartTimeMissing;
  static constexpr Severity severity = Severity::Warning;
};
struct SeriesTruncated {
  static constexpr PlanIssueCode code = PlanIssueCode::SeriesTruncated;
  static constexpr Severity severity = Severity::Warning;
  // The most recent dives that were used, out of `dives_supplied`. With 5 kept of 8 supplied, the
  // 3 oldest are left out of the tissue loading.
  uint64_t dives_kept = 0;
  uint64_t dives_supplied = 0;
};
// Without a dive number the message speaks of "This dive".
struct SeriesNegativeSurfaceInterval {
  static constexpr PlanIssueCode code = PlanIssueCode::SeriesNegativeSurfaceInterval;
  static constexpr Severity severity = Severity::Warning;
  // The dive that starts too early, not the earlier one that is still under water at that moment.
  std::optional<uint64_t> dive_number{};
  double minutes = 0;
};
struct SurfaceIntervalManualNegative {
  static constexpr PlanIssueCode code = PlanIssueCode::SurfaceIntervalManualNegative;
  static constexpr Severity severity = Severity::Warning;
  // The interval as entered, below zero. The plan does not use it; it treats the dive as an
  // immediate re-entry.
  double interval_min = 0;
};
struct SurfaceIntervalManualExceedsDerived {
  static constexpr PlanIssueCode code = PlanIssueCode::SurfaceIntervalManualExceedsDerived;
  static constexpr Severity severity = Severity::Warning;
  // The plan uses this interval, not `derived_min`, which is carried only so that the message can
  // show the gap.
  double interval_min = 0;
  double derived_min = 0;
};
// Marks a substituted algorithm: the results shown come from Bühlmann ZHL-16C.
// `FrontierNoFeasibleSchedule` and `HybridFallback` below report the same substitution for other
// reasons.
struct VpmNotImplemented {
  static constexpr PlanIssueCode code = PlanIssueCode::VpmNotImplemented;
  static constexpr Severity severity = Severity::Warning;
};
// Timed.
struct FrontierNoFeasibleSchedule {
  static constexpr PlanIssueCode code = PlanIssueCode::FrontierNoFeasibleSchedule;
  static constexpr Severity severity = Severity::Warning;
  // The one field here, and the message does not print it. It gives the issue its time, which
  // `HybridFallback` does not have.
  double time_min = 0;
};
// Timed.
struct FrontierFallbackSeriesApproximate {
  static constexpr PlanIssueCode code = PlanIssueCode::FrontierFallbackSeriesApproximate;
  static constexpr Severity severity = Severity::Warning;
  double time_min = 0;
};
struct HybridModelDisagreement {
  static constexpr PlanIssueCode code = PlanIssueCode::HybridModelDisagreement;
  static constexpr Severity severity = Severity::Warning;
  // The largest disagreement between the models, as a depth in metres with one decimal in the
  // message.
  double disagreement_m = 0;
};
// The frontier search's wall-clock guard stopped it: the rows depended on
// the machine and its load.
struct FrontierSearchClockGuard {
  // A kind's number comes from its place in the variant, not from the order of the structs. This
  // one is declared among its relatives but listed last, so its number is 73 and the kinds below
  // keep theirs.
  static constexpr PlanIssueCode code = PlanIssueCode::FrontierSearchClockGuard;
  static constexpr Severity severity = Severity::Warning;
};
struct HybridFallback {
  static constexpr PlanIssueCode code = PlanIssueCode::HybridFallback;
  static constexpr Severity severity = Severity::Warning;
  std::string cause{};
  std::string detail{};
};
struct BailoutScenariosOmittedRuntime {
  static constexpr PlanIssueCode code = PlanIssueCode::BailoutScenariosOmittedRuntime;
  static constexpr Severity severity = Severity::Warning;
  uint64_t scenarios_omitted = 0;
  // The cut-off as a multiple of `loop_runtime_min`: 3 with a 60 min loop plan means scenarios
  // running beyond 180 min are left out.
  double runtime_multiple = 0;
  double loop_runtime_min = 0;
};
struct BailoutCombinationsOmitted {
  static constexpr PlanIssueCode code = PlanIssueCode::BailoutCombinationsOmitted;
  static constexpr Severity severity = Severity::Warning;
  uint64_t gas_limit = 0;
};
struct OverrunRowsTruncated {
  static constexpr PlanIssueCode code = PlanIssueCode::OverrunRowsTruncated;
  static constexpr Severity severity = Severity::Warning;
  // Rows that were left out, while `scenario_cap` is the size the set is held to.
  uint64_t rows_omitted = 0;
  uint64_t scenario_cap = 0;
};
// An Error because no contingency scenario was enumerated. The overrun cap above is a Warning,
// since it drops only part of the set.
struct ContingencyTargetBelowMinimum {
  static constexpr PlanIssueCode code = PlanIssueCode::ContingencyTargetBelowMinimum;
  static constexpr Severity severity = Severity::Error;
  double target_bar = 0;
  double minimum_bar = 0;
};
struct ContingencyNoLoopGas {
  static constexpr PlanIssueCode code = PlanIssueCode::ContingencyNoLoopGas;
  static constexpr Severity severity = Severity::Error;
};
// The message is the note's own text.
struct ContingencyScenarioFailed {
  static constexpr PlanIssueCode code = PlanIssueCode::ContingencyScenarioFailed;
  static constexpr Severity severity = Severity::Error;
  // Should be a finished message, as it is shown unaltered; left empty, the issue has an empty
  // text.
  std::string text{};
};
struct ContingencyWorstCaseGuidance {
  static constexpr PlanIssueCode code = PlanIssueCode::ContingencyWorstCaseGuidance;
  static constexpr Severity severity = Severity::Warning;
};
struct ContingencyWorstCaseSummary {
  static constexpr PlanIssueCode code = PlanIssueCode::ContingencyWorstCaseSummary;
  static constexpr Severity severity = Severity::Warning;
  // The scenario that needs the most gas need not be the one with the longest decompression, so
  // the gas case carries its own label.
  struct GasWorstCase {
    std::string scenario_label{};
    // Shown as "up to", so this is an upper figure and not an exact need.
    double litres = 0;
  };
  std::string scenario_label{};
  double tts_min = 0;
  double loop_runtime_min = 0;
  std::optional<GasWorstCase> gas_worst_case{};
};
struct ContingencyScenariosCapped {
  static constexpr PlanIssueCode code = PlanIssueCode::ContingencyScenariosCapped;
  static constexpr Severity severity = Severity::Warning;
  uint64_t scenarios_omitted = 0;
  uint64_t cap = 0;
};
struct ContingencyLoopOpenCircuitBelow {
  static constexpr PlanIssueCode code = PlanIssueCode::ContingencyLoopOpenCircuitBelow;
  static constexpr Severity severity = Severity::Warning;
  double depth_m = 0;
  // The pressure the loop is meant to hold. Shallower than `depth_m` it cannot, and the scenario's
  // gas use is then counted as open circuit.
  double target_bar = 0;
  std::string gas_text{};
};
// Timed.
struct ContingencyHypoxicLoop {
  static constexpr PlanIssueCode code = PlanIssueCode::ContingencyHypoxicLoop;
  // An Error, while the near-hypoxic kind below has the same fields and is a Warning. The pressure
  // that divides them is not set here; it is up to the stage which kind it raises.
  static constexpr Severity severity = Severity::Error;
  double loop_ppo2_bar = 0;
  double depth_m = 0;
  std::string gas_text{};
  double time_min = 0;
};
// Timed.
struct ContingencyNearHypoxicLoop {
  static constexpr PlanIssueCode code = PlanIssueCode::ContingencyNearHypoxicLoop;
  static constexpr Severity severity = Severity::Warning;
  double loop_ppo2_bar = 0;
  double depth_m = 0;
  std::string gas_text{};
  double time_min = 0;
};
// Timed.
struct ContingencyFlushPpo2Excessive {
  static constexpr PlanIssueCode code = PlanIssueCode::ContingencyFlushPpo2Excessive;
  static constexpr Severity severity = Severity::Error;
  std::string gas_text{};
  double depth_m = 0;
  double flush_ppo2_bar = 0;
  double held_ppo2_bar = 0;
  double time_min = 0;
};
// Timed.
struct ContingencyToxicityLowerBound {
  static constexpr PlanIssueCode code = PlanIssueCode::ContingencyToxicityLowerBound;
  // A Warning about other figures of the same scenario: its CNS and OTU may be higher than stated.
  static constexpr Severity severity = Severity::Warning;
  std::string gas_text{};
  double depth_m = 0;
  double flush_ppo2_bar = 0;
  double time_min = 0;
};
// Timed.
struct ContingencyLoopConversionAssumed {
  static constexpr PlanIssueCode code = PlanIssueCode::ContingencyLoopConversionAssumed;
  static constexpr Severity severity = Severity::Warning;
  std::string gas_text{};
  double diluent_he_percent = 0;
  double plug_he_percent = 0;
  double time_min = 0;
};
// Timed.
struct ContingencyModelScope {
  static constexpr PlanIssueCode code = PlanIssueCode::ContingencyModelScope;
  static constexpr Severity severity = Severity::Warning;
  // The only data in this kind. It sets the issue's time and leaves the fixed message unchanged.
  double time_min = 0;
};
struct ContingencyRuntimeMultiple {
  static constexpr PlanIssueCode code = PlanIssueCode::ContingencyRuntimeMultiple;
  static constexpr Severity severity = Severity::Warning;
  double runtime_multiple = 0;
  // Run times of the scenario and of the loop plan. Neither is called `time_min`, so the kind is
  // not timed and its issue gets no time from here.
  double scenario_min = 0;
  double loop_plan_min = 0;
};
struct BailoutAlgorithmUnsupported {
  static constexpr PlanIssueCode code = PlanIssueCode::BailoutAlgorithmUnsupported;
  static constexpr Severity severity = Severity::Error;
};
struct BailoutNoOcCapableGas {
  static constexpr PlanIssueCode code = PlanIssueCode::BailoutNoOcCapableGas;
  static constexpr Severity severity = Severity::Error;
};
// The depth is written rounded to whole metres, halves away from zero.
struct GasSetNoBreathableAtMaxDepth {
  static constexpr PlanIssueCode code = PlanIssueCode::GasSetNoBreathableAtMaxDepth;
  static constexpr Severity severity = Severity::Error;
  double max_depth_m = 0;
};
// Only a Warning, because the gap can be deliberate, as on a dive with two rebreathers. Having no
// breathable gas at all at the maximum depth is the Error above.
struct GasSetNoBailoutAtMaxDepth {
  static constexpr PlanIssueCode code = PlanIssueCode::GasSetNoBailoutAtMaxDepth;
  static constexpr Severity severity = Severity::Warning;
  double max_depth_m = 0;
};
struct GasSetNoDecoGas {
  static constexpr PlanIssueCode code = PlanIssueCode::GasSetNoDecoGas;
  static constexpr Severity severity = Severity::Warning;
  // Changes the message but not the severity: on a closed circuit the missing gas concerns a
  // bailout ascent, otherwise the planned stops themselves.
  bool closed_circuit = false;
};
// Timed. The ppO2 is written floored to 0.01 bar: a value just under the
// floor must never read as the floor itself.
struct Ppo2BelowHypoxicFloor {
  static constexpr PlanIssueCode code = PlanIssueCode::Ppo2BelowHypoxicFloor;
  static constexpr Severity severity = Severity::Error;
  std::string gas_label{};
  // Stored unrounded. The flooring happens when the message is made, so other readers of the note
  // see the true value.
  double ppo2_bar = 0;
  double depth_m = 0;
  double time_min = 0;
};
// Timed. An Error once the loop runs above 1.6 bar, else a Warning (see
// `plan_issue_severity`).
struct DiluentPpo2AboveSetpoint {
  static constexpr PlanIssueCode code = PlanIssueCode::DiluentPpo2AboveSetpoint;
  // This field decides the severity, which is why the kind has no `severity` constant. Adding one
  // would change nothing, since plan_issue_severity tests for this type first.
  double loop_ppo2_bar = 0;
  double depth_m = 0;
  double setpoint_bar = 0;
  std::string gas_label{};
  double time_min = 0;
};
// Info, because a level of 0 min can be planned and the note only asks for a second look.
struct LevelTimeZero {
  static constexpr PlanIssueCode code = PlanIssueCode::LevelTimeZero;
  static constexpr Severity severity = Severity::Info;
  uint64_t level_number = 0;
};
struct DecoGasNeverBreathed {
  static constexpr PlanIssueCode code = PlanIssueCode::DecoGasNeverBreathed;
  static constexpr Severity severity = Severity::Info;
  std::string gas_label{};
  // The limit that gives `mod_m`; `suggested_limit_bar` is the other limit offered to the diver so
  // that the gas can be used.
  double ppo2_limit_bar = 0;
  double mod_m = 0;
  double last_stop_m = 0;
  double suggested_limit_bar = 0;
};
// An Error about the case in which the deco gas is lost, not about the planned ascent with that
// gas.
struct LossOfDecoTtsMultiple {
  static constexpr PlanIssueCode code = PlanIssueCode::LossOfDecoTtsMultiple;
  static constexpr Severity severity = Severity::Error;
  double ascent_min = 0;
  // The ratio of `ascent_min` to `planned_ascent_min`, worked out by the stage: 120 min against 40
  // min goes with 3.
  double multiple = 0;
  double planned_ascent_min = 0;
  double last_stop_m = 0;
};

}  // namespace note

// The 73 note kinds, in kind order.
using PlanNote = std::variant<
    note::DescentRateHigh, note::AscentRateToFirstStopHigh, note::AscentRateBetweenStopsHigh,
    note::AscentRateToSurfaceHigh, note::TransitRequiredDecoStops, note::DecompressionDoesNotClear,
    note::NoGasConfigured, note::Ppo2BottomExceeded, note::Ppo2AbsoluteExceeded, note::GasSwitchPpo2Exceeded,
    note::GasDensityAboveLimit, note::GasDensityAboveAdvisory, note::HeliumFreeGasTooDeep, note::HpnsRisk,
    note::IsobaricCounterDiffusion, note::GasShort, note::GasIntoReserve, note::LoopGasShort, note::LoopGasThin,
    note::CnsLimitExceeded, note::CnsAdvisoryExceeded, note::OtuLimitExceeded, note::OtuAdvisoryExceeded,
    note::ScrubberDurationNotPositive, note::ScrubberNearCaution, note::ScrubberNearCritical,
    note::ScrubberDurationExceeded, note::AirBreakGasIndexOutOfRange, note::AirBreakDurationsNotPositive,
    note::AirBreakNeedsBreakGas, note::LoopHandoffToOpenCircuit, note::BailoutGasNotBreathableBelow,
    note::NoDecoTimeExhausted, note::NoDecoLimitBeyondCap, note::NoDecoMarginInvalid,
    note::GasTemperatureOutOfRange, note::SeriesStartTimeMissing, note::SeriesTruncated,
    note::SeriesNegativeSurfaceInterval, note::SurfaceIntervalManualNegative,
    note::SurfaceIntervalManualExceedsDerived, note::VpmNotImplemented, note::FrontierNoFeasibleSchedule,
    note::FrontierFallbackSeriesApproximate, note::HybridModelDisagreement, note::HybridFallback,
    note::BailoutScenariosOmittedRuntime, note::BailoutCombinationsOmitted, note::OverrunRowsTruncated,
    note::ContingencyTargetBelowMinimum, note::ContingencyNoLoopGas, note::ContingencyScenarioFailed,
    note::ContingencyWorstCaseGuidance, note::ContingencyWorstCaseSummary, note::ContingencyScenariosCapped,
    note::ContingencyLoopOpenCircuitBelow, note::ContingencyHypoxicLoop, note::ContingencyNearHypoxicLoop,
    note::ContingencyFlushPpo2Excessive, note::ContingencyToxicityLowerBound,
    note::ContingencyLoopConversionAssumed, note::ContingencyModelScope, note::ContingencyRuntimeMultiple,
    note::BailoutAlgorithmUnsupported, note::BailoutNoOcCapableGas, note::GasSetNoBreathableAtMaxDepth,
    note::GasSetNoBailoutAtMaxDepth, note::GasSetNoDecoGas, note::Ppo2BelowHypoxicFloor,
    note::DiluentPpo2AboveSetpoint, note::LevelTimeZero, note::DecoGasNeverBreathed, note::LossOfDecoTtsMultiple,
    note::FrontierSearchClockGuard>;

// Kept by hand; the assertion below stops the build when it and the variant differ. Adding a kind
// at the end of the variant leaves the existing numbers alone, while inserting one shifts those
// after it. A default-constructed PlanNote holds the first alternative, a `DescentRateHigh` with
// zero rates, so a note that was never filled in looks like a real one.
inline constexpr std::size_t kPlanNoteKindCount = 74;
static_assert(std::variant_size_v<PlanNote> == kPlanNoteKindCount);

PlanIssueCode plan_issue_code(const PlanNote& note);
// Fixed per kind, except that a diluent-above-setpoint note is an Error only
// when the loop runs strictly above 1.6 bar.
Severity plan_issue_severity(const PlanNote& note);
// The run time of the timed kinds; none for the others.
std::optional<double> note_time(const PlanNote& note);
// The message as the primary plan shows it.
std::string plan_note_text(const PlanNote& note);

// The first character in upper case when it is a letter (full Unicode mapping,
// which may give more than one character); the rest unchanged. Gas labels
// open messages this way: "air" -> "Air".
std::string capitalize_first(std::string_view text);

}  // namespace quorvane::plan
