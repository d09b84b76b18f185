/*
 * Follows a call through Router::route: the invoke key first, then the permission check for
 * plug-in commands and remote pages, then the plug-in or the program's own dispatcher. Harness
 * wires a Router to fakes that record what they were asked, sends one call and returns the
 * envelope the page would get. The tests compare that envelope, or look at the records to see
 * which stages were reached. Whatever happens on the way, a refusal, an exception or silence, the
 * call must end in exactly one envelope.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "fake_reply.hpp"
#include "shell/router.hpp"

namespace quorvane::shell {
namespace {

using testing::Delivered;

constexpr const char* kKey = "0123456789abcdefghij";

// Grants the few plug-in commands the tests name, to window "main" on local
// pages only, and records every question.
class FakePermissions final : public PermissionAuthority {
 public:
  Status check_command(std::string_view command, std::string_view window, std::string_view,
                       Origin origin) const override {
    // Recorded before the decision, so refused commands count as asked too. The list is mutable
    // because the interface makes this method const.
    asked.emplace_back(command);
    // Two of these, plugin:event|listen and plugin:window|title, have no plug-in in Harness.
    // Granting them lets a call get past the permission check and reach the "not supported"
    // answer.
    const bool granted = (command == "plugin:os|platform" || command == "plugin:event|listen" ||
                          command == "plugin:window|title" || command == "plugin:os|broken") &&
                         window == "main" && origin == Origin::Local;
    if (granted) return ok_status();
    return make_error("Command " + std::string(command) + " not allowed by ACL");
  }
  Status check_open_url(std::string_view) const override { return ok_status(); }
  mutable std::vector<std::string> asked;
};

class FakeOs final : public Plugin {
 public:
  std::string_view name() const override { return "os"; }
  // Returning false says the plug-in has no such command and leaves the answer to the caller; true
  // says the call was taken.
  bool handle(std::string_view command, Invocation& call) override {
    if (command == "broken") throw std::runtime_error("boom");
    if (command != "platform") return false;
    call.responder.resolve_json("\"linux\"");
    return true;
  }
};

// The router's callbacks capture `this` and hand out a pointer to `os`, so a Harness must stay
// where it was built. `router` is declared after the members it uses, so they exist before it and
// outlive it.
struct Harness {
  std::shared_ptr<FakePermissions> permissions = std::make_shared<FakePermissions>();
  FakeOs os;
  std::vector<std::string> dispatched;
  Router router{kKey, permissions,
                [this](std::string_view name) -> Plugin* { return name == "os" ? &os : nullptr; },
                [this](Invocation call) {
                  dispatched.push_back(call.command);
                  if (call.command == "set_status_bar_hidden") {
                    call.responder.resolve_json("null");
                    return true;
                  }
                  // `call` is a by-value parameter, so its responder is dropped on return, and
                  // that drop produces the "ended without an answer" rejection.
                  if (call.command == "silent") return true;  // accepted, never answered
                  if (call.command == "throws") throw std::runtime_error("bad state");
                  return false;
                }};

  std::string call(std::string command, std::optional<std::string> key = kKey, Origin origin = Origin::Local,
                   std::string window = "main") {
    auto out = std::make_shared<Delivered>();
    IncomingCall in;
    in.invocation.command = std::move(command);
    in.invocation.webview = WebviewRef{1, window, window};
    in.invocation.origin = origin;
    in.invocation.payload = JsonText{"{}"};
    // `command` has been moved from by now, so the name is read back from the invocation.
    in.invocation.responder = testing::recording_responder(in.invocation.command, out);
    in.key = std::move(key);
    router.route(std::move(in));
    EXPECT_EQ(out->envelopes.size(), 1u) << "every call is answered exactly once";
    // EXPECT_EQ does not stop the test, so an empty list must not be indexed here.
    return out->envelopes.empty() ? "" : out->envelopes[0];
  }
};

TEST(Router, AnswersEachKindOfCall) {
  struct Case {
    std::string command;
    std::optional<std::string> key;
    Origin origin;
    std::string window;
    std::string envelope;
  };
  // The wrong key differs from kKey only in the case of its last letter, so a comparison that
  // ignored case or stopped early would let it through. The empty command leaves two spaces in its
  // message, since the name between them is empty.
  const std::vector<Case> cases = {
      {"set_status_bar_hidden", kKey, Origin::Local, "main", R"({"ok":null})"},
      {"nope", kKey, Origin::Local, "main", R"({"err":"Command nope not found"})"},
      {"", kKey, Origin::Local, "main", R"({"err":"Command  not found"})"},
      {"set_status_bar_hidden", std::nullopt, Origin::Local, "main", R"({"err":"Invalid invoke key"})"},
      {"set_status_bar_hidden", "0123456789abcdefghiJ", Origin::Local, "main", R"({"err":"Invalid invoke key"})"},
      {"set_status_bar_hidden", "", Origin::Local, "main", R"({"err":"Invalid invoke key"})"},
      // The program's own commands from a page that is not ours are checked,
      // and the set holds nothing for them.
      {"set_status_bar_hidden", kKey, Origin::Remote, "main",
       R"({"err":"Command set_status_bar_hidden not allowed by ACL"})"},
      {"plugin:os|platform", kKey, Origin::Local, "main", R"({"ok":"linux"})"},
      {"plugin:os|hostname", kKey, Origin::Local, "main", R"({"err":"Command plugin:os|hostname not allowed by ACL"})"},
      {"plugin:os|platform", kKey, Origin::Local, "splashscreen",
       R"({"err":"Command plugin:os|platform not allowed by ACL"})"},
      {"plugin:os|platform", kKey, Origin::Remote, "main", R"({"err":"Command plugin:os|platform not allowed by ACL"})"},
      // Granted, but no plug-in (or no such command in it) behind the name.
      {"plugin:window|title", kKey, Origin::Local, "main",
       R"({"err":"Command plugin:window|title is not supported by this shell"})"},
      {"plugin:event|listen", kKey, Origin::Local, "main",
       R"({"err":"Command plugin:event|listen is not supported by this shell"})"},
      {"plugin:os|broken", kKey, Origin::Local, "main", R"({"err":"Command plugin:os|broken failed: boom"})"},
      {"silent", kKey, Origin::Local, "main", R"({"err":"Command silent ended without an answer"})"},
      {"throws", kKey, Origin::Local, "main", R"({"err":"Command throws failed: bad state"})"},
  };
  for (const auto& c : cases) {
    Harness h;
    EXPECT_EQ(h.call(c.command, c.key, c.origin, c.window), c.envelope) << c.command;
  }
}

// A name of megabytes is quoted in the refusal, not echoed whole.
TEST(Router, ALongNameIsQuotedBriefly) {
  Harness h;
  EXPECT_EQ(h.call("plan" + std::string(10 << 20, 'x')),
            R"({"err":"Command plan)" + std::string(96, 'x') + R"(\u2026 not found"})");
}

TEST(Router, KeyIsCheckedBeforeAnythingElse) {
  Harness h;
  // This command would be granted with the right key, so an empty `asked` list can only come from
  // the key check.
  h.call("plugin:os|platform", "wrong");
  h.call("set_status_bar_hidden", std::nullopt);
  EXPECT_TRUE(h.permissions->asked.empty());
  EXPECT_TRUE(h.dispatched.empty());
}

TEST(Router, OwnCommandsFromOurPagesSkipThePermissionCheck) {
  Harness h;
  h.call("set_status_bar_hidden");
  EXPECT_TRUE(h.permissions->asked.empty());
  EXPECT_EQ(h.dispatched, std::vector<std::string>{"set_status_bar_hidden"});
}

TEST(Router, PluginNamesNeverReachTheDispatcher) {
  Harness h;
  h.call("plugin:os|platform");
  h.call("plugin:nothing|here");
  h.call("plugin:no-bar");
  EXPECT_TRUE(h.dispatched.empty());
  // All three were put to the permission check, even "plugin:no-bar", which cannot be split: the
  // "plugin:" prefix alone decides the path.
  EXPECT_EQ(h.permissions->asked.size(), 3u);
}

TEST(SplitPluginCommand, SplitsAtTheFirstBar) {
  auto parts = split_plugin_command("plugin:deep-link|get_current");
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->plugin, "deep-link");
  EXPECT_EQ(parts->command, "get_current");
  // Without a bar there is no command part, and the prefix is matched with its case, so both give
  // no result.
  EXPECT_FALSE(split_plugin_command("plugin:os"));
  EXPECT_FALSE(split_plugin_command("Plugin:os|arch"));
}

}  // namespace
}  // namespace quorvane::shell
