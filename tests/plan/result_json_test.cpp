/*
 * Pins the JSON text of plan results, plan summaries and scenario options. Builder functions fill
 * records with fixed values, the writers turn them into a JSON tree, and the tree is compared as
 * key-sorted text with expected strings that are put together from smaller blocks. Together the
 * expected strings fix the format: which unset values become null and which leave their key out,
 * which numbers are integers, and how enumerators are spelled. The last test compares the writers
 * that produce text directly with the tree writers, using the same builders.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "json/write.hpp"
#include "plan/plan_result.hpp"
#include "plan/result_json.hpp"
#include "plan/scenario_options.hpp"

namespace quorvane::plan {
namespace {

// JSON has no NaN, so fields given this value are expected as null.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Sorting the keys makes whole-string comparison independent of the order in which a writer adds
// its fields. Array elements keep their order.
std::string sorted(const json::Value& value) { return json::write(value, json::KeyOrder::Sorted); }

std::string document(const PlanResult& result) { return sorted(plan_result_to_json(result)); }

// The text of a default summary. The rebreather gas plan and the unresolvable block have no key
// when unset, unlike the first stop depth, which is written as null. This string must stay above
// the strings built from it, because globals in one source file are initialized in order of
// definition.
const std::string kEmptySummary =
    R"({"cnsPercent":0.0,"firstStopDepthM":null,"gasConsumption":[],"gasLedger":[],"levelGasLedger":[],)"
    R"("maxDepthM":0.0,"otu":0.0,"totalRuntimeMin":0.0,"ttsMin":0.0})";
// Also serves as the expected "output" of scenario options whose plan was left at its default.
const std::string kEmptyResult = R"({"steps":[],"summary":)" + kEmptySummary + R"(,"warnings":[]})";

TEST(PlanResultJson, EmptyResultHasExactlyStepsSummaryAndWarnings) {
  EXPECT_EQ(document(PlanResult{}), kEmptyResult);
}

TEST(PlanResultJson, PlainStepGolden) {
  PlanResult result;
  // Unset optional fields go two ways in a step: "ppo2" is written as null, while tissues, gas
  // detail, loop mode and the used limit leave no key behind. The full step below shows those keys
  // when they are set.
  ScheduleStep step;
  step.timeMin = 1.5;
  step.depthM = 21;  // a whole depth keeps its ".0"
  step.ceilingM = 0;
  step.gas = "air";
  step.mode = CircuitMode::OC;
  step.stepType = StepType::Descent;
  step.cnsPercent = 0.1;
  step.otu = 0;
  result.steps.push_back(step);
  EXPECT_EQ(document(result),
            R"({"steps":[{"ceilingM":0.0,"cnsPercent":0.1,"depthM":21.0,"gas":"air","mode":"OC","otu":0.0,)"
            R"("ppo2":null,"stepType":"Descent","timeMin":1.5}],"summary":)" +
                kEmptySummary + R"(,"warnings":[]})");
}

TEST(PlanResultJson, FullStepGolden) {
  // Sets the optional fields that the plain step leaves out, so their keys and nested records
  // appear in the text.
  ScheduleStep step;
  step.timeMin = 12;
  step.depthM = 21;
  // A ceiling that is not finite is written as null, and the key stays.
  step.ceilingM = kNaN;
  step.gas = "32%";
  step.ppo2 = 1.2;
  step.mode = CircuitMode::CC;
  step.stepType = StepType::Stop;
  step.cnsPercent = 12.5;
  step.otu = 30.25;
  // The compartment index is an integer and is expected as 0, while the half time next to it is a
  // floating-point number and is expected as 5.0.
  step.tissues = std::vector<CompartmentReport>{{.compartment = 0,
                                                 .halfTimeMin = 5,
                                                 .n2Loading = 2.5,
                                                 .heLoading = 0,
                                                 .mValue = 3.25,
                                                 .saturationPercent = 76.9,
                                                 .gfPercent = 45.5,
                                                 .isLeading = true,
                                                 .isControlling = false}};
  step.gasDetail = GasAtDepth{.ppN2Bar = 2.09,
                              .ppHeBar = 0,
                              .fo2Percent = 32,
                              .fn2Percent = 68,
                              .fhePercent = 0,
                              .densityGl = 4.2,
                              .endM = 19.8};
  // Loop modes are written in lower camel case ("setpoint"), unlike the circuit mode "CC" and the
  // step type "Stop".
  step.loopMode = LoopModeKind::Setpoint;
  step.limitUsedPercent = 80;
  // The field writer adds one key to an object that the caller owns, so this checks the steps
  // without the rest of a result around them.
  json::Value object = json::Value::object();
  write_steps_field(object, "steps", {step});
  EXPECT_EQ(sorted(object),
            R"({"steps":[{"ceilingM":null,"cnsPercent":12.5,"depthM":21.0,"gas":"32%","gasDetail":{"densityGl":4.2,)"
            R"("endM":19.8,"fhePercent":0.0,"fn2Percent":68.0,"fo2Percent":32.0,"ppHeBar":0.0,"ppN2Bar":2.09},)"
            R"("limitUsedPercent":80.0,"loopMode":"setpoint","mode":"CC","otu":30.25,"ppo2":1.2,"stepType":"Stop",)"
            R"("timeMin":12.0,"tissues":[{"compartment":0,"gfPercent":45.5,"halfTimeMin":5.0,"heLoading":0.0,)"
            R"("isControlling":false,"isLeading":true,"mValue":3.25,"n2Loading":2.5,"saturationPercent":76.9}]}]})");
}

TEST(PlanResultJson, StepTypesAndLoopModesByName) {
  // These spellings are part of the output format. Renaming an enumerator is harmless, but
  // changing its text changes the documents that readers receive.
  const std::vector<std::pair<StepType, std::string_view>> types = {
      {StepType::Descent, "Descent"}, {StepType::Level, "Level"},         {StepType::Stop, "Stop"},
      {StepType::Ascent, "Ascent"},   {StepType::GasSwitch, "GasSwitch"}, {StepType::SetpointSwitch, "SetpointSwitch"},
      {StepType::SafetyStop, "SafetyStop"}};
  for (const auto& [type, name] : types) EXPECT_EQ(step_type_name(type), name);
  EXPECT_EQ(loop_mode_kind_name(LoopModeKind::Manual), "manual");
  EXPECT_EQ(loop_mode_kind_name(LoopModeKind::SemiClosed), "semiClosed");
}

TEST(CompartmentReportJson, RowsInOrderWithIntegerIndexAndNullForNonFinite) {
  // The second row holds a NaN and an infinity, and both are expected as null. The rows must come
  // out in the order given, since key sorting does not touch arrays.
  const std::vector<CompartmentReport> rows = {
      {.compartment = 0, .halfTimeMin = 5, .n2Loading = 0.75, .heLoading = 0, .mValue = 2.9624,
       .saturationPercent = 25.3, .gfPercent = 0, .isLeading = false, .isControlling = true},
      {.compartment = 1, .halfTimeMin = 8, .n2Loading = kNaN, .heLoading = 0.5, .mValue = 2.5,
       .saturationPercent = std::numeric_limits<double>::infinity(), .gfPercent = 12, .isLeading = true,
       .isControlling = false}};
  EXPECT_EQ(sorted(compartment_report_to_json(rows)),
            R"([{"compartment":0,"gfPercent":0.0,"halfTimeMin":5.0,"heLoading":0.0,"isControlling":true,)"
            R"("isLeading":false,"mValue":2.9624,"n2Loading":0.75,"saturationPercent":25.3},)"
            R"({"compartment":1,"gfPercent":12.0,"halfTimeMin":8.0,"heLoading":0.5,"isControlling":false,)"
            R"("isLeading":true,"mValue":2.5,"n2Loading":null,"saturationPercent":null}])");
  // No rows give an empty array, not null.
  EXPECT_EQ(sorted(compartment_report_to_json({})), "[]");
}

// The summary's gas records, written by hand from the record tables.
PlanSummary gas_summary() {
  // The fields left unset matter as much as those set: deficits, turn pressures and margins must
  // show up as null in the expected rows. A new optional field in one of these records therefore
  // changes the matching string below.
  PlanSummary s;
  s.maxDepthM = 40;
  s.totalRuntimeMin = 62.5;
  s.ttsMin = 31;
  s.firstStopDepthM = 21;
  s.cnsPercent = 35.5;
  s.otu = 80;

  CylinderUsage c;
  c.o2Percent = 21;
  c.hePercent = 0;
  c.volumeLiters = 2450.5;
  // Figures are written as set, with no recalculation from one another. 62.3 bar appears in the
  // text whatever the volumes below would give for this cylinder.
  c.remainingBar = 62.3;
  c.gasIndex = 0;
  // One cylinder record can stand for several gas entries, so the list holds 0 and 2 while the
  // single index above holds 0.
  c.gasIndices = {0, 2};
  c.gasId = "back";
  c.effectiveSizeL = 24;
  c.fillPressureBar = 232;
  c.openingVolumeL = 5568;
  c.deliveredL = 2450.5;
  c.endVolumeL = 3117.5;
  c.remainingFraction = 0.56;
  // The record is copied into the list, so a field set on it after this line would not reach the
  // summary.
  s.gasConsumption.push_back(c);

  LevelGasEntry l;
  l.levelIndex = 2;
  l.depthM = 40;
  l.runtimeMin = 25;
  l.gasName = "air";
  l.startPressureBar = 232;
  l.waypointRemainingBar = 150.5;
  l.reserveRule = "Rule of thirds";
  // An explicit false is written as false. The phase below leaves its field of the same name unset
  // and gets null, so the two states stay distinct in the text.
  l.belowTurnPressure = false;
  s.levelGasLedger.push_back(l);

  GasLedgerPhase p;
  // A phase uses the step types for its kind, so it shares their spelling and is written as
  // "Stop".
  p.kind = StepType::Stop;
  p.label = "Stop at 21 m";
  p.startDepthM = 21;
  p.endDepthM = 21;
  p.startTimeMin = 30;
  p.endTimeMin = 31;
  p.durationMin = 1;
  p.sacLPerMin = 15;
  p.usedL = 46.5;
  GasLedgerEntry e;
  e.gasName = "50%";
  e.o2Percent = 50;
  e.hePercent = 0;
  e.cylinderLabel = "7 L";
  // The phase is copied here and has to be complete by now.
  e.phases = {p};
  e.requiredL = 312.25;
  e.reserveRule = "Rule of thirds";
  e.verdict = GasVerdict::Unknown;
  e.firstBreathedAtMin = 30;
  e.firstBreathedDepthM = 21;
  s.gasLedger.push_back(e);
  return s;
}

// Inside a cylinder record an unset optional is written as null, so the row has the same keys
// whether or not the values are known.
const std::string kCylinderRow =
    R"({"deficitBar":null,"deficitL":null,"deliveredL":2450.5,"effectiveSizeL":24.0,"endVolumeL":3117.5,)"
    R"("fillPressureBar":232.0,"gasId":"back","gasIndex":0,"gasIndices":[0,2],"hePercent":0.0,"loopDrawBar":null,)"
    R"("loopDrawL":null,"o2Percent":21.0,"openingVolumeL":5568.0,"remainingBar":62.3,"remainingFraction":0.56,)"
    R"("role":null,"volumeLiters":2450.5})";
// The level index is an integer (2), whereas depth and runtime keep a decimal part (40.0, 25.0).
const std::string kLevelRow =
    R"({"belowTurnPressure":false,"deficitBar":null,"deficitL":null,"depthM":40.0,"gasName":"air",)"
    R"("gasToNextSwitchBar":null,"gasToNextSwitchL":null,"levelIndex":2,"minimumGasBar":null,"reserveBar":null,)"
    R"("reserveRule":"Rule of thirds","runtimeMin":25.0,"startPressureBar":232.0,"turnPressureBar":null,)"
    R"("waypointRemainingBar":150.5})";
// Defined ahead of the ledger row, whose initializer joins this text into its "phases" array.
// Swapping the two would join a string that is not yet constructed.
const std::string kPhase =
    R"({"balanceBar":null,"balanceL":null,"belowTurnPressure":null,"durationMin":1.0,"endDepthM":21.0,)"
    R"("endTimeMin":31.0,"exhausted":false,"gasToNextSwitchBar":null,"gasToNextSwitchL":null,"kind":"Stop",)"
    R"("label":"Stop at 21 m","levelIndex":null,"minimumGasBar":null,"minimumGasL":null,"sacLPerMin":15.0,)"
    R"("startDepthM":21.0,"startTimeMin":30.0,"turnPressureBar":null,"turnVolumeL":null,"usedBar":null,)"
    R"("usedL":46.5})";
// The gas indices were never filled in, and an empty list is written as [], not as null like the
// unset numbers around it.
const std::string kLedgerRow =
    R"({"closingPressureBar":null,"closingVolumeL":null,"cylinderLabel":"7 L","deliveredL":null,)"
    R"("effectiveSizeL":null,"fillPressureBar":null,"firstBreathedAtMin":30.0,"firstBreathedDepthM":21.0,)"
    R"("gasId":null,"gasIndices":[],"gasName":"50%","hePercent":0.0,"marginBar":null,"marginL":null,)"
    R"("o2Percent":50.0,"openingVolumeL":null,"phases":[)" +
    kPhase +
    R"(],"requiredL":312.25,"reservePressureBar":null,"reserveRule":"Rule of thirds","reserveVolumeL":null,)"
    R"("shortfallBar":null,"shortfallL":null,"verdict":"Unknown"})";

TEST(PlanSummaryJson, GasRecordsGolden) {
  json::Value object = json::Value::object();
  // The builder sets neither the rebreather plan nor the unresolvable block, so neither key may
  // appear in the expected text.
  write_summary_field(object, "summary", gas_summary());
  // Byte order puts "gasIndex" before "gasIndices" and "reservePressureBar"
  // before "reserveRule".
  EXPECT_EQ(sorted(object), R"({"summary":{"cnsPercent":35.5,"firstStopDepthM":21.0,"gasConsumption":[)" +
                                kCylinderRow + R"(],"gasLedger":[)" + kLedgerRow + R"(],"levelGasLedger":[)" +
                                kLevelRow +
                                R"(],"maxDepthM":40.0,"otu":80.0,"totalRuntimeMin":62.5,"ttsMin":31.0}})");
}

TEST(PlanSummaryJson, RolesAndVerdictsByName) {
  // Gas roles are spelled in lower camel case, while the verdicts, sufficiencies and reasons
  // checked below keep a capital first letter.
  const std::vector<std::pair<GasRole, std::string_view>> roles = {
      {GasRole::OpenCircuit, "openCircuit"}, {GasRole::LoopDiluent, "loopDiluent"},
      {GasRole::LoopOxygen, "loopOxygen"},   {GasRole::LoopDiluentAndBailout, "loopDiluentAndBailout"},
      {GasRole::Bailout, "bailout"},         {GasRole::AirBreak, "airBreak"}};
  for (const auto& [role, name] : roles) EXPECT_EQ(gas_role_name(role), name);
  EXPECT_EQ(gas_verdict_name(GasVerdict::IntoReserve), "IntoReserve");
  EXPECT_EQ(gas_verdict_name(GasVerdict::Short), "Short");
  EXPECT_EQ(gas_sufficiency_name(GasSufficiency::Ample), "Ample");
  EXPECT_EQ(ccr_gas_term_kind_name(CcrGasTermKind::DiluentFlush), "DiluentFlush");
  EXPECT_EQ(unresolvable_reason_name(UnresolvableReason::DecoNeverClears), "DecoNeverClears");

  // Looks for the role in written output as well, because the checks above call the name functions
  // directly and would miss a writer that does not use them. A search is enough here, as the full
  // row is compared in the test before.
  PlanSummary s;
  CylinderUsage c;
  c.role = GasRole::LoopDiluentAndBailout;
  s.gasConsumption.push_back(c);
  json::Value object = json::Value::object();
  write_summary_field(object, "summary", s);
  EXPECT_NE(sorted(object).find(R"("role":"loopDiluentAndBailout")"), std::string::npos);
}

CcrGasPlan ccr_plan() {
  CcrGasPlan plan;
  plan.oxygen.requiredL = 450;
  plan.oxygen.requiredBar = 150;
  // The parts add up to the requirement: 420 + 30 = 450 L.
  plan.oxygen.breakdown = {.metabolicL = 420, .loopFillL = 30};
  // The second term has empty braces for its pressure, which leaves it unset. Its "bar" is
  // expected as null next to the 140.0 of the first term.
  plan.oxygen.terms = {{CcrGasTermKind::MetabolicOxygen, 420, 140}, {CcrGasTermKind::OxygenLoopFill, 30, {}}};
  plan.oxygen.workingLPerMin = 1.0;
  plan.oxygen.decoLPerMin = 0.8;
  plan.oxygen.metabolicLPerMin = 0.9;
  plan.oxygen.availableL = 600;
  plan.oxygen.sufficiency = GasSufficiency::Thin;
  CcrDiluentBudget d;
  d.gasName = "air";
  d.depthM = 40;
  d.ambientBar = 5.0;
  d.requiredL = 120.5;
  // The parts add up to the 120.5 L above: 30 + 15 + 36 + 0 + 0 + 39.5.
  d.breakdown = {.descentFillL = 30, .maskClearL = 15, .flushL = 36, .wingL = 0, .suitL = 0, .bufferL = 39.5};
  // The pressures and the available volume stay unset for this diluent, so the expected text has
  // null for them, and its term list is [].
  d.sufficiency = GasSufficiency::Unknown;
  d.gasIndex = 1;
  plan.diluents = {d};
  plan.reserveMultiple = 1.5;
  plan.loopMode = CcrLoopMode::Closed;
  plan.loopConfig = {.loopVolumeL = 6,
                     .maskClearCount = 2,
                     .maskClearVolumeL = 1.5,
                     .diluentFlushCount = 3,
                     .flushLoopVolumes = 2,
                     .wingLiftL = 4,
                     .wingFromDiluent = true,
                     .suitLiftL = 0,
                     .suitFromDiluent = false,
                     .diluentBufferL = 1};
  return plan;
}

TEST(PlanSummaryJson, RebreatherGasPlanAndUnresolvableGolden) {
  PlanSummary s;
  // Setting these two optional blocks is what makes their keys appear in the summary. The other
  // summary fields stay at their defaults, so the rest of the text matches an empty summary.
  s.ccrGasPlan = ccr_plan();
  s.unresolvable = UnresolvablePlan{UnresolvableReason::DecoNeverClears, "Decompression does not clear", 9};
  json::Value object = json::Value::object();
  write_summary_field(object, "summary", s);
  // The two loop counts are integers (2, not 2.0); loop volumes per flush is a number (2.0).
  EXPECT_EQ(
      sorted(object),
      R"({"summary":{"ccrGasPlan":{"diluents":[{"ambientBar":5.0,"availableL":null,"breakdown":{"bufferL":39.5,)"
      R"("descentFillL":30.0,"flushL":36.0,"maskClearL":15.0,"suitL":0.0,"wingL":0.0},"depthM":40.0,"gasId":null,)"
      R"("gasIndex":1,"gasName":"air","offboard":false,"requiredBar":null,"requiredL":120.5,"sufficiency":"Unknown",)"
      R"("terms":[]}],"loopConfig":{"diluentBufferL":1.0,"diluentFlushCount":3,"flushLoopVolumes":2.0,)"
      R"("loopVolumeL":6.0,"maskClearCount":2,"maskClearVolumeL":1.5,"suitFromDiluent":false,"suitLiftL":0.0,)"
      R"("wingFromDiluent":true,"wingLiftL":4.0},"loopMode":"Closed","oxygen":{"availableL":600.0,)"
      R"("breakdown":{"loopFillL":30.0,"metabolicL":420.0},"decoLPerMin":0.8,"metabolicLPerMin":0.9,)"
      R"("requiredBar":150.0,"requiredL":450.0,"sufficiency":"Thin","terms":[{"bar":140.0,)"
      R"("kind":"MetabolicOxygen","litresL":420.0},{"bar":null,"kind":"OxygenLoopFill","litresL":30.0}],)"
      R"("workingLPerMin":1.0},"reserveMultiple":1.5},"cnsPercent":0.0,"firstStopDepthM":null,)"
      R"("gasConsumption":[],"gasLedger":[],"levelGasLedger":[],"maxDepthM":0.0,"otu":0.0,"totalRuntimeMin":0.0,)"
      R"("ttsMin":0.0,"unresolvable":{"depthM":9.0,"detail":"Decompression does not clear",)"
      R"("reason":"DecoNeverClears"}}})");
}

HybridOutput hybrid_output() {
  HybridOutput h;
  // The selected choice is written as set and is not looked up in the frontier, which holds just a
  // "Fast" entry here.
  h.selectedLabel = FrontierChoice::Balanced;
  FrontierLabel label;
  label.label = FrontierChoice::Fast;
  label.lambda = 0.3;
  label.totalRuntimeS = 3600;
  label.totalDecoS = 1200;
  label.buhlmannRisk = 0.1;
  label.thalmannRisk = 0.2;
  label.hybridRisk = 0.15;
  label.totalPlRisk = 0.25;
  label.buhlmannCeilingMaxM = 12;
  label.thalmannCeilingMaxM = 9;
  label.maxModelDisagreementM = 3;
  // The gas label is plain text copied into the stop. The controlling model is an enumerator and
  // is written by name.
  label.stops = {{.depthM = 6,
                  .durationS = 90,
                  .gasLabel = "100%",
                  .buhlmannCeilingBeforeM = 6,
                  .buhlmannCeilingAfterM = 3,
                  .thalmannCeilingBeforeM = 4.5,
                  .thalmannCeilingAfterM = 3,
                  .controllingModel = ControllingModel::Buhlmann}};
  h.frontier = {label};
  h.buhlmannFinalRisk = 0.1;
  h.thalmannFinalRisk = 0.2;
  h.hybridFinalRisk = 0.15;
  h.maxModelDisagreementM = 3.5;
  h.meanModelDisagreementM = 1.25;
  h.fractionBuhlmannControlled = 0.75;
  h.fractionThalmannControlled = 0.25;
  // The counters and the run time are integers, so the expected text has 1234 and not 1234.0.
  h.solverStats = {.runtimeMs = 1234,
                   .labelsCreated = 500,
                   .labelsPruned = 420,
                   .maxLabelsAtDepth = 150,
                   .frontierRuns = 7,
                   .timeoutHit = false};
  // Covers the third outcome, where neither model controls, and expects it as "Equal".
  h.timeline = {{.timeMin = 20, .depthM = 21, .bhlCeilingM = 9, .thalCeilingM = 6,
                 .controlling = ControllingModel::Equal}};
  return h;
}

// The builder does not touch the fallback fields, so their defaults are expected: a null reason
// and a false flag.
const std::string kHybridBlock =
    R"({"buhlmannFinalRisk":0.1,"fallbackReason":null,"fallbackUsed":false,"fractionBuhlmannControlled":0.75,)"
    R"("fractionThalmannControlled":0.25,"frontier":[{"buhlmannCeilingMaxM":12.0,"buhlmannRisk":0.1,)"
    R"("hybridRisk":0.15,"label":"Fast","lambda":0.3,"maxModelDisagreementM":3.0,"stops":[)"
    R"({"buhlmannCeilingAfterM":3.0,"buhlmannCeilingBeforeM":6.0,"controllingModel":"Buhlmann","depthM":6.0,)"
    R"("durationS":90.0,"gasLabel":"100%","thalmannCeilingAfterM":3.0,"thalmannCeilingBeforeM":4.5}],)"
    R"("thalmannCeilingMaxM":9.0,"thalmannRisk":0.2,"totalDecoS":1200.0,"totalPlRisk":0.25,)"
    R"("totalRuntimeS":3600.0}],"hybridFinalRisk":0.15,"maxModelDisagreementM":3.5,"meanModelDisagreementM":1.25,)"
    R"("selectedLabel":"Balanced","solverStats":{"frontierRuns":7,"labelsCreated":500,"labelsPruned":420,)"
    R"("maxLabelsAtDepth":150,"runtimeMs":1234,"timeoutHit":false},"thalmannFinalRisk":0.2,)"
    R"("timeline":[{"bhlCeilingM":9.0,"controlling":"Equal","depthM":21.0,"thalCeilingM":6.0,"timeMin":20.0}]})";

GfSolverOutput gf_output() {
  // The steps and the summary of the comparison schedule are left at their defaults and are
  // expected as [] and the empty summary text.
  GfSolverOutput g;
  g.fittedGfLow = 0.35;
  g.fittedGfHigh = 0.8;
  g.rawGfLow = 0.3456;
  g.rawGfHigh = 0.8123;
  g.rmseGfError = 0.5;
  g.samplesUsed = 40;
  g.samplesDiscarded = 2;
  g.thalmannVariant = ThalmannVariant::XValHe9040;
  // The divergence is the gap between the two ceilings, 6 - 3 = 3 m, but it is a field of its own
  // and is written as stored.
  g.timeline = {{.timeMin = 10, .depthM = 30, .bhlCeilingM = 6, .thalCeilingM = 3, .divergenceM = 3}};
  g.meanDivergenceM = 1.5;
  g.maxDivergenceM = 3;
  // A negative difference keeps its sign in the text.
  g.ttsDifferenceMin = -2.5;
  g.searchFitness = 0.01;
  return g;
}

// Contains the empty summary text, so it has to be defined after that string.
const std::string kGfBlock =
    R"({"fittedGfHigh":0.8,"fittedGfLow":0.35,"maxDivergenceM":3.0,"meanDivergenceM":1.5,"rawGfHigh":0.8123,)"
    R"("rawGfLow":0.3456,"rmseGfError":0.5,"samplesDiscarded":2,"samplesUsed":40,"searchFitness":0.01,)"
    R"("thalmannSteps":[],"thalmannSummary":)" +
    kEmptySummary +
    R"(,"thalmannVariant":"XValHe9040","timeline":[{"bhlCeilingM":6.0,"depthM":30.0,"divergenceM":3.0,)"
    R"("thalCeilingM":3.0,"timeMin":10.0}],"ttsDifferenceMin":-2.5})";

// The longest surface interval belongs to the series and the clock interval to the leg. Both are
// unset in the test below and are expected as null.
const std::string kSeriesBlock =
    R"({"legs":[{"clockSurfaceIntervalMin":null,"entryCnsPercent":12.5,"entryMaxInertBar":1.2,"entryOtu":20.0,)"
    R"("exitCnsPercent":30.0,"exitOtu":55.25,"index":2,"isPlannedDive":true,"maxDepthM":30.0,"runtimeMin":45.5,)"
    R"("startOffsetMin":180.0,"surfaceEquilibriumInertBar":0.7405,"surfaceIntervalMin":90.0}],)"
    R"("longestSurfaceIntervalMin":null,"seriesOtu":110.0})";

TEST(PlanResultJson, EveryOptionalBlockGolden) {
  PlanResult result;
  // The four optional blocks of a result are all set here, so the expected text has their keys in
  // addition to the three that an empty result has.
  result.hybridOutput = hybrid_output();
  result.gfSolverOutput = gf_output();
  DiveSeries series;
  series.legs = {{.index = 2,
                  .isPlannedDive = true,
                  .startOffsetMin = 180,
                  .runtimeMin = 45.5,
                  .maxDepthM = 30,
                  .surfaceIntervalMin = 90,
                  .clockSurfaceIntervalMin = std::nullopt,
                  .entryMaxInertBar = 1.2,
                  .surfaceEquilibriumInertBar = 0.7405,
                  .entryCnsPercent = 12.5,
                  .exitCnsPercent = 30,
                  .entryOtu = 20,
                  .exitOtu = 55.25}};
  series.seriesOtu = 110;
  result.series = series;
  // The no-decompression limit is an optional integer: the first row expects null, the second 20
  // without a decimal part. Margin and resolved time are floating-point and expect 2.0 and 20.0.
  result.levelTimes = std::vector<LevelTiming>{
      {.levelIndex = 0, .timeMode = LevelTimeMode::NoDeco, .ndlMin = std::nullopt, .marginMin = 2, .resolvedMin = 18.5},
      {.levelIndex = 1, .timeMode = LevelTimeMode::NoDeco, .ndlMin = 20, .marginMin = 0, .resolvedMin = 20}};
  // Top-level keys: gfSolverOutput, hybridOutput, levelTimes, series, steps, summary, warnings.
  EXPECT_EQ(document(result),
            R"({"gfSolverOutput":)" + kGfBlock + R"(,"hybridOutput":)" + kHybridBlock +
                R"(,"levelTimes":[{"levelIndex":0,"marginMin":2.0,"ndlMin":null,"resolvedMin":18.5,)"
                R"("timeMode":"noDeco"},{"levelIndex":1,"marginMin":0.0,"ndlMin":20,"resolvedMin":20.0,)"
                R"("timeMode":"noDeco"}],"series":)" +
                kSeriesBlock + R"(,"steps":[],"summary":)" + kEmptySummary + R"(,"warnings":[]})");
}

TEST(PlanResultJson, EmptyBlocksAreStillWritten) {
  PlanResult result;
  // Whether a block is written depends on the optional being set, not on its content. An empty
  // hybrid output and an empty list of level times must therefore keep their keys, in contrast to
  // the empty result at the top.
  result.hybridOutput = HybridOutput{};
  result.levelTimes = std::vector<LevelTiming>{};
  const std::string text = document(result);
  EXPECT_NE(text.find(R"("frontier":[])"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("timeline":[])"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("fallbackReason":null)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("levelTimes":[])"), std::string::npos) << text;

  // The two fallback keys are neighbours in sorted order, so one search covers both the reason and
  // the flag.
  result.hybridOutput->fallbackUsed = true;
  result.hybridOutput->fallbackReason = "no feasible schedule";
  EXPECT_NE(document(result).find(R"("fallbackReason":"no feasible schedule","fallbackUsed":true)"),
            std::string::npos);
}

TEST(SetPlanFailure, ClearsTheScheduleAndKeepsIssuesAndSeries) {
  PlanResult result;
  // Default steps are enough, since the test needs just a list that is not empty before the
  // failure is set.
  result.steps.resize(3);
  result.summary = gas_summary();
  // Present beforehand so that its absence from the final text proves the old summary was cleared
  // and not merely extended.
  result.summary.ccrGasPlan = ccr_plan();
  // An earlier failure must be replaced in full: neither its reason nor its text nor its depth of
  // 12 may survive.
  result.summary.unresolvable = UnresolvablePlan{UnresolvableReason::NoBreathableGas, "old", 12};
  result.warnings.push_back(make_plan_issue(note::VpmNotImplemented{}, scope::Primary{}));
  // The series and the level times are set but empty, which is enough to tell a kept block from a
  // removed one.
  result.series = DiveSeries{};
  result.levelTimes = std::vector<LevelTiming>{};

  // The empty braces leave the depth unset, so the new failure is expected with "depthM" as null.
  set_plan_failure(result, UnresolvablePlan{UnresolvableReason::InvalidRequest, "Use at least one cylinder.", {}});

  EXPECT_TRUE(result.steps.empty());
  // Issues collected before the failure stay, so a reader still sees them beside the reason why
  // there is no schedule.
  EXPECT_EQ(result.warnings.size(), 1u);
  EXPECT_TRUE(result.series.has_value());
  EXPECT_TRUE(result.levelTimes.has_value());
  // The summary is back to its defaults plus the new failure. Comparing the whole text also
  // catches leftovers that the single checks above do not look at.
  EXPECT_EQ(document(result),
            R"({"levelTimes":[],"series":{"legs":[],"longestSurfaceIntervalMin":null,"seriesOtu":0.0},"steps":[],)"
            R"("summary":{"cnsPercent":0.0,"firstStopDepthM":null,"gasConsumption":[],"gasLedger":[],)"
            R"("levelGasLedger":[],"maxDepthM":0.0,"otu":0.0,"totalRuntimeMin":0.0,"ttsMin":0.0,)"
            R"("unresolvable":{"depthM":null,"detail":"Use at least one cylinder.","reason":"InvalidRequest"}},)"
            R"("warnings":[{"code":"vpmNotImplemented","message":"VPM-B is not yet implemented - results shown )"
            R"(are Bühlmann ZHL-16C. Please update your algorithm selection.","scope":{"kind":"primary"},)"
            R"("severity":"Warning","timeMin":null}]})");
}

// ---------------------------------------------------------------------------
// Scenario options

TEST(ScenarioOptionsJson, AnalysisMembersGolden) {
  // The plan and the assumed loop depth stay at their defaults, so the text has the empty result
  // under "output" and null for the depth.
  BailoutOption bailout;
  bailout.id = "bo-0";
  bailout.label = "All gases";
  bailout.gasIndices = {1, 2};
  bailout.bailoutAtMin = 25;
  bailout.bailoutDepthM = 40;

  GasLossOption loss;
  loss.id = "ld-0";
  loss.label = "Lose EAN50";
  loss.lostGasIndices = {1};
  loss.gasIndices = {0, 2};

  OverrunOption overrun;
  overrun.id = "ov-0";
  overrun.label = "+5 min";
  overrun.extraTimeMin = 5;
  overrun.extraDepthM = 0;
  // The same option is used inside the overrun and on its own below, so a single expected string
  // serves both places.
  overrun.lossOfDeco = {loss};

  json::Value answer = json::Value::object();
  // The bailout writer takes the key name from its caller. The other three option writers called
  // here supply their own keys: "contingencies", "lossOfDeco" and "overruns".
  write_bailout_option(answer, "scenarios", {bailout});
  // An empty list still writes its key, with [] as the value.
  write_ccr_bailout_scenario(answer, {});
  // A missing text is written as null and the key stays, so the answer carries both worst-case
  // keys either way.
  json_field_opt_str(answer, "worstDecoScenarioId", std::nullopt);
  json_field_opt_str(answer, "worstGasScenarioId", std::string("ld-0"));
  write_gas_loss_option(answer, {loss});
  write_overrun_option(answer, {overrun});

  const std::string loss_text = R"({"gasIndices":[0,2],"id":"ld-0","label":"Lose EAN50","lostGasIndices":[1],)"
                                R"("output":)" + kEmptyResult + "}";
  EXPECT_EQ(sorted(answer),
            R"({"contingencies":[],"lossOfDeco":[)" + loss_text +
                R"(],"overruns":[{"bailouts":[],"extraDepthM":0.0,"extraTimeMin":5.0,"id":"ov-0","label":"+5 min",)"
                R"("lossOfDeco":[)" + loss_text + R"(],"output":)" + kEmptyResult +
                R"(}],"scenarios":[{"bailoutAtMin":25.0,"bailoutDepthM":40.0,"gasIndices":[1,2],"id":"bo-0",)"
                R"("label":"All gases","loopAssumedToM":null,"output":)" + kEmptyResult +
                R"(}],"worstDecoScenarioId":null,"worstGasScenarioId":"ld-0"})");
}

CcrBailoutScenario contingency() {
  CcrBailoutScenario c;
  // The id and label have to be set before the issue is made further down, because its scope is
  // built from them and the label also ends up in the message text.
  c.id = "c-0";
  c.label = "Fail at 30 min";
  c.kind = ContingencyKind::ManualLoop;
  c.continuation = ContingencyContinuation::ExitThenAscend;
  c.plugGasIndex = 0;
  c.atMin = 30;
  c.atDepthM = 40;
  // The detail fields not set here, such as the crossover depth and the derived mix, are expected
  // as null and not left out.
  c.detail.handoffDepthM = 6;
  c.detail.handoffGasIndices = {2};
  c.detail.maxFlushPpo2Bar = 1.05;
  c.detail.minPpo2Bar = 0.19;
  c.detail.cycleMeanPpo2Bar = 0.7;
  // A cadence row without an interval keeps its place in the list and gets null for the interval,
  // as the 6 m row shows.
  c.detail.flushCadence = {{.depthM = 40, .maxIntervalMin = 4.5}, {.depthM = 6, .maxIntervalMin = std::nullopt}};
  // The volume 1200 lies between its low and high figures, 1000 and 1500. This figure has no gas
  // index, so it is identified by its gas name alone and the index is null.
  c.detail.gasFigures = {{.gas = "air",
                          .gasIndex = std::nullopt,
                          .volumeLiters = 1200,
                          .volumeLowL = 1000,
                          .volumeHighL = 1500,
                          .confidence = FigureConfidence::Estimated,
                          .caption = "Manual loop",
                          .verdict = GasVerdict::Ok}};
  // The scenario's own issues carry its scope inside its plan.
  c.output.warnings.push_back(make_plan_issue(note::CnsAdvisoryExceeded{84}, scope::Contingency{c.id, c.label}));
  return c;
}

TEST(ScenarioOptionsJson, ContingencyGolden) {
  json::Value answer = json::Value::object();
  // Nested writers are covered here too: the contingency holds a whole plan with its own summary
  // and its own warning, whose scope names the contingency's id and label.
  write_ccr_bailout_scenario(answer, {contingency()});
  EXPECT_EQ(
      sorted(answer),
      R"({"contingencies":[{"atDepthM":40.0,"atMin":30.0,"continuation":"exitThenAscend","detail":{)"
      R"("crossoverDepthM":null,"cycleMeanPpo2Bar":0.7,"derivedMix":null,"derivedO2Percent":null,)"
      R"("flushCadence":[{"depthM":40.0,"maxIntervalMin":4.5},{"depthM":6.0,"maxIntervalMin":null}],)"
      R"("gasFigures":[{"caption":"Manual loop","confidence":"estimated","gas":"air","gasIndex":null,)"
      R"("verdict":"Ok","volumeHighL":1500.0,"volumeLiters":1200.0,"volumeLowL":1000.0}],"handoffDepthM":6.0,)"
      R"("handoffGasIndices":[2],"hypoxiaDepthM":null,"maxFlushPpo2Bar":1.05,"minPpo2Bar":0.19},)"
      R"("exitTimeMin":null,"id":"c-0","kind":"manualLoop","label":"Fail at 30 min","output":{"steps":[],)"
      R"("summary":)" + kEmptySummary +
          R"(,"warnings":[{"code":"cnsAdvisoryExceeded","message":"O₂ failure plan (Fail at 30 min) - CNS 84% )"
          R"(exceeds 80% advisory","scope":{"kind":"contingency","label":"Fail at 30 min","scenarioId":"c-0"},)"
          R"("severity":"Warning","timeMin":null}]},"plugGasIndex":0}]})");
}

TEST(ScenarioOptionsJson, DerivedMixAndEnumerationNames) {
  // Starts from the shared contingency and changes just the fields under test, so searches for
  // single fragments are enough. The complete record is compared in the test before.
  CcrBailoutScenario c = contingency();
  c.kind = ContingencyKind::SemiClosed;
  c.continuation = ContingencyContinuation::CompleteProfile;
  c.exitTimeMin = 12.5;
  c.detail.derivedMix = DerivedMix{.n2Percent = 60, .hePercent = 30};
  // Nitrogen, helium and oxygen make up the whole mix: 60 + 30 + 10 = 100. Oxygen is kept outside
  // the mix record and has a key of its own.
  c.detail.derivedO2Percent = 10;
  json::Value answer = json::Value::object();
  write_ccr_bailout_scenario(answer, {c});
  const std::string text = sorted(answer);
  EXPECT_NE(text.find(R"("derivedMix":{"hePercent":30.0,"n2Percent":60.0},"derivedO2Percent":10.0)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("continuation":"completeProfile")"), std::string::npos);
  EXPECT_NE(text.find(R"("exitTimeMin":12.5)"), std::string::npos);
  EXPECT_NE(text.find(R"("kind":"semiClosed")"), std::string::npos);
  // These enumerators are not used by the builder or by this test's scenario, so their names are
  // checked directly.
  EXPECT_EQ(contingency_continuation_name(ContingencyContinuation::AbortAscend), "abortAscend");
  EXPECT_EQ(figure_confidence_name(FigureConfidence::Bounded), "bounded");
  EXPECT_EQ(figure_confidence_name(FigureConfidence::Derived), "derived");
}

// The direct text writers and the trees describe one document: the text is
// the tree's, sorted or as built (the record writers put keys in order).
TEST(ResultText, DirectTextIsTheTreesText) {
  // Filled with every optional top-level block, so that the comparison reaches the nested writers.
  // A field added to one kind of writer but not to the other shows up here if its key is written
  // for these values.
  PlanResult rich;
  ScheduleStep step;
  step.timeMin = 12;
  step.depthM = 21;
  step.ceilingM = kNaN;
  step.gas = "32%";
  step.ppo2 = 1.2;
  step.mode = CircuitMode::CC;
  step.stepType = StepType::Stop;
  step.tissues = std::vector<CompartmentReport>{{.compartment = 3, .halfTimeMin = 5, .n2Loading = 2.5}};
  step.gasDetail = GasAtDepth{.ppN2Bar = 2.09, .fo2Percent = 32, .fn2Percent = 68, .densityGl = 4.2, .endM = 19.8};
  step.loopMode = LoopModeKind::Setpoint;
  step.limitUsedPercent = 80;
  // The default step next to the full one covers both forms of the optional step fields, with the
  // keys and without them.
  rich.steps = {step, ScheduleStep{}};
  rich.summary = gas_summary();
  rich.summary.ccrGasPlan = ccr_plan();
  rich.summary.unresolvable = UnresolvablePlan{.reason = UnresolvableReason::InvalidRequest, .detail = "x", .depthM = 3};
  rich.hybridOutput = hybrid_output();
  rich.gfSolverOutput = gf_output();
  rich.series = DiveSeries{.legs = {{.index = 1, .surfaceIntervalMin = 60}}, .seriesOtu = 3};
  rich.levelTimes = std::vector<LevelTiming>{{.levelIndex = 0, .ndlMin = 20, .resolvedMin = 20}};
  rich.warnings.push_back(make_plan_issue(note::CnsAdvisoryExceeded{84}, scope::Bailout{"b", "B", 20, 40}));

  // The empty result covers the paths on which the optional blocks are left out.
  for (const PlanResult& result : {PlanResult{}, rich}) {
    std::string text;
    write_plan_result(text, result);
    const json::Value tree = plan_result_to_json(result);
    EXPECT_EQ(text, sorted(tree));
    // The tree is written here in the order it was built. Equality means that the tree writers add
    // their keys in byte order already, so a new field has to be inserted at its sorted place and
    // not at the end.
    EXPECT_EQ(text, json::write(tree));
    // The size estimate may be too small by a factor of two at most: an estimate of 1000 allows up
    // to 2000 characters. An estimate that is too large is not caught by this check.
    EXPECT_LE(text.size(), expected_answer_size(result) * 2);
  }

  OverrunOption overrun;
  overrun.id = "ov-0";
  overrun.output = rich;
  // The nested bailout carries the full result, while the gas loss below keeps a default one, so
  // option lists are compared with both rich and empty plans inside.
  overrun.bailouts = {BailoutOption{.id = "bo", .gasIndices = {1}, .loopAssumedToM = 6, .output = rich}};
  overrun.lossOfDeco = {GasLossOption{.id = "ld", .lostGasIndices = {2}}};
  CcrBailoutScenario mixed = contingency();
  mixed.detail.derivedMix = DerivedMix{.n2Percent = 60, .hePercent = 30};
  // The plain contingency has no derived mix and the second one has, which covers the null form
  // and the record form.
  const std::vector<CcrBailoutScenario> contingencies = {contingency(), mixed};

  // Compares one option list written both ways. The tree writer puts the list under a key in an
  // object, while the text writer produces the list alone, so the key has to be stripped first.
  const auto same = [](const auto& options, auto write_tree) {
    json::Value holder = json::Value::object();
    write_tree(holder, options);
    std::string text;
    write_option_list(text, options);
    // The holder starts out empty, so its first member is the list that was just written.
    EXPECT_EQ(text, sorted(holder.as_object().front().value));
  };
  same(std::vector<OverrunOption>{overrun}, write_overrun_option);
  same(contingencies, write_ccr_bailout_scenario);
  same(overrun.lossOfDeco, write_gas_loss_option);
  // This writer needs a key name and cannot be passed directly like the others. The name does not
  // affect the result, because only the member's value is compared.
  same(overrun.bailouts, [](json::Value& o, const auto& l) { write_bailout_option(o, "scenarios", l); });
}

}  // namespace
}  // namespace quorvane::plan
