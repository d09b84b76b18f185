#include "tools/oxygen_exposure.hpp"

#include "json/write.hpp"

#include <array>
#include <cmath>
#include <cstddef>

namespace quorvane::tools {
namespace {

struct CnsPoint {
  double ppo2;
  double rate;  // percent of the limit per minute
};

// NOAA single-exposure limits expressed as rates. The band edges are the
// literal table points (not 0.5 + k x 0.1), so a ppO2 typed as 1.4 lands
// exactly on the 1.3-1.4 band's upper edge and gets 1.4's rate.
constexpr std::array<CnsPoint, 12> kCnsTable = {{
    {0.5, 0.0},
    {0.6, 0.1389},
    {0.7, 0.1754},
    {0.8, 0.2222},
    {0.9, 0.2778},
    {1.0, 0.3333},
    {1.1, 0.4167},
    {1.2, 0.4762},
    {1.3, 0.5556},
    {1.4, 0.6667},
    {1.5, 0.8333},
    {1.6, 2.2222},
}};

constexpr double kMaxPpo2Bar = 3.0;
constexpr double kOtuExponent = 0.833;  // the UPTD exponent as published, not 5/6

}  // namespace

double cns_rate_percent_per_min(double p) {
  if (p <= kCnsTable.front().ppo2) return 0.0;
  if (p >= kCnsTable.back().ppo2) return kCnsTable.back().rate;
  for (std::size_t i = 0; i + 1 < kCnsTable.size(); ++i) {
    const CnsPoint& a = kCnsTable[i];
    const CnsPoint& b = kCnsTable[i + 1];
    if (a.ppo2 <= p && p <= b.ppo2) {
      return a.rate + (p - a.ppo2) / (b.ppo2 - a.ppo2) * (b.rate - a.rate);
    }
  }
  return 0.0;  // only a NaN gets here, and validation keeps NaN out
}

double otu_rate_per_min(double p) {
  if (!(p > 0.5)) return 0.0;
  return std::pow(2.0 * p - 1.0, kOtuExponent);
}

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

json::Value oxygen_exposure_json(const OxygenExposureResult& r) {
  json::Value out = json::Value::object();
  out.push("cnsPercent", r.cns_percent);
  out.push("otu", r.otu);
  out.push("singleExposureLimitMin", json::or_null(r.single_exposure_limit_min));
  out.push("otuLimitMin", json::or_null(r.otu_limit_min));
  out.push("cnsStatus", check_status_name(r.cns_status));
  out.push("otuStatus", check_status_name(r.otu_status));
  out.push("cnsAdvisoryPercent", kCnsAdvisoryPercent);
  out.push("cnsLimitPercent", kCnsLimitPercent);
  out.push("otuAdvisory", kOtuAdvisory);
  out.push("otuLimit", kOtuLimit);
  return out;
}

const json::RecordReader<OxygenExposureInput>& oxygen_exposure_input_reader() {
  static const auto reader = json::RecordReader<OxygenExposureInput>("OxygenExposureInput")
                                 .required("ppo2Bar", &OxygenExposureInput::ppo2_bar, json::read_f64)
                                 .required("durationMin", &OxygenExposureInput::duration_min, json::read_f64);
  return reader;
}

}  // namespace quorvane::tools
