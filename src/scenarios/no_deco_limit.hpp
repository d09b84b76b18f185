#pragma once
// The no-decompression limit calculator: how long a diver may stay at one
// depth on one gas and still ascend without a decompression stop, for clean
// tissues and, given an earlier dive and the surface interval since it, with
// that dive's loading. The limit comes from the planner's own search, so it
// matches what a plan of the same dive shows.
//
// The readers here (the earlier dive, the algorithm choice, the Thalmann
// parameter-set name) serve the repetitive-dive calculator as well.
#include <cstdint>
#include <functional>
#include <optional>
#include <type_traits>
#include <vector>

#include "core/result.hpp"
#include "gas/gas_mix.hpp"
#include "gas/warnings.hpp"
#include "json/read.hpp"
#include "json/value.hpp"
#include "planner/no_deco_levels.hpp"
#include "plan/plan_config.hpp"
#include "plan/plan_input.hpp"
#include "scenarios/calculator_dives.hpp"
#include "plan/tool_site.hpp"

namespace quorvane::scenarios {

// "buhlmann": ZH-L16C with gradient factors; "thalmann": the Thalmann
// linear-exponential model on a parameter set.
enum class ToolAlgorithm : uint8_t { Buhlmann, Thalmann };

// An earlier dive and the minutes from surfacing after it to the next start.
struct PreviousWithInterval {
  scenarios::PreviousDive dive;
  double surfaceIntervalMin = 0;
};

// The model a calculator request plans on. On the wire these members stand
// among the request's own, after its dive (see add_tool_model_members).
struct ToolModelRequest {
  ToolAlgorithm algorithm = ToolAlgorithm::Buhlmann;
  double gfLow = 0;   // percent
  double gfHigh = 0;  // percent
  std::optional<plan::ThalmannVariant> thalmannVariant;
  plan::WaterType waterType = plan::WaterType::Salt;
  std::optional<double> altitudeM;
};

struct NoDecoLimitInput : ToolModelRequest {
  double depthM = 0;
  gas::GasMix gas;
  std::optional<PreviousWithInterval> previous;
};

struct NoDecoLimitAnswer {
  std::optional<uint32_t> ndlMin;  // none: no stop even past the cap
  uint32_t capMin = planner::kNoDecoSearchCapMin;
  std::optional<uint32_t> freshNdlMin;
  std::optional<uint64_t> limitingCompartment;  // from 1; none for a limit of 0 or none
  double ppo2Bar = 0;
  std::vector<gas::Warning> warnings;
};

// The search's limit in whole minutes, none when no stop is needed even past
// the cap.
std::optional<uint32_t> limit_minutes(const planner::NoDecoLimitResult& result);

// The planner's limit of the first level of `input`, with the compartment.
Result<planner::NoDecoLimitResult> first_level_no_deco_limit(const plan::PlanInput& input,
                                                            deco::WorkerScratch* scratch);

// The model settings of a calculator request (gradient factors checked only
// for "buhlmann").
Result<scenarios::ToolModelSettings> calculator_model_settings(const ToolModelRequest& request);

// Checks, plans and analyses; the first failure's text for the user.
Result<NoDecoLimitAnswer> no_deco_limit_calculator(const NoDecoLimitInput& input,
                                                   deco::WorkerScratch* scratch = nullptr);

json::Value no_deco_limit_json(const NoDecoLimitAnswer& answer);

// ---- Readers ---------------------------------------------------------------------

const json::EnumReader<ToolAlgorithm>& tool_algorithm_reader();
// A parameter-set name ("VVal79" ... "XValHe9050"), case-sensitive.
Result<plan::ThalmannVariant> read_tool_thalmann_variant(const json::Value& v, json::Discipline discipline);
// Adds the six model members of a calculator request to its reader, in their
// wire order: algorithm, gfLow, gfHigh, thalmannVariant, waterType, altitudeM.
template <class T>
json::RecordReader<T>& add_tool_model_members(json::RecordReader<T>& reader) {
  static_assert(std::is_base_of_v<ToolModelRequest, T>);
  // The members belong to the base; the reader wants them as members of T.
  using M = ToolModelRequest;
  return reader.required("algorithm", static_cast<ToolAlgorithm T::*>(&M::algorithm), std::cref(tool_algorithm_reader()))
      .required("gfLow", static_cast<double T::*>(&M::gfLow), json::read_f64)
      .required("gfHigh", static_cast<double T::*>(&M::gfHigh), json::read_f64)
      .optional("thalmannVariant", static_cast<std::optional<plan::ThalmannVariant> T::*>(&M::thalmannVariant),
                &read_tool_thalmann_variant)
      .required("waterType", static_cast<plan::WaterType T::*>(&M::waterType),
                std::cref(plan::water_type_reader()))
      .optional("altitudeM", static_cast<std::optional<double> T::*>(&M::altitudeM), json::read_f64);
}
// {depthM, bottomMin, gas}, or an array of the three.
const json::RecordReader<scenarios::PreviousDive>& previous_dive_reader();
// {dive, surfaceIntervalMin}, or an array of the two.
const json::RecordReader<PreviousWithInterval>& previous_with_interval_reader();
// The nine members, or an array of seven to nine in declaration order.
const json::RecordReader<NoDecoLimitInput>& no_deco_limit_input_reader();

}  // namespace quorvane::scenarios
