#pragma once
// Dive-versus-plan adherence: compares depth samples of a flown dive with the
// planned profile and grades the differences for the diver.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "json/read.hpp"
#include "json/value.hpp"

namespace quorvane::tools {

struct PlannedStep {
  double time = 0;   // min into the planned profile
  double depth = 0;  // m
  std::optional<std::string> type;  // only "stop" means anything here
  std::optional<double> ppo2;       // bar, finite and above 0 when present
};

struct ActualSample {
  double time_min = 0;
  double depth_m = 0;
  std::optional<double> ppo2_bar;
  std::optional<double> temp_c;  // carried by dive computers, not graded
};

struct StopComparison {
  double depth_m = 0;
  double planned_min = 0;
  double actual_min = 0;
};

enum class DifferenceSeverity : uint8_t { Info, Note, Warn };

struct AdherenceDifference {
  std::string id;
  DifferenceSeverity severity = DifferenceSeverity::Info;
  std::string title;
  std::string detail;
};

struct AdherenceReport {
  double adherence_score = 100;
  double descent_delay_min = 0;
  double max_depth_delta_m = 0;
  double mean_depth_deviation_m = 0;
  double within_plan_fraction = 1;
  double runtime_delta_min = 0;
  double peak_ascent_rate_mpm = 0;
  std::vector<StopComparison> stops;              // deepest first
  std::vector<AdherenceDifference> differences;   // heaviest severity first
  std::optional<uint8_t> ascent_rate_ordinal;
  double stop_planned_min = 0;
  double stop_held_min = 0;
  std::optional<uint8_t> stop_shortfall_ordinal;
  std::optional<uint8_t> stop_shape_ordinal;
  std::optional<double> planned_deep_stop_percent;
  std::optional<double> actual_deep_stop_percent;
  std::optional<uint32_t> sawtooth_oscillations;
  std::optional<bool> sawtooth_profile;
  double sawtooth_reversal_m = 4;
  std::optional<double> mean_setpoint_deviation_bar;
  std::optional<uint8_t> setpoint_stability_ordinal;
  std::optional<double> peak_ppo2_bar;
  std::optional<double> planned_peak_ppo2_bar;
  double ppo2_limit_bar = 1.6;
  std::optional<bool> ppo2_exceeded;
};

// The report engine. Both lists are taken to be in time order; any input,
// empty or odd, gives a report.
AdherenceReport adherence_report(const std::vector<PlannedStep>& planned, const std::vector<ActualSample>& actual);

// The report as the front end reads it, members in the report's order.
json::Value adherence_report_json(const AdherenceReport& report);

// {time, depth, type?, ppO2?} or an array of two to four of them. ppO2 is read
// leniently: the front end sends its display steps, whose ppO2 is text.
const json::RecordReader<PlannedStep>& planned_step_reader();
// {timeMin, depthM, ppo2Bar?, tempC?} or an array of two to four of them.
const json::RecordReader<ActualSample>& actual_sample_reader();

// A number, or a string holding one (surrounding white space ignored), that
// is finite and above 0; anything else, null included, is no value. Never fails.
Result<std::optional<double>> read_lenient_positive_number(const json::Value& value);

}  // namespace quorvane::tools
