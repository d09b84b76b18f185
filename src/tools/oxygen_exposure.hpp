#pragma once
// Oxygen exposure of one constant-ppO2 exposure: the CNS clock against the
// NOAA single-exposure limits and the pulmonary dose in OTU.
#include <optional>

#include "core/result.hpp"
#include "deco/oxygen_exposure.hpp"
#include "json/read.hpp"
#include "json/value.hpp"
#include "plan/check_status.hpp"

namespace quorvane::tools {

using plan::check_against;
using plan::check_status_name;
using plan::CheckStatus;

struct OxygenExposureInput {
  double ppo2Bar = 0;
  double durationMin = 0;
};

struct OxygenExposureResult {
  double cnsPercent = 0;
  double otu = 0;
  std::optional<double> singleExposureLimitMin;  // none below 0.5 bar
  std::optional<double> otuLimitMin;
  CheckStatus cnsStatus = CheckStatus::Ok;
  CheckStatus otuStatus = CheckStatus::Ok;
};

// The rates and limits are the decompression engine's, so a plan and this
// calculator never disagree about the same exposure.
using deco::cns_rate_percent_per_min;
using deco::kCnsAdvisoryPercent;
using deco::kCnsLimitPercent;
using deco::kOtuAdvisory;
using deco::kOtuLimit;
using deco::otu_rate_per_min;

// Validates and computes; the error is the first failing check's sentence.
Result<OxygenExposureResult> oxygen_exposure(const OxygenExposureInput& input);

// The answer object, members in the order the front end reads them.
json::Value oxygen_exposure_json(const OxygenExposureResult& result);

// {ppo2Bar, durationMin}, or the same two numbers as an array.
const json::RecordReader<OxygenExposureInput>& oxygen_exposure_input_reader();

}  // namespace quorvane::tools
