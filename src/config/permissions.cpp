/*
 * Builds the permission manifests from constant tables, resolves a list of references against them
 * into a granted set, and answers from that set whether a page may run a command or open a URL.
 * Tables become manifests first; a resolver then follows default sets down to single permissions
 * and collects their grants, denials and scopes under plug-in namespaces. The two checks only read
 * the finished set, so they rely on the same key format the resolver writes. Wildcard matching
 * serves both window labels and URLs.
 */
#include "config/permissions.hpp"

#include <array>

#include "config/fixed_values.hpp"
#include "json/errors.hpp"

namespace quorvane::config {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";
// Stands for the shell-version command in the table below.
constexpr std::string_view kShellVersionToken = "$shell_version";

// Selects how build_permission_manifests reads default_members. Under Commands, "scan" becomes
// "allow-scan"; under Identifiers the words go in unchanged, which lets `core` name the default
// sets of other manifests and `opener` name a permission that opens no command.
enum class Members : uint8_t {
  None,         // no default set
  Commands,     // the allow permissions of the listed commands
  Identifiers,  // the listed references as they are
};

// One manifest: its commands in name order and its default set, each a list of
// names separated by spaces. Every command gets an allow and a deny permission.
struct ManifestTable {
  // Key of the manifest map and the part of a reference before its last colon. It must be unique:
  // the map keeps the first entry of a name and drops a later one.
  std::string_view name;
  // Spelled as pages send them, with underscores, since these words end up after the '|' in the
  // command keys.
  std::string_view commands;
  Members members;
  // With Members::Commands each word must also stand in `commands`. A word that does not still
  // builds, but resolving the default set then fails with "unknown permission".
  std::string_view default_members;
};

// Adjacent literals are joined as they stand, so a continued line must end in a space or two
// command names merge into one. The size is written out: raise it with each added entry. "dialog"
// and "opener" must stay, because build_permission_manifests fetches both with at(), which throws
// when the name is absent.
constexpr std::array<ManifestTable, 19> kManifests{{
    {"btlink",
     "check_permissions connect connection_state disconnect get_adapter_state list_services recv recv_string scan "
     "scanning_state send send_string stop_scan subscribe subscribe_string unsubscribe",
     Members::Commands,
     "scan stop_scan connect disconnect connection_state send recv send_string recv_string subscribe "
     "subscribe_string unsubscribe scanning_state list_services check_permissions get_adapter_state"},
    {"core", "", Members::Identifiers,
     "core:path:default core:event:default core:window:default core:webview:default core:app:default "
     "core:image:default core:resources:default core:menu:default core:tray:default"},
    {"core:app",
     "app_hide app_show bundle_type default_window_icon exit fetch_data_store_identifiers identifier name "
     "register_listener remove_data_store remove_listener set_app_theme set_dock_visibility "
     "supports_multiple_windows $shell_version version",
     Members::Commands,
     "version name $shell_version identifier bundle_type register_listener remove_listener supports_multiple_windows"},
    {"core:event", "emit emit_to listen unlisten", Members::Commands, "listen unlisten emit emit_to"},
    {"core:image", "from_bytes from_path new rgba size", Members::Commands, "new from_bytes from_path rgba size"},
    {"core:menu",
     "append create_default get insert is_checked is_enabled items new popup prepend remove remove_at "
     "set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu set_as_windows_menu_for_nsapp "
     "set_checked set_enabled set_icon set_text text",
     Members::Commands,
     "new append prepend insert remove remove_at items get popup create_default set_as_app_menu set_as_window_menu "
     "text set_text is_enabled set_enabled set_accelerator set_as_windows_menu_for_nsapp set_as_help_menu_for_nsapp "
     "is_checked set_checked set_icon"},
    {"core:path", "basename dirname extname is_absolute join normalize resolve resolve_directory", Members::Commands,
     "resolve_directory resolve normalize join dirname extname basename is_absolute"},
    {"core:resources", "close", Members::Commands, "close"},
    {"core:tray",
     "get_by_id new remove_by_id set_icon set_icon_as_template set_icon_with_as_template set_menu "
     "set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip set_visible",
     Members::Commands,
     "new get_by_id remove_by_id set_icon set_menu set_tooltip set_title set_visible set_temp_dir_path "
     "set_icon_as_template set_icon_with_as_template set_show_menu_on_left_click"},
    {"core:webview",
     "clear_all_browsing_data create_webview create_webview_window get_all_webviews internal_toggle_devtools print "
     "reparent set_webview_auto_resize set_webview_background_color set_webview_focus set_webview_position "
     "set_webview_size set_webview_zoom webview_close webview_hide webview_position webview_show webview_size",
     Members::Commands, "get_all_webviews webview_position webview_size internal_toggle_devtools"},
    {"core:window",
     "activity_name available_monitors center close create current_monitor cursor_position destroy get_all_windows "
     "hide inner_position inner_size internal_toggle_maximize is_always_on_top is_closable is_decorated is_enabled "
     "is_focused is_fullscreen is_maximizable is_maximized is_minimizable is_minimized is_resizable is_visible "
     "maximize minimize monitor_from_point outer_position outer_size primary_monitor request_user_attention "
     "scale_factor scene_identifier set_always_on_bottom set_always_on_top set_background_color set_badge_count "
     "set_badge_label set_closable set_content_protected set_cursor_grab set_cursor_icon set_cursor_position "
     "set_cursor_visible set_decorations set_effects set_enabled set_focus set_focusable set_fullscreen "
     "set_fullscreen_on_monitor set_icon set_ignore_cursor_events set_max_size set_maximizable set_min_size "
     "set_minimizable set_overlay_icon set_position set_progress_bar set_resizable set_shadow set_simple_fullscreen "
     "set_size set_size_constraints set_skip_taskbar set_theme set_title set_title_bar_style "
     "set_visible_on_all_workspaces show start_dragging start_resize_dragging theme title toggle_maximize "
     "unmaximize unminimize",
     Members::Commands,
     "get_all_windows scale_factor inner_position outer_position inner_size outer_size is_fullscreen is_minimized "
     "is_maximized is_focused is_decorated is_resizable is_maximizable is_minimizable is_closable is_visible "
     "is_enabled title current_monitor primary_monitor monitor_from_point available_monitors cursor_position theme "
     "is_always_on_top activity_name scene_identifier internal_toggle_maximize"},
    {"deep-link", "get_current is_registered register unregister", Members::Commands, "get_current"},
    {"devtools", "", Members::None, ""},
    {"dialog", "message open save", Members::Commands, "message save open"},
    {"log", "log", Members::Commands, "log"},
    {"opener", "open_path open_url reveal_item_in_dir", Members::Identifiers,
     "allow-open-url allow-reveal-item-in-dir allow-default-urls"},
    {"os", "arch exe_extension family hostname locale os_type platform version", Members::Commands,
     "arch exe_extension family locale os_type platform version"},
    {"process", "exit restart", Members::Commands, "exit restart"},
    {"updater", "check download download_and_install install", Members::Commands,
     "check download install download_and_install"},
}};

// The URLs the opener may hand to the system, as its global scope.
constexpr std::array<std::string_view, 4> kDefaultUrls{"mailto:*", "tel:*", "http://*", "https://*"};

// `process` is granted by single permission because its default set would open `exit` as well as
// `restart`. One entry that does not resolve makes build_granted_set return an error instead of a
// smaller set.
constexpr std::array<std::string_view, 9> kGrantedReferences{
    "core:default", "btlink:default", "deep-link:default", "dialog:default", "log:default",
    "opener:default", "os:default", "updater:default", "process:allow-restart",
};

// Turns one table column into names and swaps the shell-version token for the real command. The
// swap applies to whole words only and happens here, so the command list and the default set get
// the same name.
std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  size_t pos = 0;
  while (pos < text.size()) {
    // The last word has no space after it: find gives npos, which min cuts to the text's length,
    // and pos = end + 1 then ends the loop.
    const size_t end = std::min(text.find(' ', pos), text.size());
    // Doubled, leading or trailing spaces give end == pos and add no empty word.
    if (end > pos) {
      std::string_view word = text.substr(pos, end - pos);
      words.emplace_back(word == kShellVersionToken ? fixed::kShellVersionCommand : word);
    }
    pos = end + 1;
  }
  return words;
}

