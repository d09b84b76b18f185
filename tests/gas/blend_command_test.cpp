// The blending command from its JSON argument to its JSON answer.
#include "gas/blend_command.hpp"
#include "gas/tool_commands.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "json/parse.hpp"
#include "json/write.hpp"

namespace quorvane::gas {
namespace {

// The text must be valid JSON, since the parse result is unwrapped unchecked. Errors that come
// back are therefore the reader's, about missing, short or duplicate fields.
Result<BlendingInput> read(const std::string& text) {
  return blending_input_reader()(json::parse(text).value(), json::Discipline::Command);
}

// The prefix tells the two stages apart: "error:" means the input could not be read, "refused:"
// means it was read but the command rejected its values. Anything else is the written JSON answer.
std::string answer(const std::string& text) {
  const Result<BlendingInput> in = read(text);
  if (!in.ok()) return "error: " + in.error();
  const Result<json::Value> out = calculate_gas_blend_command(*in);
  if (!out.ok()) return "refused: " + out.error();
  return json::write(*out);
}

// The reference fill for this group: 50 bar of air taken to 200 bar of 32 % nitrox, which needs
// 27.848 bar of oxygen and 122.152 bar of air.
const char kAirToNitrox[] =
    R"({"current":{"o2Percent":21,"hePercent":0,"pressureBar":50},"target":{"o2Percent":32,"hePercent":0},"targetPressureBar":200})";

// Optional members must be left out altogether, not written as null, so the key lists are compared
// whole and in order.
TEST(CalculateGasBlend, PlainFillHasNoOptionalMembers) {
  const std::string text = answer(kAirToNitrox);
  const json::Value v = json::parse(text).value();
  std::vector<std::string> keys;
  for (const json::Member& m : v.as_object()) keys.push_back(m.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"steps", "finalO2Percent", "finalHePercent", "finalN2Percent",
                                            "finalPressureBar", "isValid"}));
  EXPECT_EQ(*v.find("isValid"), json::Value(true));
  const json::Value& step = v.find("steps")->as_array()[0];
  std::vector<std::string> step_keys;
  for (const json::Member& m : step.as_object()) step_keys.push_back(m.key);
  EXPECT_EQ(step_keys, (std::vector<std::string>{"number", "action", "amountBar", "afterO2Percent", "afterHePercent",
                                                 "afterPressureBar", "instruction"}));
  // The 27.848 bar of oxygen is shown as a whole 28. It is still a floating-point number and
  // prints as 28.0, while the step number is an integer and prints as 1.
  EXPECT_NE(text.find(R"({"number":1,"action":"Add Oxygen","amountBar":28.0,)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("instruction":"Fill with air to 200 bar. Add 122 bar"})"), std::string::npos) << text;
}

TEST(CalculateGasBlend, ArrayFormReadsTheSame) {
  // Structs can also come as arrays, with values in field order and trailing optional ones left
  // out. The whole answers are compared, so both forms must give the same plan.
  EXPECT_EQ(answer("[[21,0,50],[32,0],200]"), answer(kAirToNitrox));
  // A null supply is no supply.
  EXPECT_EQ(answer("[[21,0,50],[32,0],200,null]"), answer(kAirToNitrox));
}

