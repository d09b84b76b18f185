/*
 * Checks the oxygen dose calculator: two running doses, CNS percent and OTU, from one ppO2 and a
 * duration, with the time to each limit and a status. The tests cover the rate curve, the order
 * and wording of input checks, the strict status thresholds and the JSON layout. Expected values
 * are mostly rebuilt from a rate times minutes, or a limit divided by a rate.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "json/write.hpp"
#include "tools/oxygen_exposure.hpp"

namespace quorvane::tools {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Stops short of ASSERT, which needs a void function; after a failure the caller compares against
// a default result.
OxygenExposureResult exposure(double ppo2, double minutes) {
  auto r = oxygen_exposure({ppo2, minutes});
  EXPECT_TRUE(r.ok()) << r.error();
  return r.ok() ? *r : OxygenExposureResult{};
}

// At exactly 0.5 bar both rates are 0. No time ever reaches a limit, so the limit times are empty
// instead of infinite, even after 600 minutes.
TEST(OxygenExposure, BelowHalfABarNothingAccumulates) {
  const auto r = exposure(0.5, 600);
  EXPECT_EQ(r.cnsPercent, 0.0);
  EXPECT_EQ(r.otu, 0.0);
  EXPECT_FALSE(r.singleExposureLimitMin);
  EXPECT_FALSE(r.otuLimitMin);
  EXPECT_EQ(r.cnsStatus, CheckStatus::Ok);
  EXPECT_EQ(r.otuStatus, CheckStatus::Ok);
}

TEST(OxygenExposure, TablePointsTakeTheirOwnRate) {
  // 1.4 is the upper edge of the 1.3-1.4 band and must get 1.4's rate.
  const auto r = exposure(1.4, 45);
  // The OTU rate further down is ((1.4 - 0.5) / 0.5) to the power 0.833, which is where 1.8 comes
  // from.
  EXPECT_NEAR(r.cnsPercent, 45 * 0.6667, 1e-9);  // about 30.0
  EXPECT_NEAR(*r.singleExposureLimitMin, 100.0 / 0.6667, 1e-9);
  EXPECT_NEAR(r.otu, 45.0 * std::pow(1.8, 0.833), 1e-9);
  EXPECT_NEAR(*r.otuLimitMin, 300.0 / std::pow(1.8, 0.833), 1e-9);

  struct Case {
    double ppo2;
    double rate;
  };
  // Between table points the rate is linear: 0.55 lies halfway from 0 to 0.1389, giving 0.06945.
  // Above 1.6 it stays at 2.2222.
  const std::vector<Case> cases = {
      {0.6, 0.1389}, {0.7, 0.1754}, {1.0, 0.3333}, {1.3, 0.5556}, {1.5, 0.8333},
      {1.55, 1.52775},  // halfway into the steep last band
      {1.6, 2.2222},  {2.5, 2.2222}, {3.0, 2.2222}, {0.55, 0.06945},
  };
  for (const auto& c : cases) EXPECT_NEAR(cns_rate_percent_per_min(c.ppo2), c.rate, 1e-12) << c.ppo2;
}

TEST(OxygenExposure, ValidationOrderAndMessages) {
  const std::string ppo2 = "ppO2 must be a number greater than 0 and at most 3.0 bar.";
  const std::string time = "Exposure time must be 0 minutes or more.";
  struct Case {
    double ppo2;
    double minutes;
    std::string message;
  };
  // NaN and infinity get the same message as an out-of-range number. For the duration, 0 and -0.0
  // are both accepted, as the checks after the loop show.
  const std::vector<Case> cases = {
      {3.01, 10, ppo2}, {0.0, 10, ppo2}, {-1, 10, ppo2}, {kNaN, 10, ppo2}, {kInf, 10, ppo2},
      {0.0, -1, ppo2},  // ppO2 is checked before the duration
      {1.2, -1, time},  {1.2, kNaN, time}, {1.2, kInf, time},
  };
  for (const auto& c : cases) {
    const auto r = oxygen_exposure({c.ppo2, c.minutes});
    ASSERT_FALSE(r.ok()) << c.ppo2 << " " << c.minutes;
    EXPECT_EQ(r.error(), c.message);
  }
  EXPECT_TRUE(oxygen_exposure({3.0, 0}).ok());
  EXPECT_TRUE(oxygen_exposure({1.2, -0.0}).ok());
}

TEST(OxygenExposure, ZeroDurationStillAnswersTheLimits) {
  const auto r = exposure(1.2, 0);
  EXPECT_EQ(r.cnsPercent, 0.0);
  EXPECT_EQ(r.otu, 0.0);
  // The limits come from the rate alone: 100 / 0.4762 is about 210 minutes, whatever the duration.
  EXPECT_NEAR(*r.singleExposureLimitMin, 100.0 / 0.4762, 1e-9);
  EXPECT_TRUE(r.otuLimitMin);
}

TEST(OxygenExposure, StatusThresholdsAreStrict) {
  // A value equal to a threshold stays in the lower status: 80 is still ok, and 100 only a
  // warning.
  EXPECT_EQ(check_against(80, kCnsAdvisoryPercent, kCnsLimitPercent), CheckStatus::Ok);
  EXPECT_EQ(check_against(100, kCnsAdvisoryPercent, kCnsLimitPercent), CheckStatus::Warning);
  EXPECT_EQ(check_against(100.0001, kCnsAdvisoryPercent, kCnsLimitPercent), CheckStatus::Error);
  EXPECT_EQ(check_against(300, kOtuAdvisory, kOtuLimit), CheckStatus::Warning);
  EXPECT_EQ(check_against(200.5, kOtuAdvisory, kOtuLimit), CheckStatus::Warning);
  // Through the calculator: durations whose dose lands exactly on a threshold.
  const double rate = cns_rate_percent_per_min(1.6);
  const double to_advisory = 80.0 / rate;
  const double to_limit = 100.0 / rate;
  // Dividing and multiplying back can miss by a rounding step. These two asserts make sure the
  // dose really lands on the threshold before the status is tested.
  ASSERT_EQ(to_advisory * rate, 80.0);
  ASSERT_EQ(to_limit * rate, 100.0);
  EXPECT_EQ(exposure(1.6, to_advisory).cnsStatus, CheckStatus::Ok);
  EXPECT_EQ(exposure(1.6, to_limit).cnsStatus, CheckStatus::Warning);
  EXPECT_EQ(exposure(1.6, 46).cnsStatus, CheckStatus::Error);
  const double otu_rate = otu_rate_per_min(1.6);
  // The OTU round trip may land just over 300, so the expected status is chosen by the same
  // arithmetic.
  EXPECT_EQ(exposure(1.6, 300.0 / otu_rate).otuStatus, (300.0 / otu_rate) * otu_rate > 300.0 ? CheckStatus::Error : CheckStatus::Warning);
}

TEST(OxygenExposure, AnswerMembersInOrderWithFloatingPointNumbers) {
  // Members appear in the order they were built, not sorted, and whole numbers keep their .0.
  EXPECT_EQ(json::write(oxygen_exposure_json(exposure(0.5, 10))),
            R"({"cnsPercent":0.0,"otu":0.0,"singleExposureLimitMin":null,"otuLimitMin":null,)"
            R"("cnsStatus":"ok","otuStatus":"ok","cnsAdvisoryPercent":80.0,"cnsLimitPercent":100.0,)"
            R"("otuAdvisory":200.0,"otuLimit":300.0})");
}

}  // namespace
}  // namespace quorvane::tools
