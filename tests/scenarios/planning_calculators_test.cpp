// The no-decompression-limit and repetitive-dive calculators through the
// dispatcher: argument reading, the order of the checks and the planned
// answers.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "json/parse.hpp"
#include "json/value.hpp"
#include "support/command_harness.hpp"

namespace quorvane::tools {
namespace {

// One harness is built on the first call and shared by every test in this file, so an expected
// answer must follow from its own input alone, whichever tests ran before it.
const testing::CommandHarness& commands() {
  static const testing::CommandHarness harness;
  return harness;
}

// The answer text, or "error: <message>".
std::string answer(std::string_view command, const std::string& input) {
  // The input is pasted in as raw JSON, neither quoted nor escaped, so it can be an object, an
  // array or a bare value: `30` is sent as {"input":30}.
  const auto a = commands().call(command, R"({"input":)" + input + "}");
  // Both outcomes come back as one string, so a table can compare answers and refusals alike. The
  // "error: " in front is added here and is no part of the command's own message.
  return a.ok() ? a.json() : "error: " + a.message();
}
std::string ndl(const std::string& input) { return answer("tools_no_deco_limit", input); }
std::string repetitive(const std::string& input) { return answer("tools_repetitive_dive", input); }

// Text that is not JSON, such as an "error: ..." answer, fails the test and prints that text. The
// caller still gets a default value and runs on, because a function that returns a value cannot
// use the ASSERT macros.
json::Value parsed(const std::string& text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? *v : json::Value();
}

// The result is a reference into `v`, so the parsed document has to outlive it; callers keep it in
// a named variable. For an absent key the test fails and the reference goes to a static value,
// since a local one would be gone on return.
const json::Value& member(const json::Value& v, std::string_view key) {
  static const json::Value missing;
  const json::Value* m = v.find(key);
  EXPECT_NE(m, nullptr) << key;
  return m ? *m : missing;
}

// A row of a table: the JSON sent as `input`, and the whole answer expected back, compared
// character by character.
struct TextCase {
  std::string input;
  std::string expected;
};

// ---- tools_no_deco_limit -----------------------------------------------------------

const std::string kAir = R"({"o2Percent":21,"hePercent":0})";

// Every argument is JSON text, so a test decides how a number is spelled ("150.0001") and whether
// a gas is an object or an array. `gf` is pasted between two commas and must bring none at its
// ends; `extra` follows the last member and must start with its own comma.
std::string ndl_input(const std::string& depth, const std::string& gas = kAir, const std::string& extra = "",
                      const std::string& algorithm = "buhlmann", const std::string& gf = R"("gfLow":100,"gfHigh":100)") {
  return R"({"depthM":)" + depth + R"(,"gas":)" + gas + R"(,"algorithm":")" + algorithm + R"(",)" + gf +
         R"(,"waterType":"salt")" + extra + "}";
}

// These inputs cannot be read into the argument structure at all. Their messages carry the
// `invalid args` prefix, unlike the range errors of the next test.
TEST(NoDecoLimitCommand, ArgumentErrors) {
  const std::string prefix = "error: invalid args `input` for command `tools_no_deco_limit`: ";
  // When several fields are absent the first in the structure's order is named: the second row
  // lacks the water type too, but reports `gas`. In an array that is too short, the length
  // reported is the zero-based place of the first required element not found: five elements give
  // 6, as the sixth is optional and the seventh is not. In one that is too long it is the number
  // of elements given, here 10. A repeated field is reported ahead of the missing ones.
  const std::vector<TextCase> cases = {
      {"{}", prefix + "missing field `depthM`"},
      {R"({"depthM":30,"algorithm":"buhlmann"})", prefix + "missing field `gas`"},
      {R"({"depthM":30,"gas":[21,0],"gfLow":1,"gfHigh":1})", prefix + "missing field `algorithm`"},
      {R"({"depthM":30,"gas":[21,0],"algorithm":"buhlmann","gfLow":1,"gfHigh":1})",
       prefix + "missing field `waterType`"},
      // The optional set name may be left off; the water type after it may not.
      {R"([30,[21,0],"buhlmann",30,85])", prefix + "invalid length 6, expected struct NoDecoLimitInput with 9 elements"},
      {R"([30,[21,0],"buhlmann",30,85,null])",
       prefix + "invalid length 6, expected struct NoDecoLimitInput with 9 elements"},
      {R"([30,[21,0],"buhlmann",30,85,null,"salt",null,null,1])",
       prefix + "invalid length 10, expected fewer elements in array"},
      {"30", prefix + "invalid type: integer `30`, expected struct NoDecoLimitInput"},
      {ndl_input("30", kAir, "", "vpm"), prefix + "unknown variant `vpm`, expected `buhlmann` or `thalmann`"},
      {ndl_input("30", kAir, R"(,"thalmannVariant":"vval79")"),
       prefix +
           "unknown variant `vval79`, expected one of `VVal79`, `XValHe8023`, `XValHe9023`, `XValHe8040`, "
           "`XValHe9040`, `XValHe8050`, `XValHe9050`"},
      {ndl_input("30", kAir, R"(,"previous":{"dive":[30,20]})"),
       prefix + "invalid length 2, expected struct PreviousDive with 3 elements"},
      {ndl_input("30", kAir, R"(,"previous":{"dive":[30,20,[21,0]]})"), prefix + "missing field `surfaceIntervalMin`"},
      {ndl_input("30", kAir, R"(,"previous":[[30,20,[21,0]]])"),
       prefix + "invalid length 1, expected struct PreviousWithInterval with 2 elements"},
      {ndl_input("30", kAir, R"(,"previous":true)"), prefix + "invalid type: boolean `true`, expected struct PreviousWithInterval"},
      {ndl_input("30", kAir, R"(,"previous":{"dive":5,"surfaceIntervalMin":60})"),
       prefix + "invalid type: integer `5`, expected struct PreviousDive"},
      {R"({"depthM":30,"depthM":31})", prefix + "duplicate field `depthM`"},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the input printed
  // with it tells which row failed.
  for (const TextCase& c : cases) EXPECT_EQ(ndl(c.input), c.expected) << c.input;
}

// These inputs read well but hold values out of range, and each is answered with a plain message
// instead of a plan.
TEST(NoDecoLimitCommand, ChecksBeforeAnyPlanning) {
  // The interval is one minute over the limit and the dive beside it is valid, so the interval is
  // the only thing wrong here. Joined with a depth of 0 below, it shows which check comes first.
  const std::string previous_bad_interval =
      R"(,"previous":{"dive":{"depthM":30,"bottomMin":20,"gas":[21,0]},"surfaceIntervalMin":10081})";
  // Several values lie just past a limit: 150.0001 m, 21 + 79.1 = 100.1 % of gas, 301 minutes. The
  // last row pairs Thalmann with gradient factors of 0 and 200 and still gets the altitude
  // message, so that model skips the factor check but not the altitude check.
  const std::vector<TextCase> cases = {
      {ndl_input("150.0001"), "error: Dive: depth must be more than 0 and at most 150 m."},
      {ndl_input("0"), "error: Dive: depth must be more than 0 and at most 150 m."},
      {ndl_input("30", R"([21,79.1])"), "error: Dive: oxygen and helium together cannot exceed 100 %."},
      {ndl_input("30", R"([0,0])"), "error: Dive: oxygen must be more than 0 % and at most 100 %."},
      {ndl_input("30", kAir, previous_bad_interval), "error: Surface interval must be between 0 and 10080 minutes."},
      {ndl_input("30", kAir, R"(,"previous":{"dive":[200,20,[21,0]],"surfaceIntervalMin":60})"),
       "error: Previous dive: depth must be more than 0 and at most 150 m."},
      {ndl_input("30", kAir, R"(,"previous":{"dive":[30,301,[21,0]],"surfaceIntervalMin":60})"),
       "error: Previous dive: bottom time must be more than 0 and at most 300 minutes."},
      // The dive itself is checked before the earlier one.
      {ndl_input("0", kAir, previous_bad_interval), "error: Dive: depth must be more than 0 and at most 150 m."},
      {ndl_input("30", kAir, "", "buhlmann", R"("gfLow":0,"gfHigh":200)"),
       "error: Gradient factors must be more than 0 and at most 100."},
      {ndl_input("30", kAir, "", "buhlmann", R"("gfLow":90,"gfHigh":80)"), "error: GF low cannot be higher than GF high."},
      {ndl_input("30", kAir, R"(,"altitudeM":6000.5)"), "error: Altitude must be between 0 and 6000 m."},
      {ndl_input("30", kAir, R"(,"altitudeM":7000)", "thalmann", R"("gfLow":0,"gfHigh":200)"),
       "error: Altitude must be between 0 and 6000 m."},
  };
  for (const TextCase& c : cases) EXPECT_EQ(ndl(c.input), c.expected) << c.input;
}

// A null limit means no stop was called for within the 300 minutes searched, which `capMin`
// reports. It is not the same answer as a limit of 0.
TEST(NoDecoLimitCommand, ShallowAirDiveHasNoLimit) {
  const std::string text = ndl(ndl_input("6"));
  // Comparing the raw text fixes the order of the members and that the nulls are written out. It
  // ends before the oxygen figure, whose last digits are left to the tolerance below.
  const std::string start = R"({"ndlMin":null,"capMin":300,"freshNdlMin":null,"limitingCompartment":null,"ppo2Bar":)";
  EXPECT_EQ(text.substr(0, start.size()), start);
  const json::Value v = parsed(text);
  // Surface pressure plus 6 m of salt water is 1.01325 + 0.60311 = 1.61636 bar, and 21 % of that
  // is about 0.3394 bar.
  EXPECT_NEAR(member(v, "ppo2Bar").as_double(), 0.21 * (1.01325 + 6 * 0.1005181625), 1e-12);
  EXPECT_EQ(member(v, "warnings"), json::Value::array());
}

TEST(NoDecoLimitCommand, DiveThatNeedsAStopAtOnce) {
  // Air at 100 m (GF 30/70) calls for a stop after the first minute at the bottom.
  const json::Value v = parsed(ndl(ndl_input("100", kAir, "", "buhlmann", R"("gfLow":30,"gfHigh":70)")));
  // Zero is a real answer, not a missing one: it says that no whole minute at the bottom is free
  // of a stop.
  EXPECT_EQ(member(v, "ndlMin"), json::Value(0u));
  EXPECT_EQ(member(v, "freshNdlMin"), json::Value(0u));
  // No compartment is named for a limit of 0, just as none is named where there is no limit.
  EXPECT_TRUE(member(v, "limitingCompartment").is_null());
  EXPECT_EQ(member(v, "capMin"), json::Value(300u));
  EXPECT_FALSE(member(v, "warnings").as_array().empty());  // 2.3 bar of oxygen is warned about
}

// Air at 30 m, GF 100/100, salt water at sea level, clean tissues. Checked by
// hand from the ZH-L16C equations (the published coefficients; inspired
// nitrogen 0.79 × (P − 0.0627) bar; tissues start at (1.01325 − 0.0627) ×
// 0.7902 bar): a Schreiner descent at 20 m/min (1.5 min), T minutes of
// Haldane loading at 30 m, then Schreiner ascent legs of 3 m at 9 m/min up to
// the 3 m stop. The tolerated ambient pressure at GF 1 is (p − a) × b; on
// arrival at 3 m after T = 18 min the deepest ceiling is 0.099 m above the
// surface (no stop), after T = 19 min it is 0.178 m below it (a 3 m stop). So
// the limit is 18 minutes at the bottom, the descent not counted. At the
// surface after that dive (3 m to the surface at 1 m/min) the gradient
// percentages (p − P) / (M − P) of the first four compartments are 51.3,
// 72.9, 81.9 and 80.2: the 12.5-minute compartment, number 3, limits.
TEST(NoDecoLimitCommand, AirAt30MetresOnBuhlmann) {
  const json::Value v = parsed(ndl(ndl_input("30")));
  EXPECT_EQ(member(v, "ndlMin"), json::Value(18u));
  // Without an earlier dive the two limits have to agree.
  EXPECT_EQ(member(v, "freshNdlMin"), json::Value(18u));
  EXPECT_EQ(member(v, "limitingCompartment"), json::Value(3u));
  EXPECT_EQ(member(v, "capMin"), json::Value(300u));
  // The pressure at 30 m is 1.01325 + 3.01554 = 4.02879 bar, so the oxygen comes to about 0.846
  // bar.
  EXPECT_DOUBLE_EQ(member(v, "ppo2Bar").as_double(), 0.21 * (1.01325 + 30 * 0.1005181625));
}

TEST(NoDecoLimitCommand, EarlierDiveShortensTheLimitButNotTheFreshOne) {
  const json::Value fresh = parsed(ndl(ndl_input("30")));
  // The two earlier dives differ in depth, time, gas and interval, so the fresh limit is shown to
  // depend on none of them. Only the first, 30 minutes before, is also required to shorten the
  // limit.
  const json::Value after = parsed(ndl(ndl_input(
      "30", kAir, R"(,"previous":{"dive":{"depthM":30,"bottomMin":15,"gas":[21,0]},"surfaceIntervalMin":30})")));
  const json::Value later = parsed(ndl(ndl_input(
      "30", kAir, R"(,"previous":{"dive":{"depthM":25,"bottomMin":10,"gas":[32,0]},"surfaceIntervalMin":600})")));
  EXPECT_EQ(member(after, "freshNdlMin"), member(fresh, "ndlMin"));
  EXPECT_EQ(member(later, "freshNdlMin"), member(fresh, "ndlMin"));
  // The limit can be null, so its type is settled before it is read as a number; ASSERT ends the
  // test here if it is not one.
  ASSERT_TRUE(member(after, "ndlMin").is_number());
  EXPECT_LT(member(after, "ndlMin").as_double(), member(fresh, "ndlMin").as_double());
  // A null earlier dive is no earlier dive.
  EXPECT_EQ(ndl(ndl_input("30", kAir, R"(,"previous":null)")), ndl(ndl_input("30")));
}

TEST(NoDecoLimitCommand, ThalmannIgnoresGradientFactors) {
  // Factors of 0 and 200 would be refused on Bühlmann. The second request changes them and also
  // names VVal79, so equal answers show both that the factors play no part and that VVal79 is the
  // set used when none is named.
  const std::string a = ndl(ndl_input("30", kAir, "", "thalmann", R"("gfLow":0,"gfHigh":200)"));
  const std::string b = ndl(ndl_input("30", kAir, R"(,"thalmannVariant":"VVal79")", "thalmann", R"("gfLow":30,"gfHigh":85)"));
  EXPECT_EQ(a, b);
  const json::Value v = parsed(a);
  ASSERT_TRUE(member(v, "ndlMin").is_number()) << a;
  EXPECT_GT(member(v, "ndlMin").as_double(), 0);
  const json::Value& compartment = member(v, "limitingCompartment");
  ASSERT_TRUE(compartment.is_number()) << a;
  // Compartments are counted from 1, as in the Bühlmann answer, so 0 would be out of range.
  EXPECT_GE(compartment.as_double(), 1);
  EXPECT_LE(compartment.as_double(), 9);
}

// ---- tools_repetitive_dive ----------------------------------------------------------

std::string rep_input(const std::string& previous, const std::string& interval, const std::string& next,
                      const std::string& extra = "", const std::string& algorithm = "buhlmann",
                      const std::string& gf = R"("gfLow":30,"gfHigh":85)") {
  // The same rules of pasting hold as in `ndl_input`: raw JSON for the dives and the interval, no
  // outer commas in `gf`, and a leading comma in `extra` if it is not empty.
  return R"({"previous":)" + previous + R"(,"surfaceIntervalMin":)" + interval + R"(,"next":)" + next +
         R"(,"algorithm":")" + algorithm + R"(",)" + gf + R"(,"waterType":"salt")" + extra + "}";
}
// The gas is an object here and an array in the next constant, so the tests that use both also
// cover both ways of writing a mix.
const std::string kPrevious = R"({"depthM":30,"bottomMin":20,"gas":{"o2Percent":32,"hePercent":0}})";
const std::string kNext = R"({"depthM":25,"gas":[32,0]})";

TEST(RepetitiveDiveCommand, ArgumentErrors) {
  const std::string prefix = "error: invalid args `input` for command `tools_repetitive_dive`: ";
  // The first rows add one field at a time and so trace the reading order: previous, interval,
  // next, algorithm. The array of four stops at the first gradient factor, place 4 counted from
  // zero. A null for the whole input is an error of type, not an empty request.
  const std::vector<TextCase> cases = {
      {"{}", prefix + "missing field `previous`"},
      {R"({"previous":[30,20,[21,0]]})", prefix + "missing field `surfaceIntervalMin`"},
      {R"({"previous":[30,20,[21,0]],"surfaceIntervalMin":60})", prefix + "missing field `next`"},
      {R"({"previous":[30,20,[21,0]],"surfaceIntervalMin":60,"next":[20,[21,0]],"gfLow":1,"gfHigh":1,"waterType":"salt"})",
       prefix + "missing field `algorithm`"},
      {R"([[30,20,[21,0]],60,[20,[21,0]],"buhlmann"])",
       prefix + "invalid length 4, expected struct RepetitiveDiveInput with 9 elements"},
      {rep_input(kPrevious, "60", "[20]"), prefix + "invalid length 1, expected struct NextDive with 2 elements"},
      {rep_input(kPrevious, "60", "20"), prefix + "invalid type: integer `20`, expected struct NextDive"},
      {rep_input("[30,20]", "60", kNext), prefix + "invalid length 2, expected struct PreviousDive with 3 elements"},
      {"null", prefix + "invalid type: null, expected struct RepetitiveDiveInput"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(repetitive(c.input), c.expected) << c.input;
}

TEST(RepetitiveDiveCommand, ChecksInOrder) {
  // Where both dives are at fault, with depths of 200 m and 0 m, the message names the earlier
  // one. The other rows have a single fault each.
  const std::vector<TextCase> cases = {
      {rep_input(kPrevious, "10081", kNext), "error: Surface interval must be between 0 and 10080 minutes."},
      {rep_input(R"([30,301,[21,0]])", "60", kNext),
       "error: Previous dive: bottom time must be more than 0 and at most 300 minutes."},
      // The earlier dive is reported before the next one.
      {rep_input(R"([200,20,[21,0]])", "60", R"([0,[21,0]])"),
       "error: Previous dive: depth must be more than 0 and at most 150 m."},
      {rep_input(kPrevious, "60", R"([0,[21,0]])"), "error: Next dive: depth must be more than 0 and at most 150 m."},
      {rep_input(kPrevious, "60", R"([20,[21,100]])"), "error: Next dive: helium must be between 0 % and 100 %."},
      {rep_input(kPrevious, "60", kNext, "", "buhlmann", R"("gfLow":40,"gfHigh":30)"),
       "error: GF low cannot be higher than GF high."},
  };
  for (const TextCase& c : cases) EXPECT_EQ(repetitive(c.input), c.expected) << c.input;
}

TEST(RepetitiveDiveCommand, OxygenClockAfterTheInterval) {
  const json::Value at_once = parsed(repetitive(rep_input(kPrevious, "0", kNext)));
  const json::Value after_90 = parsed(repetitive(rep_input(kPrevious, "90", kNext)));
  // 10080 minutes, one week, is the longest interval accepted.
  const json::Value after_week = parsed(repetitive(rep_input(kPrevious, "10080", kNext)));

  const double cns_after = member(at_once, "cnsAfterDivePercent").as_double();
  // Without this the comparisons below could pass on zeros, as half of 0 is 0.
  EXPECT_GT(cns_after, 0);
  // An interval of 0 must leave the figure untouched, hence the exact comparison.
  EXPECT_EQ(member(at_once, "cnsNowPercent").as_double(), cns_after);
  EXPECT_EQ(member(after_90, "cnsAfterDivePercent").as_double(), cns_after);
  // The oxygen clock halves every 90 minutes, so one such interval leaves exactly half.
  EXPECT_DOUBLE_EQ(member(after_90, "cnsNowPercent").as_double(), cns_after / 2);
  // OTU does not decay at the surface.
  EXPECT_EQ(member(after_90, "otu"), member(at_once, "otu"));
  EXPECT_GT(member(at_once, "otu").as_double(), 0);

  // The loading falls with the interval; the fresh limit does not move.
  EXPECT_GT(member(at_once, "leadingLoadingPercent").as_double(),
            member(after_90, "leadingLoadingPercent").as_double());
  EXPECT_GT(member(after_90, "leadingLoadingPercent").as_double(),
            member(after_week, "leadingLoadingPercent").as_double());
  // The fresh limit belongs to the next dive alone, so it has to be the same after any interval.
  EXPECT_EQ(member(at_once, "freshNdlMin"), member(after_week, "freshNdlMin"));
  EXPECT_EQ(member(at_once, "freshNdlMin"), member(after_90, "freshNdlMin"));
  ASSERT_TRUE(member(at_once, "nextNdlMin").is_number());
  EXPECT_LT(member(at_once, "nextNdlMin").as_double(), member(at_once, "freshNdlMin").as_double());
  EXPECT_EQ(member(at_once, "capMin"), json::Value(300u));

  // A different earlier dive, given as an array, and another interval must not move the fresh
  // limit either.
  const json::Value other_previous = parsed(repetitive(rep_input(R"([40,10,[21,0]])", "45", kNext)));
  EXPECT_EQ(member(other_previous, "freshNdlMin"), member(at_once, "freshNdlMin"));
}

TEST(RepetitiveDiveCommand, AnswerMembersInOrder) {
  const json::Value v = parsed(repetitive(rep_input(kPrevious, "60", R"([6,[21,0]])")));
  ASSERT_TRUE(v.is_object());
  const char* keys[] = {"cnsAfterDivePercent", "cnsNowPercent", "otu", "nextNdlMin",
                        "freshNdlMin", "capMin", "leadingLoadingPercent"};
  // The count is asserted first because the loop below indexes the members by position; a shorter
  // answer would be read past its end.
  ASSERT_EQ(v.as_object().size(), std::size(keys));
  // Members keep the order in which they stand in the text, so this checks the order of writing
  // and not just that the keys are there.
  for (std::size_t i = 0; i < std::size(keys); ++i) EXPECT_EQ(v.as_object()[i].key, keys[i]);
  // A shallow next dive needs no stop within the search.
  EXPECT_TRUE(member(v, "nextNdlMin").is_null());
  EXPECT_TRUE(member(v, "freshNdlMin").is_null());
}

TEST(RepetitiveDiveCommand, ThalmannLoadingAgainstTheSetsOwnLimits) {
  // As with the no-stop limit, Thalmann takes factors that Bühlmann would refuse, here 0 and 500,
  // and gives the same text as for 30 and 85.
  const std::string any_gf = repetitive(rep_input(kPrevious, "60", kNext, "", "thalmann", R"("gfLow":0,"gfHigh":500)"));
  const std::string other_gf = repetitive(rep_input(kPrevious, "60", kNext, "", "thalmann", R"("gfLow":30,"gfHigh":85)"));
  EXPECT_EQ(any_gf, other_gf);
  const json::Value v = parsed(any_gf);
  ASSERT_TRUE(member(v, "leadingLoadingPercent").is_number()) << any_gf;
  EXPECT_GT(member(v, "leadingLoadingPercent").as_double(), 0);
  // An hour after the earlier dive the leading compartment has to be below the set's limit, which
  // counts as 100, yet still above zero.
  EXPECT_LT(member(v, "leadingLoadingPercent").as_double(), 100);
}

}  // namespace
}  // namespace quorvane::tools
