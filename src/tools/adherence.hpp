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
  std::optional<double> ppO2;       // bar, finite and above 0 when present
};

struct ActualSample {
  double timeMin = 0;
  double depthM = 0;
  std::optional<double> ppo2Bar;
  std::optional<double> tempC;  // carried by dive computers, not graded
};

struct StopComparison {
  double depthM = 0;
  double plannedMin = 0;
  double actualMin = 0;
};

enum class DifferenceSeverity : uint8_t { Info, Note, Warn };

struct AdherenceDifference {
  std::string id;
  DifferenceSeverity severity = DifferenceSeverity::Info;
  std::string title;
  std::string detail;
};

struct AdherenceReport {
  double adherenceScore = 100;
  double descentDelayMin = 0;
  double maxDepthDeltaM = 0;
  double meanDepthDeviationM = 0;
  double withinPlanFraction = 1;
  double runtimeDeltaMin = 0;
  double peakAscentRateMpm = 0;
  std::vector<StopComparison> stops;              // deepest first
  std::vector<AdherenceDifference> differences;   // heaviest severity first
  std::optional<uint8_t> ascentRateOrdinal;
  double stopPlannedMin = 0;
  double stopHeldMin = 0;
  std::optional<uint8_t> stopShortfallOrdinal;
  std::optional<uint8_t> stopShapeOrdinal;
  std::optional<double> plannedDeepStopPercent;
  std::optional<double> actualDeepStopPercent;
  std::optional<uint32_t> sawtoothOscillations;
  std::optional<bool> sawtoothProfile;
  double sawtoothReversalM = 4;
  std::optional<double> meanSetpointDeviationBar;
  std::optional<uint8_t> setpointStabilityOrdinal;
  std::optional<double> peakPpo2Bar;
  std::optional<double> plannedPeakPpo2Bar;
  double ppo2LimitBar = 1.6;
  std::optional<bool> ppo2Exceeded;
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
