// Readers of the plan configuration and its plain sub-records.
#include "json/read.hpp"
#include "plan/plan_read.hpp"
#include "plan/plan_read_detail.hpp"

namespace quorvane::plan {
namespace {

using json::Discipline;
using json::RecordReader;
using read_detail::enum_of;

// ---- Descent, ascent, setpoints ----------------------------------------------

const RecordReader<DescentSegment>& descent_segment_reader() {
  // Built on the first call and kept until the program ends: a function-local static is
  // initialised once, even when several threads arrive together. The other record readers here
  // work the same way, so std::cref can hand them on by reference. toDepthM is registered with
  // optional_positional, unlike the optional fields of the other records, so keep that difference
  // when editing.
  static const auto reader =
      RecordReader<DescentSegment>("DescentSegment")
          .optional_positional("toDepthM", &DescentSegment::toDepthM, json::read_f64)
          .required("rateMPerMin", &DescentSegment::rateMPerMin, json::read_f64);
  return reader;
}

// The three rates come together or not at all. A plan without "ascentRates" gets 9, 3 and 1 from
// plan_config_reader, but a record that is present has to carry each rate, because the member
// defaults are not registered here.
const RecordReader<AscentRates>& ascent_rates_reader() {
  static const auto reader =
      RecordReader<AscentRates>("AscentRates")
          .required("maxDepthToFirstStop", &AscentRates::maxDepthToFirstStop, json::read_f64)
          .required("betweenStops", &AscentRates::betweenStops, json::read_f64)
          .required("lastStopToSurface", &AscentRates::lastStopToSurface, json::read_f64);
  return reader;
}

const RecordReader<CcrSetpoint>& ccr_setpoint_reader() {
  // The condition goes through read_setpoint_switch and not a RecordReader, because it has a
  // tagged form with two spellings, an object or an array.
  static const auto reader = RecordReader<CcrSetpoint>("CcrSetpoint")
                                 .required("ppo2Bar", &CcrSetpoint::ppo2Bar, json::read_f64)
                                 .required("switch", &CcrSetpoint::setpointSwitch, read_setpoint_switch);
  return reader;
}

// Names the expected type in the errors of read_setpoint_switch, both for a wrong array length and
// for a value that is neither object nor array.
constexpr std::string_view kSetpointSwitchType = "adjacently tagged enum SetpointSwitch";

// ---- Stop, gas-switch, air-break, reserve and overrun settings ------------

}  // namespace

// Stands outside the unnamed namespace, which is closed before it and reopened after it, so that
// this reader has external linkage and other source files can use it.
const json::RecordReader<IcdCheckConfig>& icd_check_config_reader() {
  // Keys from the one table the gas tools match their settings with.
  const auto& k = kIcdCheckConfigKeys;
  // Each key is paired with its member by position, so the order of kIcdCheckConfigKeys matters.
  // Swapping entries 1 and 3 would still compile and would store the N2 limit in the He field, as
  // both are doubles. Only minDepthM may be left out; its fallback of 80 is written here as well
  // as in the struct, and the two have to be changed together.
  static const auto reader =
      json::RecordReader<IcdCheckConfig>("IcdCheckConfig")
          .required(std::string(k[0]), &IcdCheckConfig::checkN2FractionIncrease, json::read_bool)
          .required(std::string(k[1]), &IcdCheckConfig::maxN2FractionIncrease, json::read_f64)
          .required(std::string(k[2]), &IcdCheckConfig::checkHeFractionDecrease, json::read_bool)
          .required(std::string(k[3]), &IcdCheckConfig::maxHeFractionDecrease, json::read_f64)
          .required(std::string(k[4]), &IcdCheckConfig::checkPpn2Increase, json::read_bool)
          .required(std::string(k[5]), &IcdCheckConfig::maxPpn2Increase, json::read_f64)
          .required(std::string(k[6]), &IcdCheckConfig::checkPpheDecrease, json::read_bool)
          .required(std::string(k[7]), &IcdCheckConfig::maxPpheDecrease, json::read_f64)
          .required(std::string(k[8]), &IcdCheckConfig::checkCeilingSwitch, json::read_bool)
          .required(std::string(k[9]), &IcdCheckConfig::checkEadConsistency, json::read_bool)
          .required(std::string(k[10]), &IcdCheckConfig::eadToleranceM, json::read_f64)
          .defaulted(std::string(k[11]), &IcdCheckConfig::minDepthM, json::read_f64, 80.0);
  return reader;
}

namespace {

const RecordReader<SafetyStopConfig>& safety_stop_reader() {
  // Neither field has a fallback: the zeros in the struct are placeholders, and a plan without a
  // safety stop leaves out the whole record instead.
  static const auto reader = RecordReader<SafetyStopConfig>("SafetyStopConfig")
                                 .required("depthM", &SafetyStopConfig::depthM, json::read_f64)
                                 .required("durationMin", &SafetyStopConfig::durationMin, json::read_f64);
  return reader;
}

const RecordReader<AirBreakConfig>& air_break_reader() {
  // The two triggers, the gas index and the setpoint stay empty when not given, so later code can
  // tell "not set" from zero. The switch and both durations are required even when enabled is
  // false.
  static const auto reader =
      RecordReader<AirBreakConfig>("AirBreakConfig")
          .required("enabled", &AirBreakConfig::enabled, json::read_bool)
          .optional("cnsTriggerPercent", &AirBreakConfig::cnsTriggerPercent, json::read_f64)
          .optional("runtimeTriggerMin", &AirBreakConfig::runtimeTriggerMin, json::read_f64)
          .required("decoIntervalMin", &AirBreakConfig::decoIntervalMin, json::read_f64)
          .required("breakDurationMin", &AirBreakConfig::breakDurationMin, json::read_f64)
          .optional("breakGasIndex", &AirBreakConfig::breakGasIndex, json::read_usize)
          .optional("breakSetpointBar", &AirBreakConfig::breakSetpointBar, json::read_f64);
  return reader;
}

const RecordReader<GasReserveRule>& gas_reserve_rule_reader() {
  // The kind is matched against kGasReserveKindNames, whose order has to equal that of the
  // enumeration: "RockBottom" is entry 2 and so becomes the value 2. This reader does not tie the
  // other fields to the kind, so a FixedBar rule without fixedBar gets through and its user has to
  // handle the empty value.
  static const auto reader =
      RecordReader<GasReserveRule>("GasReserveRule")
          .required("kind", &GasReserveRule::kind, enum_of<GasReserveKind>(kGasReserveKindNames))
          .optional("fixedBar", &GasReserveRule::fixedBar, json::read_f64)
          .optional("stressSacMultiplier", &GasReserveRule::stressSacMultiplier, json::read_f64)
          .optional("teamDivers", &GasReserveRule::teamDivers, json::read_u32);
  return reader;
}

const RecordReader<GasReservePolicy>& gas_reserve_policy_reader() {
  // Fetching the rule reader first finishes its construction before the policy reader's. Statics
  // are destroyed in reverse order, so the rule reader outlives the policy reader that refers to
  // it. All four roles share this one reader, and a change to the rule format reaches each of
  // them.
  const auto& rule = gas_reserve_rule_reader();
  static const auto reader = RecordReader<GasReservePolicy>("GasReservePolicy")
                                 .optional("backGas", &GasReservePolicy::backGas, std::cref(rule))
                                 .optional("stageGas", &GasReservePolicy::stageGas, std::cref(rule))
                                 .optional("decoGas", &GasReservePolicy::decoGas, std::cref(rule))
                                 .optional("bailoutGas", &GasReservePolicy::bailoutGas, std::cref(rule));
  return reader;
}

const RecordReader<OverrunRow>& overrun_row_reader() {
  static const auto reader = RecordReader<OverrunRow>("OverrunRow")
                                 .required("extraTimeMin", &OverrunRow::extraTimeMin, json::read_f64)
                                 .required("extraDepthM", &OverrunRow::extraDepthM, json::read_f64);
  return reader;
}

const RecordReader<OverrunConfig>& overrun_config_reader() {
  // Rows are read by read_overrun_rows, the same function that serves a list on its own. A record
  // with enabled true and no "rows" key is accepted and yields an empty list, so users of the rows
  // must cope with none.
  static const auto reader =
      RecordReader<OverrunConfig>("OverrunConfig")
          .required("enabled", &OverrunConfig::enabled, json::read_bool)
          .defaulted("rows", &OverrunConfig::rows, read_overrun_rows, std::vector<OverrunRow>{});
  return reader;
}

// ---- Hybrid and frontier settings -------------------------------------------

const RecordReader<FrontierConfig>& frontier_config_reader() {
  // The fallbacks come from a default-constructed record, which keeps the struct the single place
  // where they are defined. They are taken only while the static is being built, on the first
  // call.
  const FrontierConfig d;
  static const auto reader =
      RecordReader<FrontierConfig>("FrontierConfig")
          .defaulted("dwellStepS", &FrontierConfig::dwellStepS, json::read_u32, d.dwellStepS)
          .defaulted("maxDwellPerStopS", &FrontierConfig::maxDwellPerStopS, json::read_u32, d.maxDwellPerStopS)
          .defaulted("maxLabelsPerDepth", &FrontierConfig::maxLabelsPerDepth, json::read_usize,
                     d.maxLabelsPerDepth)
          .defaulted("dominanceEpsilon", &FrontierConfig::dominanceEpsilon, json::read_f64, d.dominanceEpsilon)
          .defaulted("maxRuntimeMs", &FrontierConfig::maxRuntimeMs, json::read_u64, d.maxRuntimeMs)
          .defaulted("lambdaValues", &FrontierConfig::lambdaValues, json::list_of(json::read_f64), d.lambdaValues)
          .defaulted("buhlmannWeight", &FrontierConfig::buhlmannWeight, json::read_f64, d.buhlmannWeight)
          .defaulted("thalmannWeight", &FrontierConfig::thalmannWeight, json::read_f64, d.thalmannWeight);
  return reader;
}

const RecordReader<HybridPlanConfig>& hybrid_plan_config_reader() {
  // No key is required here, so an empty object reads the same as HybridPlanConfig{}: weights 0.5
  // and 0.5, MaxCeiling, both multipliers 1 and no frontier record. The frontier record has
  // weights of its own, which are read separately and are not filled from the ones here.
  const HybridPlanConfig d;
  static const auto reader =
      RecordReader<HybridPlanConfig>("HybridPlanConfig")
          .defaulted("buhlmannWeight", &HybridPlanConfig::buhlmannWeight, json::read_f64, d.buhlmannWeight)
          .defaulted("thalmannWeight", &HybridPlanConfig::thalmannWeight, json::read_f64, d.thalmannWeight)
          .defaulted("ceilingPolicy", &HybridPlanConfig::ceilingPolicy, enum_of<CeilingPolicy>(kCeilingPolicyNames),
                     d.ceilingPolicy)
          .defaulted("buhlmannConservatismMultiplier", &HybridPlanConfig::buhlmannConservatismMultiplier,
                     json::read_f64, d.buhlmannConservatismMultiplier)
          .defaulted("thalmannConservatismMultiplier", &HybridPlanConfig::thalmannConservatismMultiplier,
                     json::read_f64, d.thalmannConservatismMultiplier)
          .optional("frontierConfig", &HybridPlanConfig::frontierConfig, std::cref(frontier_config_reader()))
          .defaulted("exposeModelDisagreement", &HybridPlanConfig::exposeModelDisagreement, json::read_bool,
                     d.exposeModelDisagreement);
  return reader;
}

// ---- The configuration ---------------------------------------------------------

// The Thalmann parameter set, by the enumeration rules, named through the
// matcher the calculators use as well.
Result<ThalmannVariant> read_thalmann_variant(const json::Value& v, Discipline discipline) {
  // A name that does not match ends the function here with the error. Otherwise index is the
  // position in kThalmannVariantNames, so "XValHe8040" gives 3 and the cast yields
  // ThalmannVariant::XValHe8040. The cast holds only while the table and the enumeration list the
  // sets in the same order.
  QV_TRY_ASSIGN(index, json::read_enum_value(v, kThalmannVariantNames, discipline));
  return static_cast<ThalmannVariant>(index);
}

// Joins the readers above into one for the whole plan. Just seven fields are required: the
// algorithm, both gradient factors, the rebreather flag, its setpoints, the water type and the
// altitude. The rest either take a fallback or stay empty.
const RecordReader<PlanConfig>& plan_config_reader() {
  using C = PlanConfig;
  // Source of most fallbacks below, so changing a member default in PlanConfig changes what an
  // absent key means: without "stopIncrementM", for example, a plan gets 3.
  const C d;
  // Keep the calls in the order of the struct's members, which is the order of the array form; a
  // new field has to go into the same place in both. Fields registered as optional keep "absent"
  // apart from zero or false, and the stages that use them choose the meaning. Values are checked
  // here for form only: no range is tested, so a gfLow of 30 instead of 0.3 is not caught by this
  // table.
  static const auto reader =
      RecordReader<C>("PlanConfig")
          .required("algorithm", &C::algorithm, enum_of<DecoAlgorithm>(kDecoAlgorithmNames))
          .required("gfLow", &C::gfLow, json::read_f64)
          .required("gfHigh", &C::gfHigh, json::read_f64)
          .defaulted("gfSolverManual", &C::gfSolverManual, json::read_bool, false)
          .required("ccrMode", &C::ccrMode, json::read_bool)
          .required("ccrSetpoints", &C::ccrSetpoints, read_ccr_setpoints)
          .required("waterType", &C::waterType, enum_of<WaterType>(kWaterTypeNames))
          .required("altitudeM", &C::altitudeM, json::read_f64)
          .defaulted("descentSegments", &C::descentSegments, read_descent_segments, default_descent_segments())
          .defaulted("ascentRates", &C::ascentRates, read_ascent_rates, d.ascentRates)
          .defaulted("maxPpo2Bottom", &C::maxPpo2Bottom, json::read_f64, d.maxPpo2Bottom)
          .defaulted("maxPpo2Deco", &C::maxPpo2Deco, json::read_f64, d.maxPpo2Deco)
          .defaulted("stopIncrementM", &C::stopIncrementM, json::read_f64, d.stopIncrementM)
          .defaulted("lastStopDepthM", &C::lastStopDepthM, json::read_f64, d.lastStopDepthM)
          .defaulted("minStopTimeMin", &C::minStopTimeMin, json::read_f64, d.minStopTimeMin)
          .optional("icdConfig", &C::icdConfig, std::cref(icd_check_config_reader()))
          .defaulted("workingSacLPerMin", &C::workingSacLPerMin, json::read_f64, d.workingSacLPerMin)
          .defaulted("decoSacLPerMin", &C::decoSacLPerMin, json::read_f64, d.decoSacLPerMin)
          .defaulted("thalmannVariant", &C::thalmannVariant, read_thalmann_variant, d.thalmannVariant)
          .defaulted("firstStopPolicy", &C::firstStopPolicy, enum_of<FirstStopPolicy>(kFirstStopPolicyNames),
                     d.firstStopPolicy)
          .optional("ccrDecoSetpointBar", &C::ccrDecoSetpointBar, json::read_f64)
          .optional("ccrBailoutWorkingSacLPerMin", &C::ccrBailoutWorkingSacLPerMin, json::read_f64)
          .optional("ccrBailoutDecoSacLPerMin", &C::ccrBailoutDecoSacLPerMin, json::read_f64)
          .optional("ccrBailoutDecoDelayMin", &C::ccrBailoutDecoDelayMin, json::read_f64)
          .optional("ccrMetabolicO2LPerMin", &C::ccrMetabolicO2LPerMin, json::read_f64)
          .optional("ccrDiluentSacLPerMin", &C::ccrDiluentSacLPerMin, json::read_f64)
          .optional("ccrGasReserveMultiple", &C::ccrGasReserveMultiple, json::read_f64)
          .optional("ccrO2CylinderL", &C::ccrO2CylinderL, json::read_f64)
          .optional("ccrO2StartPressureBar", &C::ccrO2StartPressureBar, json::read_f64)
          .optional("ccrLoopVolumeL", &C::ccrLoopVolumeL, json::read_f64)
          .optional("ccrMaskClearCount", &C::ccrMaskClearCount, json::read_u32)
          .optional("ccrMaskClearVolumeL", &C::ccrMaskClearVolumeL, json::read_f64)
          .optional("ccrDiluentFlushCount", &C::ccrDiluentFlushCount, json::read_u32)
          .optional("ccrFlushLoopVolumes", &C::ccrFlushLoopVolumes, json::read_f64)
          .optional("ccrWingLiftL", &C::ccrWingLiftL, json::read_f64)
          .optional("ccrWingFromDiluent", &C::ccrWingFromDiluent, json::read_bool)
          .optional("ccrSuitLiftL", &C::ccrSuitLiftL, json::read_f64)
          .optional("ccrSuitFromDiluent", &C::ccrSuitFromDiluent, json::read_bool)
          .optional("ccrDiluentBufferL", &C::ccrDiluentBufferL, json::read_f64)
          .optional("ccrO2WorkingWorkload", &C::ccrO2WorkingWorkload, enum_of<Workload>(kWorkloadNames))
          .optional("ccrO2DecoWorkload", &C::ccrO2DecoWorkload, enum_of<Workload>(kWorkloadNames))
          .optional("ccrLoopMode", &C::ccrLoopMode, enum_of<CcrLoopMode>(kCcrLoopModeNames))
          .optional("hybridConfig", &C::hybridConfig, std::cref(hybrid_plan_config_reader()))
          .defaulted("includeTissues", &C::includeTissues, json::read_bool, false)
          .optional("airBreaks", &C::airBreaks, std::cref(air_break_reader()))
          .optional("scrubberDurationMin", &C::scrubberDurationMin, json::read_f64)
          .optional("gasReserve", &C::gasReserve, std::cref(gas_reserve_policy_reader()))
          .optional("overrunConfig", &C::overrunConfig, std::cref(overrun_config_reader()))
          .defaulted("loopMode", &C::loopMode, read_loop_mode, d.loopMode)
          .optional("contingencyConfig", &C::contingencyConfig, read_detail::contingency_config)
          .optional("safetyStop", &C::safetyStop, std::cref(safety_stop_reader()))
          .optional("waterTemperatureC", &C::waterTemperatureC, json::read_f64);
  return reader;
}

}  // namespace

// The way into plan_config_reader for other source files, as the reader itself has internal
// linkage. Planner is the discipline used throughout these public functions.
Result<PlanConfig> deserialize_plan_config(const json::Value& v) { return plan_config_reader()(v, Discipline::Planner); }

Result<std::vector<DescentSegment>> read_descent_segments(const json::Value& v) {
  // Reads each leg with the shared leg reader. plan_config_reader uses this same function for
  // "descentSegments", so a list read alone and one inside a plan follow the same rules.
  return json::list_of(std::cref(descent_segment_reader()))(v, Discipline::Planner);
}

// Returns a plain record and not an optional one; the fallback for an absent key is applied by
// plan_config_reader, not here.
Result<AscentRates> read_ascent_rates(const json::Value& v) { return ascent_rates_reader()(v, Discipline::Planner); }

// Every entry passes through ccr_setpoint_reader and from there through read_setpoint_switch. The
// order of the depths or times is not checked at this point, nor is an empty list refused here.
Result<std::vector<CcrSetpoint>> read_ccr_setpoints(const json::Value& v) {
  return json::list_of(std::cref(ccr_setpoint_reader()))(v, Discipline::Planner);
}

// Adjacently tagged: {"type": name, "value": number} or [name, number].
Result<SetpointSwitch> read_setpoint_switch(const json::Value& v) {
  // Starts as AtDepth with 0, but that state is not returned: each successful path sets both
  // members first, and each failure leaves early with an error.
  SetpointSwitch out;
  if (v.is_object()) {
    // The tag is needed before the number means anything: without "type" the
    // record is refused whatever "value" holds.
    const json::Value* type = v.find("type");
    if (type == nullptr) return json::missing_field("type");
    QV_TRY_ASSIGN(kind, json::read_enum_value(*type, kSetpointSwitchNames, Discipline::Planner));
    out.kind = static_cast<SetpointSwitch::Kind>(kind);
    // Looked up only after the tag has been accepted, so a record with an unknown "type" and no
    // "value" is reported for its type. Keys other than these two are not looked at, whereas the
    // array form refuses extra elements.
    const json::Value* value = v.find("value");
    if (value == nullptr) return json::missing_field("value");
    QV_TRY_ASSIGN(number, json::read_f64(*value));
    out.value = number;
    return out;
  }
  // The short form: ["atTime", 30] gives kind AtTime and value 30, the same result as {"type":
  // "atTime", "value": 30}.
  if (v.is_array()) {
    const json::Array& items = v.as_array();
    // Has to come before items[0] is touched, since an empty array has no first element.
    if (items.empty()) return json::invalid_length(0, kSetpointSwitchType);
    if (!items[0].is_string()) return json::invalid_type(items[0], "variant identifier");
    QV_TRY_ASSIGN(kind, json::read_enum_value(items[0], kSetpointSwitchNames, Discipline::Planner));
    out.kind = static_cast<SetpointSwitch::Kind>(kind);
    // The array is known to be non-empty by now, so fewer than two elements means exactly one, and
    // the literal 1 is the true length. The name was checked first, so a lone unknown name is
    // reported as such and not as a short array.
    if (items.size() < 2) return json::invalid_length(1, kSetpointSwitchType);
    QV_TRY_ASSIGN(number, json::read_f64(items[1]));
    out.value = number;
    // Surplus elements are refused last, after the name and number have been read. ["atDepth", 20,
    // 5] fails here with length 3, while a bad number in the second place is reported ahead of the
    // length.
    if (items.size() > 2) return json::invalid_length(items.size(), "fewer elements in array");
    return out;
  }
  // Reached by a bare string, number, boolean or null, as the two branches above return on each of
  // their paths.
  return json::invalid_type(v, kSetpointSwitchType);
}

// The result has two layers: the outer one says whether reading succeeded, the inner optional
// whether there is a record. A caller has to test both before using the settings. The other
// functions here that return an optional record work alike.
Result<std::optional<IcdCheckConfig>> read_icd_check_config(const json::Value& v) {
  return json::nullable(std::cref(icd_check_config_reader()))(v, Discipline::Planner);
}

Result<std::optional<SafetyStopConfig>> read_safety_stop_config(const json::Value& v) {
  return json::nullable(std::cref(safety_stop_reader()))(v, Discipline::Planner);
}

Result<std::optional<AirBreakConfig>> read_air_break_config(const json::Value& v) {
  return json::nullable(std::cref(air_break_reader()))(v, Discipline::Planner);
}

Result<std::optional<GasReservePolicy>> read_gas_reserve_policy(const json::Value& v) {
  return json::nullable(std::cref(gas_reserve_policy_reader()))(v, Discipline::Planner);
}

// Reads the rule of a single gas role, with the same reader that gas_reserve_policy_reader refers
// to for its four roles.
Result<std::optional<GasReserveRule>> read_gas_reserve_rule(const json::Value& v) {
  return json::nullable(std::cref(gas_reserve_rule_reader()))(v, Discipline::Planner);
}

Result<std::optional<OverrunConfig>> read_overrun_config(const json::Value& v) {
  return json::nullable(std::cref(overrun_config_reader()))(v, Discipline::Planner);
}

// Has no nullable wrapper, so success always means a list, possibly an empty one. The fallback for
// a missing "rows" key belongs to overrun_config_reader.
Result<std::vector<OverrunRow>> read_overrun_rows(const json::Value& v) {
  return json::list_of(std::cref(overrun_row_reader()))(v, Discipline::Planner);
}

Result<std::optional<HybridPlanConfig>> read_hybrid_plan_config(const json::Value& v) {
  return json::nullable(std::cref(hybrid_plan_config_reader()))(v, Discipline::Planner);
}

// Reads a frontier record on its own, with the reader that also handles "frontierConfig" inside
// the hybrid settings, so both routes share one set of fallbacks.
Result<std::optional<FrontierConfig>> read_frontier_config(const json::Value& v) {
  return json::nullable(std::cref(frontier_config_reader()))(v, Discipline::Planner);
}

}  // namespace quorvane::plan
