// Optimal mix: oxygen from the ppO2 limit, helium from the EAD and density
// limits, the reported figures, and the silent fall-backs.
#include "gas/optimal_mix.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "gas/gas_mix.hpp"
#include "json/parse.hpp"
#include "json/write.hpp"

namespace quorvane::gas {
namespace {

// Fills in just the depth and the ppO2 limit. The other members keep their defaults, so a test
// that wants an EAD limit, a density limit or different surroundings sets them itself.
OptimalMixInput input(double depth, double max_ppo2) {
  OptimalMixInput in;
  in.targetDepthM = depth;
  in.maxPpo2 = max_ppo2;
  return in;
}

// At 40 m the total pressure is a little over 5 bar, so 1.4 bar of oxygen allows almost 28 %. The
// expected 27 shows that the share is rounded down: 28 % would already pass the limit. With no EAD
// or density limit given, no helium is added and nitrogen takes the remaining 73 %, but both
// figures are still rated and come out as warnings.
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

// Helium replaces nitrogen while oxygen stays at 27 %. The share is rounded up to a whole percent:
// 9 % would leave 64 % nitrogen and an EAD of about 30.5 m, while 10 % brings it to 29.9 m, just
// inside the limit of 30.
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
  // The EAD limit alone asks for 10 % helium and the density limit for 25 %. The flag stays true
  // because density set the share.
  const OptimalMix both = compute_optimal_mix(in);
  EXPECT_EQ(both.hePercent, 25);
  EXPECT_TRUE(both.densityLimited);
}

TEST(OptimalMix, OxygenIsHeldBetweenOneAndAHundredPercent) {
  // At the surface 1.4 bar would allow about 138 % oxygen, which is cut to 100. That leaves no
  // nitrogen, and the EAD is then reported as 0 rather than as a negative depth.
  const OptimalMix surface = compute_optimal_mix(input(0, 1.4));
  EXPECT_EQ(surface.o2Percent, 100);
  EXPECT_EQ(surface.hePercent, 0);
  EXPECT_EQ(surface.n2Percent, 0);
  EXPECT_EQ(surface.eadM, 0);

  // Here 0.01 bar allows only about 0.2 % oxygen, which rounding down would turn into 0, so the
  // floor of 1 % applies.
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
  // Comparing the written JSON covers all reported members at once. The density limit is set on
  // both sides so that a change in gas temperature or surface pressure would also show in the
  // helium share.
  EXPECT_EQ(json::write(optimal_mix_to_json(compute_optimal_mix(high))),
            json::write(optimal_mix_to_json(compute_optimal_mix(sea))));

  // Within range they count: thinner air at altitude leaves room for more oxygen.
  OptimalMixInput lake = input(40, 1.4);
  lake.altitudeM = 3000;
  lake.waterType = plan::WaterType::Fresh;
  // At 3000 m over fresh water the pressure at 40 m is about 4.62 bar, and 1.4 / 4.62 gives
  // roughly 30 % oxygen.
  EXPECT_GT(compute_optimal_mix(lake).o2Percent, 27);
}

// A depth is held between the surface and the deepest depth the gas tools
// compute for: no depth, however wild, makes the mix unphysical or the
// command fail.
TEST(OptimalMix, DepthsOutsideTheEnvelopeAreHeldToIt) {
  const std::string surface = json::write(optimal_mix_to_json(compute_optimal_mix(input(0, 1.4))));
  const std::string deepest = json::write(optimal_mix_to_json(compute_optimal_mix(input(kEnvelopeDepthM, 1.4))));
  // In salt water, -10 m still leaves about 0.008 bar of absolute pressure and -10.080229 m only a
  // few millionths of a bar. These rows show that the bound acts on the depth itself, not just
  // once the pressure turns negative.
  const struct {
    double depth;
    const std::string& like;
  } cases[] = {{-10.0, surface}, {-10.080229, surface}, {-1e6, surface}, {-1e308, surface},
               {1e300, deepest}, {1e308, deepest}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.depth);
    OptimalMixInput in = input(c.depth, 1.4);
    const OptimalMix m = compute_optimal_mix(in);
    EXPECT_EQ(json::write(optimal_mix_to_json(m)), c.like);
    EXPECT_TRUE(std::isfinite(m.densityGl));
    EXPECT_GE(m.densityGl, 0);
    EXPECT_TRUE(std::isfinite(m.eadM));
    // Helium limits far out of range do not undo the bound.
    in.maxEadM = -1e308;
    // The EAD limit asks for more helium than can exist and the density limit asks for none. The
    // three shares must still add up to 100.
    in.maxDensityGl = 1e308;
    const OptimalMix limited = compute_optimal_mix(in);
    EXPECT_TRUE(std::isfinite(limited.densityGl));
    EXPECT_GE(limited.densityGl, 0);
    EXPECT_EQ(limited.o2Percent + limited.hePercent + limited.n2Percent, 100);
  }
  // Within the envelope nothing moves: 100 km is still computed as given.
  EXPECT_EQ(compute_optimal_mix(input(kEnvelopeDepthM, 1.4)).o2Percent, 1);
  // Without helium limits both depths get the same 1 % oxygen mix, so only a greater pressure can
  // make the deeper one denser.
  EXPECT_GT(compute_optimal_mix(input(kEnvelopeDepthM, 1.4)).densityGl,
            compute_optimal_mix(input(kEnvelopeDepthM / 2, 1.4)).densityGl);
}

TEST(OptimalMixJson, MembersInOrder) {
  OptimalMixInput in = input(40, 1.4);
  in.maxEadM = 30;
  const std::string text = json::write(optimal_mix_to_json(compute_optimal_mix(in)));
  // A match of rfind at position 0 means "starts with". The density digits between the two checked
  // pieces are left out of the comparison.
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
