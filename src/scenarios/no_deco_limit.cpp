/*
 * Answers how long a diver may stay at one depth without decompression stops, and converts the
 * request and answer between JSON and structs. The calculator validates the input, derives model
 * settings, and finds the limit for a fresh dive; with a previous dive it runs a second search on
 * a repetitive request and reports both limits. One worker scratch is shared by these steps. The
 * readers at the end are built on first use and refer to one another.
 */
#include "scenarios/no_deco_limit.hpp"

#include <functional>
#include <optional>

#include "deco/worker_scratch.hpp"
#include "gas/analysis.hpp"
#include "json/write.hpp"
#include "json/members.hpp"

namespace quorvane::scenarios {

// An unsuccessful search becomes an empty value, so a caller can tell it from a real limit of zero
// minutes.
std::optional<uint32_t> limit_minutes(const planner::NoDecoLimitResult& result) {
  if (!result.found) return std::nullopt;
  return result.ndl;
}

// Searches level 0 only, so the request must contain at least that level; the single-level
// requests built below have it.
Result<planner::NoDecoLimitResult> first_level_no_deco_limit(const plan::PlanInput& input,
                                                            deco::WorkerScratch* scratch) {
  return planner::no_deco_limit_at_level(plan::make_plan_context(input, scratch), 0, true);
}

Result<scenarios::ToolModelSettings> calculator_model_settings(const ToolModelRequest& request) {
  return scenarios::tool_model_settings(request.algorithm == ToolAlgorithm::Thalmann, request.thalmannVariant,
                                        request.waterType, request.altitudeM, request.gfLow, request.gfHigh);
}

// Checks run in order of depth, gas and previous dive, and the first failure is returned, so later
// steps see only values that passed.
Result<NoDecoLimitAnswer> no_deco_limit_calculator(const NoDecoLimitInput& input, deco::WorkerScratch* scratch) {
  QV_TRY(scenarios::validate_dive_depth(scenarios::kDiveLabel, input.depthM));
  QV_TRY(scenarios::validate_dive_gas(scenarios::kDiveLabel, input.gas));
  if (input.previous) QV_TRY(scenarios::validate_previous_dive(input.previous->dive, input.previous->surfaceIntervalMin));
  QV_TRY_ASSIGN(settings, calculator_model_settings(input));
  // Declared at function scope because the scratch pointer may point into it until the last search
  // has finished.
  std::optional<deco::WorkerScratch> own;  // without the caller's
  if (!scratch) scratch = &own.emplace();

  const plan::PlanInput fresh_request = scenarios::single_level_plan_input(
      settings, input.depthM, 1, input.gas.o2Percent, input.gas.hePercent);
  // The fresh limit is computed even with a previous dive, because the answer shows it next to the
  // repetitive one.
  QV_TRY_ASSIGN(fresh, first_level_no_deco_limit(fresh_request, scratch));
  planner::NoDecoLimitResult limit = fresh;
  if (input.previous) {
    // Built from the same settings as the fresh request, so the two limits differ by the previous
    // dive and surface interval and not by the model.
    QV_TRY_ASSIGN(repetitive_request,
                  scenarios::repetitive_plan_input(settings, input.previous->dive, input.depthM, input.gas.o2Percent,
                                                   input.gas.hePercent, input.previous->surfaceIntervalMin, scratch));
    QV_TRY_ASSIGN(repetitive, first_level_no_deco_limit(repetitive_request, scratch));
    limit = repetitive;
  }

  gas::GasAnalysisRequest analysis;
  analysis.altitude_m = input.altitudeM;
  analysis.o2_percent = input.gas.o2Percent;
  analysis.he_percent = input.gas.hePercent;
  analysis.depth_m = input.depthM;
  // This ppO2 ceiling is fixed for the analysis; the request offers no way to change it here.
  analysis.max_ppo2 = 1.4;
  analysis.water_type = input.waterType;
  gas::GasAnalysis analysed = gas::analyze_gas_mix(analysis);

  NoDecoLimitAnswer answer;
  answer.ndlMin = limit_minutes(limit);
  // Taken from the same search as ndlMin, so limit and cap belong together for a repetitive dive
  // too.
  answer.capMin = limit.cap;
  answer.freshNdlMin = limit_minutes(fresh);
  // The search names the compartment only for a limit between 1 and 300
  // minutes; a dive that needs a stop at once, or none at all, has none.
  if (limit.compartment && answer.ndlMin && *answer.ndlMin > 0) answer.limitingCompartment = *limit.compartment + 1;
  answer.ppo2Bar = analysed.ppo2;
  // The warnings are moved out, so analysed must not be read for them afterwards.
  answer.warnings = std::move(analysed.warnings);
  return answer;
}

// Writes the members in the order of the put calls, which AsBuilt preserves, so moving a line
// changes the output.
json::Value no_deco_limit_json(const NoDecoLimitAnswer& answer) {
  // The members in the order this answer has always listed them.
  constexpr auto members = [](json::TreeMembers& o, const NoDecoLimitAnswer& a) {
    o.put("ndlMin", a.ndlMin);
    o.put("capMin", a.capMin);
    o.put("freshNdlMin", a.freshNdlMin);
    o.put("limitingCompartment", a.limitingCompartment);
    o.put("ppo2Bar", a.ppo2Bar);
    gas::warning_list_member(o, a.warnings);
  };
  return json::tree_object(answer, members, json::KeyOrder::AsBuilt);
}

// ---- Readers ---------------------------------------------------------------------

const json::EnumReader<ToolAlgorithm>& tool_algorithm_reader() {
  // The names carry no explicit values, so their order has to follow that of the enumerators.
  static const json::EnumReader<ToolAlgorithm> reader({"buhlmann", "thalmann"});
  return reader;
}

Result<plan::ThalmannVariant> read_tool_thalmann_variant(const json::Value& v, json::Discipline discipline) {
  QV_TRY_ASSIGN(index, json::read_enum_value(v, plan::kThalmannVariantNames, discipline));
  // The cast relies on the name table and the enumeration having the same order; a variant
  // inserted in just one of them would shift the meaning.
  return static_cast<plan::ThalmannVariant>(index);
}

const json::RecordReader<scenarios::PreviousDive>& previous_dive_reader() {
  using P = scenarios::PreviousDive;
  // The static local is built once, with thread-safe initialisation, and std::cref makes it refer
  // to the gas reader instead of copying it. That reader must therefore live as long as this one.
  static const auto reader = json::RecordReader<P>("PreviousDive")
                                 .required("depthM", &P::depthM, json::read_f64)
                                 .required("bottomMin", &P::bottomMin, json::read_f64)
                                 .required("gas", &P::gas, std::cref(gas::gas_mix_reader()));
  return reader;
}

const json::RecordReader<PreviousWithInterval>& previous_with_interval_reader() {
  using P = PreviousWithInterval;
  static const auto reader = json::RecordReader<P>("PreviousWithInterval")
                                 .required("dive", &P::dive, std::cref(previous_dive_reader()))
                                 .required("surfaceIntervalMin", &P::surfaceIntervalMin, json::read_f64);
  return reader;
}

const json::RecordReader<NoDecoLimitInput>& no_deco_limit_input_reader() {
  using N = NoDecoLimitInput;
  // A lambda builds the reader because the shared model members are added by a free function that
  // needs a named object, which a single chained expression would not provide.
  static const auto reader = [] {
    json::RecordReader<N> r("NoDecoLimitInput");
    r.required("depthM", &N::depthM, json::read_f64).required("gas", &N::gas, std::cref(gas::gas_mix_reader()));
    // Leaving out "previous" is valid and makes the calculator report the fresh limit as the
    // result.
    add_tool_model_members(r).optional("previous", &N::previous, std::cref(previous_with_interval_reader()));
    return r;
  }();
  return reader;
}

}  // namespace quorvane::scenarios