// Gives the identifier form of a command: "set_title" becomes "set-title". This cannot be undone
// reliably, so a permission carries the original command beside its identifier.
std::string hyphenated(std::string_view command) {
  std::string out(command);
  for (char& c : out) {
    if (c == '_') c = '-';
  }
  return out;
}

// Files a permission under its own identifier; a second one with the same identifier replaces the
// first.
void add_permission(PermissionManifest& manifest, Permission permission) {
  // A copy, because the permission keeps its identifier too: apply() quotes it in its error text.
  std::string id = permission.identifier;
  manifest.permissions.insert_or_assign(std::move(id), std::move(permission));
}

// Identifier and command are passed separately because they need not correspond: "allow-ask" opens
// `message`. Both scopes stay unset, as apply() demands of a permission with commands.
Permission allowing(std::string identifier, std::string command) {
  Permission p;
  p.identifier = std::move(identifier);
  p.commands_allowed.push_back(std::move(command));
  return p;
}

Permission denying(std::string identifier, std::string command) {
  Permission p;
  p.identifier = std::move(identifier);
  p.commands_denied.push_back(std::move(command));
  return p;
}

// "core:path:default" -> ("core:path", "default"): manifest names may hold a
// colon themselves, identifiers never do.
std::pair<std::string_view, std::string_view> split_reference(std::string_view reference) {
  const size_t colon = reference.rfind(':');
  if (colon == std::string_view::npos) return {std::string_view{}, reference};
  return {reference.substr(0, colon), reference.substr(colon + 1)};
}

