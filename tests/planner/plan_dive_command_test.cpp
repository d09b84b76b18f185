// plan_dive through the dispatcher: the argument and decoding errors, the
// written result document, and plans that are answers rather than errors.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "json/parse.hpp"
#include "json/value.hpp"
#include "json/write.hpp"
#include "support/command_harness.hpp"

namespace quorvane::planner {
namespace {

const testing::CommandHarness& commands() {
  static const testing::CommandHarness harness;
  return harness;
}

std::string plan(const std::string& arguments) {
  const auto a = commands().call("plan_dive", arguments);
  return a.ok() ? a.json() : "error: " + a.message();
}

std::string fixture(std::string_view name) {
  std::ifstream in(std::string(QV_SOURCE_DIR) + "/tests/fixtures/" + std::string(name));
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

const json::Value* member(const json::Value& object, std::string_view key) { return object.find(key); }

constexpr std::string_view kConfig =
    R"("config": {"algorithm": "Buhlmann", "gfLow": 0.3, "gfHigh": 0.8, "ccrMode": false, "ccrSetpoints": [],
                  "waterType": "Salt", "altitudeM": 0})";
constexpr std::string_view kAir = R"("gases": [{"o2Percent": 21, "hePercent": 0, "useType": "BottomGas"}])";

TEST(PlanDiveCommand, RequestErrors) {
  EXPECT_EQ(plan("{}"), "error: invalid args `input` for command `plan_dive`: command plan_dive missing required key input");
  EXPECT_EQ(plan(R"({"input": {)" + std::string(kAir) + ", " + std::string(kConfig) + "}}"),
            "error: missing field `levels`");
  EXPECT_EQ(plan(R"({"input": {"levels": [{"depthM": 30, "bottomTimeMin": 20}], )" + std::string(kAir) + ", " +
                 std::string(kConfig).replace(kConfig.find("Buhlmann"), 8, "HybridFrontier") + "}}"),
            "error: The Hybrid Frontier planner is not available in this build.");
}

TEST(PlanDiveCommand, InvalidRequestIsAnAnswer) {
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
    ASSERT_EQ(first.rfind("{", 0), 0u) << name << ": " << first.substr(0, 200);
    EXPECT_EQ(plan(fixture(name)), first) << name;
    const auto doc = json::parse(first);
    ASSERT_TRUE(doc.ok());
    std::string keys;
    for (const auto& m : doc->as_object()) keys += m.key + " ";
    EXPECT_EQ(keys, "steps summary warnings ") << name;
    const json::Value& summary = *member(*doc, "summary");
    EXPECT_FALSE(member(summary, "unresolvable")) << name;
    EXPECT_GT(member(summary, "gasLedger")->as_array().size(), 0u) << name;
  }
}

}  // namespace
}  // namespace quorvane::planner
