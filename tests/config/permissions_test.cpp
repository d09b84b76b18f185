/*
 * Checks the permission manifests, the set of grants resolved from them, and the lookups that
 * decide whether a command or URL is let through. The tests follow the data:
 * build_permission_manifests yields the raw tables, resolve_grants turns references such as
 * "dialog:default" into keys of the form "plugin:dialog|open", and build_granted_set produces the
 * fixed set the application uses. check_invocation and check_open_url are then run against that
 * fixed set. Expected counts are written out by hand, so adding or removing a permission means
 * changing several of these tables together. No state is shared: each test that needs manifests
 * builds its own.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config/fixed_values.hpp"
#include "config/permissions.hpp"

namespace quorvane::config {
namespace {

// Splits on any run of whitespace, so the command lists below can be broken over several string
// literals as long as each piece keeps a space at the join. Empty text gives an empty vector.
std::vector<std::string> words(std::string_view text) {
  std::istringstream in{std::string(text)};
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Drops the grants and keeps the command keys in a sorted set, so comparisons do not depend on the
// order in which permissions were resolved.
std::set<std::string> keys_of(const GrantedSet& set) {
  std::set<std::string> keys;
  for (const auto& [key, grants] : set.allowed) keys.insert(key);
  return keys;
}

// Resolves the references for "main" and unwraps the result. A failure is recorded without ending
// the test and an empty set is returned, so the caller's later expectations fail as well instead
// of reading a missing value.
GrantedSet resolve_ok(const PermissionManifests& manifests, std::initializer_list<std::string_view> refs) {
  const std::vector<std::string_view> list(refs);
  auto result = resolve_grants(manifests, list, "main");
  EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error());
  return result.ok() ? std::move(result).value() : GrantedSet{};
}

// Walks the expected rows and the manifest map in step, which works only while the rows stay in
// the map's key order: "core" sorts before "core:app", and "core:window" before "deep-link".
TEST(PermissionManifests, NamesPermissionsAndDefaultSets) {
  const PermissionManifests manifests = build_permission_manifests();
  struct Row {
    const char* name;
    size_t permissions;
    int default_members;  // -1: no default set
  };
  const Row rows[] = {
      {"btlink", 32, 16},      {"core", 0, 9},        {"core:app", 32, 8},      {"core:event", 8, 4},
      {"core:image", 10, 5},   {"core:menu", 44, 22}, {"core:path", 16, 8},     {"core:resources", 2, 1},
      {"core:tray", 24, 12},   {"core:webview", 36, 4}, {"core:window", 158, 28}, {"deep-link", 8, 1},
      {"devtools", 0, -1},     {"dialog", 10, 3},     {"log", 2, 1},            {"opener", 7, 3},
      {"os", 16, 7},           {"process", 4, 2},     {"updater", 8, 4},
  };
  // The sizes must agree before the loop, because the iterator advances once per row and would
  // otherwise run past the end of the map.
  ASSERT_EQ(manifests.size(), std::size(rows));
  size_t total = 0;
  auto it = manifests.begin();
  for (const Row& row : rows) {
    ASSERT_EQ(it->first, row.name);  // byte order
    const PermissionManifest& m = it->second;
    EXPECT_EQ(m.permissions.size(), row.permissions) << row.name;
    EXPECT_TRUE(m.sets.empty()) << row.name;
    // Having no default set differs from having no permissions: "core" has none of its own yet
    // carries a default set of 9 members, while "devtools" has neither.
    if (row.default_members < 0) {
      EXPECT_FALSE(m.default_set.has_value()) << row.name;
    } else {
      ASSERT_TRUE(m.default_set.has_value()) << row.name;
      EXPECT_EQ(m.default_set->identifier, "default");
      EXPECT_EQ(m.default_set->description, "");
      EXPECT_EQ(m.default_set->members.size(), static_cast<size_t>(row.default_members)) << row.name;
    }
    for (const auto& [id, p] : m.permissions) EXPECT_EQ(p.identifier, id);
    total += m.permissions.size();
    ++it;
  }
  EXPECT_EQ(total, 417u);
}

// Checks that ids and commands map onto each other: "allow-get-adapter-state" must hold just the
// command "get_adapter_state", and a matching deny id must sit in the same manifest. This pairing
// is why most of the counts in the table above are even.
TEST(PermissionManifests, EveryCommandHasAnAllowAndADenyPermission) {
  const PermissionManifests manifests = build_permission_manifests();
  for (const auto& [name, m] : manifests) {
    for (const auto& [id, p] : m.permissions) {
      // These ids cannot be derived from their command: the ask and confirm permissions of the
      // dialog manifest act on "message", and "allow-default-urls" names no command and has no
      // deny twin. They are checked in the next test instead.
      const bool extra = (name == "dialog" && (id.ends_with("-ask") || id.ends_with("-confirm"))) ||
                         (name == "opener" && id == "allow-default-urls");
      if (extra) continue;
      const bool allows = id.starts_with("allow-");
      const auto& commands = allows ? p.commands_allowed : p.commands_denied;
      // Fatal on purpose, since commands[0] is read right below.
      ASSERT_EQ(commands.size(), 1u) << name << " " << id;
      EXPECT_TRUE((allows ? p.commands_denied : p.commands_allowed).empty()) << id;
      EXPECT_EQ(id, allows ? allow_identifier(commands[0]) : deny_identifier(commands[0]));
      EXPECT_TRUE(m.permissions.count(allows ? deny_identifier(commands[0]) : allow_identifier(commands[0])))
          << name << " " << id << " has no twin";
      EXPECT_FALSE(p.scope_allow || p.scope_deny) << id;
    }
  }
  const auto& menu = manifests.at("core:menu").permissions;
  EXPECT_TRUE(menu.count("deny-set-as-windows-menu-for-nsapp"));
  EXPECT_EQ(manifests.at("btlink").permissions.at("allow-get-adapter-state").commands_allowed,
            std::vector<std::string>{"get_adapter_state"});
  const std::string shell_version(fixed::kShellVersionCommand);
  EXPECT_TRUE(manifests.at("core:app").permissions.count(allow_identifier(shell_version)));
  // Pins where the command sorts by bytes among its neighbours in the app manifest: after
  // "supports_multiple_windows" and before "version".
  EXPECT_LT(std::string("supports_multiple_windows"), shell_version);
  EXPECT_LT(shell_version, std::string("version"));
}

// Three dialog ids share one command, so granting any of ask, confirm or message grants "message",
// and no separate "ask" or "confirm" command key results.
TEST(PermissionManifests, DialogAndOpenerExceptions) {
  const PermissionManifests manifests = build_permission_manifests();
  const auto& dialog = manifests.at("dialog").permissions;
  for (const char* id : {"allow-ask", "allow-confirm", "allow-message"}) {
    EXPECT_EQ(dialog.at(id).commands_allowed, std::vector<std::string>{"message"}) << id;
  }
  for (const char* id : {"deny-ask", "deny-confirm", "deny-message"}) {
    EXPECT_EQ(dialog.at(id).commands_denied, std::vector<std::string>{"message"}) << id;
  }
  const auto& opener = manifests.at("opener");
  const Permission& urls = opener.permissions.at("allow-default-urls");
  EXPECT_TRUE(urls.commands_allowed.empty());
  EXPECT_TRUE(urls.commands_denied.empty());
  EXPECT_FALSE(urls.scope_deny.has_value());
  ASSERT_TRUE(urls.scope_allow.has_value());
  // Must hold before the loop, which indexes four entries directly.
  ASSERT_EQ(urls.scope_allow->size(), 4u);
  const char* expected[] = {"mailto:*", "tel:*", "http://*", "https://*"};
  for (size_t i = 0; i < 4; ++i) {
    const json::Value& entry = (*urls.scope_allow)[i];
    ASSERT_TRUE(entry.is_object());
    EXPECT_EQ(entry.as_object().size(), 1u);
    EXPECT_EQ(entry.find("url")->as_string(), expected[i]);
  }
  EXPECT_FALSE(opener.permissions.count("deny-default-urls"));
  // Vectors compare element by element, so the order of the members is checked too, not just their
  // presence.
  EXPECT_EQ(opener.default_set->members,
            (std::vector<std::string>{"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}));
}

// Follows default sets through to command keys. The number of keys can be lower than the number of
// members, because a member may add a scope and no command.
TEST(PermissionResolution, DefaultSets) {
  const PermissionManifests manifests = build_permission_manifests();

  EXPECT_EQ(keys_of(resolve_ok(manifests, {"dialog:default"})),
            (std::set<std::string>{"plugin:dialog|message", "plugin:dialog|open", "plugin:dialog|save"}));

  // Three members give only two keys: "allow-default-urls" has no commands, so its four URL
  // entries land in the global scope stored under "opener".
  const GrantedSet opener = resolve_ok(manifests, {"opener:default"});
  EXPECT_EQ(keys_of(opener), (std::set<std::string>{"plugin:opener|open_url", "plugin:opener|reveal_item_in_dir"}));
  ASSERT_EQ(opener.global_scopes.count("opener"), 1u);
  EXPECT_EQ(opener.global_scopes.at("opener").allow.size(), 4u);

  const GrantedSet core = resolve_ok(manifests, {"core:default"});
  // The sum of the default sets of the nine core manifests: 8 + 4 + 5 + 22 + 8 + 1 + 12 + 4 + 28 =
  // 92. Changing one of those sets changes this number as well.
  EXPECT_EQ(core.allowed.size(), 92u);
  // The "core:" part of a manifest name is dropped from the key, so a permission of "core:webview"
  // gives "plugin:webview|...".
  for (const auto& [key, grants] : core.allowed) EXPECT_FALSE(key.starts_with("plugin:core:")) << key;

  const GrantedSet os = resolve_ok(manifests, {"os:default"});
  EXPECT_EQ(os.allowed.size(), 7u);
  EXPECT_FALSE(os.allowed.count("plugin:os|hostname"));

  const GrantedSet webview = resolve_ok(manifests, {"core:webview:default"});
  EXPECT_FALSE(webview.allowed.count("plugin:webview|create_webview"));
  EXPECT_FALSE(webview.allowed.count("plugin:webview|print"));

  // Asking for the default of a manifest that has no default set is not an error; it resolves to
  // nothing. An unknown permission id, by contrast, fails in the next test.
  const GrantedSet devtools = resolve_ok(manifests, {"devtools:default"});
  EXPECT_TRUE(devtools.allowed.empty());
  EXPECT_TRUE(devtools.global_scopes.empty());
}

// The manifest is looked up before the permission: a missing manifest is reported by its name
// alone, a missing permission with the full reference.
TEST(PermissionResolution, ErrorsAndDenials) {
  const PermissionManifests manifests = build_permission_manifests();
  const std::string_view unknown_manifest[] = {"nosuch:default"};
  EXPECT_EQ(resolve_grants(manifests, unknown_manifest, "main").error(), "unknown permission manifest nosuch");
  const std::string_view unknown_permission[] = {"os:allow-nothing"};
  EXPECT_EQ(resolve_grants(manifests, unknown_permission, "main").error(), "unknown permission os:allow-nothing");

  // A referenced deny permission wins over a grant of the same command.
  const GrantedSet set = resolve_ok(manifests, {"process:allow-exit", "process:deny-exit"});
  EXPECT_EQ(set.denied.size(), 1u);
  EXPECT_EQ(check_invocation(set, "plugin:process|exit", {"main", "", Origin::Local}).error(),
            "Command plugin:process|exit not allowed by ACL");
}

// The granted set, written out as the application grants it.
TEST(GrantedSet, HoldsExactlyTheProgramsGrants) {
  // Maps the key's middle part to its commands, so "process" with "restart" stands for
  // "plugin:process|restart". Only "restart" is expected there, although the default set of that
  // manifest has two members.
  const std::map<std::string, std::string> expected{
      {"app", "bundle_type identifier name register_listener remove_listener supports_multiple_windows " +
                  std::string(fixed::kShellVersionCommand) + " version"},
      {"btlink",
       "check_permissions connect connection_state disconnect get_adapter_state list_services recv recv_string "
       "scan scanning_state send send_string stop_scan subscribe subscribe_string unsubscribe"},
      {"deep-link", "get_current"},
      {"dialog", "message open save"},
      {"event", "emit emit_to listen unlisten"},
      {"image", "from_bytes from_path new rgba size"},
      {"log", "log"},
      {"menu",
       "append create_default get insert is_checked is_enabled items new popup prepend remove remove_at "
       "set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu "
       "set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text"},
      {"opener", "open_url reveal_item_in_dir"},
      {"os", "arch exe_extension family locale os_type platform version"},
      {"path", "basename dirname extname is_absolute join normalize resolve resolve_directory"},
      {"process", "restart"},
      {"resources", "close"},
      {"tray",
       "get_by_id new remove_by_id set_icon set_icon_as_template set_icon_with_as_template set_menu "
       "set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip set_visible"},
      {"updater", "check download download_and_install install"},
      {"webview", "get_all_webviews internal_toggle_devtools webview_position webview_size"},
      {"window",
       "activity_name available_monitors current_monitor cursor_position get_all_windows inner_position inner_size "
       "internal_toggle_maximize is_always_on_top is_closable is_decorated is_enabled is_focused is_fullscreen "
       "is_maximizable is_maximized is_minimizable is_minimized is_resizable is_visible monitor_from_point "
       "outer_position outer_size primary_monitor scale_factor scene_identifier theme title"},
  };
  std::set<std::string> expected_keys;
  for (const auto& [ns, commands] : expected) {
    for (const std::string& c : words(commands)) expected_keys.insert("plugin:" + ns + "|" + c);
  }
  // Guards the table itself: a command listed twice would vanish silently in the set and leave
  // fewer than 127. The nine core groups supply 92 of the keys and the other eight supply 35.
  ASSERT_EQ(expected_keys.size(), 127u);

  const auto granted = build_granted_set(build_permission_manifests());
  ASSERT_TRUE(granted.ok()) << granted.error();
  EXPECT_EQ(keys_of(*granted), expected_keys);
  // Every key must carry a single grant, bound to local pages in the "main" window, with no scope
  // attached to the command. The URL limits for the opener are held in global_scopes instead.
  for (const auto& [key, grants] : granted->allowed) {
    ASSERT_EQ(grants.size(), 1u) << key;
    EXPECT_EQ(grants[0].context, Origin::Local);
    EXPECT_EQ(grants[0].windows, std::vector<std::string>{"main"});
    EXPECT_TRUE(grants[0].webviews.empty());
    EXPECT_FALSE(grants[0].scope_id.has_value());
  }
  EXPECT_TRUE(granted->denied.empty());
  EXPECT_TRUE(granted->command_scopes.empty());
  ASSERT_EQ(granted->global_scopes.size(), 1u);
  const ScopeLists& opener = granted->global_scopes.at("opener");
  EXPECT_TRUE(opener.deny.empty());
  ASSERT_EQ(opener.allow.size(), 4u);
  EXPECT_EQ(opener.allow[3].find("url")->as_string(), "https://*");
}

// Covers the three ways a call is decided. A "plugin:" command needs a grant matching both window
// label and origin; other commands pass from local pages of any window tried here but fail from
// remote ones; the channel fetch command passes even from a remote page.
TEST(GrantedSet, InvocationChecks) {
  const auto granted = build_granted_set(build_permission_manifests());
  ASSERT_TRUE(granted.ok());
  const CallSource main_local{"main", "main", Origin::Local};
  const CallSource main_remote{"main", "main", Origin::Remote};
  const CallSource splash{"splashscreen", "splashscreen", Origin::Local};
  struct Case {
    const char* command;
    CallSource source;
    bool allowed;
  };
  // "Main" and "main2" show that the window label is compared whole and with case. Commands that
  // exist without being granted, unknown ones and the bare "plugin:" prefix are all refused with
  // the same message.
  const Case cases[] = {
      {"plugin:opener|open_url", main_local, true},
      {"plugin:process|restart", main_local, true},
      {"plugin:event|listen", main_local, true},
      {"plugin:updater|download_and_install", main_local, true},
      {"plugin:opener|open_url", splash, false},
      {"plugin:event|listen", splash, false},
      {"plugin:event|listen", {"Main", "main", Origin::Local}, false},
      {"plugin:event|listen", {"main2", "main", Origin::Local}, false},
      {"plugin:process|exit", main_local, false},
      {"plugin:os|hostname", main_local, false},
      {"plugin:deep-link|register", main_local, false},
      {"plugin:dialog|confirm", main_local, false},
      {"plugin:dialog|ask", main_local, false},
      {"plugin:opener|open_path", main_local, false},
      {"plugin:event|listen", main_remote, false},
      {"plugin:nosuch|thing", main_local, false},
      {"plugin:", main_local, false},
      {"plan_dive", main_local, true},
      {"plan_dive", splash, true},  // own commands are not checked from own pages
      {"plan_dive", main_remote, false},
      {"close_splashscreen", main_remote, false},
  };
  for (const Case& c : cases) {
    const Status status = check_invocation(*granted, c.command, c.source);
    EXPECT_EQ(status.ok(), c.allowed) << c.command << " from " << c.source.window_label;
    if (!status.ok()) {
      EXPECT_EQ(status.error(), "Command " + std::string(c.command) + " not allowed by ACL");
    }
  }
  EXPECT_TRUE(check_invocation(*granted, fixed::kChannelFetchCommand, main_remote).ok());
  // A name of megabytes is quoted, not echoed whole.
  const std::string long_name = "plugin:" + std::string(10 << 20, 'x');
  // The message keeps 100 characters of the name, the 7 of "plugin:" and 93 of the x run, and then
  // adds the ellipsis.
  EXPECT_EQ(check_invocation(*granted, long_name, main_local).error(),
            "Command plugin:" + std::string(93, 'x') + "… not allowed by ACL");
}

TEST(GrantedSet, OpenerUrlScope) {
  const auto granted = build_granted_set(build_permission_manifests());
  ASSERT_TRUE(granted.ok());
  for (const char* url : {"https://x", "http://x", "https://example.com/a?b=c#d", "mailto:someone@example.com",
                          "tel:+441234567890"}) {
    EXPECT_TRUE(check_open_url(*granted, url).ok()) << url;
  }
  for (const char* url : {"ftp://x", "file:///etc/passwd", "javascript:alert(1)", "HTTPS://x", "https:/x",
                          " https://x", "", "x-https://y"}) {
    const Status status = check_open_url(*granted, url);
    ASSERT_FALSE(status.ok()) << url;
    EXPECT_EQ(status.error(), "Not allowed to open url " + std::string(url));
  }
  // With no opener scope at all, the check refuses instead of allowing everything.
  EXPECT_EQ(check_open_url(GrantedSet{}, "https://x").error(), "Not allowed to open url https://x");
}

// A star matches any run of characters, the empty one included, and the pattern has to cover the
// whole text. An empty pattern therefore matches only empty text, and "*.js" rejects "x.js.map".
// For "a*b*c" on "abcbc" the matcher must not settle for the first c: the second star has to take
// "cb" so that the final c ends the text.
TEST(Wildcard, Matching) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  const Case cases[] = {
      {"main", "main", true},     {"main", "main2", false}, {"main", "mai", false},   {"main", "Main", false},
      {"*", "", true},            {"*", "anything", true},  {"", "", true},          {"", "a", false},
      {"https://*", "https://", true}, {"https://*", "http://x", false}, {"a*b*c", "aXbYc", true},
      {"a*b*c", "abcbc", true},   {"a*b*c", "acb", false},  {"*.js", "x.js.map", false}, {"**a", "bba", true},
  };
  for (const Case& c : cases) EXPECT_EQ(wildcard_match(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
}

}  // namespace
}  // namespace quorvane::config
