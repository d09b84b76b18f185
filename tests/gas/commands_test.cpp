// The gas commands' answers as the front end receives them.
#include "gas/commands.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "json/parse.hpp"
#include "json/write.hpp"

namespace quorvane::gas {
namespace {

// Fields not set here keep their defaults, so the tests using this helper run with no special
// temperature, altitude or water type.
AnalysisInput input(double o2, double he, double depth, double max_ppo2) {
  AnalysisInput in;
  in.mix = GasMix{o2, he};
  in.depthM = depth;
  in.maxPpo2 = max_ppo2;
  return in;
}

TEST(AnalyzeGasCommand, AllSeventeenMembersInOrder) {
  const std::string text = json::write(analyze_gas_command(input(21, 0, 30, 1.4)).value());
  const json::Value v = json::parse(text).value();
  ASSERT_TRUE(v.is_object());
  const char* keys[] = {"ppo2",          "eadM",           "endM",           "densityGl",         "modM",
                        "modAboveSurface", "densityAdvisoryGl", "densityLimitGl", "narcosisAdvisoryM", "ppo2LimitBar",
                        "ppo2FloorBar",  "minDepthM",      "ppo2Status",     "modStatus",         "densityStatus",
                        "narcosisStatus", "warnings"};
  // Fatal, so the loop below cannot index past a shorter answer. An extra member fails here as
  // well, since the loop would not notice it.
  ASSERT_EQ(v.as_object().size(), std::size(keys));
  for (std::size_t i = 0; i < std::size(keys); ++i) EXPECT_EQ(v.as_object()[i].key, keys[i]);
  EXPECT_EQ(v.find("ppo2")->as_double(), 0.84604692375);
  EXPECT_EQ(v.find("eadM")->as_double(), 30);
  EXPECT_EQ(v.find("modM")->as_double(), 56);
  EXPECT_EQ(*v.find("narcosisStatus"), json::Value("ok"));
  // An empty warning list is still written as an array, so a reader can loop over it without
  // testing for its absence.
  EXPECT_EQ(*v.find("warnings"), json::Value::array());
  // These limits are sent along with the results, and whole numbers keep a decimal part, as in
  // 30.0.
  EXPECT_NE(text.find(R"("densityAdvisoryGl":5.2,"densityLimitGl":6.2,"narcosisAdvisoryM":30.0,"ppo2LimitBar":1.6,"ppo2FloorBar":0.16,)"),
            std::string::npos)
      << text;
}

TEST(AnalyzeGasCommand, AbsentModIsNull) {
  const json::Value none = analyze_gas_command(input(0, 0, 10, 1.4)).value();
  // The key stays in the answer with a null value, which keeps the member count the same for every
  // mix.
  EXPECT_TRUE(none.find("modM")->is_null());
}

// A mix that cannot exist, or a depth no dive reaches, is refused with the
// value as given rather than worked into a negative density or an overflow;
// the edges of the ranges answer.
TEST(AnalyzeGasCommand, ImpossibleMixesAndDepthsAreRefused) {
  // 100.4 % is refused rather than rounded to 100. In the fourth case each gas is within its own
  // range, and only the sum of 110 is wrong.
  const std::pair<AnalysisInput, const char*> cases[] = {
      {input(10, 1e16, 30, 1.4), "Helium must be between 0 and 100 %. It is 1e+16 %."},
      {input(100.4, 0, 30, 1.4), "Oxygen must be between 0 and 100 %. It is 100.4 %."},
      {input(-1, 0, 30, 1.4), "Oxygen must be between 0 and 100 %. It is -1 %."},
      {input(60, 50, 30, 1.4), "Oxygen and helium together cannot exceed 100 %. They are 110 %."},
      {input(21, 0, 1e308, 1.4), "Depth must be between 0 and 300 m. It is 1e+308 m."},
      {input(21, 0, -1, 1.4), "Depth must be between 0 and 300 m. It is -1 m."},
  };
  for (const auto& [in, refusal] : cases) {
    const Result<json::Value> out = analyze_gas_command(in);
    ASSERT_FALSE(out.ok()) << refusal;
    EXPECT_EQ(out.error(), refusal);
  }
  // Both ends of the depth range and mixes adding up to exactly 100 % are accepted. Being answered
  // says nothing of whether the mix can be breathed there; that is left to the statuses and
  // warnings.
  for (const AnalysisInput& in : {input(0, 100, 0, 1.4), input(100, 0, 300, 1.6), input(5, 95, 300, 1.4)}) {
    EXPECT_TRUE(analyze_gas_command(in).ok());
  }
}

TEST(IcdCommands, DefaultsWhenNoConfiguration) {
  // Two rules are broken at once: helium falls by 45 points where 15 are allowed, and the switch
  // depth equals the ceiling. Both violations have to be listed, not only the first.
  IcdSwitchInput in;
  in.fromGas = GasMix{18, 45};
  in.toGas = GasMix{50, 0};
  in.depthM = 21;
  in.ceilingM = 21;
  const std::string text = json::write(icd_check_switch_command(in, std::nullopt));
  // 27 is the length of the expected text, so the check covers the start of the answer and leaves
  // the order of the violations open.
  EXPECT_EQ(text.substr(0, 27), R"({"safe":false,"violations":)");
  EXPECT_NE(text.find(R"({"kind":"heFractionDecreaseTooLarge","actualPct":45.0,"limitPct":15.0})"), std::string::npos)
      << text;
  EXPECT_NE(text.find(R"({"kind":"switchAtCeiling","ceilingM":21.0})"), std::string::npos) << text;

  // The same switch passes once these four checks are off, so the verdict follows from the enabled
  // checks alone.
  IcdCheckConfig lenient;
  lenient.checkHeFractionDecrease = false;
  lenient.checkPpheDecrease = false;
  lenient.checkCeilingSwitch = false;
  lenient.checkEadConsistency = false;
  EXPECT_EQ(json::write(icd_check_switch_command(in, lenient)), R"({"safe":true,"violations":[]})");

  // At 30 m 34 % oxygen gives about 1.37 bar, while 35 % would give 1.41.
  EXPECT_EQ(json::write(icd_find_safe_switch_gas_command(GasMix{21, 0}, 30, std::nullopt, std::nullopt)),
            R"({"o2Percent":34.0,"hePercent":0.0})");
  // Finding no gas is a normal answer, written as a bare null instead of an error or an empty
  // object.
  EXPECT_EQ(json::write(icd_find_safe_switch_gas_command(GasMix{18, 45}, 21, 24.0, std::nullopt)), "null");
}

}  // namespace
}  // namespace quorvane::gas
