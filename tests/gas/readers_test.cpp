// The gas commands' argument records and the validation of the tools' inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "gas/analysis.hpp"
#include "gas/gas_mix.hpp"
#include "gas/icd.hpp"
#include "json/parse.hpp"
#include "plan/plan_read.hpp"

namespace quorvane::gas {
namespace {

// A text that does not parse marks the test as failed and yields a null value, so the calling test
// goes on instead of reading the value of a failed result.
json::Value parse(const std::string& text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? v.value() : json::Value();
}

// The reader's error text, or "" when it read.
template <class R>
std::string error_of(const R& read, const std::string& text) {
  // Goes through call_reader with the Command discipline, so the caller gets the error as plain
  // text to compare. A text that is not JSON at all is reported by parse before this point.
  const auto r = json::detail::call_reader(read, parse(text), json::Discipline::Command);
  return r.ok() ? std::string() : r.error();
}

// In the array form the position decides: oxygen first, then helium. In the object form the order
// is free and an unknown member such as "label" is ignored.
TEST(ReadGasMix, ObjectAndArrayForms) {
  EXPECT_EQ(read_gas_mix(parse(R"({"o2Percent":21,"hePercent":35})")).value(), (GasMix{21, 35}));
  EXPECT_EQ(read_gas_mix(parse(R"({"hePercent":35.5,"o2Percent":18,"label":"tx"})")).value(), (GasMix{18, 35.5}));
  EXPECT_EQ(read_gas_mix(parse("[21, 35]")).value(), (GasMix{21, 35}));
}

TEST(ReadGasMix, Refusals) {
  struct Case {
    const char* json;
    const char* error;
  };
  // With both members absent, oxygen is the one reported. A repeated member is refused even though
  // the record is otherwise complete. An array that is too short and one that is too long give
  // different messages, and a number in quotes is not converted.
  const Case cases[] = {
      {R"({"o2Percent":32})", "missing field `hePercent`"},
      {R"({})", "missing field `o2Percent`"},
      {R"({"o2Percent":32,"o2Percent":21,"hePercent":0})", "duplicate field `o2Percent`"},
      {R"({"o2Percent":"32","hePercent":0})", "invalid type: string \"32\", expected f64"},
      {"[21]", "invalid length 1, expected struct GasMix with 2 elements"},
      {"[21, 35, 0]", "invalid length 3, expected fewer elements in array"},
      {"21", "invalid type: integer `21`, expected struct GasMix"},
      {"null", "invalid type: null, expected struct GasMix"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(gas_mix_reader(), c.json), c.error) << c.json;
}

TEST(ReadWaterType, LowerCaseNamesOnly) {
  EXPECT_EQ(read_water_type(parse(R"("salt")")).value(), plan::WaterType::Salt);
  EXPECT_EQ(read_water_type(parse(R"("fresh")")).value(), plan::WaterType::Fresh);
  // A variant may also be written as a map with the name as its single key and null as the value.
  // Any other value under the key, or a second key, is refused further down.
  EXPECT_EQ(read_water_type(parse(R"({"fresh":null})")).value(), plan::WaterType::Fresh);
  EXPECT_EQ(read_water_type(parse(R"("en13319")")).value(), plan::WaterType::En13319);
  EXPECT_EQ(read_water_type(parse(R"("Fresh")")).error(),
            "unknown variant `Fresh`, expected one of `salt`, `fresh`, `en13319`");
  EXPECT_FALSE(read_water_type(parse(R"({"fresh":1})")).ok());
  EXPECT_EQ(read_water_type(parse("3")).error(), "invalid type: integer `3`, expected string or map");
  EXPECT_EQ(read_water_type(parse(R"({"salt":null,"fresh":null})")).error(),
            "invalid value: map, expected map with a single key");
}

// Members that may be absent stay empty, whether they are left out or given as null. The three
// required ones are reported by name when missing, and errors inside the nested mix come through
// unchanged.
TEST(AnalysisInputReader, MembersDefaultsAndForms) {
  const auto& reader = analysis_input_reader();
  const AnalysisInput in =
      reader(parse(R"({"mix":{"o2Percent":32,"hePercent":0},"depthM":30,"maxPpo2":1.4,"waterType":null,"x":1})"),
             json::Discipline::Command)
          .value();
  EXPECT_EQ(in.mix, (GasMix{32, 0}));
  EXPECT_EQ(in.depthM, 30);
  EXPECT_EQ(in.maxPpo2, 1.4);
  EXPECT_FALSE(in.waterType);
  EXPECT_FALSE(in.altitudeM);
  EXPECT_FALSE(in.gasTemperatureC);

  // The array form follows the order mix, depthM, maxPpo2, waterType, altitudeM, gasTemperatureC.
  // The nested mix can itself be an array.
  const AnalysisInput arr =
      reader(parse(R"([[21,35], 60, 1.3, "fresh", 1000, 20])"), json::Discipline::Command).value();
  EXPECT_EQ(arr.mix, (GasMix{21, 35}));
  EXPECT_EQ(arr.waterType, plan::WaterType::Fresh);
  EXPECT_EQ(arr.altitudeM, 1000.0);
  EXPECT_EQ(arr.gasTemperatureC, 20.0);

  EXPECT_EQ(error_of(reader, R"({"mix":[21,0],"depthM":30})"), "missing field `maxPpo2`");
  // Three members could be named here had depthM and maxPpo2 both been absent; with depthM and mix
  // missing, the mix is reported because the check follows the member order, not the text.
  EXPECT_EQ(error_of(reader, R"({"maxPpo2":1.4})"), "missing field `mix`");
  EXPECT_EQ(error_of(reader, R"([[21,0],30])"), "invalid length 2, expected struct AnalysisInput with 6 elements");
  // Seven elements are one more than the record has. The nulls for the three optional positions
  // are accepted, and it is the extra element that is refused.
  EXPECT_EQ(error_of(reader, R"([[21,0],30,1.4,null,null,null,7])"),
            "invalid length 7, expected fewer elements in array");
  EXPECT_EQ(error_of(reader, R"({"mix":[21,0],"depthM":30,"maxPpo2":1.4,"waterType":"Salt"})"),
            "unknown variant `Salt`, expected one of `salt`, `fresh`, `en13319`");
  EXPECT_EQ(error_of(reader, R"({"mix":{"o2Percent":21},"depthM":30,"maxPpo2":1.4})"), "missing field `hePercent`");
}

TEST(IcdSwitchInputReader, FourMembersCeilingOptional) {
  const auto& reader = icd_switch_input_reader();
  // The two gases are read independently, so one may be an array and the other an object.
  const IcdSwitchInput in =
      reader(parse(R"({"fromGas":[18,45],"toGas":{"o2Percent":50,"hePercent":0},"depthM":21})"),
             json::Discipline::Command)
          .value();
  EXPECT_EQ(in.fromGas, (GasMix{18, 45}));
  EXPECT_EQ(in.toGas, (GasMix{50, 0}));
  EXPECT_EQ(in.depthM, 21);
  EXPECT_FALSE(in.ceilingM);

  // An array has to hold all four positions. An absent ceiling is written as null there, because
  // leaving the position out gives the length error below, while an object may simply omit the
  // member.
  EXPECT_EQ(reader(parse(R"([[18,45],[50,0],21,null])"), json::Discipline::Command).value().ceilingM, std::nullopt);
  EXPECT_EQ(reader(parse(R"([[18,45],[50,0],21,20.9])"), json::Discipline::Command).value().ceilingM, 20.9);
  EXPECT_EQ(error_of(reader, R"([[18,45],[50,0],21])"), "invalid length 3, expected struct IcdSwitchInput with 4 elements");
  EXPECT_EQ(error_of(reader, R"({"depthM":21})"), "missing field `fromGas`");
  EXPECT_EQ(error_of(reader, R"({"fromGas":[18,45],"depthM":21})"), "missing field `toGas`");
}

TEST(IcdCheckConfigReader, ElevenRequiredMembersAndMinDepthDefault) {
  const auto& reader = plan::icd_check_config_reader();
  // Kept without the outer braces so that the checks below can wrap it as it is, cut its last
  // member off or append to it.
  const std::string all_but_min_depth =
      R"("checkN2FractionIncrease":true,"maxN2FractionIncrease":25,"checkHeFractionDecrease":false,)"
      R"("maxHeFractionDecrease":10,"checkPpn2Increase":true,"maxPpn2Increase":0.4,"checkPpheDecrease":true,)"
      R"("maxPpheDecrease":0.6,"checkCeilingSwitch":false,"checkEadConsistency":true,"eadToleranceM":3)";
  const auto config = reader(parse("{" + all_but_min_depth + "}"), json::Discipline::Command);
  ASSERT_TRUE(config.ok()) << config.error();
  // minDepthM is not in the text, so 80 is the default the reader fills in.
  EXPECT_EQ(config->minDepthM, 80);
  EXPECT_EQ(config->maxN2FractionIncrease, 25);
  EXPECT_FALSE(config->checkHeFractionDecrease);

  EXPECT_EQ(error_of(reader, "{}"), "missing field `checkN2FractionIncrease`");
  // eadToleranceM is the last member, so cutting from the comma in front of it leaves valid JSON
  // with ten members.
  const std::string without_tolerance = all_but_min_depth.substr(0, all_but_min_depth.find(R"(,"eadToleranceM")"));
  EXPECT_EQ(error_of(reader, "{" + without_tolerance + "}"), "missing field `eadToleranceM`");
  // The second eadToleranceM has a different value from the first. Neither one wins: the
  // repetition itself is the error.
  EXPECT_EQ(error_of(reader, "{" + all_but_min_depth + R"(,"eadToleranceM":2})"), "duplicate field `eadToleranceM`");
  // The wrong type is reported although ten required members are also missing, so a member's value
  // is checked before absent members are looked for.
  EXPECT_EQ(error_of(reader, R"({"checkN2FractionIncrease":1})"), "invalid type: integer `1`, expected a boolean");
  EXPECT_EQ(error_of(reader, "[true,20,true,15,true,0.5,true,0.5,true,true]"),
            "invalid length 10, expected struct IcdCheckConfig with 12 elements");
  // Eleven elements are enough here, because the twelfth, minDepthM, has a default. This differs
  // from the optional ceiling above, whose position must be present in an array.
  EXPECT_EQ(reader(parse("[true,20,true,15,true,0.5,true,0.5,true,true,2]"), json::Discipline::Command)->minDepthM,
            80);
}

TEST(ValidateGasMix, ChecksInOrder) {
  struct Case {
    double o2;
    double he;
    const char* error;  // "" when valid
  };
  const char* kO2 = "Oxygen must be more than 0 % and at most 100 %.";
  const char* kHe = "Helium must be between 0 % and 100 %.";
  const char* kSum = "Oxygen and helium together cannot exceed 100 %.";
  // Oxygen is checked first, then helium, then the sum, so 0/100 names oxygen. The lower bound
  // excludes zero for oxygen but not for helium, which is why -0.0 fails for one and passes for
  // the other. NaN must fail the oxygen check. Helium at exactly 100 is refused on its own, before
  // the sum is looked at. The sum has a small tolerance for rounding: 21 + 79.0000000001 passes,
  // 21 + 80 does not.
  const Case cases[] = {
      {21, 35, ""},       {0, 0, kO2},          {-0.0, 0, kO2},       {100.5, 0, kO2},     {NAN, 0, kO2},
      {21, -1, kHe},      {21, -0.0, ""},       {21, 100, kHe},       {0, 100, kO2},       {21, INFINITY, kHe},
      {21, 80, kSum},     {21, 79.0000000001, ""}, {50, 50.0000000005, ""},
  };
  for (const Case& c : cases) {
    const Status s = validate_gas_mix(c.o2, c.he);
    EXPECT_EQ(s.ok() ? std::string() : s.error(), c.error) << c.o2 << "/" << c.he;
  }
}

TEST(GasToolEnvironment, AltitudeThenTemperature) {
  const char* kAltitude = "Altitude must be a number between 0 and 6000 m.";
  const char* kTemperature = "Gas temperature must be a number between -5 and 50 °C.";
  EXPECT_TRUE(gas_tool_environment(plan::WaterType::Salt, 6000.0, std::nullopt).ok());
  EXPECT_TRUE(gas_tool_environment(plan::WaterType::Salt, -0.0, std::nullopt).ok());
  EXPECT_EQ(gas_tool_environment(plan::WaterType::Salt, 6000.001, std::nullopt).error(), kAltitude);
  // Both values are out of range, and the altitude is the one reported. The bounds themselves are
  // valid: 0 and 6000 m, -5 and 50 °C.
  EXPECT_EQ(gas_tool_environment(plan::WaterType::Salt, -1.0, 100.0).error(), kAltitude);
  EXPECT_TRUE(gas_tool_environment(plan::WaterType::Salt, std::nullopt, -5.0).ok());
  EXPECT_TRUE(gas_tool_environment(plan::WaterType::Salt, std::nullopt, 50.0).ok());
  EXPECT_EQ(gas_tool_environment(plan::WaterType::Salt, std::nullopt, 50.5).error(), kTemperature);

  // Without an altitude the surface pressure is the sea level value, and without a temperature the
  // factor is 1, the same as for gas at 0 °C.
  const GasToolEnvironment sea = gas_tool_environment(plan::WaterType::Salt, std::nullopt, std::nullopt).value();
  EXPECT_EQ(sea.surface_pressure_bar, 1.01325);
  EXPECT_EQ(sea.bar_per_metre, 0.1005181625);
  EXPECT_EQ(sea.temperature_factor, 1.0);
  const GasToolEnvironment lake = gas_tool_environment(plan::WaterType::Fresh, 1000.0, 20.0).value();
  // Pressure falls exponentially with altitude: 1000 m leaves about 0.894 bar of the 1.01325. The
  // comparison allows for the last bits of the exponential, while the constants around it must
  // match exactly.
  EXPECT_DOUBLE_EQ(lake.surface_pressure_bar, 1.01325 * std::exp(1000 / -7990.0));
  EXPECT_EQ(lake.bar_per_metre, 0.0980665);
  // Warmer gas is thinner, in proportion to absolute temperature: 20 °C gives 273.15 / 293.15,
  // about 0.93.
  EXPECT_DOUBLE_EQ(lake.temperature_factor, 273.15 / 293.15);
  EXPECT_EQ(gas_tool_environment(plan::WaterType::En13319, std::nullopt, std::nullopt)->bar_per_metre, 0.10002783);
}

}  // namespace
}  // namespace quorvane::gas
