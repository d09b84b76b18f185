#pragma once
// The plan configuration: every setting of one dive plan, with its
// sub-records and enumerations.
//
// Members are named exactly as their JSON keys (camelCase for the plain
// records, snake_case inside the loop-mode and semi-closed variants), so code
// and request documents talk about the same names. Default member values are
// the values a field takes when its key is absent; fields that a request must
// carry start at 0 / false and are always overwritten by the reader.
//
// Enumerations are one byte holding the variant's position; the name tables
// list the JSON names in that order.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "plan/quantities.hpp"  // WaterType

namespace quorvane::plan {

// ---------------------------------------------------------------------------
// Enumerations

enum class DecoAlgorithm : uint8_t { Buhlmann, VpmB, Thalmann, HybridMaxCeiling, HybridFrontier, ThalmannGfSolver };
inline constexpr std::array<std::string_view, 6> kDecoAlgorithmNames{
    "Buhlmann", "VpmB", "Thalmann", "HybridMaxCeiling", "HybridFrontier", "ThalmannGfSolver"};

inline constexpr std::array<std::string_view, 3> kWaterTypeNames{"Salt", "Fresh", "En13319"};

// The Thalmann parameter sets VVal-79, XVal-He-8_023, XVal-He-9_023,
// XVal-He-8_040, XVal-He-9_040, XVal-He-8_050 and XVal-He-9_050; the position
// is the index of the set the engines use.
enum class ThalmannVariant : uint8_t { VVal79, XValHe8023, XValHe9023, XValHe8040, XValHe9040, XValHe8050, XValHe9050 };
inline constexpr std::array<std::string_view, 7> kThalmannVariantNames{
    "VVal79", "XValHe8023", "XValHe9023", "XValHe8040", "XValHe9040", "XValHe8050", "XValHe9050"};

enum class FirstStopPolicy : uint8_t { Committed, Continuous };
inline constexpr std::array<std::string_view, 2> kFirstStopPolicyNames{"Committed", "Continuous"};

enum class Workload : uint8_t { Rest, Moderate, Effort, Extreme };
inline constexpr std::array<std::string_view, 4> kWorkloadNames{"Rest", "Moderate", "Effort", "Extreme"};

enum class CcrLoopMode : uint8_t { Closed, SemiClosed, ManualCmf };
inline constexpr std::array<std::string_view, 3> kCcrLoopModeNames{"Closed", "SemiClosed", "ManualCmf"};

enum class GasReserveKind : uint8_t { Thirds, Halves, RockBottom, FixedBar, None };
inline constexpr std::array<std::string_view, 5> kGasReserveKindNames{"Thirds", "Halves", "RockBottom", "FixedBar",
                                                                      "None"};

enum class CeilingPolicy : uint8_t { BuhlmannOnly, ThalmannOnly, MaxCeiling, WeightedRisk };
inline constexpr std::array<std::string_view, 4> kCeilingPolicyNames{"BuhlmannOnly", "ThalmannOnly", "MaxCeiling",
                                                                     "WeightedRisk"};

// ---------------------------------------------------------------------------
// Descent, ascent and setpoints

// One leg of the descent; without toDepthM the leg runs to the depth being
// descended to.
struct DescentSegment {
  std::optional<double> toDepthM;
  double rateMPerMin = 0;
  friend bool operator==(const DescentSegment&, const DescentSegment&) = default;
};

// One leg at 20 m/min all the way down: the descent of a configuration that
// names none (and of every calculator plan).
std::vector<DescentSegment> default_descent_segments();

struct AscentRates {
  double maxDepthToFirstStop = 9;
  double betweenStops = 3;
  double lastStopToSurface = 1;
  friend bool operator==(const AscentRates&, const AscentRates&) = default;
};

// When a setpoint entry applies: from a depth on (metres) or from a run time
// on (minutes). JSON names "atDepth" and "atTime".
struct SetpointSwitch {
  enum class Kind : uint8_t { AtDepth, AtTime };
  Kind kind = Kind::AtDepth;
  double value = 0;
  friend bool operator==(const SetpointSwitch&, const SetpointSwitch&) = default;
};
inline constexpr std::array<std::string_view, 2> kSetpointSwitchNames{"atDepth", "atTime"};

// One entry of the rebreather's setpoint schedule. The JSON key of the
// condition is "switch", a C++ keyword, hence the member's name.
struct CcrSetpoint {
  double ppo2Bar = 0;
  SetpointSwitch setpointSwitch;
  friend bool operator==(const CcrSetpoint&, const CcrSetpoint&) = default;
};

// ---------------------------------------------------------------------------
// Stop, gas-switch, air-break, reserve and overrun settings

// Thresholds of the isobaric counter-diffusion check at a gas switch.
// Fraction thresholds in percentage points, partial pressures in bar.
struct IcdCheckConfig {
  bool checkN2FractionIncrease = true;
  double maxN2FractionIncrease = 20;
  bool checkHeFractionDecrease = true;
  double maxHeFractionDecrease = 15;
  bool checkPpn2Increase = true;
  double maxPpn2Increase = 0.5;
  bool checkPpheDecrease = true;
  double maxPpheDecrease = 0.5;
  bool checkCeilingSwitch = true;
  bool checkEadConsistency = true;
  double eadToleranceM = 2;
  double minDepthM = 80;
  friend bool operator==(const IcdCheckConfig&, const IcdCheckConfig&) = default;
};
// A default-constructed IcdCheckConfig is the default record that the switch
// check uses for a plan (or a gas-tool call) without settings.

// Position of an IcdCheckConfig member name (exact bytes), 0 to 11; any other
// name gives kIcdCheckConfigUnknownField, which readers skip.
inline constexpr std::array<std::string_view, 12> kIcdCheckConfigKeys{
    "checkN2FractionIncrease", "maxN2FractionIncrease", "checkHeFractionDecrease", "maxHeFractionDecrease",
    "checkPpn2Increase",       "maxPpn2Increase",       "checkPpheDecrease",       "maxPpheDecrease",
    "checkCeilingSwitch",      "checkEadConsistency",   "eadToleranceM",           "minDepthM"};
inline constexpr uint8_t kIcdCheckConfigUnknownField = 12;
uint8_t icd_check_config_field(std::string_view name);

struct SafetyStopConfig {
  double depthM = 0;
  double durationMin = 0;
  friend bool operator==(const SafetyStopConfig&, const SafetyStopConfig&) = default;
};

struct AirBreakConfig {
  bool enabled = false;
  std::optional<double> cnsTriggerPercent;
  std::optional<double> runtimeTriggerMin;
  double decoIntervalMin = 0;
  double breakDurationMin = 0;
  std::optional<uint64_t> breakGasIndex;
  std::optional<double> breakSetpointBar;
  friend bool operator==(const AirBreakConfig&, const AirBreakConfig&) = default;
};

struct GasReserveRule {
  GasReserveKind kind = GasReserveKind::Thirds;
  std::optional<double> fixedBar;
  std::optional<double> stressSacMultiplier;
  std::optional<uint32_t> teamDivers;
  friend bool operator==(const GasReserveRule&, const GasReserveRule&) = default;
};

// One rule per gas role; a role without a rule has no reserve rule.
struct GasReservePolicy {
  std::optional<GasReserveRule> backGas;
  std::optional<GasReserveRule> stageGas;
  std::optional<GasReserveRule> decoGas;
  std::optional<GasReserveRule> bailoutGas;
  friend bool operator==(const GasReservePolicy&, const GasReservePolicy&) = default;
};

struct OverrunRow {
  double extraTimeMin = 0;
  double extraDepthM = 0;
  friend bool operator==(const OverrunRow&, const OverrunRow&) = default;
};

struct OverrunConfig {
  bool enabled = false;
  std::vector<OverrunRow> rows;
  friend bool operator==(const OverrunConfig&, const OverrunConfig&) = default;
};

// ---------------------------------------------------------------------------
// Hybrid and frontier settings. Default-constructed records are the defaults
// the hybrid planners and the frontier search use when a plan gives none.

struct FrontierConfig {
  uint32_t dwellStepS = 30;
  uint32_t maxDwellPerStopS = 3600;
  uint64_t maxLabelsPerDepth = 150;
  double dominanceEpsilon = 0.0001;
  uint64_t maxRuntimeMs = 3000;
  std::vector<double> lambdaValues{0, 0.3, 1, 2.5, 6, 15, 40};
  double buhlmannWeight = 0.5;
  double thalmannWeight = 0.5;
  friend bool operator==(const FrontierConfig&, const FrontierConfig&) = default;
};

struct HybridPlanConfig {
  double buhlmannWeight = 0.5;
  double thalmannWeight = 0.5;
  CeilingPolicy ceilingPolicy = CeilingPolicy::MaxCeiling;
  double buhlmannConservatismMultiplier = 1;
  double thalmannConservatismMultiplier = 1;
  std::optional<FrontierConfig> frontierConfig;
  bool exposeModelDisagreement = true;
  friend bool operator==(const HybridPlanConfig&, const HybridPlanConfig&) = default;
};

// ---------------------------------------------------------------------------
// Semi-closed loop models. The variant's index is its position in
// kScrVariantNames, the same in both models.

inline constexpr std::array<std::string_view, 3> kScrVariantNames{"maintainFloor", "fixedInterval", "constantFlow"};

// The complete model of a semi-closed planned dive (LoopMode::SemiClosed).
namespace scr_model {
struct MaintainFloor {
  double floor_ppo2_bar = 0;
  double metabolic_o2_l_per_min = 0;
  double loop_volume_l = 0;
  friend bool operator==(const MaintainFloor&, const MaintainFloor&) = default;
};
struct FixedInterval {
  double interval_min = 0;
  double metabolic_o2_l_per_min = 0;
  double loop_volume_l = 0;
  friend bool operator==(const FixedInterval&, const FixedInterval&) = default;
};
struct ConstantFlow {
  double flow_l_per_min = 0;
  double metabolic_o2_l_per_min = 0;
  friend bool operator==(const ConstantFlow&, const ConstantFlow&) = default;
};
}  // namespace scr_model
using ScrModel = std::variant<scr_model::MaintainFloor, scr_model::FixedInterval, scr_model::ConstantFlow>;

// The model choice of a contingency: only the model's own parameter (the
// contingency carries loop volume and metabolic rate itself).
namespace scr_model_config {
struct MaintainFloor {
  double floor_ppo2_bar = 0.4;
  friend bool operator==(const MaintainFloor&, const MaintainFloor&) = default;
};
struct FixedInterval {
  double interval_min = 0;
  friend bool operator==(const FixedInterval&, const FixedInterval&) = default;
};
struct ConstantFlow {
  double flow_l_per_min = 0;
  friend bool operator==(const ConstantFlow&, const ConstantFlow&) = default;
};
}  // namespace scr_model_config
using ScrModelConfig =
    std::variant<scr_model_config::MaintainFloor, scr_model_config::FixedInterval, scr_model_config::ConstantFlow>;

struct ScrConfig {
  ScrModelConfig model = scr_model_config::MaintainFloor{};
  double flushLoopVolumes = 2;
  friend bool operator==(const ScrConfig&, const ScrConfig&) = default;
};

// ---------------------------------------------------------------------------
// Loop modes and contingency settings

// Nitrogen and helium split of a loop's inert gas, percent of the whole gas.
struct InertSplit {
  double n2Percent = 0;
  double hePercent = 0;
  friend bool operator==(const InertSplit&, const InertSplit&) = default;
};

// How the loop's oxygen is controlled. JSON kinds "setpoint", "manual",
// "semiClosed" in this order (the variant index).
namespace loop_mode {
struct Setpoint {
  friend bool operator==(const Setpoint&, const Setpoint&) = default;
};
struct Manual {
  double target_ppo2_bar = 0;
  std::optional<InertSplit> inert_fallback;
  friend bool operator==(const Manual&, const Manual&) = default;
};
struct SemiClosed {
  ScrModel model;
  std::optional<InertSplit> inert_fallback;
  friend bool operator==(const SemiClosed&, const SemiClosed&) = default;
};
}  // namespace loop_mode
using LoopMode = std::variant<loop_mode::Setpoint, loop_mode::Manual, loop_mode::SemiClosed>;
inline constexpr std::array<std::string_view, 3> kLoopModeNames{"setpoint", "manual", "semiClosed"};

struct ContingencyConfig {
  bool enabled = false;
  double manualTargetPpo2Bar = 0.7;
  std::vector<uint64_t> loopGasIndices;
  bool includeCompleteProfile = true;
  std::optional<double> exitTimeMin;
  std::optional<ScrConfig> semiClosed;
  double loopVolumeL = 6;
  double manualAddWasteFactor = 1.25;
  std::optional<double> metabolicO2LPerMin;
  friend bool operator==(const ContingencyConfig&, const ContingencyConfig&) = default;
};

// ---------------------------------------------------------------------------
// The configuration: 52 fields in the order of the array form. Gradient
// factors are fractions (0.3 = 30 %); units are named by the key's suffix.

struct PlanConfig {
  DecoAlgorithm algorithm = DecoAlgorithm::Buhlmann;  // required
  double gfLow = 0;                                   // required
  double gfHigh = 0;                                  // required
  bool gfSolverManual = false;
  bool ccrMode = false;                   // required
  std::vector<CcrSetpoint> ccrSetpoints;  // required, may be empty
  WaterType waterType = WaterType::Salt;  // required
  double altitudeM = 0;                   // required
  std::vector<DescentSegment> descentSegments = default_descent_segments();
  AscentRates ascentRates;
  double maxPpo2Bottom = 1.4;
  double maxPpo2Deco = 1.6;
  double stopIncrementM = 3;
  double lastStopDepthM = 3;
  double minStopTimeMin = 1;
  std::optional<IcdCheckConfig> icdConfig;
  double workingSacLPerMin = 20;
  double decoSacLPerMin = 15;
  ThalmannVariant thalmannVariant = ThalmannVariant::VVal79;
  FirstStopPolicy firstStopPolicy = FirstStopPolicy::Committed;
  // Rebreather inputs (20 to 41): the Parts that use them decide what a
  // missing value means.
  std::optional<double> ccrDecoSetpointBar;
  std::optional<double> ccrBailoutWorkingSacLPerMin;
  std::optional<double> ccrBailoutDecoSacLPerMin;
  std::optional<double> ccrBailoutDecoDelayMin;
  std::optional<double> ccrMetabolicO2LPerMin;
  std::optional<double> ccrDiluentSacLPerMin;
  std::optional<double> ccrGasReserveMultiple;
  std::optional<double> ccrO2CylinderL;
  std::optional<double> ccrO2StartPressureBar;
  std::optional<double> ccrLoopVolumeL;
  std::optional<uint32_t> ccrMaskClearCount;
  std::optional<double> ccrMaskClearVolumeL;
  std::optional<uint32_t> ccrDiluentFlushCount;
  std::optional<double> ccrFlushLoopVolumes;
  std::optional<double> ccrWingLiftL;
  std::optional<bool> ccrWingFromDiluent;
  std::optional<double> ccrSuitLiftL;
  std::optional<bool> ccrSuitFromDiluent;
  std::optional<double> ccrDiluentBufferL;
  std::optional<Workload> ccrO2WorkingWorkload;
  std::optional<Workload> ccrO2DecoWorkload;
  std::optional<CcrLoopMode> ccrLoopMode;
  std::optional<HybridPlanConfig> hybridConfig;
  bool includeTissues = false;
  std::optional<AirBreakConfig> airBreaks;
  std::optional<double> scrubberDurationMin;
  std::optional<GasReservePolicy> gasReserve;
  std::optional<OverrunConfig> overrunConfig;
  LoopMode loopMode = loop_mode::Setpoint{};
  std::optional<ContingencyConfig> contingencyConfig;
  std::optional<SafetyStopConfig> safetyStop;
  std::optional<double> waterTemperatureC;
  friend bool operator==(const PlanConfig&, const PlanConfig&) = default;
};

}  // namespace quorvane::plan
