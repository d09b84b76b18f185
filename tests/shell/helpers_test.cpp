#include <gtest/gtest.h>

#include "fake_reply.hpp"
#include "shell/account_service.hpp"
#include "shell/bridge_script.hpp"
#include "shell/event_registry.hpp"
#include "shell/origin.hpp"
#include "shell/plugins/deep_link.hpp"
#include "shell/plugins/plugin_args.hpp"
#include "shell/plugins/plugins.hpp"

namespace quorvane::shell {
namespace {

TEST(EventRegistry, ListenersBelongToTheirWebviewAndId) {
  EventRegistry r;
  const auto a = r.listen(1, "deep-link://new-url", 10);
  const auto b = r.listen(2, "deep-link://new-url", 20);
  const auto c = r.listen(1, "other", 30);
  EXPECT_NE(a, b);
  EXPECT_NE(b, c);
  ASSERT_EQ(r.listeners("deep-link://new-url").size(), 2u);
  EXPECT_EQ(r.listeners("deep-link://new-url")[0].handler, 10u);

  EXPECT_FALSE(r.unlisten(2, "deep-link://new-url", a));  // another web view's id
  EXPECT_FALSE(r.unlisten(1, "other", a));                // another event's id
  EXPECT_TRUE(r.unlisten(1, "deep-link://new-url", a));
  EXPECT_FALSE(r.unlisten(1, "deep-link://new-url", a));  // already gone
  ASSERT_EQ(r.listeners("deep-link://new-url").size(), 1u);

  r.drop_webview(2);
  EXPECT_TRUE(r.listeners("deep-link://new-url").empty());
  EXPECT_EQ(r.listeners("other").size(), 1u);
}

TEST(EventRegistry, EventNamesThatCanBeWrittenIntoAScript) {
  EXPECT_TRUE(is_valid_event_name("deep-link://new-url"));
  EXPECT_TRUE(is_valid_event_name("update_progress-2"));
  EXPECT_FALSE(is_valid_event_name(""));
  EXPECT_FALSE(is_valid_event_name("a\"); alert(1); (\""));
  EXPECT_FALSE(is_valid_event_name("a b"));
}

TEST(Origin, OnlyTheAppOriginIsLocal) {
  struct Case {
    const char* uri;
    bool local;
  };
  for (const Case& c : {Case{"app://localhost/index.html", true}, Case{"app://localhost", true},
                        Case{"app://localhost/plans/abc?x=1", true}, Case{"app://localhost.evil.test/", false},
                        Case{"app://localhost:8080/", false}, Case{"app://other/", false},
                        Case{"https://localhost/", false}, Case{"quorvane://open/plans", false},
                        Case{"", false}}) {
    EXPECT_EQ(is_app_uri(c.uri), c.local) << c.uri;
  }
  EXPECT_EQ(app_url("index.html"), "app://localhost/");
  EXPECT_EQ(app_url("/index.html"), "app://localhost/");
  EXPECT_EQ(app_url("splashscreen.html"), "app://localhost/splashscreen.html");
  EXPECT_TRUE(is_allowed_navigation("about:blank"));
  EXPECT_TRUE(is_allowed_navigation("blob:app://localhost/5e1c"));
  EXPECT_FALSE(is_allowed_navigation("blob:https://example.test/5e1c"));
  EXPECT_FALSE(is_allowed_navigation("https://example.test/"));
}

TEST(DeepLink, RuleForALaunchsArguments) {
  const std::vector<std::string> schemes{"quorvane"};
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> link;
  };
  const std::vector<Case> cases = {
      {{"/usr/bin/quorvane", "quorvane://open/plans"}, "quorvane://open/plans"},
      {{"/usr/bin/quorvane", "QUORVANE://open/plans"}, "quorvane://open/plans"},
      {{"/usr/bin/quorvane", "quorvane://open"}, "quorvane://open"},
      // As the page's URL parser reads them: a "%" without two hex digits
      // stays, blanks around go, tabs and line breaks inside are dropped.
      {{"/usr/bin/quorvane", "quorvane://open/%zz"}, "quorvane://open/%zz"},
      {{"/usr/bin/quorvane", "quorvane://open/plans/50%"}, "quorvane://open/plans/50%"},
      {{"/usr/bin/quorvane", "quorvane://open/plans/a%2Fb"}, "quorvane://open/plans/a%2Fb"},
      {{"/usr/bin/quorvane", " quorvane://open/plans\n"}, "quorvane://open/plans"},
      {{"/usr/bin/quorvane", "quorvane://open/pl\tans"}, "quorvane://open/plans"},
      {{"/usr/bin/quorvane", "quorvane://open/a b"}, "quorvane://open/a%20b"},
      {{"/usr/bin/quorvane", "https://x"}, std::nullopt},
      {{"/usr/bin/quorvane", "plans.txt"}, std::nullopt},
      {{"/usr/bin/quorvane", "--automation"}, std::nullopt},
      {{"/usr/bin/quorvane", "quorvane://open/plans", "extra"}, std::nullopt},
      {{"/usr/bin/quorvane"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(deep_link_from_args(c.args, schemes), c.link) << (c.args.size() > 1 ? c.args[1] : "");
  }
}

TEST(OsInfo, LocaleInBcp47Form) {
  EXPECT_EQ(locale_to_bcp47("en_GB.UTF-8"), "en-GB");
  EXPECT_EQ(locale_to_bcp47("de_DE@euro"), "de-DE");
  EXPECT_EQ(locale_to_bcp47("fr"), "fr");
  EXPECT_EQ(locale_to_bcp47("C.UTF-8"), std::nullopt);
  EXPECT_EQ(locale_to_bcp47("POSIX"), std::nullopt);
  EXPECT_EQ(locale_to_bcp47(""), std::nullopt);
}

TEST(BridgeScript, CarriesKeyAndLabelsAsStringLiterals) {
  const std::string script = bridge_script({"k\"ey</script>", "main", "main", ""});
  EXPECT_NE(script.find(R"(var KEY = "k\"ey</script>";)"), std::string::npos);
  EXPECT_NE(script.find(R"(var HANDLER = "quorvaneIpc";)"), std::string::npos);
  EXPECT_NE(script.find(R"(var WINDOW = "main";)"), std::string::npos);
}

TEST(BridgeScript, CarriesTheLaunchsAccountServiceOrNull) {
  EXPECT_NE(bridge_script({"key", "main", "main", "http://127.0.0.1:41234"})
                .find(R"(var ACCOUNT_SERVICE = "http://127.0.0.1:41234";)"),
            std::string::npos);
  EXPECT_NE(bridge_script({"key", "main", "main", ""}).find("var ACCOUNT_SERVICE = null;"), std::string::npos);
}

TEST(AccountServiceOption, TakenOutOfTheCommandLine) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> address;  // nullopt: no option
    std::vector<std::string> rest;
  };
  const std::vector<Case> cases = {
      {{"quorvane"}, std::nullopt, {"quorvane"}},
      {{"quorvane", "quorvane://open/plans/1"}, std::nullopt, {"quorvane", "quorvane://open/plans/1"}},
      // The deep-link plug-in reads a link only as the sole argument: the
      // option must not stay beside it.
      {{"quorvane", "--account-service=http://127.0.0.1:41234", "quorvane://open/plans/1"},
       "http://127.0.0.1:41234",
       {"quorvane", "quorvane://open/plans/1"}},
      {{"quorvane", "--account-service=https://api.example.org/base//"}, "https://api.example.org/base", {"quorvane"}},
      {{"quorvane", "--account-service=http://[::1]:8787/"}, "http://[::1]:8787", {"quorvane"}},
      // Only the exact option; the program's own name is never one.
      {{"--account-service=http://a", "--account-services=http://b"}, std::nullopt,
       {"--account-service=http://a", "--account-services=http://b"}},
  };
  for (auto c : cases) {
    const std::string shown = c.args.back();
    auto taken = take_account_service_option(c.args);
    ASSERT_TRUE(taken) << shown << ": " << taken.error();
    EXPECT_EQ(*taken, c.address) << shown;
    EXPECT_EQ(c.args, c.rest) << shown;
  }
}

TEST(AccountServiceOption, RefusesWhatThePageCouldNotCall) {
  for (const std::string bad : {"", "127.0.0.1:8787", "ftp://127.0.0.1/", "http://", "file:///tmp/x",
                                "http://user:secret@127.0.0.1:8787", "http://127.0.0.1:8787/?next=x",
                                "http://127.0.0.1:8787/#x", "http://127.0.0.1:99999", "javascript:alert(1)"}) {
    std::vector<std::string> args{"quorvane", "--account-service=" + bad};
    auto taken = take_account_service_option(args);
    ASSERT_FALSE(taken) << bad;
    EXPECT_NE(taken.error().find("--account-service needs an http or https address"), std::string::npos) << bad;
  }
  std::vector<std::string> twice{"quorvane", "--account-service=http://127.0.0.1:1",
                                 "--account-service=http://127.0.0.1:2"};
  auto taken = take_account_service_option(twice);
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error(), "--account-service was given more than once");
}

TEST(PluginArgs, ReadsWithTheCommandErrorForm) {
  Invocation call;
  call.command = "plugin:event|listen";
  call.payload = JsonText{R"({"event":"e","handler":-1,"big":4294967296,"n":7.0,"none":null,"o":{"a":[1,"x"]}})"};
  auto args = PluginArgs::read(call);
  ASSERT_TRUE(args);
  EXPECT_EQ(*args->string("event"), "e");
  EXPECT_EQ(args->string("missing").error(),
            "invalid args `missing` for command `plugin:event|listen`: command plugin:event|listen missing required "
            "key missing");
  EXPECT_FALSE(args->u32("handler"));
  EXPECT_FALSE(args->u32("big"));
  EXPECT_EQ(*args->u32("n"), 7u);
  EXPECT_FALSE(args->string("handler"));
  EXPECT_TRUE(args->present("event"));
  EXPECT_FALSE(args->present("none"));
  EXPECT_FALSE(args->present("missing"));
  EXPECT_EQ(args->json_text("o"), R"({"a":[1,"x"]})");
  EXPECT_EQ(args->json_text("n"), "7.0");
  EXPECT_EQ(args->json_text("missing"), "null");

  call.payload = Bytes{1, 2, 3};
  EXPECT_FALSE(PluginArgs::read(call));
  call.payload = JsonText{"[1"};
  EXPECT_FALSE(PluginArgs::read(call));
  call.payload = JsonText{"[1]"};
  EXPECT_FALSE(PluginArgs::read(call));
}

}  // namespace
}  // namespace quorvane::shell
