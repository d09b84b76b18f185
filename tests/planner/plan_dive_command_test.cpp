// plan_dive through the dispatcher: the argument and decoding errors, the
// written result document, and plans that are answers rather than errors.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "deco/worker_scratch.hpp"
#include "json/parse.hpp"
#include "json/value.hpp"
#include "json/write.hpp"
#include "planner/commands.hpp"
#include "planner/plan_driver.hpp"
#include "plan/plan_read.hpp"
#include "plan/planner_gas.hpp"
#include "planner/value_marking.hpp"
#include "support/command_harness.hpp"
#include "qv_test_paths.hpp"

using namespace quorvane::plan;

namespace quorvane::planner {
namespace {

// The harness is a function-local static, so it is built on the first call and then shared by the
// tests of this file that go through `plan`. Tests that must choose their own scratch call
// `plan_dive` directly instead.
const testing::CommandHarness& commands() {
  static const testing::CommandHarness harness;
  return harness;
}

// Folds both outcomes of a call into one string, so a test can compare an answer or an error with
// a single EXPECT_EQ. An error text starts with "error: " and is no JSON, so callers that parse it
// fail at their `doc.ok()` check and print the message.
std::string plan(const std::string& arguments) {
  const auto a = commands().call("plan_dive", arguments);
  return a.ok() ? a.json() : "error: " + a.message();
}

// Returns the whole file as text. A fixture that cannot be opened gives an empty string here, so a
// wrong name shows up later, when the caller parses the text or sends it as arguments.
std::string fixture(std::string_view name) {
  std::ifstream in(std::string(QV_SOURCE_DIR) + "/tests/fixtures/" + std::string(name));
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Gives a null pointer for an absent key, which is how the tests below tell a member left out from
// one that is present. The pointer belongs to the parsed document, so the document has to outlive
// it.
const json::Value* member(const json::Value& object, std::string_view key) { return object.find(key); }

// A fragment without outer braces, to be joined with `levels` and `kAir` inside one `input`
// object. Tests change it by replacing text: the first "Buhlmann" is the algorithm and the first
// "0.3" is GF low, so a new member placed ahead of those two must not contain either string.
constexpr std::string_view kConfig =
    R"("config": {"algorithm": "Buhlmann", "gfLow": 0.3, "gfHigh": 0.8, "ccrMode": false, "ccrSetpoints": [],
                  "waterType": "Salt", "altitudeM": 0})";
constexpr std::string_view kAir = R"("gases": [{"o2Percent": 21, "hePercent": 0, "useType": "BottomGas"}])";

// The two requests fail at different stages. Without `input` the arguments are refused before any
// decoding; with `input` present but `levels` left out, decoding of the plan itself names the
// missing field.
TEST(PlanDiveCommand, RequestErrors) {
  EXPECT_EQ(plan("{}"), "error: invalid args `input` for command `plan_dive`: command plan_dive missing required key input");
  EXPECT_EQ(plan(R"({"input": {)" + std::string(kAir) + ", " + std::string(kConfig) + "}}"),
            "error: missing field `levels`");
}

// Both hybrid planners plan a dive the command answers with, the frontier
// rows and the timeline beside the schedule.
TEST(PlanDiveCommand, HybridPlannersPlan) {
  for (const char* algorithm : {"HybridMaxCeiling", "HybridFrontier"}) {
    // The replacement covers exactly the 8 characters of "Buhlmann", so the quotes around the name
    // stay and the configuration is otherwise the one the Bühlmann tests use.
    const std::string text =
        plan(R"({"input": {"levels": [{"depthM": 30, "bottomTimeMin": 20}], )" + std::string(kAir) + ", " +
             std::string(kConfig).replace(kConfig.find("Buhlmann"), 8, algorithm) + "}}");
    const auto doc = json::parse(text);
    ASSERT_TRUE(doc.ok()) << text;
    EXPECT_FALSE(member(*doc->find("summary"), "unresolvable")) << text;
    const json::Value* hybrid = member(*doc, "hybridOutput");
    ASSERT_TRUE(hybrid) << text;
    EXPECT_FALSE(hybrid->find("timeline")->as_array().empty());
    EXPECT_FALSE(hybrid->find("fallbackUsed")->as_bool());
  }
}

// The fixture's request with members of its configuration replaced.
json::Value fixture_request(std::string_view name, std::initializer_list<std::pair<const char*, const char*>> config) {
  // The parsed document is a temporary that lives to the end of this statement, so the `input`
  // member is copied out of it here. Holding a pointer from `find` instead would leave it dangling
  // on the next line.
  json::Value input = *json::parse(fixture(name))->find("input");
  for (json::Member& m : input.as_object()) {
    if (m.key != "config") continue;
    for (const auto& [key, value] : config) m.value.push(key, json::Value(value));
  }
  return input;
}

// Scratch carries its decay factors and row buffers from one plan to the
// next, across models, parameter sets and requests: every answer is the one
// fresh scratch gives.
TEST(PlanDiveCommand, ScratchKeptFromOtherPlansChangesNoAnswer) {
  // Neighbouring requests differ in fixture, algorithm or Thalmann variant, so the kept scratch
  // meets data left by a different plan at each step. Reordering them so that equal setups follow
  // one another would weaken the test.
  const std::vector<json::Value> requests = {
      fixture_request("plan_air_no_stop.json", {}),
      fixture_request("plan_trimix_two_deco.json", {}),
      fixture_request("plan_ccr_bailout.json", {}),
      fixture_request("plan_trimix_two_deco.json", {{"algorithm", "Thalmann"}, {"thalmannVariant", "VVal79"}}),
      fixture_request("plan_trimix_two_deco.json", {{"algorithm", "Thalmann"}, {"thalmannVariant", "XValHe9040"}}),
      fixture_request("plan_trimix_two_deco.json", {{"algorithm", "Thalmann"}, {"thalmannVariant", "XValHe9023"}}),
      fixture_request("plan_ccr_bailout.json", {{"algorithm", "Thalmann"}, {"thalmannVariant", "XValHe8023"}}),
      fixture_request("plan_trimix_two_deco.json", {{"algorithm", "ThalmannGfSolver"}}),
  };
  deco::WorkerScratch kept;
  // In the first round request 0 still meets unused scratch. The second round runs it on what the
  // GF-solver request left behind, and gives each later request a scratch that has already seen
  // all eight.
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < requests.size(); ++i) {
      deco::WorkerScratch fresh;
      const auto want = plan_dive(requests[i], fresh);
      const auto got = plan_dive(requests[i], kept);
      ASSERT_TRUE(want.ok() && got.ok()) << i;
      EXPECT_EQ(got.value().text, want.value().text) << "request " << i << ", round " << round;
    }
  }
}