// Sets only nest a few levels (core -> core:window:default); this bound keeps
// a mistaken cycle in the tables from recursing without end.
constexpr int kMaxSetDepth = 8;

// Walks references down to permissions and gathers what they give in one set for one window. It
// keeps a reference to the manifests, which must outlive it, but its own copy of the window label.
class Resolver {
 public:
  Resolver(const PermissionManifests& manifests, std::string_view window) : manifests_(manifests), window_(window) {}

  // Looks the identifier up as the default set, then a named set, then a permission, so a set
  // hides a permission of the same name. Depth counts the nesting: "core:default" starts at 0, its
  // member "core:window:default" is at 1 and that set's "allow-title" at 2.
  Status resolve(std::string_view manifest_name, std::string_view identifier, int depth) {
    const auto manifest = manifests_.find(std::string(manifest_name));
    if (manifest == manifests_.end()) {
      return Error{"unknown permission manifest " + std::string(manifest_name)};
    }
    if (depth > kMaxSetDepth) {
      return Error{"permission sets nest too deeply at " + std::string(manifest_name) + ":" + std::string(identifier)};
    }
    const PermissionManifest& m = manifest->second;
    if (identifier == "default") {
      // A manifest without a default set, such as `devtools`, is valid and grants nothing.
      if (!m.default_set) return ok_status();
      return expand(manifest_name, *m.default_set, depth);
    }
    if (const auto set = m.sets.find(std::string(identifier)); set != m.sets.end()) {
      return expand(manifest_name, set->second, depth);
    }
    if (const auto p = m.permissions.find(std::string(identifier)); p != m.permissions.end()) {
      return apply(manifest_name, p->second);
    }
    return Error{"unknown permission " + std::string(manifest_name) + ":" + std::string(identifier)};
  }

  // Moves the collected set out, so call it once, after the last resolve().
  GrantedSet take() { return std::move(granted_); }

 private:
  Status expand(std::string_view manifest_name, const PermissionSet& set, int depth) {
    for (const std::string& member : set.members) {
      const auto [other, identifier] = split_reference(member);
      // A member without a colon belongs to the manifest being expanded: "allow-scan" inside
      // `btlink` resolves there, while "core:path:default" switches to `core:path`.
      QV_TRY(resolve(other.empty() ? manifest_name : other, identifier, depth + 1));
    }
    return ok_status();
  }

