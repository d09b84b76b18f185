/*
 * Tests the way from a help context sent by the front end to the handbook page that the menu
 * opens. The context tests send JSON through a real dispatcher into a shared HelpContext, and
 * f1_after then fires the menu event with an opener that records URLs instead of starting a
 * browser. The menu tests call the entry list, the event handler and the URL builder directly.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/help/help.hpp"
#include "dispatch/dispatcher.hpp"
#include "log_capture.hpp"

namespace quorvane::app::help {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// No slash at the end: the expected URLs get theirs from the page path. The .test domain is
// reserved for testing.
constexpr std::string_view kBase = "https://handbook.example.test";

// Runs set_help_context through the dispatcher with `json` as its arguments;
// "ok null" or "err <message>".
std::string set_context(const std::shared_ptr<HelpContext>& context, std::string json) {
  // Registry, runtime and dispatcher are new for each call, so only `context` carries anything
  // from one call to the next.
  dispatch::Registry registry;
  register_help_commands(registry, context);
  runtime::RuntimeOptions options;
  options.worker_threads = 1;
  options.blocking_threads = 1;
  runtime::Runtime rt(options);
  dispatch::Dispatcher dispatcher(std::move(registry), rt);
  // Stays in place if the responder never runs, so that a missing answer shows up in the caller's
  // comparison.
  std::string answer = "no answer";
  dispatch::Invocation call;
  call.command = "set_help_context";
  call.payload = dispatch::JsonText{std::move(json)};
  call.responder = dispatch::Responder([&](dispatch::Answer a) { answer = a.ok() ? "ok " + a.json() : "err " + a.message(); });
  EXPECT_TRUE(dispatcher.dispatch_command(std::move(call)));
  return answer;  // a synchronous command has answered by now
}

// The URL that F1 opens after the front end sent `json`.
std::string f1_after(std::string json) {
  auto context = std::make_shared<HelpContext>();
  EXPECT_EQ(set_context(context, std::move(json)), "ok null");
  std::vector<std::string> opened;
  handle_menu_event("help:context", *context, kBase, [&](const std::string& url) -> Status {
    opened.push_back(url);
    return ok_status();
  });
  // No page or several pages give a text that cannot equal an expected URL, so the failure message
  // tells how many were opened.
  return opened.size() == 1 ? opened.front() : "opened " + std::to_string(opened.size()) + " pages";
}

TEST(HelpContext, F1OpensThePageOfTheCurrentContext) {
  struct Case {
    const char* args;
    const char* url;
  };
  for (const Case& c : {
           Case{R"({})", "https://handbook.example.test"},
           Case{R"({"path":"/start/interface"})", "https://handbook.example.test/start/interface"},
           Case{R"({"path":"planning/gas-mixes"})", "https://handbook.example.test/planning/gas-mixes"},
           Case{R"({"path":"  /start/account\t"})", "https://handbook.example.test/start/account"},
           Case{R"({"path":"/"})", "https://handbook.example.test"},
           Case{R"({"path":"   "})", "https://handbook.example.test"},
           Case{R"({"path":"\u3000\u00a0"})", "https://handbook.example.test"},
           Case{R"({"path":""})", "https://handbook.example.test"},
           Case{R"({"path":null})", "https://handbook.example.test"},
           // The browser gets a valid address whose path is the page's.
           Case{R"({"path":"/planning/gas mixes"})", "https://handbook.example.test/planning/gas%20mixes"},
           Case{R"({"path":"/log/tauchgänge"})", "https://handbook.example.test/log/tauchg%C3%A4nge"},
           Case{R"({"path":"/a?b#c\"<>"})", "https://handbook.example.test/a%3Fb%23c%22%3C%3E"},
           Case{R"({"path":"/50%/a%20b%2f%zz"})", "https://handbook.example.test/50%25/a%20b%2f%25zz"},
           Case{R"({"path":"/x-y_z.~!$&'()*+,;=:@"})", "https://handbook.example.test/x-y_z.~!$&'()*+,;=:@"},
       }) {
    EXPECT_EQ(f1_after(c.args), c.url) << c.args;
  }
}

TEST(HelpContext, StoresThePathAsSentAndBlankOnesEmptyIt) {
  auto context = std::make_shared<HelpContext>();
  EXPECT_EQ(set_context(context, R"({"path":" /log/pairing "})"), "ok null");
  // The spaces are still there: trimming belongs to building the URL, not to storing the path.
  EXPECT_EQ(context->path(), " /log/pairing ");
  // The raw string passes \n on as a JSON escape, so the command receives a space, a line break
  // and a space. The path set before must be gone afterwards, not kept.
  EXPECT_EQ(set_context(context, R"({"path":" \n "})"), "ok null");
  EXPECT_EQ(context->path(), std::nullopt);
}

TEST(HelpContext, AWrongTypeIsRefusedAndKeepsThePreviousPage) {
  auto context = std::make_shared<HelpContext>();
  ASSERT_EQ(set_context(context, R"({"path":"/tools/using-the-tools"})"), "ok null");
  // 42 is valid JSON of the wrong type, so the refusal concerns the argument and not the syntax.
  // Only the start of the message is compared, which leaves the wording of the reason open.
  const std::string answer = set_context(context, R"({"path":42})");
  EXPECT_TRUE(answer.starts_with("err invalid args `path` for command `set_help_context`: ")) << answer;
  EXPECT_EQ(context->path(), "/tools/using-the-tools");
}

TEST(HelpMenu, TheThirteenEntriesInOrder) {
  std::vector<std::string> rows;
  for (const MenuEntry& e : help_menu_entries("Quorvane")) {
    // Each entry becomes one line, with the accelerator only where there is one, so a shortcut on
    // any other item would fail the comparison. Ten items and three separators make the thirteen
    // rows.
    rows.push_back(e.separator ? "---" : e.id + " | " + e.text + (e.accelerator.empty() ? "" : " | " + e.accelerator));
  }
  EXPECT_THAT(rows, ElementsAre("help:context | Quorvane Help | F1", "---", "help:section:/ | Handbook Home",
                                "help:section:/start/account | Creating Your Account",
                                "help:section:/start/interface | Finding Your Way Around",
                                "help:section:/planning/creating-a-plan | Planning a Dive",
                                "help:section:/planning/gas-mixes | Gas Mixes & Blending",
                                "help:section:/planning/ccr-settings | Rebreather (CCR)",
                                "help:section:/log/pairing | Dive Log",
                                "help:section:/post-dive/starting-a-review | Post-Dive Review", "---",
                                "help:section:/reference/plan-fields | Reference", "---"));
}

TEST(HelpMenu, SectionItemsOpenTheirPagesAndOtherItemsNothing) {
  HelpContext context;
  context.set("/dives");  // only the context item reads it
  std::vector<std::string> opened;
  auto open = [&](const std::string& url) -> Status {
    opened.push_back(url);
    return ok_status();
  };
  // Six ids give four pages. "help:section:" with nothing after it opens the base address, while
  // "quit" and "help:contextual" open nothing; the latter shows that "help:context" must match as
  // a whole and not as a prefix.
  for (const char* id : {"help:section:/", "help:section:/reference/plan-fields", "help:section:", "quit",
                         "help:contextual", "help:context"}) {
    handle_menu_event(id, context, kBase, open);
  }
  EXPECT_THAT(opened, ElementsAre("https://handbook.example.test", "https://handbook.example.test/reference/plan-fields",
                                  "https://handbook.example.test", "https://handbook.example.test/dives"));
}

TEST(HelpMenu, APageThatCannotBeOpenedOnlyLogsAWarning) {
  // Has to exist before the event is handled, as it installs the logger that receives the warning.
  testing::LogCapture log;
  HelpContext context;
  context.set("/start/interface");
  int calls = 0;
  handle_menu_event("help:context", context, kBase, [&](const std::string&) -> Status {
    ++calls;
    return Error{"no handler for https"};
  });
  // One call only: a failed open is not tried again.
  EXPECT_EQ(calls, 1);
  EXPECT_THAT(log.lines(), ElementsAre("[quorvane_lib::help::menu][WARN] could not open handbook page "
                                       "https://handbook.example.test/start/interface: no handler for https"));
}

TEST(HelpMenu, HandbookUrls) {
  EXPECT_EQ(handbook_url(kBase, ""), "https://handbook.example.test");
  EXPECT_EQ(handbook_url(kBase, " / "), "https://handbook.example.test");
  // At most one slash is supplied: "//x" keeps both of its own, and "a/b" below gets the one it
  // lacks.
  EXPECT_EQ(handbook_url(kBase, "//x"), "https://handbook.example.test//x");
  EXPECT_EQ(handbook_url(kBase, "a/b"), "https://handbook.example.test/a/b");
}

}  // namespace
}  // namespace quorvane::app::help
