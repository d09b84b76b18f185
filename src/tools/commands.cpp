/*
 * Registers the handlers that connect the dive tool commands to their calculations. Each
 * registration pairs a command name with argument readers and a handler that receives the values
 * they read. Calculations that can fail return a Result, and answer() turns it into either the
 * error or a JSON answer. The consumption handlers first pass through over_segments and the plan
 * comparison through too_long_to_compare, so an oversized list is refused before any calculation
 * starts.
 */
#include "tools/commands.hpp"

#include <functional>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "dispatch/command_set.hpp"
#include "text/format.hpp"

#include "tools/adherence.hpp"
#include "tools/consumption.hpp"
#include "tools/minimum_gas.hpp"
#include "tools/oxygen_exposure.hpp"
#include "tools/rmv_from_dive.hpp"

namespace quorvane::tools {
namespace {

using Segments = std::vector<DiveSegment>;

// The segment list under `key`: the consumption commands name it after the
// part of the dive it describes.
auto segments_arg(const char* key) { return dispatch::arg(key, json::list_of(std::cref(dive_segment_reader()))); }
// std::cref passes the reader by reference instead of copying it, so the reader has to outlive
// whatever holds the argument description.
auto tank_arg() { return dispatch::arg("tank", std::cref(tank_reader())); }
auto config_arg() { return dispatch::arg("config", std::cref(breathing_config_reader())); }

// A computation's result as its answer object.
template <class T, class Write>
Result<json::Value> answer(Result<T> result, Write write) {
  // On failure the error is moved out and `write` is never called, so a writer can count on having
  // a computed value.
  if (!result.ok()) return std::move(result).take_error();
  return write(result.value());
}

// The answer `compute` gives of a gas calculation over `segments`, which it
// runs only on at most kMaxConsumptionSegments of them.
template <class Compute>
Result<json::Value> over_segments(const Segments& segments, Compute compute) {
  // The limit is inclusive: a list of exactly kMaxConsumptionSegments is calculated, and one
  // segment more is refused. An empty list passes, leaving that case to the calculation.
  if (segments.size() > dispatch::kMaxConsumptionSegments) {
    return Error{fmt::format("A gas calculation can take at most {} segments. This one has {}. Join segments and "
                             "calculate again.",
                             text::grouped(dispatch::kMaxConsumptionSegments), text::grouped(segments.size()))};
  }
  // `compute` runs here, before the caller returns, which is why the handlers' lambdas can capture
  // their arguments by reference.
  return compute();
}

// A comparison of a dive with its plan past what it takes, or none.
std::optional<Error> too_long_to_compare(const std::vector<PlannedStep>& planned,
                                         const std::vector<ActualSample>& actual) {
  // Samples are checked before steps, so when both lists are too long the message names only the
  // samples.
  if (actual.size() > dispatch::kMaxAdherenceSamples) {
    return Error{fmt::format("A dive can be compared with its plan on at most {} samples. This one has {}. Compare "
                             "fewer samples and try again.",
                             text::grouped(dispatch::kMaxAdherenceSamples), text::grouped(actual.size()))};
  }
  if (planned.size() > dispatch::kMaxAdherencePlannedSteps) {
    return Error{fmt::format("A dive can be compared with a plan of at most {} steps. This plan has {}. Compare "
                             "with a shorter plan and try again.",
                             text::grouped(dispatch::kMaxAdherencePlannedSteps), text::grouped(planned.size()))};
  }
  // An empty optional means that both lists are within their limits and the comparison may go
  // ahead.
  return std::nullopt;
}

}  // namespace

void register_tools_commands(dispatch::Registry& registry) {
  using dispatch::arg;
  using dispatch::args;
  using dispatch::number_arg;

  registry.add("tools_oxygen_exposure", args(arg("input", std::cref(oxygen_exposure_input_reader()))),
               [](const OxygenExposureInput& input) { return answer(oxygen_exposure(input), oxygen_exposure_json); });
  registry.add("tools_rmv_from_dive", args(arg("input", std::cref(rmv_from_dive_input_reader()))),
               [](const RmvFromDiveInput& input) { return answer(rmv_from_dive(input), rmv_from_dive_json); });
  registry.add("tools_minimum_gas", args(arg("input", std::cref(minimum_gas_input_reader()))),
               [](const MinimumGasInput& input) { return answer(minimum_gas_calculator(input), minimum_gas_json); });
  // The readers stand in the same order as the handler's parameters, planned before actual; swap
  // one pair and the other must follow.
  registry.add("analyze_adherence",
               args(arg("planned", json::list_of(std::cref(planned_step_reader()))),
                    arg("actual", json::list_of(std::cref(actual_sample_reader())))),
               [](const std::vector<PlannedStep>& planned,
                  const std::vector<ActualSample>& actual) -> Result<json::Value> {
                 // This must come before the report: adherence_report scans the samples again for
                 // each distinct planned stop, so its work can grow with the product of both list
                 // lengths. The explicit return type is needed because one return gives an Error
                 // and the other a json::Value.
                 if (auto refused = too_long_to_compare(planned, actual)) return std::move(*refused);
                 // No answer() here, since adherence_report returns a plain report and has no
                 // error to pass on.
                 return adherence_report_json(adherence_report(planned, actual));
               });

  registry.add("consumption_calculate", args(segments_arg("segments"), tank_arg(), config_arg()),
               [](const Segments& segments, const Tank& tank, const BreathingConfig& config) {
                 // A refusal for length and a failure of the calculation leave by the same Result,
                 // so the caller handles both alike.
                 return over_segments(segments, [&] {
                   return answer(calculate_consumption(segments, tank, config), consumption_json);
                 });
               });
  registry.add("consumption_turn_pressure",
               args(segments_arg("outboundSegments"), tank_arg(), config_arg(), number_arg("reserveFraction")),
               [](const Segments& outbound, const Tank& tank, const BreathingConfig& config, double reserve) {
                 return over_segments(outbound, [&] { return answer(turn_pressure(outbound, tank, config, reserve), turn_pressure_json); });
               });
  registry.add("consumption_waypoint_gas",
               args(segments_arg("remainingSegments"), tank_arg(), config_arg(), number_arg("reserveFraction")),
               [](const Segments& remaining, const Tank& tank, const BreathingConfig& config, double reserve) {
                 return over_segments(remaining, [&] { return answer(waypoint_gas(remaining, tank, config, reserve), waypoint_gas_json); });
               });
  registry.add("consumption_max_time",
               args(segments_arg("segments"), tank_arg(), config_arg(), number_arg("reserveFraction")),
               [](const Segments& segments, const Tank& tank, const BreathingConfig& config, double reserve) {
                 return over_segments(segments, [&] { return answer(max_time(segments, tank, config, reserve), max_time_json); });
               });
}

}  // namespace quorvane::tools