  // Records what one permission gives. Commands become allow or deny grants, while a permission
  // without commands adds its scope to the whole plug-in.
  Status apply(std::string_view manifest_name, const Permission& p) {
    const std::string ns = manifest_namespace(manifest_name);
    const bool has_commands = !p.commands_allowed.empty() || !p.commands_denied.empty();
    // Refused rather than dropped: recording the command without its scope would open it wider
    // than the permission says.
    if (has_commands && (p.scope_allow || p.scope_deny)) {
      return Error{"permission " + std::string(manifest_name) + ":" + p.identifier +
                   " binds a scope to commands, which the granted set does not carry"};
    }
    for (const std::string& command : p.commands_allowed) add_grant(granted_.allowed, ns, command);
    for (const std::string& command : p.commands_denied) add_grant(granted_.denied, ns, command);
    if (!has_commands) {
      // Scopes of several permissions in one namespace add up. For `opener` this is the entry that
      // check_open_url reads.
      ScopeLists& scope = granted_.global_scopes[ns];
      if (p.scope_allow) scope.allow.insert(scope.allow.end(), p.scope_allow->begin(), p.scope_allow->end());
      if (p.scope_deny) scope.deny.insert(scope.deny.end(), p.scope_deny->begin(), p.scope_deny->end());
    }
    return ok_status();
  }

  // Files a grant under the key that check_invocation looks up: `core:window` with "set_title"
  // gives "plugin:window|set_title". The web view list stays empty, so these grants match by
  // window label alone.
  void add_grant(std::map<std::string, std::vector<CommandGrant>>& to, const std::string& ns,
                 const std::string& command) {
    CommandGrant grant;
    grant.context = Origin::Local;
    grant.windows.emplace_back(window_);
    std::vector<CommandGrant>& grants = to[std::string(kPluginPrefix) + ns + "|" + command];
    // Several permissions may open the same command; one grant per window is enough.
    for (const CommandGrant& existing : grants) {
      if (existing == grant) return;
    }
    grants.push_back(std::move(grant));
  }

  const PermissionManifests& manifests_;
  std::string window_;
  GrantedSet granted_;
};

// An entry that is no object, or has no string under "url", matches nothing, in the allow and the
// deny list alike.
bool url_matches(const std::vector<json::Value>& entries, std::string_view url) {
  for (const json::Value& entry : entries) {
    if (!entry.is_object()) continue;
    const json::Value* pattern = entry.find("url");
    if (pattern != nullptr && pattern->is_string() && wildcard_match(pattern->as_string(), url)) return true;
  }
  return false;
}

// An empty pattern list matches no label; it does not stand for any label.
bool any_match(const std::vector<std::string>& patterns, std::string_view label) {
  for (const std::string& p : patterns) {
    if (wildcard_match(p, label)) return true;
  }
  return false;
}

}  // namespace

// "core:window" gives "window", while "core" has no colon and stays as it is. Two manifests whose
// names differ only in the prefix would share their command keys and scopes.
std::string manifest_namespace(std::string_view manifest_name) {
  constexpr std::string_view kCore = "core:";
  if (manifest_name.starts_with(kCore)) manifest_name.remove_prefix(kCore.size());
  return std::string(manifest_name);
}

std::string allow_identifier(std::string_view command) { return "allow-" + hyphenated(command); }
std::string deny_identifier(std::string_view command) { return "deny-" + hyphenated(command); }

// Goes through the tables first and then adds the permissions they cannot express. Default sets
// hold names only, so `opener` may list "allow-default-urls" before that permission exists; the
// names are looked up when references are resolved.
PermissionManifests build_permission_manifests() {
  PermissionManifests manifests;
  for (const ManifestTable& table : kManifests) {
    PermissionManifest m;
    for (const std::string& command : split_words(table.commands)) {
      add_permission(m, allowing(allow_identifier(command), command));
      add_permission(m, denying(deny_identifier(command), command));
    }
    if (table.members != Members::None) {
      PermissionSet set;
      set.identifier = "default";
      for (const std::string& member : split_words(table.default_members)) {
        set.members.push_back(table.members == Members::Commands ? allow_identifier(member) : member);
      }
      m.default_set = std::move(set);
    }
    manifests.emplace(std::string(table.name), std::move(m));
  }

  // The dialog's ask and confirm are message dialogs: their permissions open
  // and close `message`.
  PermissionManifest& dialog = manifests.at("dialog");
  add_permission(dialog, allowing("allow-ask", "message"));
  add_permission(dialog, allowing("allow-confirm", "message"));
  add_permission(dialog, denying("deny-ask", "message"));
  add_permission(dialog, denying("deny-confirm", "message"));

  // The opener's default URLs: a scope with no command and no deny twin.
  Permission urls;
  urls.identifier = "allow-default-urls";
  // Creates the empty list first; the optional holds nothing to push into until then.
  urls.scope_allow.emplace();
  for (std::string_view pattern : kDefaultUrls) {
    json::Value entry = json::Value::object();
    entry.push("url", pattern);
    urls.scope_allow->push_back(std::move(entry));
  }
  add_permission(manifests.at("opener"), std::move(urls));
  return manifests;
}

