// The line loop of `qv-invoke --serve`: one answer line per request line, in
// order, whatever the lines hold and however the bytes arrive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <span>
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
        [&](std::span<const std::string_view> pieces) { answers.push_back(joined(pieces)); });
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

// A line that names no command may be as long as the longest command's
// arguments and their envelope; past that it is answered once, without being
// kept, and the line after it is served as usual. A command's own line is
// bounded by its arguments' bound.
TEST(ServeLines, ALineLongerThanItsBoundIsRefusedAndTheNextOneServed) {
  const std::string ok = "{\"id\":7,\"command\":\"set_status_bar_hidden\",\"args\":{\"hidden\":true}}";
  for (std::size_t chunk : {std::size_t{1} << 16, std::size_t{4099}}) {
    Session s{std::string(kMaxRequestLineBytes + 1, 'x') + "\n" + ok + "\n" +
                  std::string(kMaxRequestLineBytes + 1, ' ') + "\n",
              chunk};
    s.run();
    ASSERT_EQ(s.answers.size(), 3u) << chunk;
    EXPECT_EQ(s.answers[0], R"({"id":null,"ok":false,"error":"invalid request: longer than 16388 KiB"})");
    EXPECT_EQ(s.answers[1], R"({"id":7,"ok":true,"result":null})");
    EXPECT_EQ(s.answers[2], s.answers[0]);  // blanks count too
  }
  // The status bar's arguments of exactly their bound are served; a byte more
  // and the line is refused under its id.
  const auto padded = [](std::size_t args_bytes) {
    const std::string args = R"({"hidden":true)";
    return R"({"id":7,"command":"set_status_bar_hidden","args":)" + args +
           std::string(args_bytes - args.size() - 1, ' ') + "}}\n";
  };
  Session exact{padded(kMaxDeviceRequestBytes) + padded(kMaxDeviceRequestBytes + 1)};
  exact.run();
  EXPECT_EQ(exact.answers,
            (std::vector<std::string>{R"({"id":7,"ok":true,"result":null})",
                                      R"({"id":7,"ok":false,"error":"This request is too large to read: )"
                                      R"(set_status_bar_hidden takes at most 4 KiB of text, far more than any of its )"
                                      R"(requests needs. Send a smaller request."})"}));
}

// An id is an integer as JSON writes one, within 64 bits, and comes back as
// the request wrote it, on a line served and on a line refused past its
// bound alike; any other id is refused with "id":null.
TEST(ServeLines, IdsComeBackAsWrittenOrAreRefused) {
  const std::string args = R"({"hidden":true})";
  const std::string past = R"({"hidden":true)" + std::string(kMaxDeviceRequestBytes, ' ') + "}";
  const std::string refusal =
      R"("error":"This request is too large to read: set_status_bar_hidden takes at most 4 KiB of text, far more )"
      R"(than any of its requests needs. Send a smaller request."})";
  const std::string no_id = R"({"id":null,"ok":false,"error":"invalid request: no integer id"})";
  struct Case {
    std::string id;
    std::string served;   // the answer within the bound
    std::string refused;  // past it
  };
  const Case cases[] = {
      {"7", R"({"id":7,"ok":true,"result":null})", R"({"id":7,"ok":false,)" + refusal},
      {"-0", R"({"id":-0,"ok":true,"result":null})", R"({"id":-0,"ok":false,)" + refusal},
      {"18446744073709551615", R"({"id":18446744073709551615,"ok":true,"result":null})",
       R"({"id":18446744073709551615,"ok":false,)" + refusal},
      {"-9223372036854775808", R"({"id":-9223372036854775808,"ok":true,"result":null})",
       R"({"id":-9223372036854775808,"ok":false,)" + refusal},
      {"18446744073709551616", no_id, ""},
      {"-9223372036854775809", no_id, ""},
      {"1.0", no_id, ""},
      {"1e2", no_id, ""},
      {"\"7\"", no_id, ""},
      {"[7]", no_id, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const auto request = [&](const std::string& a) {
      return R"({"id":)" + c.id + R"(,"command":"set_status_bar_hidden","args":)" + a + "}\n";
    };
    Session s{request(args) + request(past)};
    s.run();
    ASSERT_EQ(s.answers.size(), 2u);
    EXPECT_EQ(s.answers[0], c.served);
    // A line refused unread names no id it cannot give back.
    EXPECT_EQ(s.answers[1], c.refused.empty()
                                ? std::string(R"({"id":null,"ok":false,"error":"invalid request: longer than 8 KiB"})")
                                : c.refused);
  }
}

