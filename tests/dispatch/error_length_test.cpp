// Every command that reads a record refuses a bad value with a message of
// about a line, however long the value: a page that sends megabytes where a
// record belongs must not get megabytes back.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "dispatch/command_set.hpp"
#include "json/value.hpp"
#include "support/command_harness.hpp"

namespace quorvane::dispatch {
namespace {

TEST(ErrorLength, ATenMegabyteValueGivesAShortMessage) {
  const quorvane::testing::CommandHarness commands;
  const std::string huge(10 * 1024 * 1024, 'x');
  int checked = 0;
  for (const CommandSpec& spec : command_set()) {
    if (spec.args.empty() || spec.args[0].type != ArgType::Record) continue;
    SCOPED_TRACE(spec.name);
    json::Value arguments = json::Value::object();
    arguments.push(std::string(spec.args[0].key), json::Value(huge));
    // A text read before the record is decoded (plan_scenario_tissues's id)
    // must not be what fails.
    for (const ArgSpec& other : spec.args.subspan(1)) {
      if (other.type == ArgType::Text) arguments.push(std::string(other.key), json::Value("all"));
    }
    const Answer answer = commands.call_value(spec.name, std::move(arguments));
    ASSERT_FALSE(answer.ok());
    if (answer.message().ends_with("is not available in this build")) continue;
    EXPECT_LT(answer.message().size(), 300u) << answer.message().substr(0, 300);
    EXPECT_NE(answer.message().find("\"" + std::string(100, 'x') + "…\""), std::string::npos)
        << answer.message().substr(0, 300);
    ++checked;
  }
  EXPECT_GE(checked, 21);  // every record command
}

// A long value deeper inside a record, as a member's number, record or
// name, or in the place of a number argument, is quoted as briefly. These
// arguments go through the page's JSON text, so the value is as long as the
// calculators' text bound lets it be (a longer text is refused by its length
// alone). `@` stands for the value.
TEST(ErrorLength, ALongValueInsideARecordOrForANumber) {
  const quorvane::testing::CommandHarness commands;
  const std::string huge = '"' + std::string(kMaxToolRequestBytes - 200, 'x') + '"';
  const struct {
    std::string_view command;
    std::string_view arguments;
  } cases[] = {
      {"analyze_gas", R"({"input":{"mix":@,"depthM":30,"maxPpo2":1.4}})"},
      {"analyze_gas", R"({"input":{"mix":[21,0],"depthM":30,"maxPpo2":1.4,"waterType":@}})"},
      {"compute_optimal_mix", R"({"input":{"targetDepthM":@,"maxPpo2":1.4}})"},
      {"analyze_adherence", R"({"planned":[{"time":0,"depth":@}],"actual":[]})"},
      {"analyze_adherence", R"({"planned":[],"actual":[[0,0],@]})"},
      {"plan_dive", R"({"input":{"levels":[@]}})"},
      {"plan_dive", R"({"input":{"levels":[],"gases":[{"o2Percent":21,"hePercent":0,"useType":@}]}})"},
      {"icd_find_safe_switch_gas", R"({"fromGas":[21,0],"depthM":@})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + std::string(c.arguments));
    std::string arguments(c.arguments);
    arguments.replace(arguments.find('@'), 1, huge);
    const Answer answer = commands.call(c.command, arguments);
    ASSERT_FALSE(answer.ok());
    EXPECT_LT(answer.message().size(), 300u) << answer.message().substr(0, 300);
    EXPECT_NE(answer.message().find(std::string(100, 'x') + "…"), std::string::npos)
        << answer.message().substr(0, 300);
  }
}

}  // namespace
}  // namespace quorvane::dispatch