// Each reference here needs its manifest name. A bare "core" splits into an empty manifest name
// and fails as an unknown manifest, since there is no surrounding manifest to fall back on.
Result<GrantedSet> resolve_grants(const PermissionManifests& manifests, std::span<const std::string_view> references,
                                  std::string_view window) {
  Resolver resolver(manifests, window);
  for (std::string_view reference : references) {
    const auto [manifest, identifier] = split_reference(reference);
    QV_TRY(resolver.resolve(manifest, identifier, 0));
  }
  return resolver.take();
}

std::span<const std::string_view> granted_references() { return kGrantedReferences; }

Result<GrantedSet> build_granted_set(const PermissionManifests& manifests) {
  return resolve_grants(manifests, granted_references(), "main");
}

// Denials are looked up before grants and win over them. A denial compares the origin only, so it
// closes the command for all windows of that origin; a grant must also match the window or web
// view label. From `main`, "plugin:window|title" passes through the window default set, but
// "plugin:window|close" is refused because that set omits it.
Status check_invocation(const GrantedSet& granted, std::string_view command, const CallSource& source) {
  if (command == fixed::kChannelFetchCommand) return ok_status();
  // The manifests describe only the shell's plug-ins, so the program's own
  // commands pass from its own pages without a lookup.
  if (!command.starts_with(kPluginPrefix) && source.origin == Origin::Local) return ok_status();

  // The maps are keyed by std::string and cannot be searched with a view, hence the copy, made
  // after the two early exits.
  const std::string key(command);
  // A name of megabytes is quoted, not echoed whole.
  const auto refused = [&] { return Error{"Command " + json::excerpt(key) + " not allowed by ACL"}; };
  if (const auto denied = granted.denied.find(key); denied != granted.denied.end()) {
    for (const CommandGrant& d : denied->second) {
      if (d.context == source.origin) return refused();
    }
  }
  if (const auto allowed = granted.allowed.find(key); allowed != granted.allowed.end()) {
    for (const CommandGrant& g : allowed->second) {
      if (g.context != source.origin) continue;
      if (any_match(g.webviews, source.webview_label) || any_match(g.windows, source.window_label)) {
        return ok_status();
      }
    }
  }
  return refused();
}

Status check_open_url(const GrantedSet& granted, std::string_view url) {
  const auto scope = granted.global_scopes.find("opener");
  if (scope != granted.global_scopes.end() && !url_matches(scope->second.deny, url) &&
      url_matches(scope->second.allow, url)) {
    return ok_status();
  }
  return Error{"Not allowed to open url " + std::string(url)};
}

bool wildcard_match(std::string_view pattern, std::string_view text) {
  // Greedy match with one backtrack point: the last '*' seen. Linear in
  // practice and never recursive, whatever the pattern.
  size_t p = 0;
  size_t t = 0;
  size_t star = std::string_view::npos;
  size_t star_text = 0;
  while (t < text.size()) {
    // The star is tested before the literal comparison. Otherwise pattern "*" against text "*x"
    // would use up its star as an ordinary character and fail at 'x'.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_text = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // Lets the last star take one more character and retries behind it. With "a*bc" and "abbc",
      // the star first takes nothing, 'b' matches and 'c' fails at index 2; the star then takes
      // the first 'b', and "bc" matches the rest.
      p = star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace quorvane::config