TEST(CalculateGasBlend, EverythingTogether) {
  // Objects and arrays are mixed on purpose: the oxygen sources are objects and the top-up sources
  // are pairs of size and pressure. The supply, the cylinder size and the two temperatures each
  // bring optional output.
  const std::string text = answer(
      R"({"current":{"o2Percent":21,"hePercent":0,"pressureBar":50},"target":{"o2Percent":32,"hePercent":0},"targetPressureBar":200,)"
      R"("supply":{"targetSizeL":12,"oxygenSources":[{"sizeL":50,"pressureBar":120},{"sizeL":10,"pressureBar":60}],"topUpSources":[[12,200],[12,200]]},)"
      R"("cylinderSizeL":12,"fillTemperatureC":40,"settledTemperatureC":15})");
  const json::Value v = json::parse(text).value();
  std::vector<std::string> keys;
  for (const json::Member& m : v.as_object()) keys.push_back(m.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"steps", "finalO2Percent", "finalHePercent", "finalN2Percent",
                                            "finalPressureBar", "isValid", "supplyReport", "addedVolumes",
                                            "fillToBar"}));
  const json::Value& step = v.find("steps")->as_array()[0];
  // Fatal checks, because the lines that follow presume a step carrying both optional members.
  ASSERT_NE(step.find("decant"), nullptr);
  ASSERT_NE(step.find("fillToBar"), nullptr);
  EXPECT_EQ(step.as_object().back().key, "fillToBar");
  EXPECT_NE(text.find(R"("decant":{"gas":"Oxygen","achievable":true,)"), std::string::npos) << text;
  // The 60 bar source is used before the 120 bar one although it is listed second. sourceIndex
  // refers to the position in the input list, not to the order of use.
  EXPECT_NE(text.find(R"("stages":[{"sourceIndex":1,"sourceSizeL":10.0,"sourceStartBar":60.0,"sourceAfterBar":)"),
            std::string::npos)
      << text;
  const json::Value& report = *v.find("supplyReport");
  // Oxygen can be supplied, but the top-up cannot. Equalising a 12 L target at 77.8 bar with two
  // 12 L cylinders at 200 bar gives about 139 and then 169 bar, short of 200. This shows in the
  // flag, with no warning added.
  EXPECT_EQ(*report.find("achievable"), json::Value(false));
  // Two oxygen and two top-up cylinders are reported. The index starts again at 0 for each gas, so
  // it identifies a cylinder only together with the gas name.
  EXPECT_EQ(report.find("remaining")->as_array().size(), 4u);
  EXPECT_EQ(*report.find("warnings"), json::Value::array());
  EXPECT_NE(text.find(R"({"gas":"TopUp","sourceIndex":0,"sizeL":12.0,"startPressureBar":200.0,)"), std::string::npos)
      << text;
  const json::Value& volumes = *v.find("addedVolumes");
  EXPECT_EQ(volumes.as_object()[0].key, "oxygenL");
  EXPECT_EQ(volumes.as_object()[1].key, "heliumL");
  EXPECT_EQ(volumes.as_object()[2].key, "topUpL");
  // Absolute temperatures of 40 °C and 15 °C give a factor of 1.0868, so the warm cylinder has to
  // read about 217.4 bar to settle at 200.
  EXPECT_DOUBLE_EQ(v.find("fillToBar")->as_double(), 200 * 313.15 / 288.15);
}

TEST(CalculateGasBlend, SupplyWithOnlyTheTargetSize) {
  // With no sources listed there is nothing to fall short, so the report is present, achievable
  // and empty.
  const std::string text = answer(
      R"({"current":[21,0,50],"target":[32,0],"targetPressureBar":200,"supply":{"targetSizeL":12}})");
  EXPECT_NE(text.find(R"("supplyReport":{"achievable":true,"remaining":[],"warnings":[]})"), std::string::npos)
      << text;
}

TEST(CalculateGasBlend, WarningsAndBleedAreWritten) {
  // The start mix already equals the target but holds 50 bar too much. The search text stops after
  // the bleedToBar key because the computed value can sit a hair off 100.
  const std::string text = answer(R"([[32,0,150],[32,0],100])");
  EXPECT_NE(text.find(R"("isValid":false,"warnings":[{"severity":"Error","message":"Bleed the cylinder from 150 bar down to 100 bar first: it already holds more of one gas than this mix allows","code":"blendRequiresBleedDown"}],"bleedToBar":)"),
            std::string::npos)
      << text;
}

