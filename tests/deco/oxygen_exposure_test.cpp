/*
 * Checks the oxygen dose a dive builds up, the warnings raised from it, and the gas figures shown
 * for a depth. Exposure is added to a running total of CNS percent and OTU, with a separate
 * OtuRates object keeping recent OTU rates between calls. The totals are then turned into issues
 * by threshold. The depth metrics are independent of that dose: they derive density, equivalent
 * narcotic depth and percentages from inspired pressures, ambient pressure and gas fractions.
 */
#include "deco/oxygen_exposure.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace quorvane::deco {
namespace {

constexpr double kPs = 1.01325;
constexpr double kK = 0.1005181625;

TEST(OxygenExposure, TableRatesAndOtu) {
  struct Case {
    double ppo2, minutes, cns, otu;
  };
  // The CNS rate at 1.45 is 0.75 percent a minute, between the 0.6667 at 1.4 and the 2.2222 at
  // 1.6. Above 1.6 the CNS rate stays at 2.2222, but OTU keeps following (2 * ppO2 - 1)^0.833. At
  // 0.5 and below both must be zero; the power of a negative base would otherwise give NaN.
  const Case cases[] = {
      {1.4, 60, 40.002, 60 * std::pow(1.8, 0.833)},
      {1.45, 10, 7.5, 10 * std::pow(1.9, 0.833)},
      {1.65, 10, 22.222, 10 * std::pow(2.3, 0.833)},  // no extrapolation past 1.6
      {1.6, 1, 2.2222, std::pow(2.2, 0.833)},
      {0.6, 1, 0.1389, std::pow(0.2, 0.833)},
      {0.5, 100, 0, 0},
      {0.2, 100, 0, 0},
  };
  OtuRates rates;
  for (const auto& c : cases) {
    // Starting from non-zero totals shows that the call adds to the exposure and does not
    // overwrite it.
    OxygenExposure e{1.0, 2.0};
    accumulate_oxygen_exposure(e, rates, c.ppo2, c.minutes);
    EXPECT_NEAR(e.cns_percent - 1.0, c.cns, 1e-9) << c.ppo2;
    EXPECT_NEAR(e.otu - 2.0, c.otu, 1e-9) << c.ppo2;
  }
  EXPECT_NEAR(60 * std::pow(1.8, 0.833), 97.902, 5e-4);
}

// The OTU rates of the ppO2s seen last are kept: in any order, with more
// ppO2s than are kept and each seen again, every minute adds exactly what
// the formula gives.
TEST(OxygenExposure, KeptRatesAreTheFormulas) {
  std::vector<double> ppo2s;
  // 37 and 150 share no factor, so i * 37 % 150 visits every value from 0 to 149 once: 150
  // distinct ppO2s from 0.55 to about 1.608, in scattered order.
  for (int i = 0; i < 150; ++i) ppo2s.push_back(0.55 + 0.0071 * (i * 37 % 150));
  OtuRates rates;
  for (int round = 0; round < 3; ++round) {
    for (double p : ppo2s) {
      OxygenExposure e{0.0, 5.0};
      accumulate_oxygen_exposure(e, rates, p, 0.75);
      // Equality is exact, so a kept rate must be the very one computed for this ppO2, not that of
      // a near neighbour.
      EXPECT_EQ(e.otu, 5.0 + 0.75 * std::pow(2.0 * p - 1.0, 0.833)) << p;
    }
    // Reversing puts the ppO2s seen last at the start of the next round, where their rates may
    // still be kept.
    std::reverse(ppo2s.begin(), ppo2s.end());
  }
}

TEST(OxygenExposure, Issues) {
  using plan::PlanIssueCode;
  struct Case {
    double cns, otu;
    std::vector<PlanIssueCode> codes;
  };
  // Each threshold must be exceeded, not just met: 80 and 200 raise nothing, and 100 is still
  // advisory. A limit issue replaces the advisory of its kind, and CNS comes before OTU.
  const Case cases[] = {
      {80, 200, {}},
      {80.0001, 0, {PlanIssueCode::CnsAdvisoryExceeded}},
      {100, 0, {PlanIssueCode::CnsAdvisoryExceeded}},
      {100.5, 0, {PlanIssueCode::CnsLimitExceeded}},
      {0, 250, {PlanIssueCode::OtuAdvisoryExceeded}},
      {0, 300.1, {PlanIssueCode::OtuLimitExceeded}},
      {120, 320, {PlanIssueCode::CnsLimitExceeded, PlanIssueCode::OtuLimitExceeded}},
  };
  for (const auto& c : cases) {
    std::vector<plan::PlanIssue> issues;
    oxygen_exposure_issues(issues, c.cns, c.otu);
    ASSERT_EQ(issues.size(), c.codes.size()) << c.cns << " " << c.otu;
    for (std::size_t i = 0; i < issues.size(); ++i) EXPECT_EQ(issues[i].code, c.codes[i]);
  }
  std::vector<plan::PlanIssue> issues;
  oxygen_exposure_issues(issues, 120, 250);
  ASSERT_EQ(issues.size(), 2u);
  EXPECT_EQ(issues[0].message, "Oxygen exposure reaches 120% of the CNS limit");
  EXPECT_EQ(issues[0].severity, plan::Severity::Error);
  EXPECT_EQ(issues[1].message, "OTU 250 exceeds 200 advisory");
  EXPECT_EQ(issues[1].severity, plan::Severity::Warning);
}

TEST(GasAtDepth, AirAndNitroxAtThirtyMetres) {
  const double p = kPs + kK * 30;
  EXPECT_DOUBLE_EQ(p, 4.028794875);
  const double palv = p - 0.0627;
  const auto air = gas_at_depth_metrics(0.79 * palv, 0.0, p, 0.21, 0.0, 30, kPs, kK);
  // Density uses the full ambient pressure, not the alveolar one: 1.2878 g/l at 1 bar times 4.0288
  // bar gives 5.188.
  EXPECT_NEAR(air.densityGl, (1.43 * 0.21 + 1.25 * 0.79) * p, 1e-12);
  EXPECT_NEAR(air.densityGl, 5.188, 5e-4);
  EXPECT_EQ(air.endM, 30.0);
  EXPECT_NEAR(air.fn2Percent, 79.0, 1e-9);
  EXPECT_NEAR(air.fo2Percent, 21.0, 1e-9);
  EXPECT_EQ(air.ppN2Bar, 0.79 * palv);

  const auto ean32 = gas_at_depth_metrics(0.68 * palv, 0.0, p, 0.32, 0.0, 30, kPs, kK);
  // Nitrogen is 0.68 * 3.9661 = 2.6969 bar. Air reaches that at 2.6969 / 0.79 + 0.0627 = 3.4766
  // bar ambient, or 24.506 m, reported to one decimal.
  EXPECT_EQ(ean32.endM, 24.5);
}

TEST(GasAtDepth, AlveolarPercentagesOfALoop) {
  // A loop at 1.3 bar on 10/50 at 5 bar: the percentages describe the loop, the
  // density the diluent.
  const double p = 5.0;
  const double inert = p - 0.0627 - 1.3;
  const auto d = gas_at_depth_metrics(inert * 0.4 / 0.9, inert * 0.5 / 0.9, p, 0.10, 0.50, 39.7, kPs, kK);
  // No oxygen pressure is passed in; the percentage is what the inert gases leave of the 4.9373
  // bar alveolar pressure, about 26.3.
  EXPECT_NEAR(d.fo2Percent, 1.3 / (p - 0.0627) * 100, 1e-9);
  EXPECT_NEAR(d.fhePercent, inert * 0.5 / 0.9 / (p - 0.0627) * 100, 1e-9);
  EXPECT_NEAR(d.densityGl, (1.43 * 0.1 + 0.18 * 0.5 + 1.25 * 0.4) * p, 1e-12);
  // At the surface the alveolar pressure is Ps − 0.0627; at or below 0.0627
  // bar every percentage but oxygen is 0.
  const auto none = gas_at_depth_metrics(0.5, 0.1, 0.05, 0.21, 0, 0, kPs, kK);
  // At 0.05 bar the alveolar pressure would be negative, so the inert inputs of 0.5 and 0.1 are
  // disregarded and oxygen takes the whole 100 percent.
  EXPECT_EQ(none.fn2Percent, 0.0);
  EXPECT_EQ(none.fhePercent, 0.0);
  EXPECT_EQ(none.fo2Percent, 100.0);
}

}  // namespace
}  // namespace quorvane::deco
