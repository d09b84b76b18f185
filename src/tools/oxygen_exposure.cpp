/*
 * Multiplies the minutes of one exposure by the per-minute CNS and OTU rates for its ppO2, then
 * grades both totals against the engine's advisory and limit values. The reader takes the input
 * from JSON, oxygen_exposure checks and computes, and oxygen_exposure_json writes the result.
 * Range checks sit in the calculation, so direct callers get them too.
 */
#include "tools/oxygen_exposure.hpp"

#include "json/write.hpp"
#include "json/members.hpp"

#include <cmath>

namespace quorvane::tools {
namespace {

constexpr double kMaxPpo2Bar = 3.0;

}  // namespace

Result<OxygenExposureResult> oxygen_exposure(const OxygenExposureInput& input) {
  const double p = input.ppo2Bar;
  const double t = input.durationMin;
  // Exactly 3.0 bar passes; zero, negative, NaN and infinite values fail before a rate is looked
  // up.
  if (!std::isfinite(p) || !(p > 0.0) || p > kMaxPpo2Bar) {
    return make_error("ppO2 must be a number greater than 0 and at most 3.0 bar.");
  }
  if (!std::isfinite(t) || t < 0.0) return make_error("Exposure time must be 0 minutes or more.");

  const double r = cns_rate_percent_per_min(p);
  const double u = otu_rate_per_min(p);
  OxygenExposureResult out;
  out.cnsPercent = t * r;
  out.otu = t * u;
  // A zero rate would divide by zero, so the limit stays empty. Both limits count from a fresh
  // start and do not subtract durationMin.
  if (r > 0.0) out.singleExposureLimitMin = kCnsLimitPercent / r;
  if (u > 0.0) out.otuLimitMin = kOtuLimit / u;
  out.cnsStatus = check_against(out.cnsPercent, kCnsAdvisoryPercent, kCnsLimitPercent);
  out.otuStatus = check_against(out.otu, kOtuAdvisory, kOtuLimit);
  return out;
}

// The members in the order this answer has always listed them.
json::Value oxygen_exposure_json(const OxygenExposureResult& r) {
  constexpr auto members = [](auto& o, const OxygenExposureResult& e) {
    o.put("cnsPercent", e.cnsPercent);
    o.put("otu", e.otu);
    o.put("singleExposureLimitMin", e.singleExposureLimitMin);
    o.put("otuLimitMin", e.otuLimitMin);
    o.put("cnsStatus", check_status_name(e.cnsStatus));
    o.put("otuStatus", check_status_name(e.otuStatus));
    // The thresholds are constants, not part of the result.
    o.put("cnsAdvisoryPercent", kCnsAdvisoryPercent);
    o.put("cnsLimitPercent", kCnsLimitPercent);
    o.put("otuAdvisory", kOtuAdvisory);
    o.put("otuLimit", kOtuLimit);
  };
  return json::tree_object(r, members, json::KeyOrder::AsBuilt);
}

const json::RecordReader<OxygenExposureInput>& oxygen_exposure_input_reader() {
  // Built on the first call and kept, so the returned reference stays valid.
  static const auto reader = json::RecordReader<OxygenExposureInput>("OxygenExposureInput")
                                 .required("ppo2Bar", &OxygenExposureInput::ppo2Bar, json::read_f64)
                                 .required("durationMin", &OxygenExposureInput::durationMin, json::read_f64);
  return reader;
}

}  // namespace quorvane::tools
