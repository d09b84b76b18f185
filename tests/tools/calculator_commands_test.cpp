// The calculator commands through the dispatcher, from JSON arguments to JSON
// answers: argument reading, validation messages and the written answer.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "dispatch/command_set.hpp"
#include "json/parse.hpp"
#include "json/value.hpp"
#include "support/command_harness.hpp"

namespace quorvane::tools {
namespace {

// Built on the first call and then shared by the tests in this file, which spares setting up the
// commands for every case. It is handed out as const.
const testing::CommandHarness& commands() {
  static const testing::CommandHarness harness;
  return harness;
}

// The answer text, or "error: <message>".
std::string answer(std::string_view command, const std::string& arguments) {
  const auto a = commands().call(command, arguments);
  return a.ok() ? a.json() : "error: " + a.message();
}

// The answer parsed, for reading single members; a rejection fails the test.
json::Value answer_value(std::string_view command, const std::string& arguments) {
  const auto a = commands().call(command, arguments);
  // A non-fatal check, because the fatal kind returns without a value and cannot be used in a
  // function that returns one. After a rejection the empty object is parsed instead, so the
  // failure is recorded here and the caller still gets a value to look into.
  EXPECT_TRUE(a.ok()) << command << " " << arguments << ": " << a.message();
  auto v = json::parse(a.ok() ? a.json() : "{}");
  return v.ok() ? *v : json::Value();
}

// The input is pasted into the request as raw JSON, so a case can pass an object, a positional
// array or a wrongly typed value. The text must itself be valid JSON for the case to reach the
// argument reader.
std::string oxygen(const std::string& input) { return answer("tools_oxygen_exposure", R"({"input":)" + input + "}"); }
std::string rmv(const std::string& input) { return answer("tools_rmv_from_dive", R"({"input":)" + input + "}"); }
std::string min_gas(const std::string& input) { return answer("tools_minimum_gas", R"({"input":)" + input + "}"); }
std::string adherence(const std::string& planned, const std::string& actual) {
  return answer("analyze_adherence", R"({"planned":)" + planned + R"(,"actual":)" + actual + "}");
}
// A missing or non-numeric member is recorded as a failure and then read as 0.0, so the test goes
// on without touching a null pointer.
double member(const json::Value& answer, std::string_view key) {
  const json::Value* v = answer.find(key);
  EXPECT_TRUE(v != nullptr && v->is_number()) << key;
  return v != nullptr && v->is_number() ? v->as_double() : 0.0;
}

// The input is the JSON of the argument alone. The expected text is compared in full, either as
// the answer or as the message with its "error: " prefix.
struct TextCase {
  std::string input;
  std::string expected;
};

TEST(CalculatorCommands, OxygenExposure) {
  // At 0.5 bar the exposure counts nothing and the limits are null, meaning that there is none.
  // The same struct can be given as an array in field order. Where both values are out of range,
  // as with 3.01 bar and -1 min, the ppO2 message comes first. Reading errors name the argument
  // and the command, range errors do not.
  const std::vector<TextCase> cases = {
      {R"({"ppo2Bar":0.5,"durationMin":10})",
       R"({"cnsPercent":0.0,"otu":0.0,"singleExposureLimitMin":null,"otuLimitMin":null,"cnsStatus":"ok",)"
       R"("otuStatus":"ok","cnsAdvisoryPercent":80.0,"cnsLimitPercent":100.0,"otuAdvisory":200.0,"otuLimit":300.0})"},
      {"[0.5, 0]",
       R"({"cnsPercent":0.0,"otu":0.0,"singleExposureLimitMin":null,"otuLimitMin":null,"cnsStatus":"ok",)"
       R"("otuStatus":"ok","cnsAdvisoryPercent":80.0,"cnsLimitPercent":100.0,"otuAdvisory":200.0,"otuLimit":300.0})"},
      {R"({"ppo2Bar":3.01,"durationMin":-1})", "error: ppO2 must be a number greater than 0 and at most 3.0 bar."},
      {R"({"ppo2Bar":0,"durationMin":10})", "error: ppO2 must be a number greater than 0 and at most 3.0 bar."},
      {R"({"ppo2Bar":1.2,"durationMin":-1})", "error: Exposure time must be 0 minutes or more."},
      {R"({"durationMin":10})",
       "error: invalid args `input` for command `tools_oxygen_exposure`: missing field `ppo2Bar`"},
      {R"({"ppo2Bar":1.2})",
       "error: invalid args `input` for command `tools_oxygen_exposure`: missing field `durationMin`"},
      {"[1.2]",
       "error: invalid args `input` for command `tools_oxygen_exposure`: invalid length 1, expected struct "
       "OxygenExposureInput with 2 elements"},
      {R"({"ppo2Bar":"1.2","durationMin":10})",
       "error: invalid args `input` for command `tools_oxygen_exposure`: invalid type: string \"1.2\", expected f64"},
  };
  for (const auto& c : cases) EXPECT_EQ(oxygen(c.input), c.expected) << c.input;
  // 1.4 bar for 45 minutes: 45 x 0.6667 % CNS.
  const auto r = answer_value("tools_oxygen_exposure", R"({"input":{"ppo2Bar":1.4,"durationMin":45}})");
  // The answer is computed in floating point, so the product 45 x 0.6667 is compared with a
  // tolerance and not as text.
  EXPECT_NEAR(member(r, "cnsPercent"), 30.0015, 1e-9);
}

TEST(CalculatorCommands, RmvFromDive) {
  // Left without braces and without a water type, so each case can complete it, leave out the type
  // or repeat a field.
  const std::string base =
      R"("cylinderSizeL":12,"cylinderCount":1,"startPressureBar":200,"endPressureBar":50,"durationMin":40,"avgDepthM":20)";
  const std::string text = rmv("{" + base + R"(,"waterType":"salt"})");
  // The gas used is 12 L x 1 x (200 - 50) bar = 1800 L. Only the start of the text is compared,
  // because the figures that follow have long fractions and are checked as numbers.
  EXPECT_TRUE(text.starts_with(R"({"gasUsedL":1800.0,"rmvLPerMin":)")) << text;
  const auto sea = answer_value("tools_rmv_from_dive", R"({"input":{)" + base + R"(,"waterType":"salt"}})");
  // 1800 L in 40 min is 45 L/min at depth. Divided by 3.02361325 / 1.01325 = 2.98407 this gives
  // 15.08 L/min at the surface, and divided by the 12 L cylinder 1.2567 bar/min.
  EXPECT_NEAR(member(sea, "rmvLPerMin"), 15.0800536, 1e-7);
  EXPECT_NEAR(member(sea, "sacBarPerMin"), 1.2566711, 1e-7);
  EXPECT_NEAR(member(sea, "avgAmbientBar"), 3.02361325, 1e-12);

  // Equivalent spellings give the very same answer.
  for (const std::string& same : {"{" + base + R"(,"waterType":{"salt":null},"altitudeM":null})",
                                  "{" + base + R"(,"waterType":"salt","altitudeM":0,"extra":true})",
                                  std::string(R"([12,1,200,50,40,20,"salt"])"),
                                  std::string(R"([12,1,200,50,40,20,"salt",null])")}) {
    // Equality with the first answer's text shows that a variant may be written as a map with a
    // null, that a null altitude, one of 0 and none at all mean the same, and that unknown fields
    // are ignored.
    EXPECT_EQ(rmv(same), text) << same;
  }
  // At altitude the ambient pressure at the same depth is lower, so the same 45 L/min is divided
  // by a smaller factor and the rate rises from 15.08 to 16.08.
  const auto high = answer_value("tools_rmv_from_dive", R"({"input":{)" + base + R"(,"waterType":"salt","altitudeM":2000}})");
  EXPECT_NEAR(member(high, "rmvLPerMin"), 16.0758134, 1e-7);

  const std::string prefix = "error: invalid args `input` for command `tools_rmv_from_dive`: ";
  // Variant names are case-sensitive, and 2.0 is refused for a count although it is whole. When
  // several fields are missing the first in field order is named: durationMin, not avgDepthM. An
  // array of 7 may leave out the altitude, but 6 lacks the water type, and the message counts all
  // 8 fields. The last two cases are read successfully and fail only in the range checks, hence no
  // prefix.
  const std::vector<TextCase> errors = {
      {"{" + base + R"(,"waterType":"Salt"})",
       prefix + "unknown variant `Salt`, expected one of `salt`, `fresh`, `en13319`"},
      {"{" + base + R"(,"waterType":{"salt":1}})", prefix + "invalid type: integer `1`, expected unit"},
      {"{" + base + "}", prefix + "missing field `waterType`"},
      {R"({"cylinderSizeL":12,"cylinderCount":1,"startPressureBar":200,"endPressureBar":50,"waterType":"salt"})",
       prefix + "missing field `durationMin`"},
      {"{" + base + R"(,"durationMin":40,"waterType":"salt"})", prefix + "duplicate field `durationMin`"},
      {R"({"cylinderSizeL":12,"cylinderCount":2.0,"startPressureBar":200,"endPressureBar":50,"durationMin":40,"avgDepthM":20,"waterType":"salt"})",
       prefix + "invalid type: floating point `2.0`, expected u32"},
      {R"({"cylinderSizeL":12,"cylinderCount":-1,"startPressureBar":200,"endPressureBar":50,"durationMin":40,"avgDepthM":20,"waterType":"salt"})",
       prefix + "invalid value: integer `-1`, expected u32"},
      {R"([12,1,200,50,40,20])", prefix + "invalid length 6, expected struct RmvFromDiveInput with 8 elements"},
      {R"({"cylinderSizeL":12,"cylinderCount":0,"startPressureBar":200,"endPressureBar":50,"durationMin":40,"avgDepthM":20,"waterType":"fresh"})",
       "error: Use at least one cylinder."},
      {"{" + base + R"(,"waterType":"en13319","altitudeM":-5})",
       "error: Altitude must be 0 metres (sea level) or higher."},
  };
  for (const auto& c : errors) EXPECT_EQ(rmv(c.input), c.expected) << c.input;
}

TEST(CalculatorCommands, MinimumGas) {
  // Round figures keep the sums visible: 10 m at 10 m/min is an ascent of 1 min, with one diver, a
  // stress factor of 1 and no stop.
  const std::string base =
      R"("depthM":10,"targetDepthM":0,"rmvLPerMin":10,"stressFactor":1,"divers":1,"problemSolvingMin":1,)"
      R"("ascentRateMPerMin":10,"stopMin":0,"cylinderSizeL":10,"cylinderCount":1,"waterType":"salt")";
  const std::string sea = min_gas("{" + base + "}");
  EXPECT_TRUE(sea.starts_with(R"({"volumeL":36.0,"pressureBar":5.0,"ascentTimeMin":1.0,"avgAscentAmbientBar":)")) << sea;
  // Eleven values are enough, since the altitude, the twelfth, is optional. The answer must match
  // the object form character for character.
  EXPECT_EQ(min_gas(R"([10,0,10,1,1,1,10,0,10,1,"salt"])"), sea);
  const auto high = answer_value("tools_minimum_gas", R"({"input":{)" + base + R"(,"altitudeM":1500}})");
  EXPECT_EQ(member(high, "volumeL"), 38.0);
  // The pressure stays the same although the volume grows: 36 L and 38 L in a 10 L cylinder are
  // 3.6 and 3.8 bar, and both are answered as 5.0.
  EXPECT_EQ(member(high, "pressureBar"), 5.0);

  const std::string prefix = "error: invalid args `input` for command `tools_minimum_gas`: ";
  // Of several missing fields the first in order is reported. Too short and too long arrays have
  // different messages: 10 values lack the water type, 13 exceed the 12 fields. In the last case
  // divers, cylinder size and cylinder count are all zero, and the check on divers speaks first.
  const std::vector<TextCase> errors = {
      {R"({"depthM":10,"targetDepthM":0,"rmvLPerMin":10,"divers":1})", prefix + "missing field `stressFactor`"},
      {R"([10,0,10,1,1,1,10,0,10,1])", prefix + "invalid length 10, expected struct MinimumGasInput with 12 elements"},
      {R"([10,0,10,1,1,1,10,0,10,1,"salt",null,5])", prefix + "invalid length 13, expected fewer elements in array"},
      {R"([10,10,10,1,1,1,10,0,10,1,"salt"])", "error: Depth must be deeper than the target depth."},
      {R"([10,0,10,1,0,1,10,0,0,0,"salt"])", "error: Use at least one diver."},
  };
  for (const auto& c : errors) EXPECT_EQ(min_gas(c.input), c.expected) << c.input;
}

TEST(CalculatorCommands, AdherenceReadsPlannedPpO2Leniently) {
  // Pairs a raw JSON value for the planned ppO2 with the peak the answer must then show.
  struct Case {
    std::string ppo2;
    std::string planned_peak;  // as written in the answer
  };
  // Numbers and strings that hold just a number are accepted, with a leading plus and surrounding
  // white space allowed. Zero, negative values and whatever else is listed count as not given.
  // None of these rejects the request, unlike a wrong type in the other fields.
  const std::vector<Case> cases = {
      {R"(" 1.3 ")", "1.3"},
      {"\"\\u00a01.3\\u3000\"", "1.3"},  // Unicode white space is trimmed too
      {R"("+1.25")", "1.25"},
      {"1.4", "1.4"},
      {"0", "null"},
      {"-1", "null"},
      {"true", "null"},
      {R"("high")", "null"},
      {R"("1.3 bar")", "null"},
      {R"("")", "null"},
      {"null", "null"},
      {R"({"v":1})", "null"},
  };
  for (const auto& c : cases) {
    // A single planned step makes its ppO2 the planned peak. The comma after the expected value
    // ends the match, so 1.3 cannot be found inside a longer number such as 1.35.
    const std::string out = adherence(R"([{"time":0,"depth":0,"ppO2":)" + c.ppo2 + "}]", "[]");
    EXPECT_NE(out.find(R"("plannedPeakPpo2Bar":)" + c.planned_peak + ","), std::string::npos) << c.ppo2 << " -> " << out;
  }
}

TEST(CalculatorCommands, AdherenceArguments) {
  const std::string planned_prefix = "error: invalid args `planned` for command `analyze_adherence`: ";
  const std::string actual_prefix = "error: invalid args `actual` for command `analyze_adherence`: ";
  // Both lists are raw JSON. Only the start of the answer is given, so an accepted request needs
  // no full report here and the order of reading can be shown by the argument name alone.
  struct Case {
    std::string planned;
    std::string actual;
    std::string expected_prefix;  // the answer starts with this
  };
  // The second case mixes positional and named entries in one list, with a null for an absent
  // value and an unknown field that is passed over. The others break one rule each, except the
  // last, where both lists are wrong and only the planned one is reported.
  const std::vector<Case> cases = {
      {"[]", "[]", R"({"adherenceScore":100.0,)"},
      {R"([[0,0],[10,20,"stop",1.2],{"time":20,"depth":0,"extra":[1]}])", R"([[0,0,null,22.5],{"timeMin":5,"depthM":10}])",
       R"({"adherenceScore":)"},
      {"{}", "[]", planned_prefix + "invalid type: map, expected a sequence"},
      {"[]", "null", actual_prefix + "invalid type: null, expected a sequence"},
      {"[1]", "[]", planned_prefix + "invalid type: integer `1`, expected struct PlannedStep"},
      {R"([{"time":0}])", "[]", planned_prefix + "missing field `depth`"},
      {R"([{"time":0,"depth":1,"time":2}])", "[]", planned_prefix + "duplicate field `time`"},
      {R"([{"time":0,"depth":1,"type":3}])", "[]", planned_prefix + "invalid type: integer `3`, expected a string"},
      {"[[0]]", "[]", planned_prefix + "invalid length 1, expected struct PlannedStep with 4 elements"},
      {"[[0,1,null,null,5]]", "[]", planned_prefix + "invalid length 5, expected fewer elements in array"},
      {"[]", R"([{"time":0,"depth":5}])", actual_prefix + "missing field `timeMin`"},
      {"[]", R"([{"timeMin":0,"depthM":5,"ppo2Bar":"1.2"}])",
       actual_prefix + "invalid type: string \"1.2\", expected f64"},
      // The planned argument is read first.
      {"[1]", "[1]", planned_prefix},
  };
  for (const auto& c : cases) {
    const std::string out = adherence(c.planned, c.actual);
    EXPECT_EQ(out.substr(0, c.expected_prefix.size()), c.expected_prefix) << c.planned << " / " << c.actual;
    // An error must be the sentence alone, with no part of a JSON report in it.
    if (c.expected_prefix.starts_with("error")) {
      EXPECT_EQ(out.find('{'), std::string::npos) << out;
    }
  }
  // A missing argument, and arguments that are not an object at all.
  EXPECT_EQ(answer("analyze_adherence", R"({"actual":[]})"),
            planned_prefix + "command analyze_adherence missing required key planned");
  // With the planned list present and valid, reading goes on to the second argument and names that
  // one as missing.
  EXPECT_EQ(answer("analyze_adherence", R"({"planned":[]})"),
            actual_prefix + "command analyze_adherence missing required key actual");
  // An array in place of the arguments object is not read by position. It is reported as lacking
  // the required key.
  EXPECT_EQ(answer("tools_oxygen_exposure", "[0.5,10]"),
            "error: invalid args `input` for command `tools_oxygen_exposure`: command tools_oxygen_exposure missing "
            "required key input");
}

// The lists inside a request are bounded: one entry past its bound and the
// command answers with a sentence that names the bound and the count, for
// every command that reads the list; at the bound it computes as usual. The
// text of the largest request within the bounds stays inside the commands'
// text bounds.
TEST(CalculatorCommands, ListsPastTheirBoundsAreRefusedWithASentence) {
  // The comma goes before each item but the first, so the text stays valid JSON for any count, and
  // zero items give an empty list.
  const auto repeated = [](const std::string& item, std::size_t n) {
    std::string out = "[";
    for (std::size_t i = 0; i < n; ++i) out += (i ? "," : "") + item;
    return out + "]";
  };
  // One valid segment, repeated unchanged. Its content does not matter for the bound, which
  // concerns the number of entries.
  const std::string segment = R"({"startTimeMin":0,"depthM":10,"durationMin":1})";
  const std::string rest = R"("tank":{"sizeL":12,"startPressureBar":200},)"
                           R"("config":{"sacLPerMin":20,"surfacePressureBar":1.01325,"waterType":"salt"})";
  // Must outlive the table below, which keeps pointers into its characters. The plain calculation
  // takes no reserve and gets an empty string instead.
  const std::string reserve = R"(,"reserveFraction":0.33)";
  // The commands name their list differently, so each row carries its key along with the extra
  // members its command needs.
  const struct {
    const char* command;
    const char* key;
    const char* more;
  } consumption[] = {
      {"consumption_calculate", "segments", ""},
      {"consumption_turn_pressure", "outboundSegments", reserve.c_str()},
      {"consumption_waypoint_gas", "remainingSegments", reserve.c_str()},
      {"consumption_max_time", "segments", reserve.c_str()},
  };
  for (const auto& c : consumption) {
    SCOPED_TRACE(c.command);
    const auto call = [&](std::size_t n) {
      const std::string args =
          std::string(R"({")") + c.key + R"(":)" + repeated(segment, n) + "," + rest + c.more + "}";
      // Checked for the request one past the bound as well. The refusal is thus due to the count
      // and not to the size of the text.
      EXPECT_LE(args.size(), dispatch::kMaxSegmentsRequestBytes);
      return answer(c.command, args);
    };
    // The bound itself must still be accepted. On failure the second call prints the beginning of
    // the answer, cut to 200 characters.
    EXPECT_FALSE(call(dispatch::kMaxConsumptionSegments).starts_with("error: ")) << call(1000).substr(0, 200);
    // The same sentence is expected from all four commands, whatever their list is called, with
    // the counts written with a thousands separator.
    EXPECT_EQ(call(dispatch::kMaxConsumptionSegments + 1),
              "error: A gas calculation can take at most 1,000 segments. This one has 1,001. Join segments and "
              "calculate again.");
  }

  // The step and the sample carry their optional members too, so the size check below works with
  // fuller entries than the required members alone would give.
  const std::string step = R"({"time":1,"depth":10,"type":"stop","ppO2":1.3})";
  const std::string sample = R"({"timeMin":1,"depthM":10,"ppo2Bar":1.25,"tempC":12})";
  const auto compare = [&](std::size_t steps, std::size_t samples) {
    const std::string args = R"({"planned":)" + repeated(step, steps) + R"(,"actual":)" + repeated(sample, samples) + "}";
    EXPECT_LE(args.size(), dispatch::kMaxAdherenceRequestBytes);
    return answer("analyze_adherence", args);
  };
  // Both lists are at their bounds in the same request, so neither limit depends on the other list
  // being short.
  EXPECT_FALSE(compare(dispatch::kMaxAdherencePlannedSteps, dispatch::kMaxAdherenceSamples).starts_with("error: "));
  // The other list is kept at 10 entries here and in the next check, so just one bound is passed
  // and the sentence must name that one.
  EXPECT_EQ(compare(10, dispatch::kMaxAdherenceSamples + 1),
            "error: A dive can be compared with its plan on at most 50,000 samples. This one has 50,001. Compare "
            "fewer samples and try again.");
  EXPECT_EQ(compare(dispatch::kMaxAdherencePlannedSteps + 1, 10),
            "error: A dive can be compared with a plan of at most 5,000 steps. This plan has 5,001. Compare with a "
            "shorter plan and try again.");
}

}  // namespace
}  // namespace quorvane::tools
