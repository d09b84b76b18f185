/*
 * Writes the scenario options of a bailout analysis as JSON, with one member list per option type
 * that serves both tree and text output. Each option embeds a complete plan, which is handed to
 * the plan result writers, and an overrun also holds lists of bailouts and gas losses written by
 * the same lambdas as the standalone lists. The public functions choose between a member of an
 * object under construction, array text and the text of a single option. The enum names used in
 * the documents are kept here as well.
 */
#include "plan/scenario_options.hpp"

#include <array>
#include <utility>

#include "json/members.hpp"
#include "json/write.hpp"
#include "plan/json_fields.hpp"
#include "plan/result_json.hpp"

namespace quorvane::plan {
namespace {

// A name is tied to its enumerator only by position: ManualLoop comes first and gives manualLoop,
// SemiClosed second. Reordering or inserting enumerators means changing the matching table in the
// same way. An array declared longer than its list would still compile, with empty names at the
// end.
constexpr std::array<std::string_view, 2> kContingencyKindNames{"manualLoop", "semiClosed"};
constexpr std::array<std::string_view, 3> kContinuationNames{"abortAscend", "completeProfile", "exitThenAscend"};
constexpr std::array<std::string_view, 3> kConfidenceNames{"derived", "estimated", "bounded"};

// The record writers put their members in ascending byte order of the keys,
// the order of the answer text (see json/members.hpp).

constexpr auto output_member = [](auto& o, const PlanResult& result) {
  // The call resolves to the plan_result_members overload for the sink in use, so the plan goes
  // straight into the tree or the text. Each record has to call this helper where the key output
  // belongs in its byte order, for example between label and plugGasIndex in a contingency.
  o.object("output", [&](auto& p) { plan_result_members(p, result); });
};

constexpr auto bailout_option_members = [](auto& o, const BailoutOption& b) {
  o.put("bailoutAtMin", b.bailoutAtMin);
  o.put("bailoutDepthM", b.bailoutDepthM);
  o.values("gasIndices", b.gasIndices);
  o.put("id", b.id);
  o.put("label", b.label);
  o.put("loopAssumedToM", b.loopAssumedToM);
  output_member(o, b.output);
};

// The volumes come out as high, figure, low, because H sorts before L and volumeLi before
// volumeLo.
constexpr auto gas_figure_members = [](auto& o, const GasFigure& g) {
  o.put("caption", g.caption);
  o.put("confidence", figure_confidence_name(g.confidence));
  o.put("gas", g.gas);
  o.put("gasIndex", g.gasIndex);
  o.put("verdict", gas_verdict_name(g.verdict));
  o.put("volumeHighL", g.volumeHighL);
  o.put("volumeLiters", g.volumeLiters);
  o.put("volumeLowL", g.volumeLowL);
};

constexpr auto cadence_point_members = [](auto& o, const FlushCadencePoint& p) {
  o.put("depthM", p.depthM);
  o.put("maxIntervalMin", p.maxIntervalMin);
};

constexpr auto contingency_detail_members = [](auto& o, const ContingencyDetail& d) {
  o.put("crossoverDepthM", d.crossoverDepthM);
  o.put("cycleMeanPpo2Bar", d.cycleMeanPpo2Bar);
  // An absent mix is written as null, so the key is always there; a present one has both
  // percentages. The nested lambda dereferences derivedMix without a further test, which relies on
  // this check.
  if (d.derivedMix) {
    o.object("derivedMix", [&](auto& mix) {
      mix.put("hePercent", d.derivedMix->hePercent);
      mix.put("n2Percent", d.derivedMix->n2Percent);
    });
  } else {
    o.put("derivedMix", nullptr);
  }
  o.put("derivedO2Percent", d.derivedO2Percent);
  o.objects("flushCadence", d.flushCadence, cadence_point_members);
  o.objects("gasFigures", d.gasFigures, gas_figure_members);
  o.put("handoffDepthM", d.handoffDepthM);
  o.values("handoffGasIndices", d.handoffGasIndices);
  o.put("hypoxiaDepthM", d.hypoxiaDepthM);
  o.put("maxFlushPpo2Bar", d.maxFlushPpo2Bar);
  o.put("minPpo2Bar", d.minPpo2Bar);
};

constexpr auto ccr_bailout_scenario_members = [](auto& o, const CcrBailoutScenario& s) {
  o.put("atDepthM", s.atDepthM);
  o.put("atMin", s.atMin);
  o.put("continuation", contingency_continuation_name(s.continuation));
  o.object("detail", [&](auto& d) { contingency_detail_members(d, s.detail); });
  o.put("exitTimeMin", s.exitTimeMin);
  o.put("id", s.id);
  o.put("kind", contingency_kind_name(s.kind));
  o.put("label", s.label);
  output_member(o, s.output);
  o.put("plugGasIndex", s.plugGasIndex);
};

constexpr auto gas_loss_option_members = [](auto& o, const GasLossOption& g) {
  o.values("gasIndices", g.gasIndices);
  o.put("id", g.id);
  o.put("label", g.label);
  o.values("lostGasIndices", g.lostGasIndices);
  output_member(o, g.output);
};

// Plans multiply here: an overrun with two bailouts and one gas loss contains four complete plan
// documents, its own and one for each nested option. Buffer sizes should allow for that.
constexpr auto overrun_option_members = [](auto& o, const OverrunOption& r) {
  o.objects("bailouts", r.bailouts, bailout_option_members);
  o.put("extraDepthM", r.extraDepthM);
  o.put("extraTimeMin", r.extraTimeMin);
  o.put("id", r.id);
  o.put("label", r.label);
  o.objects("lossOfDeco", r.lossOfDeco, gas_loss_option_members);
  output_member(o, r.output);
};

}  // namespace

std::string_view contingency_kind_name(ContingencyKind kind) { return enum_name(kContingencyKindNames, kind); }
std::string_view contingency_continuation_name(ContingencyContinuation continuation) {
  return enum_name(kContinuationNames, continuation);
}
std::string_view figure_confidence_name(FigureConfidence confidence) {
  return enum_name(kConfidenceNames, confidence);
}

void write_bailout_option(json::Value& object, std::string key, const std::vector<BailoutOption>& options) {
  object.push(std::move(key), json::tree_objects(options, bailout_option_members));
}

void write_ccr_bailout_scenario(json::Value& object, const std::vector<CcrBailoutScenario>& scenarios) {
  object.push("contingencies", json::tree_objects(scenarios, ccr_bailout_scenario_members));
}

void write_gas_loss_option(json::Value& object, const std::vector<GasLossOption>& options) {
  object.push("lossOfDeco", json::tree_objects(options, gas_loss_option_members));
}

void write_overrun_option(json::Value& object, const std::vector<OverrunOption>& options) {
  object.push("overruns", json::tree_objects(options, overrun_option_members));
}

// Builds the plan as a tree from the same member list that output_member reaches, so the member
// matches the one inside the options.
void write_output_field(json::Value& object, const PlanResult& result) {
  object.push("output", plan_result_to_json(result));
}

// The overload is picked by the element type, and each passes the lambda that its tree counterpart
// uses. A new option type needs a member list, a tree writer and both text overloads.
void write_option_list(std::string& out, const std::vector<BailoutOption>& options) {
  json::text_objects(out, options, bailout_option_members);
}
void write_option_list(std::string& out, const std::vector<CcrBailoutScenario>& scenarios) {
  json::text_objects(out, scenarios, ccr_bailout_scenario_members);
}
void write_option_list(std::string& out, const std::vector<GasLossOption>& options) {
  json::text_objects(out, options, gas_loss_option_members);
}
void write_option_list(std::string& out, const std::vector<OverrunOption>& options) {
  json::text_objects(out, options, overrun_option_members);
}

// Shares its member list with the array writers, which keeps the text of a single option equal to
// its element in the list. Brackets and commas are left to a caller that joins several.
void write_option(std::string& out, const BailoutOption& option) {
  json::text_object(out, option, bailout_option_members);
}
void write_option(std::string& out, const CcrBailoutScenario& scenario) {
  json::text_object(out, scenario, ccr_bailout_scenario_members);
}
void write_option(std::string& out, const GasLossOption& option) {
  json::text_object(out, option, gas_loss_option_members);
}
void write_option(std::string& out, const OverrunOption& option) {
  json::text_object(out, option, overrun_option_members);
}

}  // namespace quorvane::plan