// Anything after the request's object but blanks makes the line no request,
// a NUL byte as much as any other.
TEST(ServeLines, NothingButBlanksMayFollowTheRequest) {
  const std::string request = R"({"id":1,"command":"set_status_bar_hidden","args":{"hidden":true}})";
  Session s{request + " \t\r\n" + request + std::string("\0GARBAGE{{{\n", 13) + request + " x\n"};
  s.run();
  ASSERT_EQ(s.answers.size(), 3u);
  EXPECT_EQ(s.answers[0], R"({"id":1,"ok":true,"result":null})");
  EXPECT_EQ(s.answers[1], R"({"id":null,"ok":false,"error":"invalid request: invalid JSON at line 1, column 66: )"
                          R"(syntax error while parsing value - unexpected NUL byte; expected end of input"})");
  EXPECT_TRUE(s.answers[2].starts_with(R"({"id":null,"ok":false,"error":"invalid request: invalid JSON)"))
      << s.answers[2];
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
    std::string expected;  // empty: the answer to `plain`
    std::string plain = {};
  };
  const std::string bom = "\xEF\xBB\xBF";
  const Case cases[] = {
      {line("plan_ccr_bailout", unreadable(bound + 1)), refused},
      {line("plan_scenario_tissues", unreadable(3 * bound)), refused},
      {R"({"args":)" + unreadable(bound + 1) + R"(,"id":5,"command":"check_gas_set"})" + "\n", refused},
      {line("plan_scenario_tissues", testing::trimix_dive_args(bound, lod)), "",
       line("plan_scenario_tissues", testing::trimix_dive_args(0, lod))},
      // Keys are read as the parser reads them: a key spelled with escapes
      // is that key, and of an id given twice the last one counts.
      {R"({"id":4,"\u0069d":5,"comm\u0061nd":"plan_ccr_bailout","\u0061rgs":)" + unreadable(bound + 1) + "}\n",
       refused},
      // So is the command's name, and a byte-order mark before the line.
      {line("plan\\u005fdive", unreadable(bound + 1)), "", line("plan_dive", unreadable(bound + 1))},
      {bom + line("check_gas_set", unreadable(bound + 1)), refused},
      {line("check_g\\u0061s_set", unreadable(9 << 20)), refused},
      // A long member before arguments within the bound, and blanks and
      // another member after them, within the line's envelope: planned as
      // without them.
      {R"({"id":5,"command":"plan_scenario_tissues","note":")" + std::string(std::size_t{2} << 10, 'n') +
           R"(","args":)" + testing::trimix_dive_args(bound - 1000, lod) + R"( ,"more":1})" + "\n",
       "", line("plan_scenario_tissues", testing::trimix_dive_args(0, lod))},
      // Past the envelope the line is refused, arguments within the bound or not.
      {R"({"id":5,"command":"plan_scenario_tissues","note":")" + std::string(std::size_t{5} << 10, 'n') +
           R"(","args":)" + testing::trimix_dive_args(bound - 1000, lod) + "}\n",
       refused},
      // Other commands keep their own bounds.
      {line("set_status_bar_hidden", R"({"hidden":true)" + std::string(bound, ' ') + "}"),
       R"({"id":5,"ok":false,"error":"This request is too large to read: set_status_bar_hidden takes at most 4 KiB )"
       R"(of text, far more than any of its requests needs. Send a smaller request."})"},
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
      Session s{c.input, chunk};
      s.all_commands = true;
      s.run();
      ASSERT_EQ(s.answers.size(), 1u) << chunk;
      EXPECT_EQ(s.answers[0], expected) << chunk;
    }
  }
}

}  // namespace
}  // namespace quorvane::dispatch