TEST(PlanDiveCommand, DecodingErrorsCarryTheirKind) {
  deco::WorkerScratch scratch;
  // The object has no gases and no config, so it cannot be decoded. `plan_dive` is called directly
  // because the helper `plan` keeps just the message of an error, while this test needs its kind.
  const auto undecodable = plan_dive(*json::parse(R"({"levels": []})"), scratch);
  ASSERT_FALSE(undecodable.ok());
  EXPECT_EQ(undecodable.error_kind(), ErrorKind::InvalidInput);
}

// The document parses, so the command succeeded: a dive the algorithm cannot plan is reported
// inside the summary, not as a command error.
TEST(PlanDiveCommand, NoDecoLevelUnderAHybridPlannerIsAnUnresolvablePlan) {
  const std::string text =
      plan(R"({"input": {"levels": [{"depthM": 30, "bottomTimeMin": 0, "timeMode": "noDeco"}], )" + std::string(kAir) +
           ", " + std::string(kConfig).replace(kConfig.find("Buhlmann"), 8, "HybridFrontier") + "}}");
  const auto doc = json::parse(text);
  ASSERT_TRUE(doc.ok()) << text;
  const json::Value& unresolvable = *doc->find("summary")->find("unresolvable");
  EXPECT_EQ(unresolvable.find("reason")->as_string(), "NoDecoModeUnsupported");
  EXPECT_EQ(unresolvable.find("detail")->as_string(),
            "A level set to \"until the no-decompression limit\" can only be planned with Bühlmann or Thalmann: this "
            "algorithm has no single no-stop limit to stop at, so the dive has no schedule. Choose Bühlmann or "
            "Thalmann, or give the level a time in minutes.");
}