TEST(BlendingInputReader, Errors) {
  // Object input names the missing field, including fields of nested structs. Array input has no
  // names, so it reports the struct and its full element count instead.
  EXPECT_EQ(answer(R"({"target":[32,0],"targetPressureBar":200})"), "error: missing field `current`");
  EXPECT_EQ(answer(R"({"current":[21,0,50],"target":[32,0]})"), "error: missing field `targetPressureBar`");
  EXPECT_EQ(answer(R"({"current":{"o2Percent":21,"hePercent":0},"target":[32,0],"targetPressureBar":200})"),
            "error: missing field `pressureBar`");
  EXPECT_EQ(answer(R"({"current":[21,0,50],"target":[32,0],"targetPressureBar":200,"supply":{}})"),
            "error: missing field `targetSizeL`");
  EXPECT_EQ(answer(R"([[21,0,50],[32,0],200,{"targetSizeL":12,"oxygenSources":[{"sizeL":10}]}])"),
            "error: missing field `pressureBar`");
  // Seven counts the optional elements too, although three are enough to be read. Only this part
  // of the message is checked, so the wording around it may change.
  const std::string short_input = answer(R"([[21,0,50],[32,0]])");
  EXPECT_NE(short_input.find("expected struct BlendingInput with 7 elements"), std::string::npos) << short_input;
  const std::string short_tank = answer(R"([[21,0],[32,0],200])");
  EXPECT_NE(short_tank.find("expected struct TankState with 3 elements"), std::string::npos) << short_tank;
  // The supply itself is in array form here: target size 12, then a list of oxygen sources whose
  // single entry has a size but no pressure.
  const std::string short_source = answer(R"([[21,0,50],[32,0],200,[12,[[10]]]])");
  EXPECT_NE(short_source.find("expected struct SourceCylinder with 2 elements"), std::string::npos) << short_source;
  const std::string bad_supply = answer(R"([[21,0,50],[32,0],200,"lots"])");
  EXPECT_NE(bad_supply.find("expected struct BlendingSupply"), std::string::npos) << bad_supply;
  EXPECT_NE(answer(R"([[21,0,50],[32,0],200,[]])").find("expected struct BlendingSupply with 4 elements"),
            std::string::npos);
  // A repeated key is an error even when both values are the same; neither one silently wins.
  EXPECT_EQ(answer(R"({"current":[21,0,50],"current":[21,0,50],"target":[32,0],"targetPressureBar":200})"),
            "error: duplicate field `current`");
}

// A mix or a cylinder pressure no fill can have is refused with the value as
// given; the bounds themselves are fills.
TEST(CalculateGasBlend, ImpossibleMixesAndPressuresAreRefused) {
  // Each value appears in the message as it was given, so 1e308 and 1e16 must keep their exponent
  // form. In the fifth case oxygen and helium are both out of range, and oxygen is the one
  // reported. The joint limit matters when each part is valid alone, as with 50 + 60 = 110.
  const std::pair<const char*, const char*> cases[] = {
      {R"([[150,0,50],[32,0],200])", "refused: Current oxygen must be between 0 and 100 %. It is 150 %."},
      {R"([[21,0,-50],[32,0],200])", "refused: Current pressure must be between 0 and 400 bar. It is -50 bar."},
      {R"([[21,0,50],[32,0],1e308])", "refused: Target pressure must be between 0 and 400 bar. It is 1e+308 bar."},
      {R"([[21,0,50],[32,1e16],200])", "refused: Target helium must be between 0 and 100 %. It is 1e+16 %."},
      {R"([[21,0,50],[-32,200],200])", "refused: Target oxygen must be between 0 and 100 %. It is -32 %."},
      {R"([[50,60,50],[32,0],200])",
       "refused: Current oxygen and helium together cannot exceed 100 %. They are 110 %."},
  };
  for (const auto& [text, refusal] : cases) EXPECT_EQ(answer(text), refusal) << text;
  // These sit on the bounds: 0 and 400 bar, 0 and 100 %. The check is only that a plan comes back,
  // not that it is a valid one; rfind with position 0 tests for a prefix.
  for (const char* text : {R"([[21,0,0],[100,0],400])", R"([[0,100,400],[0,0],0])"}) {
    EXPECT_EQ(answer(text).rfind("{\"steps\":", 0), 0u) << text;
  }
}

TEST(CalculateGasBlend, SupplyNumbersOutOfRangeStillAnswer) {
  // The supply's own checks turn impossible cylinders into warnings.
  const std::string out = answer(R"([[21,0,50],[32,0],200,[12,[[1e308,1e308]]]])");
  EXPECT_EQ(out.rfind("{\"steps\":", 0), 0u) << out;
}

}  // namespace
}  // namespace quorvane::gas
