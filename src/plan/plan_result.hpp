/*
 * Holds the value records that carry a finished plan from the planner to whatever writes or checks
 * it. PlanResult is the root and owns the rest by value, so copying it copies the rows, ledgers
 * and reports with it. Records refer to gases and levels by index rather than by pointer, which
 * ties those indices to the lists they were made from. A plan without a schedule uses the same
 * type: set_plan_failure empties the figures and fills summary.unresolvable. Equality is
 * memberwise, so doubles must match exactly and a NaN makes a record unequal even to itself.
 */
#pragma once
// The outcome of a plan: schedule rows, the summary with its gas records, the
// issues, and the optional hybrid report, gradient-factor fit, repetitive
// series and level times. Field names are the JSON keys they are written
// under; std::optional marks a member that may be absent (written as null or
// left out, as result_json.hpp says per member).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "plan/compartment_report.hpp"
#include "plan/plan_config.hpp"
#include "plan/plan_input.hpp"
#include "plan/plan_issue.hpp"

namespace quorvane::plan {

// The kind of a schedule row and of a gas-ledger phase, written by name.
enum class StepType : uint8_t { Descent, Level, Stop, Ascent, GasSwitch, SetpointSwitch, SafetyStop };
std::string_view step_type_name(StepType type);

// OC is value 0 and the default of a row, so a row on the loop has to be marked CC explicitly.
enum class CircuitMode : uint8_t { OC, CC };
std::string_view circuit_mode_name(CircuitMode mode);  // "OC", "CC"

// The loop mode in force at a row: the kind of the configuration's loop mode
// (the `LoopMode` alternative), written "setpoint", "manual", "semiClosed".
enum class LoopModeKind : uint8_t { Setpoint, Manual, SemiClosed };
std::string_view loop_mode_kind_name(LoopModeKind kind);

// The breathed gas at a row's depth.
struct GasAtDepth {
  // Partial pressures and percentages are stored side by side as plain values; nothing here
  // derives one from the other, so they have to be filled together.
  double ppN2Bar = 0;
  double ppHeBar = 0;
  double fo2Percent = 0;
  double fn2Percent = 0;
  double fhePercent = 0;
  double densityGl = 0;
  double endM = 0;
  friend bool operator==(const GasAtDepth&, const GasAtDepth&) = default;
};

// A default row is an open-circuit Level at time 0 and depth 0. Equality also covers gasIndex, so
// two rows that are written identically can still compare unequal.
struct ScheduleStep {
  double timeMin = 0;
  double depthM = 0;
  double ceilingM = 0;
  std::string gas{};  // the gas's label, for the wire
  // The gas breathed: its index in the plan's gas list (PlanContext::gases),
  // none on a row that names no gas of the list. The planner and the checks
  // read the gas from here; it is not written.
  std::optional<uint32_t> gasIndex{};
  // None and 0 are different answers; test for presence before comparing the value with a limit.
  std::optional<double> ppo2{};
  CircuitMode mode = CircuitMode::OC;
  StepType stepType = StepType::Level;
  double cnsPercent = 0;
  double otu = 0;
  // None differs from an empty list: the first says there is no report for the row, the second is
  // a report with no entries.
  std::optional<std::vector<CompartmentReport>> tissues{};
  std::optional<GasAtDepth> gasDetail{};
  std::optional<LoopModeKind> loopMode{};
  std::optional<double> limitUsedPercent{};
  friend bool operator==(const ScheduleStep&, const ScheduleStep&) = default;
};

// ---------------------------------------------------------------------------
// Gas records of the summary

enum class GasRole : uint8_t { OpenCircuit, LoopDiluent, LoopOxygen, LoopDiluentAndBailout, Bailout, AirBreak };
std::string_view gas_role_name(GasRole role);  // "openCircuit", ...

// Unknown is value 0, so a zero-initialised verdict claims nothing about the supply.
enum class GasVerdict : uint8_t { Unknown, Ok, IntoReserve, Short };
std::string_view gas_verdict_name(GasVerdict verdict);

// Volumes and pressures are independent members, and one may be present without the other. Code
// that changes a litre figure must update its bar partner itself.
struct CylinderUsage {
  double o2Percent = 0;
  double hePercent = 0;
  double volumeLiters = 0;
  std::optional<double> remainingBar{};
  // Wider than the 32-bit gasIndex of a schedule row. Comparing the two is fine, but storing this
  // one in a row's index would cut off values above 4294967295.
  std::optional<uint64_t> gasIndex{};
  std::vector<uint64_t> gasIndices{};
  std::optional<std::string> gasId{};
  std::optional<double> effectiveSizeL{};
  std::optional<double> fillPressureBar{};
  std::optional<double> openingVolumeL{};
  std::optional<double> deliveredL{};
  std::optional<double> endVolumeL{};
  std::optional<double> remainingFraction{};
  std::optional<double> deficitL{};
  std::optional<double> deficitBar{};
  std::optional<double> loopDrawL{};
  std::optional<double> loopDrawBar{};
  std::optional<GasRole> role{};
  friend bool operator==(const CylinderUsage&, const CylinderUsage&) = default;
};

// The plain numbers start at 0 and the gas figures at none, so a missing figure can be told from a
// computed zero, for instance a deficit of 0.
struct LevelGasEntry {
  uint64_t levelIndex = 0;
  double depthM = 0;
  double runtimeMin = 0;
  std::optional<std::string> gasName{};
  std::optional<double> startPressureBar{};
  std::optional<double> waypointRemainingBar{};
  std::optional<double> deficitBar{};
  std::optional<double> deficitL{};
  std::optional<double> gasToNextSwitchBar{};
  std::optional<double> gasToNextSwitchL{};
  std::optional<double> reserveBar{};
  std::optional<std::string> reserveRule{};
  std::optional<double> minimumGasBar{};
  std::optional<double> turnPressureBar{};
  // Three states: none, false and true. Testing the optional itself asks whether a value is
  // present, so a present false passes such a test; compare with true or read the value after
  // checking.
  std::optional<bool> belowTurnPressure{};
  friend bool operator==(const LevelGasEntry&, const LevelGasEntry&) = default;
};

// One stretch of time within a GasLedgerEntry. Start, end and duration are all stored, so moving a
// phase from 10-15 to 12-17 minutes keeps durationMin at 5, while moving only its end calls for a
// new duration.
struct GasLedgerPhase {
  StepType kind = StepType::Level;
  std::string label{};
  std::optional<uint64_t> levelIndex{};
  double startDepthM = 0;
  double endDepthM = 0;
  double startTimeMin = 0;
  double endTimeMin = 0;
  double durationMin = 0;
  double sacLPerMin = 0;
  double usedL = 0;
  std::optional<double> usedBar{};
  std::optional<double> balanceL{};
  std::optional<double> balanceBar{};
  // A plain flag whose default is false, so false alone does not show that a balance was worked
  // out; balanceL being present does.
  bool exhausted = false;
  std::optional<double> gasToNextSwitchBar{};
  std::optional<double> gasToNextSwitchL{};
  std::optional<double> minimumGasBar{};
  std::optional<double> minimumGasL{};
  std::optional<double> turnPressureBar{};
  std::optional<double> turnVolumeL{};
  std::optional<bool> belowTurnPressure{};
  friend bool operator==(const GasLedgerPhase&, const GasLedgerPhase&) = default;
};

// The ledger of one gas supply, owning its phases in a list. Several plan gases can share the
// entry, which is why gasIndices is a list; do not assume it has exactly one element.
struct GasLedgerEntry {
  std::optional<std::string> gasId{};
  std::vector<uint64_t> gasIndices{};
  std::string gasName{};
  double o2Percent = 0;
  double hePercent = 0;
  std::string cylinderLabel{};
  std::optional<double> effectiveSizeL{};
  std::optional<double> fillPressureBar{};
  std::optional<double> openingVolumeL{};
  std::vector<GasLedgerPhase> phases{};
  double requiredL = 0;
  std::optional<double> deliveredL{};
  std::optional<double> closingVolumeL{};
  std::optional<double> closingPressureBar{};
  std::optional<double> shortfallL{};
  std::optional<double> shortfallBar{};
  std::optional<double> reserveVolumeL{};
  std::optional<double> reservePressureBar{};
  // Plain text here, optional in LevelGasEntry: a missing rule is an empty string in this record
  // and none in that one.
  std::string reserveRule{};
  std::optional<double> marginL{};
  std::optional<double> marginBar{};
  // Stays Unknown until it is set, so an entry that was never judged does not pass for Ok.
  GasVerdict verdict = GasVerdict::Unknown;
  std::optional<double> firstBreathedAtMin{};
  std::optional<double> firstBreathedDepthM{};
  friend bool operator==(const GasLedgerEntry&, const GasLedgerEntry&) = default;
};

// ---------------------------------------------------------------------------
// Rebreather gas plan

enum class CcrGasTermKind : uint8_t {
  // The order is shared with the eight-name table in the source file. A kind added after Buffer
  // would have value 8, one past that table's last index 7, so the table must grow with the enum.
  MetabolicOxygen,
  OxygenLoopFill,
  LoopFill,
  MaskClear,
  DiluentFlush,
  Wing,
  Suit,
  Buffer,
};
std::string_view ccr_gas_term_kind_name(CcrGasTermKind kind);

// Unknown is the last value here, not the first: a zero-initialised GasSufficiency would read as
// Ample. The budgets therefore name Unknown as their default, and new members of this type should
// too.
enum class GasSufficiency : uint8_t { Ample, Thin, Short, Unknown };
std::string_view gas_sufficiency_name(GasSufficiency sufficiency);

// The default kind is a real one, MetabolicOxygen, so a term must have its kind set and not only
// its litres.
struct CcrGasTerm {
  CcrGasTermKind kind = CcrGasTermKind::MetabolicOxygen;
  double litresL = 0;
  std::optional<double> bar{};
  friend bool operator==(const CcrGasTerm&, const CcrGasTerm&) = default;
};

struct CcrOxygenBreakdown {
  double metabolicL = 0;
  double loopFillL = 0;
  friend bool operator==(const CcrOxygenBreakdown&, const CcrOxygenBreakdown&) = default;
};

// The same need is offered as fixed members in breakdown and as a list in terms. The record does
// not tie them to each other or to requiredL, so an added share has to reach each of them.
struct CcrOxygenBudget {
  double requiredL = 0;
  std::optional<double> requiredBar{};
  CcrOxygenBreakdown breakdown{};
  std::vector<CcrGasTerm> terms{};
  double workingLPerMin = 0;
  double decoLPerMin = 0;
  double metabolicLPerMin = 0;
  std::optional<double> availableL{};
  GasSufficiency sufficiency = GasSufficiency::Unknown;
  friend bool operator==(const CcrOxygenBudget&, const CcrOxygenBudget&) = default;
};

struct CcrDiluentBreakdown {
  double descentFillL = 0;
  double maskClearL = 0;
  double flushL = 0;
  double wingL = 0;
  double suitL = 0;
  double bufferL = 0;
  friend bool operator==(const CcrDiluentBreakdown&, const CcrDiluentBreakdown&) = default;
};

// CcrGasPlan holds a list of these while it has a single oxygen budget. gasIndex and gasId are
// separately optional, so a reader must cope with either being absent.
struct CcrDiluentBudget {
  std::string gasName{};
  bool offboard = false;
  double depthM = 0;
  double ambientBar = 0;
  double requiredL = 0;
  std::optional<double> requiredBar{};
  CcrDiluentBreakdown breakdown{};
  std::vector<CcrGasTerm> terms{};
  std::optional<double> availableL{};
  GasSufficiency sufficiency = GasSufficiency::Unknown;
  std::optional<uint64_t> gasIndex{};
  std::optional<std::string> gasId{};
  friend bool operator==(const CcrDiluentBudget&, const CcrDiluentBudget&) = default;
};

// The loop figures the budget was computed from. The two counts are whole
// numbers and are written as JSON integers.
struct CcrLoopConfig {
  double loopVolumeL = 0;
  uint32_t maskClearCount = 0;
  double maskClearVolumeL = 0;
  uint32_t diluentFlushCount = 0;
  double flushLoopVolumes = 0;
  double wingLiftL = 0;
  bool wingFromDiluent = false;
  double suitLiftL = 0;
  bool suitFromDiluent = false;
  double diluentBufferL = 0;
  friend bool operator==(const CcrLoopConfig&, const CcrLoopConfig&) = default;
};

struct CcrGasPlan {
  CcrOxygenBudget oxygen{};
  std::vector<CcrDiluentBudget> diluents{};
  double reserveMultiple = 0;
  CcrLoopMode loopMode = CcrLoopMode::Closed;
  CcrLoopConfig loopConfig{};
  friend bool operator==(const CcrGasPlan&, const CcrGasPlan&) = default;
};

// ---------------------------------------------------------------------------
// Why a plan has no schedule

enum class UnresolvableReason : uint8_t { NoBreathableGas, DecoNeverClears, NoDecoModeUnsupported, InvalidRequest };
std::string_view unresolvable_reason_name(UnresolvableReason reason);

// The default reason is InvalidRequest, so a failure built without choosing a reason is reported
// as a bad request.
struct UnresolvablePlan {
  UnresolvableReason reason = UnresolvableReason::InvalidRequest;
  std::string detail{};  // the explanation for the user
  std::optional<double> depthM{};
  friend bool operator==(const UnresolvablePlan&, const UnresolvablePlan&) = default;
};

// Look at unresolvable to learn whether the plan failed. Zero figures do not show it, because they
// are also the defaults of a summary nobody has filled.
struct PlanSummary {
  double maxDepthM = 0;
  double totalRuntimeMin = 0;
  double ttsMin = 0;
  std::optional<double> firstStopDepthM{};
  double cnsPercent = 0;
  double otu = 0;
  std::vector<CylinderUsage> gasConsumption{};
  std::vector<LevelGasEntry> levelGasLedger{};
  std::vector<GasLedgerEntry> gasLedger{};
  std::optional<CcrGasPlan> ccrGasPlan{};
  std::optional<UnresolvablePlan> unresolvable{};
  friend bool operator==(const PlanSummary&, const PlanSummary&) = default;
};

// ---------------------------------------------------------------------------
// Repetitive series and level times

struct SeriesEntry {
  // Dose and inert gas figures are stored per leg, with entry and exit values kept apart. The two
  // surface intervals are separately optional, so one does not imply the other.
  uint64_t index = 0;
  bool isPlannedDive = false;
  double startOffsetMin = 0;
  double runtimeMin = 0;
  double maxDepthM = 0;
  std::optional<double> surfaceIntervalMin{};
  std::optional<double> clockSurfaceIntervalMin{};
  double entryMaxInertBar = 0;
  double surfaceEquilibriumInertBar = 0;
  double entryCnsPercent = 0;
  double exitCnsPercent = 0;
  double entryOtu = 0;
  double exitOtu = 0;
  friend bool operator==(const SeriesEntry&, const SeriesEntry&) = default;
};

struct DiveSeries {
  std::vector<SeriesEntry> legs{};
  double seriesOtu = 0;
  std::optional<double> longestSurfaceIntervalMin{};
  friend bool operator==(const DiveSeries&, const DiveSeries&) = default;
};

// ndlMin counts whole minutes while the margin and the resolved time may be fractional. A present
// 0 is a real limit of no minutes, and testing the optional itself is true for it.
struct LevelTiming {
  uint64_t levelIndex = 0;
  LevelTimeMode timeMode = LevelTimeMode::Minutes;  // the level's time mode as read
  std::optional<uint32_t> ndlMin{};
  double marginMin = 0;
  double resolvedMin = 0;
  friend bool operator==(const LevelTiming&, const LevelTiming&) = default;
};

// ---------------------------------------------------------------------------
// Hybrid search report

enum class FrontierChoice : uint8_t { Fast, Balanced, Robust, Conservative };
std::string_view frontier_choice_name(FrontierChoice choice);

// Equal is value 2 and Buhlmann value 0, so members of this type name Equal as their default
// instead of relying on zero.
enum class ControllingModel : uint8_t { Buhlmann, Thalmann, Equal };
std::string_view controlling_model_name(ControllingModel model);

// Durations here and in FrontierLabel are in seconds, while schedule rows use minutes: a 3-minute
// stop is 180. Convert before comparing the two.
struct FrontierStop {
  double depthM = 0;
  double durationS = 0;
  std::string gasLabel{};
  double buhlmannCeilingBeforeM = 0;
  double buhlmannCeilingAfterM = 0;
  double thalmannCeilingBeforeM = 0;
  double thalmannCeilingAfterM = 0;
  ControllingModel controllingModel = ControllingModel::Equal;
  friend bool operator==(const FrontierStop&, const FrontierStop&) = default;
};

struct FrontierLabel {
  FrontierChoice label = FrontierChoice::Balanced;
  double lambda = 0;
  double totalRuntimeS = 0;
  double totalDecoS = 0;
  double buhlmannRisk = 0;
  double thalmannRisk = 0;
  double hybridRisk = 0;
  double totalPlRisk = 0;
  double buhlmannCeilingMaxM = 0;
  double thalmannCeilingMaxM = 0;
  double maxModelDisagreementM = 0;
  std::vector<FrontierStop> stops{};
  friend bool operator==(const FrontierLabel&, const FrontierLabel&) = default;
};

// The counters are unsigned, so subtracting a larger one from a smaller one wraps to a huge number
// instead of going negative.
struct FrontierSolverStats {
  uint64_t runtimeMs = 0;
  uint64_t labelsCreated = 0;
  uint64_t labelsPruned = 0;
  uint64_t maxLabelsAtDepth = 0;
  uint64_t frontierRuns = 0;
  bool timeoutHit = false;
  friend bool operator==(const FrontierSolverStats&, const FrontierSolverStats&) = default;
};

struct HybridTimelinePoint {
  double timeMin = 0;
  double depthM = 0;
  double bhlCeilingM = 0;
  double thalCeilingM = 0;
  ControllingModel controlling = ControllingModel::Equal;
  friend bool operator==(const HybridTimelinePoint&, const HybridTimelinePoint&) = default;
};

// selectedLabel is a choice, not an index: find the entry of frontier whose label equals it. With
// an empty frontier nothing matches, although selectedLabel still reads Balanced.
struct HybridOutput {
  FrontierChoice selectedLabel = FrontierChoice::Balanced;
  std::vector<FrontierLabel> frontier{};
  double buhlmannFinalRisk = 0;
  double thalmannFinalRisk = 0;
  double hybridFinalRisk = 0;
  double maxModelDisagreementM = 0;
  double meanModelDisagreementM = 0;
  double fractionBuhlmannControlled = 0;
  double fractionThalmannControlled = 0;
  bool fallbackUsed = false;
  std::optional<std::string> fallbackReason{};
  FrontierSolverStats solverStats{};
  std::vector<HybridTimelinePoint> timeline{};
  friend bool operator==(const HybridOutput&, const HybridOutput&) = default;
};

// ---------------------------------------------------------------------------
// Gradient-factor fit report

struct DivergencePoint {
  // The first four members mirror HybridTimelinePoint, but the last is a distance in place of the
  // controlling model, so the two timelines cannot be swapped.
  double timeMin = 0;
  double depthM = 0;
  double bhlCeilingM = 0;
  double thalCeilingM = 0;
  double divergenceM = 0;
  friend bool operator==(const DivergencePoint&, const DivergencePoint&) = default;
};

// Carries a second complete schedule and summary of its own. set_plan_failure on the enclosing
// result does not touch them, so thalmannSummary can still hold figures when the main plan has
// none.
struct GfSolverOutput {
  double fittedGfLow = 0;
  double fittedGfHigh = 0;
  double rawGfLow = 0;
  double rawGfHigh = 0;
  double rmseGfError = 0;
  uint64_t samplesUsed = 0;
  uint64_t samplesDiscarded = 0;
  ThalmannVariant thalmannVariant = ThalmannVariant::VVal79;
  std::vector<ScheduleStep> thalmannSteps{};
  PlanSummary thalmannSummary{};
  std::vector<DivergencePoint> timeline{};
  double meanDivergenceM = 0;
  double maxDivergenceM = 0;
  double ttsDifferenceMin = 0;
  double searchFitness = 0;
  friend bool operator==(const GfSolverOutput&, const GfSolverOutput&) = default;
};

// ---------------------------------------------------------------------------
// The plan result

// Numbers the schedule planner leaves for the plan entry; never written.
struct PlanInternals {
  // These take part in equality, so two results that write the same output can differ here alone.
  // set_plan_failure leaves them as they were, so they are no sign of a valid schedule.
  double loop_summary_time_min = 0;
  double loop_check_end_time_min = 0;
  double exit_cns_percent = 0;
  double exit_otu = 0;
  friend bool operator==(const PlanInternals&, const PlanInternals&) = default;
};

// Check summary.unresolvable before using steps. The optional blocks are independent of one
// another, and a present levelTimes may still be an empty list.
struct PlanResult {
  std::vector<ScheduleStep> steps{};
  PlanSummary summary{};
  std::vector<PlanIssue> warnings{};
  std::optional<HybridOutput> hybridOutput{};
  std::optional<GfSolverOutput> gfSolverOutput{};
  std::optional<DiveSeries> series{};
  std::optional<std::vector<LevelTiming>> levelTimes{};
  PlanInternals internals{};
  friend bool operator==(const PlanResult&, const PlanResult&) = default;
};

// Turns the plan into an unresolvable one in place: no steps, empty gas lists,
// no rebreather gas plan, summary figures 0, no first stop, and `failure` as
// the unresolvable record (replacing an earlier one). The issues that report
// the zeroed oxygen dose (CNS and OTU limits and advisories) go with it; the
// other issues, series and the other blocks stay.
void set_plan_failure(PlanResult& result, UnresolvablePlan failure);

}  // namespace quorvane::plan
