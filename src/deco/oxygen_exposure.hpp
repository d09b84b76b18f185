#pragma once
// Oxygen exposure of a dive (CNS percentage and oxygen tolerance units) and
// the gas detail of a schedule row: partial pressures, the alveolar mix,
// density and equivalent narcotic depth.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "plan/plan_issue.hpp"
#include "plan/plan_result.hpp"

namespace quorvane::deco {

// Accumulated from the start of the dive series; owned by one planner run.
struct OxygenExposure {
  double cns_percent = 0;
  double otu = 0;
  friend bool operator==(const OxygenExposure&, const OxygenExposure&) = default;
};

// At or below this ppO2 (bar) oxygen counts towards neither CNS nor OTU.
inline constexpr double kNoExposurePpo2Bar = 0.5;

// The advisories and limits of a dive's (or one exposure's) CNS percentage
// and OTU.
inline constexpr double kCnsAdvisoryPercent = 80;
inline constexpr double kCnsLimitPercent = 100;
inline constexpr double kOtuAdvisory = 200;
inline constexpr double kOtuLimit = 300;

// CNS percent of the single-exposure limit per minute at `ppo2_bar`: the NOAA
// table, linear between its rows, 2.2222 %/min from 1.6 bar.
double cns_rate_percent_per_min(double ppo2_bar);
// OTU per minute at `ppo2_bar`: (2 ppO2 − 1)^0.833 above 0.5 bar.
double otu_rate_per_min(double ppo2_bar);

// The OTU rates of the ppO2s seen last, in a small table keyed by their bits.
// A plan breathes the same few ppO2s over and over (a stop's minute after
// minute, the same legs between the same stops trial after trial): a rate
// found here is not raised to the power again. One per planner run; not for
// several threads at once.
class OtuRates {
 public:
  OtuRates();
  // otu_rate_per_min(ppo2_bar), kept; for a ppO2 above 0.5 bar (a NaN's bits
  // mark a free slot).
  double of(double ppo2_bar);

 private:
  struct Kept {
    uint64_t ppo2_bits;
    double rate;
  };
  static constexpr std::size_t kKept = 64;
  std::array<Kept, kKept> kept_;
};

// Adds `minutes` at `ppo2_bar`: CNS at the NOAA table rate (linear between its
// rows, 2.2222 %/min from 1.6 bar) and t × (2 ppO2 − 1)^0.833 OTU, the rate
// taken from `rates`. Nothing is added at or below 0.5 bar.
void accumulate_oxygen_exposure(OxygenExposure& exposure, OtuRates& rates, double ppo2_bar, double minutes);

// The CNS and OTU issues of a finished plan (primary scope): at most one of
// limit/advisory for each, CNS first.
void oxygen_exposure_issues(std::vector<plan::PlanIssue>& issues, double cns_percent, double otu);

// The gas detail of a row: the inspired inert pressures as given, the mix in
// the alveolar gas at ambient pressure P (bar), and the density and equivalent
// narcotic depth of the breathed gas's own fractions at `depth_m`.
plan::GasAtDepth gas_at_depth_metrics(double pp_n2, double pp_he, double ambient_bar, double o2_fraction,
                                         double he_fraction, double depth_m, double ps, double k);

}  // namespace quorvane::deco
