// Every command that reads a record refuses a bad value with a message of
// about a line, however long the value: a page that sends megabytes where a
// record belongs must not get megabytes back.
#include <gtest/gtest.h>

#include <string>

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
    const Answer answer = commands.call_value(spec.name, std::move(arguments));
    ASSERT_FALSE(answer.ok());
    if (answer.message().ends_with("is not available in this build")) continue;
    EXPECT_LT(answer.message().size(), 300u) << answer.message().substr(0, 300);
    EXPECT_NE(answer.message().find("\"" + std::string(100, 'x') + "…\""), std::string::npos)
        << answer.message().substr(0, 300);
    ++checked;
  }
  EXPECT_GE(checked, 19);  // the 21 record commands less the two not built yet
}

}  // namespace
}  // namespace quorvane::dispatch
