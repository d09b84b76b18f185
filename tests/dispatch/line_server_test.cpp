// The line loop of `qv-invoke --serve`: one answer line per request line, in
// order, whatever the lines hold and however the bytes arrive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands.hpp"
#include "dispatch/dispatcher.hpp"
#include "dispatch/line_server.hpp"
#include "dispatch/own_commands.hpp"
#include "dispatch/registry.hpp"
#include "runtime/runtime.hpp"
#include "support.hpp"

namespace quorvane::dispatch {
namespace {

// The input handed over `chunk` bytes at a time; records the answers.
struct Session {
  std::string input;
  std::size_t chunk = 1 << 16;
  std::size_t max_line = kMaxRequestLineBytes;
  std::vector<std::string> answers{};
  bool all_commands = false;  // the program's commands, not only the dispatcher's own

  void run() {
    runtime::RuntimeOptions options;
    options.on_calling_thread = true;
    runtime::Runtime rt(std::move(options));
    Registry registry;
    if (all_commands) {
      app::register_all_commands(registry);
    } else {
      register_own_commands(registry);
    }
    const Dispatcher dispatcher(std::move(registry), rt);
    std::size_t at = 0;
    serve_lines(
        dispatcher, rt,
        [&](char* buffer, std::size_t size) {
          const std::size_t n = std::min({size, chunk, input.size() - at});
          std::memcpy(buffer, input.data() + at, n);
          at += n;
          return n;
        },
        [&](std::string_view line) { answers.emplace_back(line); }, max_line);
  }
};

TEST(ServeLines, AnswersEachRequestLineInOrder) {
  const std::string input =
      "{\"id\":1,\"command\":\"set_status_bar_hidden\",\"args\":{\"hidden\":true}}\n"
      "{\"id\":2,\"command\":\"nope\",\"args\":{}}\n"
      "{\"command\":\"x\"}\n"
      " \t\r\n"
      "\n"
      "not json\n"
      "{\"id\":3,\"command\":\"set_status_bar_hidden\",\"args\":{\"hidden\":false}}";  // no line break at the end
  const std::vector<std::string> want = {
      R"({"id":1,"ok":true,"result":null})",
      R"({"id":2,"ok":false,"error":"Command nope not found"})",
      R"({"id":null,"ok":false,"error":"invalid request: no integer id"})",
      "",  // the parser's text, checked below
      R"({"id":3,"ok":true,"result":null})",
  };
  // Whole, and a byte at a time: lines split across reads read the same.
  for (std::size_t chunk : {std::size_t{1} << 16, std::size_t{1}}) {
    Session s{input, chunk};
    s.run();
    ASSERT_EQ(s.answers.size(), want.size()) << chunk;
    for (std::size_t i = 0; i < want.size(); ++i) {
      if (want[i].empty()) {
        EXPECT_TRUE(s.answers[i].starts_with(R"({"id":null,"ok":false,"error":"invalid request: )")) << s.answers[i];
      } else {
        EXPECT_EQ(s.answers[i], want[i]) << chunk;
      }
    }
  }
}

// A line past the limit is answered once, without being kept, and the line
// after it is served as usual.
TEST(ServeLines, ALineLongerThanTheLimitIsRefusedAndTheNextOneServed) {
  const std::string ok = "{\"id\":7,\"command\":\"set_status_bar_hidden\",\"args\":{\"hidden\":true}}";
  for (std::size_t chunk : {std::size_t{1} << 16, std::size_t{3}}) {
    Session s{std::string(1000, 'x') + "\n" + ok + "\n" + std::string(81, ' ') + "\n", chunk, 80};
    s.run();
    ASSERT_EQ(s.answers.size(), 3u) << chunk;
    EXPECT_EQ(s.answers[0], R"({"id":null,"ok":false,"error":"invalid request: longer than 80 bytes"})");
    EXPECT_EQ(s.answers[1], R"({"id":7,"ok":true,"result":null})");
    EXPECT_EQ(s.answers[2], s.answers[0]);  // blanks count too
  }
  // A line of exactly the limit is served.
  Session exact{ok + "\n", 1 << 16, ok.size()};
  exact.run();
  EXPECT_EQ(exact.answers, std::vector<std::string>{R"({"id":7,"ok":true,"result":null})"});
}

// A name of megabytes is quoted, not echoed whole.
TEST(ServeLines, AnUnknownNameOfTenMegabytesIsQuotedBriefly) {
  const std::string name(10 << 20, 'n');
  Session s{"{\"id\":1,\"command\":\"" + name + "\"}\n"};
  s.run();
  ASSERT_EQ(s.answers.size(), 1u);
  EXPECT_EQ(s.answers[0], "{\"id\":1,\"ok\":false,\"error\":\"Command " + std::string(100, 'n') + "… not found\"}");
  EXPECT_EQ(command_not_found("Plan_dive"), "Command Plan_dive not found");
  EXPECT_EQ(command_not_found(""), "Command  not found");
  EXPECT_EQ(command_not_found("a\nb"), "Command a\\nb not found");
}

// A planning request whose arguments pass their bound is answered with the
// refusal under its own id and never parsed: the arguments below are not
// even JSON. Sent as the engine pool writes it (id, command, arguments), the
// line is let go as soon as its arguments pass the bound, so it is refused
// even where a line of its length would be refused as too long; sent in
// another order, it is refused once read. Within the bound the plan is
// answered as without the padding.
TEST(ServeLines, APlanningRequestPastItsBoundIsRefusedUnread) {
  const std::size_t bound = kMaxPlanRequestBytes;
  const std::string refused =
      R"({"id":5,"ok":false,"error":")" + std::string(testing::kPlanTooLarge) + R"("})";
  const auto unreadable = [](std::size_t bytes) { return "[" + std::string(bytes - 2, 'x') + "]"; };
  const auto line = [](const std::string& command, const std::string& args) {
    return R"({"id":5,"command":")" + command + R"(","args":)" + args + "}\n";
  };
  const std::string lod = R"(,"scenarioId":"lod:all")";
  struct Case {
    std::string input;
    std::size_t max_line;
    std::string expected;  // empty: the answer to `plain`
    std::string plain = {};
  };
  const Case cases[] = {
      {line("plan_ccr_bailout", unreadable(bound + 1)), kMaxRequestLineBytes, refused},
      {line("plan_scenario_tissues", unreadable(3 * bound)), bound + (1 << 20), refused},
      {R"({"args":)" + unreadable(bound + 1) + R"(,"id":5,"command":"check_gas_set"})" + "\n", kMaxRequestLineBytes,
       refused},
      {line("plan_scenario_tissues", testing::trimix_dive_args(bound, lod)), kMaxRequestLineBytes, "",
       line("plan_scenario_tissues", testing::trimix_dive_args(0, lod))},
      // Keys are read as the parser reads them: a key spelled with escapes
      // is that key, and of an id given twice the last one counts.
      {R"({"id":4,"\u0069d":5,"comm\u0061nd":"plan_ccr_bailout","\u0061rgs":)" + unreadable(bound + 1) + "}\n",
       kMaxRequestLineBytes, refused},
      // Arguments within the bound that still run on where the line first
      // passes the bound (a long member before them), followed by blanks and
      // another member: planned as without the padding.
      {R"({"id":5,"command":"plan_scenario_tissues","note":")" + std::string(std::size_t{1} << 17, 'n') +
           R"(","args":)" + testing::trimix_dive_args(bound, lod) + R"( ,"more":1})" + "\n",
       kMaxRequestLineBytes, "", line("plan_scenario_tissues", testing::trimix_dive_args(0, lod))},
      // Other commands keep only the line's own limit.
      {line("set_status_bar_hidden", R"({"hidden":true)" + std::string(bound, ' ') + "}"), kMaxRequestLineBytes,
       R"({"id":5,"ok":true,"result":null})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 60));
    std::string expected = c.expected;
    if (expected.empty()) {
      Session plain{c.plain};
      plain.all_commands = true;
      plain.run();
      ASSERT_EQ(plain.answers.size(), 1u);
      expected = plain.answers[0];
      EXPECT_TRUE(expected.starts_with(R"({"id":5,"ok":true,)")) << expected.substr(0, 300);
    }
    // Whole reads, and reads that end anywhere in the line.
    for (std::size_t chunk : {std::size_t{1} << 16, std::size_t{4099}}) {
      Session s{c.input, chunk, c.max_line};
      s.all_commands = true;
      s.run();
      ASSERT_EQ(s.answers.size(), 1u) << chunk;
      EXPECT_EQ(s.answers[0], expected) << chunk;
    }
  }
}

}  // namespace
}  // namespace quorvane::dispatch
