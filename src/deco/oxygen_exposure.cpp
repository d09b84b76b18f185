#include "deco/oxygen_exposure.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "plan/quantities.hpp"

namespace quorvane::deco {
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

// No ppO2 that gets here has the bits of a NaN, which mark a free slot.
OtuRates::OtuRates() {
  for (Kept& r : kept_) r = {std::bit_cast<uint64_t>(std::numeric_limits<double>::quiet_NaN()), 0.0};
}

double OtuRates::of(double ppo2_bar) {
  const uint64_t bits = std::bit_cast<uint64_t>(ppo2_bar);
  Kept& slot = kept_[(bits * 0x9E3779B97F4A7C15ull) >> 58];  // the top 6 bits: one of 64 slots
  if (slot.ppo2_bits != bits) slot = {bits, otu_rate_per_min(ppo2_bar)};
  return slot.rate;
}

// The oxygen-exposure calculator uses the same rates, so a plan and the
// calculator never disagree about the same exposure.
void accumulate_oxygen_exposure(OxygenExposure& exposure, OtuRates& rates, double ppo2_bar, double minutes) {
  if (!(ppo2_bar > kNoExposurePpo2Bar)) return;
  exposure.cns_percent += cns_rate_percent_per_min(ppo2_bar) * minutes;
  exposure.otu += minutes * rates.of(ppo2_bar);
}

void oxygen_exposure_issues(std::vector<plan::PlanIssue>& issues, double cns_percent, double otu) {
  const plan::PlanIssueScope primary = plan::scope::Primary{};
  if (cns_percent > kCnsLimitPercent) {
    issues.push_back(plan::make_plan_issue(plan::note::CnsLimitExceeded{cns_percent}, primary));
  } else if (cns_percent > kCnsAdvisoryPercent) {
    issues.push_back(plan::make_plan_issue(plan::note::CnsAdvisoryExceeded{cns_percent}, primary));
  }
  if (otu > kOtuLimit) {
    issues.push_back(plan::make_plan_issue(plan::note::OtuLimitExceeded{otu}, primary));
  } else if (otu > kOtuAdvisory) {
    issues.push_back(plan::make_plan_issue(plan::note::OtuAdvisoryExceeded{otu}, primary));
  }
}

plan::GasAtDepth gas_at_depth_metrics(double pp_n2, double pp_he, double ambient_bar, double o2_fraction,
                                         double he_fraction, double depth_m, double ps, double k) {
  plan::GasAtDepth detail;
  detail.ppN2Bar = pp_n2;
  detail.ppHeBar = pp_he;
  detail.densityGl = plan::gas_density(false, o2_fraction, he_fraction, ambient_bar, 0.0).value();
  detail.endM = plan::equivalent_narcotic_depth(o2_fraction, he_fraction, depth_m, ps, k).value();
  // The loop's (or the regulator's) mix as it sits in the lungs.
  const double alveolar = std::fmax(ambient_bar - plan::kWaterVapourPressureBar, 0.0);
  if (alveolar > 1e-12) {
    detail.fn2Percent = pp_n2 * 100.0 / alveolar;
    detail.fhePercent = pp_he * 100.0 / alveolar;
  }
  detail.fo2Percent = std::fmax(100.0 - detail.fn2Percent - detail.fhePercent, 0.0);
  return detail;
}

}  // namespace quorvane::deco
