#include "plan/scenario_options.hpp"

#include <array>
#include <utility>

#include "json/write.hpp"
#include "plan/json_fields.hpp"
#include "plan/result_json.hpp"

namespace quorvane::planner {
namespace {

using json::or_null;
using json::Value;

constexpr std::array<std::string_view, 2> kContingencyKindNames{"manualLoop", "semiClosed"};
constexpr std::array<std::string_view, 3> kContinuationNames{"abortAscend", "completeProfile", "exitThenAscend"};
constexpr std::array<std::string_view, 3> kConfidenceNames{"derived", "estimated", "bounded"};

Value bailout_option_to_json(const BailoutOption& b) {
  Value o = Value::object();
  o.push("id", b.id);
  o.push("label", b.label);
  o.push("gasIndices", gas_index_list(b.gasIndices));
  o.push("bailoutAtMin", b.bailoutAtMin);
  o.push("bailoutDepthM", b.bailoutDepthM);
  o.push("loopAssumedToM", or_null(b.loopAssumedToM));
  write_output_field(o, b.output);
  return o;
}

Value gas_figure_to_json(const GasFigure& g) {
  Value o = Value::object();
  o.push("gas", g.gas);
  o.push("gasIndex", or_null(g.gasIndex));
  o.push("volumeLiters", g.volumeLiters);
  o.push("volumeLowL", g.volumeLowL);
  o.push("volumeHighL", g.volumeHighL);
  o.push("confidence", Value(figure_confidence_name(g.confidence)));
  o.push("caption", g.caption);
  o.push("verdict", Value(gas_verdict_name(g.verdict)));
  return o;
}

Value contingency_detail_to_json(const ContingencyDetail& d) {
  Value cadence = Value::array();
  for (const FlushCadencePoint& p : d.flushCadence) {
    Value row = Value::object();
    row.push("depthM", p.depthM);
    row.push("maxIntervalMin", or_null(p.maxIntervalMin));
    cadence.push_back(std::move(row));
  }
  Value mix;  // null when there is no derived mix
  if (d.derivedMix) {
    mix = Value::object();
    mix.push("n2Percent", d.derivedMix->n2Percent);
    mix.push("hePercent", d.derivedMix->hePercent);
  }

  Value o = Value::object();
  o.push("crossoverDepthM", or_null(d.crossoverDepthM));
  o.push("handoffDepthM", or_null(d.handoffDepthM));
  o.push("handoffGasIndices", gas_index_list(d.handoffGasIndices));
  o.push("maxFlushPpo2Bar", d.maxFlushPpo2Bar);
  o.push("minPpo2Bar", d.minPpo2Bar);
  o.push("hypoxiaDepthM", or_null(d.hypoxiaDepthM));
  o.push("cycleMeanPpo2Bar", or_null(d.cycleMeanPpo2Bar));
  o.push("flushCadence", std::move(cadence));
  o.push("derivedMix", std::move(mix));
  o.push("derivedO2Percent", or_null(d.derivedO2Percent));
  o.push("gasFigures", json_array_of(d.gasFigures, gas_figure_to_json));
  return o;
}

Value ccr_bailout_scenario_to_json(const CcrBailoutScenario& s) {
  Value o = Value::object();
  o.push("id", s.id);
  o.push("label", s.label);
  o.push("kind", Value(contingency_kind_name(s.kind)));
  o.push("continuation", Value(contingency_continuation_name(s.continuation)));
  o.push("plugGasIndex", s.plugGasIndex);
  o.push("exitTimeMin", or_null(s.exitTimeMin));
  o.push("atMin", s.atMin);
  o.push("atDepthM", s.atDepthM);
  o.push("detail", contingency_detail_to_json(s.detail));
  write_output_field(o, s.output);
  return o;
}

Value gas_loss_option_to_json(const GasLossOption& g) {
  Value o = Value::object();
  o.push("id", g.id);
  o.push("label", g.label);
  o.push("lostGasIndices", gas_index_list(g.lostGasIndices));
  o.push("gasIndices", gas_index_list(g.gasIndices));
  write_output_field(o, g.output);
  return o;
}

Value overrun_option_to_json(const OverrunOption& r) {
  Value o = Value::object();
  o.push("id", r.id);
  o.push("label", r.label);
  o.push("extraTimeMin", r.extraTimeMin);
  o.push("extraDepthM", r.extraDepthM);
  write_output_field(o, r.output);
  write_bailout_option(o, "bailouts", r.bailouts);
  write_gas_loss_option(o, r.lossOfDeco);
  return o;
}

}  // namespace

std::string_view contingency_kind_name(ContingencyKind kind) { return enum_name(kContingencyKindNames, kind); }
std::string_view contingency_continuation_name(ContingencyContinuation continuation) {
  return enum_name(kContinuationNames, continuation);
}
std::string_view figure_confidence_name(FigureConfidence confidence) {
  return enum_name(kConfidenceNames, confidence);
}

void write_bailout_option(json::Value& object, std::string key, const std::vector<BailoutOption>& options) {
  object.push(std::move(key), json_array_of(options, bailout_option_to_json));
}

void write_ccr_bailout_scenario(json::Value& object, const std::vector<CcrBailoutScenario>& scenarios) {
  object.push("contingencies", json_array_of(scenarios, ccr_bailout_scenario_to_json));
}

void write_gas_loss_option(json::Value& object, const std::vector<GasLossOption>& options) {
  object.push("lossOfDeco", json_array_of(options, gas_loss_option_to_json));
}

void write_overrun_option(json::Value& object, const std::vector<OverrunOption>& options) {
  object.push("overruns", json_array_of(options, overrun_option_to_json));
}

void write_output_field(json::Value& object, const PlanResult& result) {
  object.push("output", plan_result_to_json(result));
}

}  // namespace quorvane::planner