TEST(PlanDiveCommand, NoDecoLevelResolvesOnBuhlmann) {
  const auto doc = json::parse(
      plan(R"({"input": {"levels": [{"depthM": 30, "bottomTimeMin": 0, "timeMode": "noDeco"}], )" + std::string(kAir) +
           ", " + std::string(kConfig) + "}}"));
  // The request gives 0 minutes and no margin. The answer still holds one level time, with a
  // margin of 3 minutes, and no Stop row, since the level ends within the no-stop limit.
  const auto& times = doc->find("levelTimes")->as_array();
  ASSERT_EQ(times.size(), 1u);
  EXPECT_EQ(times[0].find("timeMode")->as_string(), "noDeco");
  EXPECT_EQ(times[0].find("marginMin")->as_double(), 3.0);
  for (const auto& step : doc->find("steps")->as_array()) EXPECT_NE(step.find("stepType")->as_string(), "Stop");
}

TEST(PlanDiveCommand, InvalidRequestIsAnAnswer) {
  // Swapping "0.3" for "0.85" puts GF low at 85 % above GF high at 80 %. `steps` must then be
  // present as an empty array, so a reader of the answer needs no special case for a missing
  // member.
  const std::string text = plan(R"({"input": {"levels": [{"depthM": 30, "bottomTimeMin": 20}], )" + std::string(kAir) +
                                ", " + std::string(kConfig).replace(kConfig.find("0.3"), 3, "0.85") + "}}");
  const auto doc = json::parse(text);
  ASSERT_TRUE(doc.ok()) << text;
  EXPECT_EQ(json::write(*member(*doc, "steps")), "[]");
  const json::Value* unresolvable = member(*member(*doc, "summary"), "unresolvable");
  ASSERT_TRUE(unresolvable);
  EXPECT_EQ(member(*unresolvable, "reason")->as_string(), "InvalidRequest");
  EXPECT_EQ(member(*unresolvable, "detail")->as_string(),
            "GF high (80 %) must be at least GF low (85 %). Raise GF high or lower GF low.");
}

TEST(PlanDiveCommand, FixturesAnswerFullDocumentsByteForByte) {
  for (const char* name : {"plan_air_no_stop.json", "plan_trimix_two_deco.json", "plan_ccr_bailout.json"}) {
    const std::string first = plan(fixture(name));
    // `rfind` with start 0 can match at the very beginning alone, so this is a prefix test: an
    // answer starts with a brace, an error text does not. The message is cut at 200 characters to
    // keep a failure readable.
    ASSERT_EQ(first.rfind("{", 0), 0u) << name << ": " << first.substr(0, 200);
    EXPECT_EQ(plan(fixture(name)), first) << name;
    const auto doc = json::parse(first);
    ASSERT_TRUE(doc.ok());
    std::string keys;
    for (const auto& m : doc->as_object()) keys += m.key + " ";
    // The keys are joined in document order, so this fixes both the order and the absence of
    // optional members such as `hybridOutput`, `series` and `levelTimes`.
    EXPECT_EQ(keys, "steps summary warnings ") << name;
    const json::Value& summary = *member(*doc, "summary");
    EXPECT_FALSE(member(summary, "unresolvable")) << name;
    EXPECT_GT(member(summary, "gasLedger")->as_array().size(), 0u) << name;
  }
}

// The summary's run time and time to surface stand beside the schedule, whose
// rows a diver reads in whole minutes rounded up: they never read less than
// it. 60 m for 25 min on 18/45 with 50 % and oxygen at GF 50/95 surfaces at
// 92 min 20 s, which reads 93 min, with 65 min to surface from the 28 min
// level's end.
TEST(PlanDiveCommand, SummaryTimesNeverReadLessThanTheLastRow) {
  const std::string aggressive = R"({"input": {"levels": [{"depthM": 60, "bottomTimeMin": 25}],
    "gases": [{"o2Percent": 18, "hePercent": 45, "useType": "BottomGas", "tankSizeL": 12, "workingPressureBar": 232, "volumeMultiplier": 2},
              {"o2Percent": 50, "hePercent": 0, "useType": "DecoGas", "tankSizeL": 11.1, "workingPressureBar": 200, "limitsOc": {"maxPpo2": 1.6}},
              {"o2Percent": 100, "hePercent": 0, "useType": "DecoGas", "tankSizeL": 11.1, "workingPressureBar": 200, "limitsOc": {"maxPpo2": 1.6}}],
    "config": {"algorithm": "Buhlmann", "gfLow": 0.5, "gfHigh": 0.95, "ccrMode": false, "ccrSetpoints": [], "waterType": "Salt",
               "altitudeM": 0, "lastStopDepthM": 6, "workingSacLPerMin": 15, "decoSacLPerMin": 12}}})";
  const struct {
    std::string name, request;
  } dives[] = {{"air", fixture("plan_air_no_stop.json")},
               {"trimix", fixture("plan_trimix_two_deco.json")},
               {"ccr", fixture("plan_ccr_bailout.json")},
               {"aggressive", aggressive}};
  for (const auto& dive : dives) {
    const auto doc = json::parse(plan(dive.request));
    ASSERT_TRUE(doc.ok()) << dive.name;
    const auto& steps = member(*doc, "steps")->as_array();
    ASSERT_FALSE(steps.empty()) << dive.name;
    const double last = member(steps.back(), "timeMin")->as_double();
    const json::Value& summary = *member(*doc, "summary");
    // The small allowance keeps a last row of 92.0000000001 at 92 instead of 93, while 92.333
    // still becomes 93.
    EXPECT_EQ(member(summary, "totalRuntimeMin")->as_double(), std::ceil(last - 1e-9)) << dive.name << " ends at " << last;
    if (dive.name == "aggressive") {
      EXPECT_NEAR(last, 92.0 + 1.0 / 3.0, 1e-9);
      EXPECT_EQ(member(summary, "totalRuntimeMin")->as_double(), 93.0);
      EXPECT_EQ(member(summary, "ttsMin")->as_double(), 65.0);
    }
  }
}

