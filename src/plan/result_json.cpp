/*
 * Turns plan results, planner issues and some of their parts into JSON, either as a json::Value
 * tree or as text appended to a string. Each record has one generic lambda that puts its members
 * into whatever sink it is given; larger records pass their nested records to lambdas defined
 * above them, up to plan_result_members_of for the whole plan. The public writers pick the sink
 * and the starting lambda, so tree and text come from the same member list and a changed key
 * changes both. No state is kept between calls. The size estimate at the end walks the rows of the
 * same plan without writing anything.
 */
#include "plan/result_json.hpp"

#include <cstddef>
#include <type_traits>
#include <utility>
#include <variant>

#include "json/members.hpp"
#include "json/write.hpp"
#include "plan/compartment_report.hpp"
#include "plan/json_fields.hpp"

namespace quorvane::plan {
namespace {

using json::or_null;

// Every record writer below puts its members in ascending byte order of the
// keys: that is the order of the answer text, so it is written as put.

constexpr auto gas_detail_members = [](auto& o, const GasAtDepth& g) {
  // Keys compare byte by byte, so digits sort before capitals and capitals before lower-case
  // letters: ppHeBar precedes ppN2Bar because H is lower than N. A new key has to be placed by
  // that rule, since nothing in these writers sorts afterwards.
  o.put("densityGl", g.densityGl);
  o.put("endM", g.endM);
  o.put("fhePercent", g.fhePercent);
  o.put("fn2Percent", g.fn2Percent);
  o.put("fo2Percent", g.fo2Percent);
  o.put("ppHeBar", g.ppHeBar);
  o.put("ppN2Bar", g.ppN2Bar);
};

// Serves both the tissues rows of a schedule step and the standalone compartment_report_to_json,
// so a key added here shows up in both.
constexpr auto compartment_members = [](auto& o, const CompartmentReport& r) {
  o.put("compartment", r.compartment);
  o.put("gfPercent", r.gfPercent);
  o.put("halfTimeMin", r.halfTimeMin);
  o.put("heLoading", r.heLoading);
  o.put("isControlling", r.isControlling);
  o.put("isLeading", r.isLeading);
  o.put("mValue", r.mValue);
  o.put("n2Loading", r.n2Loading);
  o.put("saturationPercent", r.saturationPercent);
};

// Writes the rows of the main schedule and those of thalmannSteps. Nine keys are in every row;
// gasDetail, limitUsedPercent, loopMode and tissues are left out when absent rather than written
// as null, so a row has between nine and thirteen keys. Each guard also protects the dereference
// on its own line.
constexpr auto step_members = [](auto& o, const ScheduleStep& s) {
  o.put("ceilingM", s.ceilingM);
  o.put("cnsPercent", s.cnsPercent);
  o.put("depthM", s.depthM);
  o.put("gas", s.gas);
  if (s.gasDetail) o.object("gasDetail", [&](auto& d) { gas_detail_members(d, *s.gasDetail); });
  if (s.limitUsedPercent) o.put("limitUsedPercent", *s.limitUsedPercent);
  if (s.loopMode) o.put("loopMode", loop_mode_kind_name(*s.loopMode));
  o.put("mode", circuit_mode_name(s.mode));
  o.put("otu", s.otu);
  o.put("ppo2", s.ppo2);
  o.put("stepType", step_type_name(s.stepType));
  o.put("timeMin", s.timeMin);
  // The test is on presence, not on size, so a present but empty list still gets its key. objects
  // calls the given lambda with a sink and one row, which lets a member list be passed as it
  // stands; object hands its callback a sink alone, so single records need a small wrapper that
  // captures the record.
  if (s.tissues) o.objects("tissues", *s.tissues, compartment_members);
};

constexpr auto cylinder_usage_members = [](auto& o, const CylinderUsage& c) {
  o.put("deficitBar", c.deficitBar);
  o.put("deficitL", c.deficitL);
  o.put("deliveredL", c.deliveredL);
  o.put("effectiveSizeL", c.effectiveSizeL);
  o.put("endVolumeL", c.endVolumeL);
  o.put("fillPressureBar", c.fillPressureBar);
  o.put("gasId", c.gasId);
  o.put("gasIndex", c.gasIndex);
  o.values("gasIndices", c.gasIndices);
  o.put("hePercent", c.hePercent);
  o.put("loopDrawBar", c.loopDrawBar);
  o.put("loopDrawL", c.loopDrawL);
  o.put("o2Percent", c.o2Percent);
  o.put("openingVolumeL", c.openingVolumeL);
  o.put("remainingBar", c.remainingBar);
  o.put("remainingFraction", c.remainingFraction);
  // Unlike the optional parts of a schedule row, an absent role keeps its key with a null value,
  // so every usage row has the same set of keys. The branch is needed because gas_role_name takes
  // a role, not an optional one.
  if (c.role) {
    o.put("role", gas_role_name(*c.role));
  } else {
    o.put("role", nullptr);
  }
  o.put("volumeLiters", c.volumeLiters);
};

constexpr auto level_gas_entry_members = [](auto& o, const LevelGasEntry& e) {
  o.put("belowTurnPressure", e.belowTurnPressure);
  o.put("deficitBar", e.deficitBar);
  o.put("deficitL", e.deficitL);
  o.put("depthM", e.depthM);
  o.put("gasName", e.gasName);
  o.put("gasToNextSwitchBar", e.gasToNextSwitchBar);
  o.put("gasToNextSwitchL", e.gasToNextSwitchL);
  o.put("levelIndex", e.levelIndex);
  o.put("minimumGasBar", e.minimumGasBar);
  o.put("reserveBar", e.reserveBar);
  o.put("reserveRule", e.reserveRule);
  o.put("runtimeMin", e.runtimeMin);
  o.put("startPressureBar", e.startPressureBar);
  o.put("turnPressureBar", e.turnPressureBar);
  o.put("waypointRemainingBar", e.waypointRemainingBar);
};

constexpr auto ledger_phase_members = [](auto& o, const GasLedgerPhase& p) {
  o.put("balanceBar", p.balanceBar);
  o.put("balanceL", p.balanceL);
  o.put("belowTurnPressure", p.belowTurnPressure);
  o.put("durationMin", p.durationMin);
  o.put("endDepthM", p.endDepthM);
  o.put("endTimeMin", p.endTimeMin);
  o.put("exhausted", p.exhausted);
  o.put("gasToNextSwitchBar", p.gasToNextSwitchBar);
  o.put("gasToNextSwitchL", p.gasToNextSwitchL);
  // Goes through step_type_name, as stepType does in the schedule rows, so a phase and a step of
  // the same kind carry the same text.
  o.put("kind", step_type_name(p.kind));
  o.put("label", p.label);
  o.put("levelIndex", p.levelIndex);
  o.put("minimumGasBar", p.minimumGasBar);
  o.put("minimumGasL", p.minimumGasL);
  o.put("sacLPerMin", p.sacLPerMin);
  o.put("startDepthM", p.startDepthM);
  o.put("startTimeMin", p.startTimeMin);
  o.put("turnPressureBar", p.turnPressureBar);
  o.put("turnVolumeL", p.turnVolumeL);
  o.put("usedBar", p.usedBar);
  o.put("usedL", p.usedL);
};

constexpr auto ledger_entry_members = [](auto& o, const GasLedgerEntry& e) {
  o.put("closingPressureBar", e.closingPressureBar);
  o.put("closingVolumeL", e.closingVolumeL);
  o.put("cylinderLabel", e.cylinderLabel);
  o.put("deliveredL", e.deliveredL);
  o.put("effectiveSizeL", e.effectiveSizeL);
  o.put("fillPressureBar", e.fillPressureBar);
  o.put("firstBreathedAtMin", e.firstBreathedAtMin);
  o.put("firstBreathedDepthM", e.firstBreathedDepthM);
  o.put("gasId", e.gasId);
  o.values("gasIndices", e.gasIndices);
  o.put("gasName", e.gasName);
  o.put("hePercent", e.hePercent);
  o.put("marginBar", e.marginBar);
  o.put("marginL", e.marginL);
  o.put("o2Percent", e.o2Percent);
  o.put("openingVolumeL", e.openingVolumeL);
  o.objects("phases", e.phases, ledger_phase_members);
  o.put("requiredL", e.requiredL);
  o.put("reservePressureBar", e.reservePressureBar);
  o.put("reserveRule", e.reserveRule);
  o.put("reserveVolumeL", e.reserveVolumeL);
  o.put("shortfallBar", e.shortfallBar);
  o.put("shortfallL", e.shortfallL);
  o.put("verdict", gas_verdict_name(e.verdict));
};

constexpr auto ccr_term_members = [](auto& o, const CcrGasTerm& t) {
  o.put("bar", t.bar);
  o.put("kind", ccr_gas_term_kind_name(t.kind));
  o.put("litresL", t.litresL);
};

constexpr auto ccr_oxygen_members = [](auto& o, const CcrOxygenBudget& b) {
  o.put("availableL", b.availableL);
  // Inside the callback members must go to d, the nested object. Putting them on o would place
  // them in the oxygen record itself, and in text output that would happen while the nested object
  // is still being written. The nested keys have their own byte order, separate from the outer
  // ones.
  o.object("breakdown", [&](auto& d) {
    d.put("loopFillL", b.breakdown.loopFillL);
    d.put("metabolicL", b.breakdown.metabolicL);
  });
  o.put("decoLPerMin", b.decoLPerMin);
  o.put("metabolicLPerMin", b.metabolicLPerMin);
  o.put("requiredBar", b.requiredBar);
  o.put("requiredL", b.requiredL);
  o.put("sufficiency", gas_sufficiency_name(b.sufficiency));
  // The terms are written as stored, next to breakdown and requiredL. Nothing here adds them up or
  // compares them, so their agreement rests on whoever filled the budget.
  o.objects("terms", b.terms, ccr_term_members);
  o.put("workingLPerMin", b.workingLPerMin);
};

constexpr auto ccr_diluent_members = [](auto& o, const CcrDiluentBudget& b) {
  o.put("ambientBar", b.ambientBar);
  o.put("availableL", b.availableL);
  o.object("breakdown", [&](auto& d) {
    d.put("bufferL", b.breakdown.bufferL);
    d.put("descentFillL", b.breakdown.descentFillL);
    d.put("flushL", b.breakdown.flushL);
    d.put("maskClearL", b.breakdown.maskClearL);
    d.put("suitL", b.breakdown.suitL);
    d.put("wingL", b.breakdown.wingL);
  });
  o.put("depthM", b.depthM);
  o.put("gasId", b.gasId);
  o.put("gasIndex", b.gasIndex);
  o.put("gasName", b.gasName);
  o.put("offboard", b.offboard);
  o.put("requiredBar", b.requiredBar);
  o.put("requiredL", b.requiredL);
  o.put("sufficiency", gas_sufficiency_name(b.sufficiency));
  o.objects("terms", b.terms, ccr_term_members);
};

constexpr auto ccr_loop_config_members = [](auto& o, const CcrLoopConfig& c) {
  o.put("diluentBufferL", c.diluentBufferL);
  o.put("diluentFlushCount", c.diluentFlushCount);
  o.put("flushLoopVolumes", c.flushLoopVolumes);
  o.put("loopVolumeL", c.loopVolumeL);
  o.put("maskClearCount", c.maskClearCount);
  o.put("maskClearVolumeL", c.maskClearVolumeL);
  o.put("suitFromDiluent", c.suitFromDiluent);
  o.put("suitLiftL", c.suitLiftL);
  o.put("wingFromDiluent", c.wingFromDiluent);
  o.put("wingLiftL", c.wingLiftL);
};

constexpr auto ccr_gas_plan_members = [](auto& o, const CcrGasPlan& plan) {
  o.objects("diluents", plan.diluents, ccr_diluent_members);
  o.object("loopConfig", [&](auto& c) { ccr_loop_config_members(c, plan.loopConfig); });
  // Schedule rows also have a loopMode key, but they name it with loop_mode_kind_name, while this
  // one uses the kCcrLoopModeNames table. The two lookups are not interchangeable.
  o.put("loopMode", enum_name(kCcrLoopModeNames, plan.loopMode));
  o.object("oxygen", [&](auto& x) { ccr_oxygen_members(x, plan.oxygen); });
  o.put("reserveMultiple", plan.reserveMultiple);
};

constexpr auto unresolvable_members = [](auto& o, const UnresolvablePlan& u) {
  o.put("depthM", u.depthM);
  o.put("detail", u.detail);
  o.put("reason", unresolvable_reason_name(u.reason));
};

// Used for the plan's own summary and for thalmannSummary, so both have the same shape. ccrGasPlan
// and unresolvable are left out when absent, whereas gasConsumption, gasLedger and levelGasLedger
// are put without a test and so keep their keys even when they hold no rows.
constexpr auto summary_members = [](auto& o, const PlanSummary& s) {
  if (s.ccrGasPlan) o.object("ccrGasPlan", [&](auto& c) { ccr_gas_plan_members(c, *s.ccrGasPlan); });
  o.put("cnsPercent", s.cnsPercent);
  o.put("firstStopDepthM", s.firstStopDepthM);
  o.objects("gasConsumption", s.gasConsumption, cylinder_usage_members);
  o.objects("gasLedger", s.gasLedger, ledger_entry_members);
  o.objects("levelGasLedger", s.levelGasLedger, level_gas_entry_members);
  o.put("maxDepthM", s.maxDepthM);
  o.put("otu", s.otu);
  o.put("totalRuntimeMin", s.totalRuntimeMin);
  o.put("ttsMin", s.ttsMin);
  if (s.unresolvable) o.object("unresolvable", [&](auto& u) { unresolvable_members(u, *s.unresolvable); });
};

// The After keys come before the Before keys because A sorts before B; the order says nothing
// about time. Values go out unconverted, and the key suffixes differ between records (durationS
// here, timeMin in the timeline rows), so a field's unit must not change without its key.
constexpr auto frontier_stop_members = [](auto& o, const FrontierStop& s) {
  o.put("buhlmannCeilingAfterM", s.buhlmannCeilingAfterM);
  o.put("buhlmannCeilingBeforeM", s.buhlmannCeilingBeforeM);
  o.put("controllingModel", controlling_model_name(s.controllingModel));
  o.put("depthM", s.depthM);
  o.put("durationS", s.durationS);
  o.put("gasLabel", s.gasLabel);
  o.put("thalmannCeilingAfterM", s.thalmannCeilingAfterM);
  o.put("thalmannCeilingBeforeM", s.thalmannCeilingBeforeM);
};

constexpr auto frontier_label_members = [](auto& o, const FrontierLabel& l) {
  o.put("buhlmannCeilingMaxM", l.buhlmannCeilingMaxM);
  o.put("buhlmannRisk", l.buhlmannRisk);
  o.put("hybridRisk", l.hybridRisk);
  o.put("label", frontier_choice_name(l.label));
  o.put("lambda", l.lambda);
  o.put("maxModelDisagreementM", l.maxModelDisagreementM);
  o.objects("stops", l.stops, frontier_stop_members);
  o.put("thalmannCeilingMaxM", l.thalmannCeilingMaxM);
  o.put("thalmannRisk", l.thalmannRisk);
  o.put("totalDecoS", l.totalDecoS);
  o.put("totalPlRisk", l.totalPlRisk);
  o.put("totalRuntimeS", l.totalRuntimeS);
};

constexpr auto solver_stats_members = [](auto& o, const FrontierSolverStats& s) {
  o.put("frontierRuns", s.frontierRuns);
  o.put("labelsCreated", s.labelsCreated);
  o.put("labelsPruned", s.labelsPruned);
  o.put("maxLabelsAtDepth", s.maxLabelsAtDepth);
  o.put("runtimeMs", s.runtimeMs);
  o.put("timeoutHit", s.timeoutHit);
};

// The ceiling keys here and in the divergence points are bhlCeilingM and thalCeilingM, while
// frontier stops spell out buhlmann and thalmann. They are different keys to a reader of the
// document, so making them uniform would change the output.
constexpr auto hybrid_point_members = [](auto& o, const HybridTimelinePoint& p) {
  o.put("bhlCeilingM", p.bhlCeilingM);
  o.put("controlling", controlling_model_name(p.controlling));
  o.put("depthM", p.depthM);
  o.put("thalCeilingM", p.thalCeilingM);
  o.put("timeMin", p.timeMin);
};

constexpr auto hybrid_output_members = [](auto& o, const HybridOutput& h) {
  o.put("buhlmannFinalRisk", h.buhlmannFinalRisk);
  o.put("fallbackReason", h.fallbackReason);
  o.put("fallbackUsed", h.fallbackUsed);
  o.put("fractionBuhlmannControlled", h.fractionBuhlmannControlled);
  o.put("fractionThalmannControlled", h.fractionThalmannControlled);
  o.objects("frontier", h.frontier, frontier_label_members);
  o.put("hybridFinalRisk", h.hybridFinalRisk);
  o.put("maxModelDisagreementM", h.maxModelDisagreementM);
  o.put("meanModelDisagreementM", h.meanModelDisagreementM);
  // Named by frontier_choice_name, exactly like label in the frontier rows, so a reader can find
  // the selected row by comparing the two texts.
  o.put("selectedLabel", frontier_choice_name(h.selectedLabel));
  o.object("solverStats", [&](auto& s) { solver_stats_members(s, h.solverStats); });
  o.put("thalmannFinalRisk", h.thalmannFinalRisk);
  o.objects("timeline", h.timeline, hybrid_point_members);
};

constexpr auto divergence_point_members = [](auto& o, const DivergencePoint& p) {
  o.put("bhlCeilingM", p.bhlCeilingM);
  o.put("depthM", p.depthM);
  o.put("divergenceM", p.divergenceM);
  o.put("thalCeilingM", p.thalCeilingM);
  o.put("timeMin", p.timeMin);
};

// Holds a second schedule with its own summary, written by the same lambdas as the main one. A
// change to a step or summary key therefore alters both places. The nesting ends there, because a
// summary does not hold a solver output in turn.
constexpr auto gf_solver_output_members = [](auto& o, const GfSolverOutput& g) {
  o.put("fittedGfHigh", g.fittedGfHigh);
  o.put("fittedGfLow", g.fittedGfLow);
  o.put("maxDivergenceM", g.maxDivergenceM);
  o.put("meanDivergenceM", g.meanDivergenceM);
  o.put("rawGfHigh", g.rawGfHigh);
  o.put("rawGfLow", g.rawGfLow);
  o.put("rmseGfError", g.rmseGfError);
  o.put("samplesDiscarded", g.samplesDiscarded);
  o.put("samplesUsed", g.samplesUsed);
  o.put("searchFitness", g.searchFitness);
  o.objects("thalmannSteps", g.thalmannSteps, step_members);
  o.object("thalmannSummary", [&](auto& s) { summary_members(s, g.thalmannSummary); });
  o.put("thalmannVariant", enum_name(kThalmannVariantNames, g.thalmannVariant));
  o.objects("timeline", g.timeline, divergence_point_members);
  o.put("ttsDifferenceMin", g.ttsDifferenceMin);
};

constexpr auto series_entry_members = [](auto& o, const SeriesEntry& e) {
  o.put("clockSurfaceIntervalMin", e.clockSurfaceIntervalMin);
  o.put("entryCnsPercent", e.entryCnsPercent);
  o.put("entryMaxInertBar", e.entryMaxInertBar);
  o.put("entryOtu", e.entryOtu);
  o.put("exitCnsPercent", e.exitCnsPercent);
  o.put("exitOtu", e.exitOtu);
  o.put("index", e.index);
  o.put("isPlannedDive", e.isPlannedDive);
  o.put("maxDepthM", e.maxDepthM);
  o.put("runtimeMin", e.runtimeMin);
  o.put("startOffsetMin", e.startOffsetMin);
  o.put("surfaceEquilibriumInertBar", e.surfaceEquilibriumInertBar);
  o.put("surfaceIntervalMin", e.surfaceIntervalMin);
};

constexpr auto series_members = [](auto& o, const DiveSeries& s) {
  o.objects("legs", s.legs, series_entry_members);
  o.put("longestSurfaceIntervalMin", s.longestSurfaceIntervalMin);
  o.put("seriesOtu", s.seriesOtu);
};

constexpr auto level_timing_members = [](auto& o, const LevelTiming& t) {
  o.put("levelIndex", t.levelIndex);
  o.put("marginMin", t.marginMin);
  o.put("ndlMin", t.ndlMin);
  o.put("resolvedMin", t.resolvedMin);
  o.put("timeMode", enum_name(kLevelTimeModeNames, t.timeMode));
};

// Writes the members of whichever alternative the variant holds, with kind telling the reader
// which one it is. The visitor is compiled once for each alternative; decay_t strips the const
// reference from the argument type so that it can be compared with the plain scope types.
constexpr auto scope_members = [](auto& o, const PlanIssueScope& scope) {
  std::visit(
      [&o](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        // if constexpr discards the other branches for each type, so a branch may name fields,
        // such as bailoutAtMin, that the other alternatives need not have. A plain if would have
        // to compile all of them for every type.
        if constexpr (std::is_same_v<S, scope::Primary>) {
          o.put("kind", "primary");
        } else if constexpr (std::is_same_v<S, scope::Bailout>) {
          o.put("bailoutAtMin", s.bailoutAtMin);
          o.put("bailoutDepthM", s.bailoutDepthM);
          o.put("kind", "bailout");
          o.put("label", s.label);
          o.put("scenarioId", s.scenarioId);
        } else {
          // These alternatives differ in their kind text and share label and scenarioId. The last
          // branch takes any type not tested above, so a new alternative needs its own test; with
          // fields of the same names it would otherwise compile and be written as overrun.
          if constexpr (std::is_same_v<S, scope::LossOfDeco>) {
            o.put("kind", "lossOfDeco");
          } else if constexpr (std::is_same_v<S, scope::Contingency>) {
            o.put("kind", "contingency");
          } else {
            o.put("kind", "overrun");
          }
          o.put("label", s.label);
          o.put("scenarioId", s.scenarioId);
        }
      },
      scope);
};

// The scope object is always written: an issue of the primary plan gets a scope whose single
// member is kind with the value primary. The same list serves the plan's warnings and both
// write_plan_issues overloads.
constexpr auto issue_members = [](auto& o, const PlanIssue& issue) {
  o.put("code", issue_code_name(issue.code));
  o.put("message", issue.message);
  o.object("scope", [&](auto& s) { scope_members(s, issue.scope); });
  o.put("severity", severity_name(issue.severity));
  o.put("timeMin", issue.timeMin);
};

// The root of the plan document. Optional parts are left out when absent, while steps, summary and
// warnings are put unconditionally. Its name differs from the public plan_result_members
// overloads, which forward to it.
constexpr auto plan_result_members_of = [](auto& o, const PlanResult& result) {
  if (result.gfSolverOutput) {
    o.object("gfSolverOutput", [&](auto& g) { gf_solver_output_members(g, *result.gfSolverOutput); });
  }
  if (result.hybridOutput) o.object("hybridOutput", [&](auto& h) { hybrid_output_members(h, *result.hybridOutput); });
  if (result.levelTimes) o.objects("levelTimes", *result.levelTimes, level_timing_members);
  if (result.series) o.object("series", [&](auto& s) { series_members(s, *result.series); });
  o.objects("steps", result.steps, step_members);
  o.object("summary", [&](auto& s) { summary_members(s, result.summary); });
  o.objects("warnings", result.warnings, issue_members);
};

// Rough size of a written schedule row and of the rest of a plan, to reserve
// the answer buffer once.
constexpr std::size_t kStepBytes = 200;
// Applied to each compartment row inside a step. These rows can far outnumber the steps: with 16
// rows on each of 30 steps there are 480 rows, or 96000 bytes.
constexpr std::size_t kTissueRowBytes = 200;
// The floor of the estimate: a plan with no counted rows gives exactly this value.
constexpr std::size_t kPlanBytes = 4096;

}  // namespace

// Uses the list that also writes the hybridOutput member of a plan, so the separate object and the
// nested one have the same keys.
json::Value hybrid_output_to_json(const HybridOutput& output) { return json::tree_object(output, hybrid_output_members); }

json::Value compartment_report_to_json(const std::vector<CompartmentReport>& rows) {
  return json::tree_objects(rows, compartment_members);
}

// The member is added when this is called, so a caller that wants a tree in key order has to make
// its calls in that order. The key is taken by value and moved on, which avoids a second copy of
// the string.
void write_steps_field(json::Value& object, std::string key, const std::vector<ScheduleStep>& steps) {
  object.push(std::move(key), json::tree_objects(steps, step_members));
}

void write_summary_field(json::Value& object, std::string key, const PlanSummary& summary) {
  object.push(std::move(key), json::tree_object(summary, summary_members));
}

json::Value issue_scope_to_json(const PlanIssueScope& scope) { return json::tree_object(scope, scope_members); }
void issue_scope_members(json::TreeMembers& object, const PlanIssueScope& scope) { scope_members(object, scope); }

json::Value write_plan_issues(const std::vector<PlanIssue>& issues) { return json::tree_objects(issues, issue_members); }

void write_plan_issues(std::string& out, const std::vector<PlanIssue>& issues) {
  json::text_objects(out, issues, issue_members);
}

void write_warnings_field(json::Value& object, const std::vector<PlanIssue>& issues) {
  object.push("warnings", write_plan_issues(issues));
}

void json_field_opt_str(json::Value& object, std::string key, const std::optional<std::string>& text) {
  object.push(std::move(key), or_null(text));
}

json::Value plan_result_to_json(const PlanResult& result) { return json::tree_object(result, plan_result_members_of); }

// The header only forward-declares the two sink classes. These overloads are where the generic
// lambda is compiled for each of them, and another kind of sink would need an overload of its own.
void plan_result_members(json::TreeMembers& o, const PlanResult& result) { plan_result_members_of(o, result); }
void plan_result_members(json::TextMembers& o, const PlanResult& result) { plan_result_members_of(o, result); }

void write_plan_result(std::string& out, const PlanResult& result) {
  json::text_object(out, result, plan_result_members_of);
}

// Adds the fixed part, 200 bytes per counted row and 200 per tissue row. For 30 steps with 16
// tissue rows each and no solver outputs that is 4096 + 6000 + 96000 = 106096 bytes. It is an
// estimate and not a limit, so it must not be used to size a fixed buffer.
std::size_t expected_answer_size(const PlanResult& result) {
  std::size_t rows = result.steps.size();
  std::size_t tissue_rows = 0;
  for (const ScheduleStep& step : result.steps) {
    if (step.tissues) tissue_rows += step.tissues->size();
  }
  // Timeline points are counted at the same rate as schedule rows. Ledgers, frontier rows and
  // warnings are not counted one by one and fall under the fixed part.
  if (result.gfSolverOutput) rows += result.gfSolverOutput->thalmannSteps.size() + result.gfSolverOutput->timeline.size();
  if (result.hybridOutput) rows += result.hybridOutput->timeline.size();
  return kPlanBytes + rows * kStepBytes + tissue_rows * kTissueRowBytes;
}

}  // namespace quorvane::plan
