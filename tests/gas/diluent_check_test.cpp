// Diluent check: flush ppO2 and its verdict, surface breathability, flush
// limit depth, the diluent's helium rule and the checks that refuse a request.
#include "gas/diluent_check.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "json/parse.hpp"
#include "json/write.hpp"

namespace quorvane::gas {
namespace {

// The default setpoint of 1.3 bar is within the accepted range, so a test that leaves it out
// cannot be refused because of it.
DiluentCheckInput input(double o2, double he, double depth, double setpoint = 1.3) {
  DiluentCheckInput in;
  in.gas = GasMix{o2, he};
  in.depthM = depth;
  in.setpointBar = setpoint;
  in.waterType = plan::WaterType::Salt;
  return in;
}

// Drops texts and severities but keeps the order, so a comparison also fixes which warning comes
// first.
std::vector<PlanIssueCode> codes(const std::vector<Warning>& warnings) {
  std::vector<PlanIssueCode> out;
  for (const Warning& w : warnings) out.push_back(w.code);
  return out;
}

TEST(DiluentCheck, AirAt50m) {
  const Result<DiluentCheck> r = check_diluent(input(21, 0, 50));
  ASSERT_TRUE(r.ok()) << r.error();
  // Pressure at 50 m is 1.01325 + 50 × 0.1005181625 = 6.039158125 bar, and 21 % of that is
  // 1.26822320625. It lies between the 1.1 bar loop advisory and the 1.6 bar flush limit, hence a
  // warning and not an error.
  EXPECT_DOUBLE_EQ(r->flushPpo2Bar, 1.26822320625);
  EXPECT_EQ(r->flushStatus, CheckStatus::Warning);
  EXPECT_NEAR(r->surfacePpo2Bar, 0.2128, 1e-4);
  EXPECT_FALSE(r->hypoxicAtSurface);
  EXPECT_EQ(r->minBreathableDepthM, 0);
  // 1.6 / 0.21 − 1.01325 = 6.6058 bar, which is 65.7 m of salt water. The depth is cut to whole
  // metres, because rounding up to 66 would pass the limit.
  EXPECT_EQ(r->flushLimitDepthM, 65.0);
  // Without helium the narcotic depth equals the real depth.
  EXPECT_EQ(r->endM, 50);
  EXPECT_EQ(codes(r->warnings), (std::vector<PlanIssueCode>{PlanIssueCode::MixHeliumFreeTooDeep,
                                                             PlanIssueCode::MixDensityAboveLimit,
                                                             PlanIssueCode::MixEadAboveAdvisory}));
  EXPECT_EQ(r->warnings[0].message, "No helium past 40 m as a diluent: add helium for this depth.");
  EXPECT_EQ(r->warnings[0].severity, Severity::Error);
}

TEST(DiluentCheck, AirAt40mHasNoHeliumWarning) {
  const Result<DiluentCheck> r = check_diluent(input(21, 0, 40));
  ASSERT_TRUE(r.ok());
  // 5.034 bar × 0.21 = 1.057 bar, just under the 1.1 bar advisory. The depth is also exactly 40 m,
  // and the helium rule applies past 40 m, not at it.
  EXPECT_NEAR(r->flushPpo2Bar, 1.057, 1e-3);
  EXPECT_EQ(r->flushStatus, CheckStatus::Ok);
  for (const Warning& w : r->warnings) EXPECT_NE(w.code, PlanIssueCode::MixHeliumFreeTooDeep);
}

TEST(DiluentCheck, HypoxicDiluentAt100m) {
  const Result<DiluentCheck> r = check_diluent(input(10, 50, 100));
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->hypoxicAtSurface);
  // At 5.9 m the pressure is 1.606 bar, so 10 % oxygen gives 0.161 bar, against 0.101 bar at the
  // surface. This depth is kept to a tenth of a metre, unlike the flush limit.
  EXPECT_DOUBLE_EQ(r->minBreathableDepthM, 5.9);
  EXPECT_NEAR(r->flushPpo2Bar, 1.107, 1e-3);
  EXPECT_EQ(r->flushStatus, CheckStatus::Warning);
  EXPECT_EQ(r->flushLimitDepthM, 149.0);
}

TEST(DiluentCheck, FlushPastTheLimitIsAnError) {
  const Result<DiluentCheck> r = check_diluent(input(50, 0, 30));
  ASSERT_TRUE(r.ok());
  // Half of 4.029 bar is 2.01 bar, above the 1.6 bar flush limit.
  EXPECT_EQ(r->flushStatus, CheckStatus::Error);
}

TEST(FlushLimitDepth, WholeMetresAndEnds) {
  EXPECT_EQ(flush_limit_depth(1.01325, 0.1005181625, 21), 65);
  // 1.6 − 1.01325 = 0.58675 bar is 5.8 m, cut to 5.
  EXPECT_EQ(flush_limit_depth(1.01325, 0.1005181625, 100), 5);
  // No oxygen never reaches the limit.
  EXPECT_EQ(flush_limit_depth(1.01325, 0.1005181625, 0), std::numeric_limits<double>::infinity());
  // 1.6 bar already at the surface.
  EXPECT_EQ(flush_limit_depth(2.0, 0.1005181625, 100), 0);
}

TEST(DiluentCheck, FlushLimitPast2000mIsNotReported) {
  // 1.6 / 0.005 = 320 bar lies near 3170 m, so the field stays empty. The mix itself is accepted,
  // unlike the 0.05 % one refused further down.
  const Result<DiluentCheck> r = check_diluent(input(0.5, 0, 10));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(r->flushLimitDepthM.has_value());
}

TEST(DiluentCheck, RefusesWithTheFirstFailingCheck) {
  // Accepted input yields "ok", so the limits that are still allowed can be checked in the same
  // way as the refusals.
  const auto error_of = [](DiluentCheckInput in) {
    const Result<DiluentCheck> r = check_diluent(in);
    return r.ok() ? std::string("ok") : r.error();
  };
  const std::string depth = "Depth must be between 0 and 300 m.";
  const std::string setpoint = "Setpoint must be more than 0 and at most 3.0 bar.";
  EXPECT_EQ(error_of(input(21, 0, 300)), "ok");
  // Negative zero compares equal to zero, so it passes the lower bound.
  EXPECT_EQ(error_of(input(21, 0, -0.0)), "ok");
  EXPECT_EQ(error_of(input(21, 0, 300.5)), depth);
  EXPECT_EQ(error_of(input(21, 0, -1)), depth);
  // The setpoint changes no figure, yet it must be a setpoint.
  EXPECT_EQ(error_of(input(21, 0, 30, 0)), setpoint);
  EXPECT_EQ(error_of(input(21, 0, 30, 3.5)), setpoint);
  EXPECT_EQ(error_of(input(0.05, 0, 30)), "This mix never carries enough oxygen to breathe.");
  EXPECT_EQ(error_of(input(60, 50, 30)), "Oxygen and helium together cannot exceed 100 %.");
  DiluentCheckInput cold = input(21, 0, 30);
  cold.gasTemperatureC = -6;
  EXPECT_EQ(error_of(cold), "Gas temperature must be a number between -5 and 50 °C.");
}

TEST(DiluentCheckInputReader, RequiresTheWaterType) {
  const auto read = [](const std::string& text) {
    return diluent_check_input_reader()(json::parse(text).value(), json::Discipline::Command);
  };
  // The array form lists members by position and may stop after the water type, leaving out the
  // last two. The three-element array below is refused because it lacks the required fourth, and
  // that message counts all six.
  const Result<DiluentCheckInput> ok = read(R"([[21,0],50,1.3,{"en13319":null}])");
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(ok->waterType, plan::WaterType::En13319);
  EXPECT_EQ(read(R"({"gas":[21,0],"depthM":50,"setpointBar":1.3})").error(), "missing field `waterType`");
  // Depth and water type are both absent here. The depth is named because it comes earlier in the
  // member order.
  EXPECT_EQ(read(R"({"gas":[21,0],"setpointBar":1.3})").error(), "missing field `depthM`");
  EXPECT_NE(read(R"([[21,0],50,1.3])").error().find("expected struct DiluentCheckInput with 6 elements"),
            std::string::npos);
}

TEST(DiluentCheckJson, MembersInOrder) {
  const Result<DiluentCheck> r = check_diluent(input(21, 0, 50));
  ASSERT_TRUE(r.ok());
  const std::string text = json::write(diluent_check_to_json(*r));
  // Searching backwards from position 0 can match at the very start and nowhere else, so this is a
  // prefix check.
  EXPECT_EQ(text.rfind(R"({"flushPpo2Bar":1.26822320625,"surfacePpo2Bar":)", 0), 0u) << text;
  // The fragment stops at the density's name, so that figure is not pinned, while the members
  // before it must be adjacent and in this order. Whole numbers are written with a decimal, as in
  // 65.0.
  EXPECT_NE(text.find(R"("minBreathableDepthM":0.0,"flushLimitDepthM":65.0,"flushLimitBar":1.6,"loopAdvisoryBar":1.1,"endM":50.0,"densityGl":)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("flushStatus":"warning","warnings":[{"severity":"Error","message":"No helium past 40 m as a diluent: add helium for this depth.","code":"mixHeliumFreeTooDeep"},)"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace quorvane::gas
