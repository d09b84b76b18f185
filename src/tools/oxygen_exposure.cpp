#include "tools/oxygen_exposure.hpp"

#include "json/write.hpp"
#include "json/members.hpp"

#include <cmath>

namespace quorvane::tools {
namespace {

constexpr double kMaxPpo2Bar = 3.0;

}  // namespace

Result<OxygenExposureResult> oxygen_exposure(const OxygenExposureInput& input) {
  const double p = input.ppo2_bar;
  const double t = input.duration_min;
  if (!std::isfinite(p) || !(p > 0.0) || p > kMaxPpo2Bar) {
    return make_error("ppO2 must be a number greater than 0 and at most 3.0 bar.");
  }
  if (!std::isfinite(t) || t < 0.0) return make_error("Exposure time must be 0 minutes or more.");

  const double r = cns_rate_percent_per_min(p);
  const double u = otu_rate_per_min(p);
  OxygenExposureResult out;
  out.cns_percent = t * r;
  out.otu = t * u;
  if (r > 0.0) out.single_exposure_limit_min = kCnsLimitPercent / r;
  if (u > 0.0) out.otu_limit_min = kOtuLimit / u;
  out.cns_status = check_against(out.cns_percent, kCnsAdvisoryPercent, kCnsLimitPercent);
  out.otu_status = check_against(out.otu, kOtuAdvisory, kOtuLimit);
  return out;
}

// The members in the order this answer has always listed them.
json::Value oxygen_exposure_json(const OxygenExposureResult& r) {
  constexpr auto members = [](auto& o, const OxygenExposureResult& e) {
    o.put("cnsPercent", e.cns_percent);
    o.put("otu", e.otu);
    o.put("singleExposureLimitMin", e.single_exposure_limit_min);
    o.put("otuLimitMin", e.otu_limit_min);
    o.put("cnsStatus", check_status_name(e.cns_status));
    o.put("otuStatus", check_status_name(e.otu_status));
    o.put("cnsAdvisoryPercent", kCnsAdvisoryPercent);
    o.put("cnsLimitPercent", kCnsLimitPercent);
    o.put("otuAdvisory", kOtuAdvisory);
    o.put("otuLimit", kOtuLimit);
  };
  return json::tree_object(r, members, json::KeyOrder::AsBuilt);
}

const json::RecordReader<OxygenExposureInput>& oxygen_exposure_input_reader() {
  static const auto reader = json::RecordReader<OxygenExposureInput>("OxygenExposureInput")
                                 .required("ppo2Bar", &OxygenExposureInput::ppo2_bar, json::read_f64)
                                 .required("durationMin", &OxygenExposureInput::duration_min, json::read_f64);
  return reader;
}

}  // namespace quorvane::tools