#ifndef NDEBUG
// The trimix fixture's three gases become planner gases once, when the plan's
// context is built: the schedule planner, the checks, the ledgers and the
// notes all read them from there.
TEST(PlanDiveCommand, ATrimixPlanConvertsItsGasesOnce) {
  const auto request = json::parse(fixture("plan_trimix_two_deco.json"));
  const json::Value& input = *request->find("input");
  ASSERT_EQ(input.find("gases")->as_array().size(), 3u);
  // The counter runs on across plans in the process, so the test compares the difference around
  // one call and not the total.
  const uint64_t before = planner_gas_conversions();
  deco::WorkerScratch scratch;
  ASSERT_TRUE(plan_dive(input, scratch).ok());
  EXPECT_EQ(planner_gas_conversions() - before, 3u);
}
#endif

// Only the inert partial pressures of the gas detail are marked, and each by
// no more than its 12 lowest mantissa bits. The model's own schedule, before
// the plan is finished, holds the unmarked figures.
TEST(PlanDiveCommand, MarksOnlyTheInertPressuresOfEachRow) {
  const auto doc = json::parse(plan(fixture("plan_trimix_two_deco.json")));
  const auto input = deserialize_plan_input(*json::parse(fixture("plan_trimix_two_deco.json"))->find("input"));
  const PlanResult finished = run_dive_plan(*input);
  // Two runs of the same input serve as references: `finished` has passed through the whole
  // driver, `plain` stops after the model's schedule. Rows are matched by index, which is why both
  // sizes are asserted first.
  const PlanResult plain = plan_profile_with_levels(make_plan_context(*input));
  const auto& steps = doc->find("steps")->as_array();
  ASSERT_EQ(steps.size(), finished.steps.size());
  ASSERT_EQ(steps.size(), plain.steps.size());
  int marked = 0;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(steps[i].find("depthM")->as_double(), finished.steps[i].depthM);
    EXPECT_EQ(steps[i].find("ppo2")->as_double(), plain.steps[i].ppo2);
    const json::Value* detail = steps[i].find("gasDetail");
    if (!detail) continue;
    for (const auto& [key, want] : {std::pair{"ppN2Bar", plain.steps[i].gasDetail->ppN2Bar},
                                    std::pair{"ppHeBar", plain.steps[i].gasDetail->ppHeBar}}) {
      const double got = detail->find(key)->as_double();
      // Shifting out the 12 lowest bits leaves the sign, the exponent and the upper 40 of the 52
      // mantissa bits, which must agree exactly with the plain figure.
      EXPECT_EQ(std::bit_cast<uint64_t>(got) >> 12, std::bit_cast<uint64_t>(want) >> 12) << i << key;
      EXPECT_EQ(got, mark_plan_value(want));
      marked += got != want;
    }
    EXPECT_EQ(detail->find("fo2Percent")->as_double(), plain.steps[i].gasDetail->fo2Percent);
  }
  // Without this count the loop would also pass if marking left all values unchanged or if no row
  // carried a gas detail.
  EXPECT_GT(marked, 0);
}

}  // namespace
}  // namespace quorvane::planner
