#pragma once
// Oxygen exposure of one constant-ppO2 exposure: the CNS clock against the
// NOAA single-exposure limits and the pulmonary dose in OTU.
#include <optional>

#include "core/result.hpp"
#include "json/read.hpp"
#include "json/value.hpp"
#include "plan/check_status.hpp"

namespace quorvane::tools {

struct OxygenExposureInput {
  double ppo2_bar = 0;
  double duration_min = 0;
};

struct OxygenExposureResult {
  double cns_percent = 0;
  double otu = 0;
  std::optional<double> single_exposure_limit_min;  // none below 0.5 bar
  std::optional<double> otu_limit_min;
  CheckStatus cns_status = CheckStatus::Ok;
  CheckStatus otu_status = CheckStatus::Ok;
};

inline constexpr double kCnsAdvisoryPercent = 80;
inline constexpr double kCnsLimitPercent = 100;
inline constexpr double kOtuAdvisory = 200;
inline constexpr double kOtuLimit = 300;

// CNS percent of the single-exposure limit per minute at `ppo2_bar`.
double cns_rate_percent_per_min(double ppo2_bar);
// OTU per minute at `ppo2_bar`.
double otu_rate_per_min(double ppo2_bar);

// Validates and computes; the error is the first failing check's sentence.
Result<OxygenExposureResult> oxygen_exposure(const OxygenExposureInput& input);

// The answer object, members in the order the front end reads them.
json::Value oxygen_exposure_json(const OxygenExposureResult& result);

// {ppo2Bar, durationMin}, or the same two numbers as an array.
const json::RecordReader<OxygenExposureInput>& oxygen_exposure_input_reader();

}  // namespace quorvane::tools
