// Optimal mix: oxygen from the ppO2 limit, helium from the EAD and density
// limits, the reported figures, and the silent fall-backs.
#include "gas/optimal_mix.hpp"

#include <gtest/gtest.h>

#include <string>

#include "json/parse.hpp"
#include "json/write.hpp"

namespace quorvane::gas {
namespace {

OptimalMixInput input(double depth, double max_ppo2) {
  OptimalMixInput in;
  in.targetDepthM = depth;
  in.maxPpo2 = max_ppo2;
  return in;
}

TEST(OptimalMix, FortyMetresWithoutFurtherLimits) {
  const OptimalMix m = compute_optimal_mix(input(40, 1.4));
  EXPECT_EQ(m.o2Percent, 27);
  EXPECT_EQ(m.hePercent, 0);
  EXPECT_EQ(m.n2Percent, 73);
  EXPECT_DOUBLE_EQ(m.eadM, 36.2);
  EXPECT_NEAR(m.densityGl, 6.537, 5e-4);
  EXPECT_FALSE(m.densityLimited);
  EXPECT_EQ(m.narcosisStatus, CheckStatus::Warning);
  EXPECT_EQ(m.densityStatus, CheckStatus::Warning);
}

TEST(OptimalMix, HeliumForTheNarcosisLimit) {
  OptimalMixInput in = input(40, 1.4);
  in.maxEadM = 30;
  const OptimalMix m = compute_optimal_mix(in);
  EXPECT_EQ(m.o2Percent, 27);
  EXPECT_EQ(m.hePercent, 10);
  EXPECT_EQ(m.n2Percent, 63);
  EXPECT_DOUBLE_EQ(m.eadM, 29.9);
  EXPECT_EQ(m.narcosisStatus, CheckStatus::Ok);
  EXPECT_FALSE(m.densityLimited);
}

TEST(OptimalMix, HeliumForTheDensityLimit) {
  OptimalMixInput in = input(40, 1.4);
  in.maxDensityGl = 5.2;
  const OptimalMix m = compute_optimal_mix(in);
  EXPECT_EQ(m.o2Percent, 27);
  EXPECT_EQ(m.hePercent, 25);
  EXPECT_EQ(m.n2Percent, 48);
  EXPECT_TRUE(m.densityLimited);
  EXPECT_LE(m.densityGl, 5.2);
  EXPECT_EQ(m.densityStatus, CheckStatus::Ok);

  // Both limits: the larger helium need wins.
  in.maxEadM = 30;
  const OptimalMix both = compute_optimal_mix(in);
  EXPECT_EQ(both.hePercent, 25);
  EXPECT_TRUE(both.densityLimited);
}

TEST(OptimalMix, OxygenIsHeldBetweenOneAndAHundredPercent) {
  const OptimalMix surface = compute_optimal_mix(input(0, 1.4));
  EXPECT_EQ(surface.o2Percent, 100);
  EXPECT_EQ(surface.hePercent, 0);
  EXPECT_EQ(surface.n2Percent, 0);
  EXPECT_EQ(surface.eadM, 0);

  const OptimalMix lean = compute_optimal_mix(input(40, 0.01));
  EXPECT_EQ(lean.o2Percent, 1);

  // Helium never takes more than what oxygen leaves.
  OptimalMixInput deep = input(150, 1.2);
  deep.maxDensityGl = 0.1;
  const OptimalMix m = compute_optimal_mix(deep);
  EXPECT_EQ(m.o2Percent + m.hePercent, 100);
  EXPECT_EQ(m.n2Percent, 0);
}

TEST(OptimalMix, OutOfRangeSurroundingsFallBackSilently) {
  OptimalMixInput high = input(40, 1.4);
  high.altitudeM = 6500;
  high.gasTemperatureC = 60;
  high.maxDensityGl = 5.2;
  OptimalMixInput sea = input(40, 1.4);
  sea.maxDensityGl = 5.2;
  EXPECT_EQ(json::write(optimal_mix_to_json(compute_optimal_mix(high))),
            json::write(optimal_mix_to_json(compute_optimal_mix(sea))));

  // Within range they count: thinner air at altitude leaves room for more oxygen.
  OptimalMixInput lake = input(40, 1.4);
  lake.altitudeM = 3000;
  lake.waterType = planner::WaterType::Fresh;
  EXPECT_GT(compute_optimal_mix(lake).o2Percent, 27);
}

TEST(OptimalMix, DepthsAboveTheWaterDoNotBreakIt) {
  for (double depth : {-10.0, -10.080229, -1e6, 1e300}) {
    SCOPED_TRACE(depth);
    const OptimalMix m = compute_optimal_mix(input(depth, 1.4));
    EXPECT_GE(m.o2Percent, 1);
    EXPECT_LE(m.o2Percent, 100);
  }
}

TEST(OptimalMixJson, MembersInOrder) {
  OptimalMixInput in = input(40, 1.4);
  in.maxEadM = 30;
  const std::string text = json::write(optimal_mix_to_json(compute_optimal_mix(in)));
  EXPECT_EQ(text.rfind(R"({"o2Percent":27.0,"hePercent":10.0,"n2Percent":63.0,"densityGl":)", 0), 0u) << text;
  EXPECT_NE(text.find(R"(,"eadM":29.9,"densityLimited":false,"densityStatus":"warning","narcosisStatus":"ok"})"),
            std::string::npos)
      << text;
}

TEST(OptimalMixInputReader, RequiredMembersAndNullMeansAbsent) {
  const auto read = [](const std::string& text) {
    return optimal_mix_input_reader()(json::parse(text).value(), json::Discipline::Command);
  };
  const Result<OptimalMixInput> r = read(R"({"targetDepthM":40,"maxPpo2":1.4,"maxEadM":null,"waterType":null})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(r->maxEadM.has_value());
  EXPECT_FALSE(r->waterType.has_value());
  EXPECT_EQ(read(R"({"maxPpo2":1.4})").error(), "missing field `targetDepthM`");
  EXPECT_EQ(read(R"({"targetDepthM":40})").error(), "missing field `maxPpo2`");
  EXPECT_NE(read("7").error().find("expected struct OptimalMixInput"), std::string::npos);
}

}  // namespace
}  // namespace quorvane::gas
