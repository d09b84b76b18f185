#include "plan/result_json.hpp"

#include <type_traits>
#include <utility>

#include "json/write.hpp"
#include "plan/compartment_report.hpp"
#include "plan/json_fields.hpp"

namespace quorvane::planner {
namespace {

using json::or_null;
using json::Value;

Value name_value(std::string_view name) { return Value(name); }

// Members that are left out when absent.
template <class T>
void push_if(Value& object, std::string key, const std::optional<T>& value) {
  if (value) object.push(std::move(key), Value(*value));
}

Value gas_detail_to_json(const GasAtDepth& g) {
  Value o = Value::object();
  o.push("ppN2Bar", g.ppN2Bar);
  o.push("ppHeBar", g.ppHeBar);
  o.push("fo2Percent", g.fo2Percent);
  o.push("fn2Percent", g.fn2Percent);
  o.push("fhePercent", g.fhePercent);
  o.push("densityGl", g.densityGl);
  o.push("endM", g.endM);
  return o;
}

Value step_to_json(const ScheduleStep& s) {
  Value o = Value::object();
  o.push("timeMin", s.timeMin);
  o.push("depthM", s.depthM);
  o.push("ceilingM", s.ceilingM);
  o.push("gas", s.gas);
  o.push("ppo2", or_null(s.ppo2));
  o.push("mode", name_value(circuit_mode_name(s.mode)));
  o.push("stepType", name_value(step_type_name(s.stepType)));
  o.push("cnsPercent", s.cnsPercent);
  o.push("otu", s.otu);
  if (s.tissues) o.push("tissues", compartment_report_to_json(*s.tissues));
  if (s.gasDetail) o.push("gasDetail", gas_detail_to_json(*s.gasDetail));
  if (s.loopMode) o.push("loopMode", name_value(loop_mode_kind_name(*s.loopMode)));
  push_if(o, "limitUsedPercent", s.limitUsedPercent);
  return o;
}

Value cylinder_usage_to_json(const CylinderUsage& c) {
  Value o = Value::object();
  o.push("o2Percent", c.o2Percent);
  o.push("hePercent", c.hePercent);
  o.push("volumeLiters", c.volumeLiters);
  o.push("remainingBar", or_null(c.remainingBar));
  o.push("gasIndex", or_null(c.gasIndex));
  o.push("gasIndices", gas_index_list(c.gasIndices));
  o.push("gasId", or_null(c.gasId));
  o.push("effectiveSizeL", or_null(c.effectiveSizeL));
  o.push("fillPressureBar", or_null(c.fillPressureBar));
  o.push("openingVolumeL", or_null(c.openingVolumeL));
  o.push("deliveredL", or_null(c.deliveredL));
  o.push("endVolumeL", or_null(c.endVolumeL));
  o.push("remainingFraction", or_null(c.remainingFraction));
  o.push("deficitL", or_null(c.deficitL));
  o.push("deficitBar", or_null(c.deficitBar));
  o.push("loopDrawL", or_null(c.loopDrawL));
  o.push("loopDrawBar", or_null(c.loopDrawBar));
  o.push("role", c.role ? name_value(gas_role_name(*c.role)) : Value());
  return o;
}

Value level_gas_entry_to_json(const LevelGasEntry& e) {
  Value o = Value::object();
  o.push("levelIndex", e.levelIndex);
  o.push("depthM", e.depthM);
  o.push("runtimeMin", e.runtimeMin);
  o.push("gasName", or_null(e.gasName));
  o.push("startPressureBar", or_null(e.startPressureBar));
  o.push("waypointRemainingBar", or_null(e.waypointRemainingBar));
  o.push("deficitBar", or_null(e.deficitBar));
  o.push("deficitL", or_null(e.deficitL));
  o.push("gasToNextSwitchBar", or_null(e.gasToNextSwitchBar));
  o.push("gasToNextSwitchL", or_null(e.gasToNextSwitchL));
  o.push("reserveBar", or_null(e.reserveBar));
  o.push("reserveRule", or_null(e.reserveRule));
  o.push("minimumGasBar", or_null(e.minimumGasBar));
  o.push("turnPressureBar", or_null(e.turnPressureBar));
  o.push("belowTurnPressure", or_null(e.belowTurnPressure));
  return o;
}

Value ledger_phase_to_json(const GasLedgerPhase& p) {
  Value o = Value::object();
  o.push("kind", name_value(step_type_name(p.kind)));
  o.push("label", p.label);
  o.push("levelIndex", or_null(p.levelIndex));
  o.push("startDepthM", p.startDepthM);
  o.push("endDepthM", p.endDepthM);
  o.push("startTimeMin", p.startTimeMin);
  o.push("endTimeMin", p.endTimeMin);
  o.push("durationMin", p.durationMin);
  o.push("sacLPerMin", p.sacLPerMin);
  o.push("usedL", p.usedL);
  o.push("usedBar", or_null(p.usedBar));
  o.push("balanceL", or_null(p.balanceL));
  o.push("balanceBar", or_null(p.balanceBar));
  o.push("exhausted", p.exhausted);
  o.push("gasToNextSwitchBar", or_null(p.gasToNextSwitchBar));
  o.push("gasToNextSwitchL", or_null(p.gasToNextSwitchL));
  o.push("minimumGasBar", or_null(p.minimumGasBar));
  o.push("minimumGasL", or_null(p.minimumGasL));
  o.push("turnPressureBar", or_null(p.turnPressureBar));
  o.push("turnVolumeL", or_null(p.turnVolumeL));
  o.push("belowTurnPressure", or_null(p.belowTurnPressure));
  return o;
}

Value ledger_entry_to_json(const GasLedgerEntry& e) {
  Value o = Value::object();
  o.push("gasId", or_null(e.gasId));
  o.push("gasIndices", gas_index_list(e.gasIndices));
  o.push("gasName", e.gasName);
  o.push("o2Percent", e.o2Percent);
  o.push("hePercent", e.hePercent);
  o.push("cylinderLabel", e.cylinderLabel);
  o.push("effectiveSizeL", or_null(e.effectiveSizeL));
  o.push("fillPressureBar", or_null(e.fillPressureBar));
  o.push("openingVolumeL", or_null(e.openingVolumeL));
  o.push("phases", json_array_of(e.phases, ledger_phase_to_json));
  o.push("requiredL", e.requiredL);
  o.push("deliveredL", or_null(e.deliveredL));
  o.push("closingVolumeL", or_null(e.closingVolumeL));
  o.push("closingPressureBar", or_null(e.closingPressureBar));
  o.push("shortfallL", or_null(e.shortfallL));
  o.push("shortfallBar", or_null(e.shortfallBar));
  o.push("reserveVolumeL", or_null(e.reserveVolumeL));
  o.push("reservePressureBar", or_null(e.reservePressureBar));
  o.push("reserveRule", e.reserveRule);
  o.push("marginL", or_null(e.marginL));
  o.push("marginBar", or_null(e.marginBar));
  o.push("verdict", name_value(gas_verdict_name(e.verdict)));
  o.push("firstBreathedAtMin", or_null(e.firstBreathedAtMin));
  o.push("firstBreathedDepthM", or_null(e.firstBreathedDepthM));
  return o;
}

Value ccr_term_to_json(const CcrGasTerm& t) {
  Value o = Value::object();
  o.push("kind", name_value(ccr_gas_term_kind_name(t.kind)));
  o.push("litresL", t.litresL);
  o.push("bar", or_null(t.bar));
  return o;
}

Value ccr_oxygen_to_json(const CcrOxygenBudget& b) {
  Value breakdown = Value::object();
  breakdown.push("metabolicL", b.breakdown.metabolicL);
  breakdown.push("loopFillL", b.breakdown.loopFillL);
  Value o = Value::object();
  o.push("requiredL", b.requiredL);
  o.push("requiredBar", or_null(b.requiredBar));
  o.push("breakdown", std::move(breakdown));
  o.push("terms", json_array_of(b.terms, ccr_term_to_json));
  o.push("workingLPerMin", b.workingLPerMin);
  o.push("decoLPerMin", b.decoLPerMin);
  o.push("metabolicLPerMin", b.metabolicLPerMin);
  o.push("availableL", or_null(b.availableL));
  o.push("sufficiency", name_value(gas_sufficiency_name(b.sufficiency)));
  return o;
}

Value ccr_diluent_to_json(const CcrDiluentBudget& b) {
  Value breakdown = Value::object();
  breakdown.push("descentFillL", b.breakdown.descentFillL);
  breakdown.push("maskClearL", b.breakdown.maskClearL);
  breakdown.push("flushL", b.breakdown.flushL);
  breakdown.push("wingL", b.breakdown.wingL);
  breakdown.push("suitL", b.breakdown.suitL);
  breakdown.push("bufferL", b.breakdown.bufferL);
  Value o = Value::object();
  o.push("gasName", b.gasName);
  o.push("offboard", b.offboard);
  o.push("depthM", b.depthM);
  o.push("ambientBar", b.ambientBar);
  o.push("requiredL", b.requiredL);
  o.push("requiredBar", or_null(b.requiredBar));
  o.push("breakdown", std::move(breakdown));
  o.push("terms", json_array_of(b.terms, ccr_term_to_json));
  o.push("availableL", or_null(b.availableL));
  o.push("sufficiency", name_value(gas_sufficiency_name(b.sufficiency)));
  o.push("gasIndex", or_null(b.gasIndex));
  o.push("gasId", or_null(b.gasId));
  return o;
}

Value ccr_loop_config_to_json(const CcrLoopConfig& c) {
  Value o = Value::object();
  o.push("loopVolumeL", c.loopVolumeL);
  o.push("maskClearCount", c.maskClearCount);
  o.push("maskClearVolumeL", c.maskClearVolumeL);
  o.push("diluentFlushCount", c.diluentFlushCount);
  o.push("flushLoopVolumes", c.flushLoopVolumes);
  o.push("wingLiftL", c.wingLiftL);
  o.push("wingFromDiluent", c.wingFromDiluent);
  o.push("suitLiftL", c.suitLiftL);
  o.push("suitFromDiluent", c.suitFromDiluent);
  o.push("diluentBufferL", c.diluentBufferL);
  return o;
}

Value ccr_gas_plan_to_json(const CcrGasPlan& plan) {
  Value o = Value::object();
  o.push("oxygen", ccr_oxygen_to_json(plan.oxygen));
  o.push("diluents", json_array_of(plan.diluents, ccr_diluent_to_json));
  o.push("reserveMultiple", plan.reserveMultiple);
  o.push("loopMode", name_value(enum_name(kCcrLoopModeNames, plan.loopMode)));
  o.push("loopConfig", ccr_loop_config_to_json(plan.loopConfig));
  return o;
}

Value unresolvable_to_json(const UnresolvablePlan& u) {
  Value o = Value::object();
  o.push("reason", name_value(unresolvable_reason_name(u.reason)));
  o.push("detail", u.detail);
  o.push("depthM", or_null(u.depthM));
  return o;
}

Value summary_to_json(const PlanSummary& s) {
  Value o = Value::object();
  o.push("maxDepthM", s.maxDepthM);
  o.push("totalRuntimeMin", s.totalRuntimeMin);
  o.push("ttsMin", s.ttsMin);
  o.push("firstStopDepthM", or_null(s.firstStopDepthM));
  o.push("cnsPercent", s.cnsPercent);
  o.push("otu", s.otu);
  o.push("gasConsumption", json_array_of(s.gasConsumption, cylinder_usage_to_json));
  o.push("levelGasLedger", json_array_of(s.levelGasLedger, level_gas_entry_to_json));
  o.push("gasLedger", json_array_of(s.gasLedger, ledger_entry_to_json));
  if (s.ccrGasPlan) o.push("ccrGasPlan", ccr_gas_plan_to_json(*s.ccrGasPlan));
  if (s.unresolvable) o.push("unresolvable", unresolvable_to_json(*s.unresolvable));
  return o;
}

Value frontier_stop_to_json(const FrontierStop& s) {
  Value o = Value::object();
  o.push("depthM", s.depthM);
  o.push("durationS", s.durationS);
  o.push("gasLabel", s.gasLabel);
  o.push("buhlmannCeilingBeforeM", s.buhlmannCeilingBeforeM);
  o.push("buhlmannCeilingAfterM", s.buhlmannCeilingAfterM);
  o.push("thalmannCeilingBeforeM", s.thalmannCeilingBeforeM);
  o.push("thalmannCeilingAfterM", s.thalmannCeilingAfterM);
  o.push("controllingModel", name_value(controlling_model_name(s.controllingModel)));
  return o;
}

Value frontier_label_to_json(const FrontierLabel& l) {
  Value o = Value::object();
  o.push("label", name_value(frontier_choice_name(l.label)));
  o.push("lambda", l.lambda);
  o.push("totalRuntimeS", l.totalRuntimeS);
  o.push("totalDecoS", l.totalDecoS);
  o.push("buhlmannRisk", l.buhlmannRisk);
  o.push("thalmannRisk", l.thalmannRisk);
  o.push("hybridRisk", l.hybridRisk);
  o.push("totalPlRisk", l.totalPlRisk);
  o.push("buhlmannCeilingMaxM", l.buhlmannCeilingMaxM);
  o.push("thalmannCeilingMaxM", l.thalmannCeilingMaxM);
  o.push("maxModelDisagreementM", l.maxModelDisagreementM);
  o.push("stops", json_array_of(l.stops, frontier_stop_to_json));
  return o;
}

Value solver_stats_to_json(const FrontierSolverStats& s) {
  Value o = Value::object();
  o.push("runtimeMs", s.runtimeMs);
  o.push("labelsCreated", s.labelsCreated);
  o.push("labelsPruned", s.labelsPruned);
  o.push("maxLabelsAtDepth", s.maxLabelsAtDepth);
  o.push("frontierRuns", s.frontierRuns);
  o.push("timeoutHit", s.timeoutHit);
  return o;
}

Value hybrid_point_to_json(const HybridTimelinePoint& p) {
  Value o = Value::object();
  o.push("timeMin", p.timeMin);
  o.push("depthM", p.depthM);
  o.push("bhlCeilingM", p.bhlCeilingM);
  o.push("thalCeilingM", p.thalCeilingM);
  o.push("controlling", name_value(controlling_model_name(p.controlling)));
  return o;
}

}  // namespace

Value hybrid_output_to_json(const HybridOutput& h) {
  Value o = Value::object();
  o.push("selectedLabel", name_value(frontier_choice_name(h.selectedLabel)));
  o.push("frontier", json_array_of(h.frontier, frontier_label_to_json));
  o.push("buhlmannFinalRisk", h.buhlmannFinalRisk);
  o.push("thalmannFinalRisk", h.thalmannFinalRisk);
  o.push("hybridFinalRisk", h.hybridFinalRisk);
  o.push("maxModelDisagreementM", h.maxModelDisagreementM);
  o.push("meanModelDisagreementM", h.meanModelDisagreementM);
  o.push("fractionBuhlmannControlled", h.fractionBuhlmannControlled);
  o.push("fractionThalmannControlled", h.fractionThalmannControlled);
  o.push("fallbackUsed", h.fallbackUsed);
  o.push("fallbackReason", or_null(h.fallbackReason));
  o.push("solverStats", solver_stats_to_json(h.solverStats));
  o.push("timeline", json_array_of(h.timeline, hybrid_point_to_json));
  return o;
}

namespace {

Value divergence_point_to_json(const DivergencePoint& p) {
  Value o = Value::object();
  o.push("timeMin", p.timeMin);
  o.push("depthM", p.depthM);
  o.push("bhlCeilingM", p.bhlCeilingM);
  o.push("thalCeilingM", p.thalCeilingM);
  o.push("divergenceM", p.divergenceM);
  return o;
}

Value gf_solver_output_to_json(const GfSolverOutput& g) {
  Value o = Value::object();
  o.push("fittedGfLow", g.fittedGfLow);
  o.push("fittedGfHigh", g.fittedGfHigh);
  o.push("rawGfLow", g.rawGfLow);
  o.push("rawGfHigh", g.rawGfHigh);
  o.push("rmseGfError", g.rmseGfError);
  o.push("samplesUsed", g.samplesUsed);
  o.push("samplesDiscarded", g.samplesDiscarded);
  o.push("thalmannVariant", name_value(enum_name(kThalmannVariantNames, g.thalmannVariant)));
  write_steps_field(o, "thalmannSteps", g.thalmannSteps);
  write_summary_field(o, "thalmannSummary", g.thalmannSummary);
  o.push("timeline", json_array_of(g.timeline, divergence_point_to_json));
  o.push("meanDivergenceM", g.meanDivergenceM);
  o.push("maxDivergenceM", g.maxDivergenceM);
  o.push("ttsDifferenceMin", g.ttsDifferenceMin);
  o.push("searchFitness", g.searchFitness);
  return o;
}

Value series_entry_to_json(const SeriesEntry& e) {
  Value o = Value::object();
  o.push("index", e.index);
  o.push("isPlannedDive", e.isPlannedDive);
  o.push("startOffsetMin", e.startOffsetMin);
  o.push("runtimeMin", e.runtimeMin);
  o.push("maxDepthM", e.maxDepthM);
  o.push("surfaceIntervalMin", or_null(e.surfaceIntervalMin));
  o.push("clockSurfaceIntervalMin", or_null(e.clockSurfaceIntervalMin));
  o.push("entryMaxInertBar", e.entryMaxInertBar);
  o.push("surfaceEquilibriumInertBar", e.surfaceEquilibriumInertBar);
  o.push("entryCnsPercent", e.entryCnsPercent);
  o.push("exitCnsPercent", e.exitCnsPercent);
  o.push("entryOtu", e.entryOtu);
  o.push("exitOtu", e.exitOtu);
  return o;
}

Value series_to_json(const DiveSeries& s) {
  Value o = Value::object();
  o.push("legs", json_array_of(s.legs, series_entry_to_json));
  o.push("seriesOtu", s.seriesOtu);
  o.push("longestSurfaceIntervalMin", or_null(s.longestSurfaceIntervalMin));
  return o;
}

Value level_timing_to_json(const LevelTiming& t) {
  Value o = Value::object();
  o.push("levelIndex", t.levelIndex);
  o.push("timeMode", name_value(enum_name(kLevelTimeModeNames, t.timeMode)));
  o.push("ndlMin", or_null(t.ndlMin));
  o.push("marginMin", t.marginMin);
  o.push("resolvedMin", t.resolvedMin);
  return o;
}

Value issue_to_json(const PlanIssue& issue) {
  Value o = Value::object();
  o.push("severity", name_value(severity_name(issue.severity)));
  o.push("message", issue.message);
  o.push("timeMin", or_null(issue.timeMin));
  o.push("code", name_value(issue_code_name(issue.code)));
  o.push("scope", issue_scope_to_json(issue.scope));
  return o;
}

}  // namespace

json::Value compartment_report_to_json(const std::vector<CompartmentReport>& rows) {
  return json_array_of(rows, [](const CompartmentReport& r) {
    Value o = Value::object();
    o.push("compartment", r.compartment);
    o.push("halfTimeMin", r.halfTimeMin);
    o.push("n2Loading", r.n2Loading);
    o.push("heLoading", r.heLoading);
    o.push("mValue", r.mValue);
    o.push("saturationPercent", r.saturationPercent);
    o.push("isLeading", r.isLeading);
    o.push("gfPercent", r.gfPercent);
    o.push("isControlling", r.isControlling);
    return o;
  });
}

void write_steps_field(json::Value& object, std::string key, const std::vector<ScheduleStep>& steps) {
  object.push(std::move(key), json_array_of(steps, step_to_json));
}

void write_summary_field(json::Value& object, std::string key, const PlanSummary& summary) {
  object.push(std::move(key), summary_to_json(summary));
}

json::Value issue_scope_to_json(const PlanIssueScope& scope) {
  Value o = Value::object();
  std::visit(
      [&o](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, scope::Primary>) {
          o.push("kind", "primary");
        } else if constexpr (std::is_same_v<S, scope::Bailout>) {
          o.push("kind", "bailout");
          o.push("scenarioId", s.scenarioId);
          o.push("label", s.label);
          o.push("bailoutAtMin", s.bailoutAtMin);
          o.push("bailoutDepthM", s.bailoutDepthM);
        } else {
          if constexpr (std::is_same_v<S, scope::LossOfDeco>) {
            o.push("kind", "lossOfDeco");
          } else if constexpr (std::is_same_v<S, scope::Contingency>) {
            o.push("kind", "contingency");
          } else {
            o.push("kind", "overrun");
          }
          o.push("scenarioId", s.scenarioId);
          o.push("label", s.label);
        }
      },
      scope);
  return o;
}

json::Value write_plan_issues(const std::vector<PlanIssue>& issues) { return json_array_of(issues, issue_to_json); }

void write_warnings_field(json::Value& object, const std::vector<PlanIssue>& issues) {
  object.push("warnings", write_plan_issues(issues));
}

void json_field_opt_str(json::Value& object, std::string key, const std::optional<std::string>& text) {
  object.push(std::move(key), or_null(text));
}

json::Value plan_result_to_json(const PlanResult& result) {
  Value o = Value::object();
  write_steps_field(o, "steps", result.steps);
  write_summary_field(o, "summary", result.summary);
  write_warnings_field(o, result.warnings);
  if (result.hybridOutput) o.push("hybridOutput", hybrid_output_to_json(*result.hybridOutput));
  if (result.gfSolverOutput) o.push("gfSolverOutput", gf_solver_output_to_json(*result.gfSolverOutput));
  if (result.series) o.push("series", series_to_json(*result.series));
  if (result.levelTimes) o.push("levelTimes", json_array_of(*result.levelTimes, level_timing_to_json));
  return o;
}

}  // namespace quorvane::planner
