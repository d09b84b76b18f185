#pragma once
// What the pages may call of the shell and its plug-ins. The permission
// manifests describe, per plug-in, one permission that opens and one that
// closes each command plus a default set; the granted set is what resolving the
// program's references against them gives: the commands window `main` may call
// from the application's own pages, and the opener's URL allow list.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "json/value.hpp"

namespace quorvane::config {

struct Permission {
  std::string identifier;
  std::vector<std::string> commands_allowed;
  std::vector<std::string> commands_denied;
  std::optional<std::vector<json::Value>> scope_allow;
  std::optional<std::vector<json::Value>> scope_deny;
};

struct PermissionSet {
  std::string identifier;
  std::string description;
  // Identifiers in the same manifest ("allow-scan"), or, in `core` only,
  // "manifest:identifier" ("core:path:default").
  std::vector<std::string> members;
};

struct PermissionManifest {
  std::optional<PermissionSet> default_set;
  std::map<std::string, Permission> permissions;
  std::map<std::string, PermissionSet> sets;
};

using PermissionManifests = std::map<std::string, PermissionManifest>;

// The nineteen manifests, built from compact constant tables.
PermissionManifests build_permission_manifests();

// Namespace of a manifest's commands: the name without a leading "core:".
std::string manifest_namespace(std::string_view manifest_name);

// "allow-" / "deny-" followed by the command with '_' turned into '-'.
std::string allow_identifier(std::string_view command);
std::string deny_identifier(std::string_view command);

// Where a call comes from: pages the application serves itself from its asset
// bundle are local, every other page is remote.
enum class Origin : uint8_t { Local, Remote };

struct CommandGrant {
  Origin context = Origin::Local;
  std::vector<std::string> windows;   // wildcard patterns for the window label
  std::vector<std::string> webviews;  // wildcard patterns for the web view label
  std::optional<uint64_t> scope_id;

  friend bool operator==(const CommandGrant&, const CommandGrant&) = default;
};

struct ScopeLists {
  std::vector<json::Value> allow;
  std::vector<json::Value> deny;
};

// Command keys are "plugin:<namespace>|<command>".
struct GrantedSet {
  std::map<std::string, std::vector<CommandGrant>> allowed;
  std::map<std::string, std::vector<CommandGrant>> denied;
  std::map<uint64_t, ScopeLists> command_scopes;
  std::map<std::string, ScopeLists> global_scopes;  // by plug-in namespace
};

// Resolves references ("manifest:identifier", the identifier being "default"
// for a default set, or a set or permission name) for one window, as grants
// for local pages. A reference to a manifest without a default set adds
// nothing; an unknown manifest or identifier is an error.
Result<GrantedSet> resolve_grants(const PermissionManifests& manifests, std::span<const std::string_view> references,
                                  std::string_view window);

// The references the program grants to window `main`.
std::span<const std::string_view> granted_references();

// The program's granted set: granted_references() resolved for `main`.
Result<GrantedSet> build_granted_set(const PermissionManifests& manifests);

struct CallSource {
  std::string_view window_label;
  std::string_view webview_label;
  Origin origin = Origin::Local;
};

// The shell's decision on one invocation. Plug-in commands ("plugin:...") are
// always checked; the program's own commands pass from local pages and are
// checked (and, having no grants, refused) from remote ones. A refusal is
// "Command {} not allowed by ACL" with the command as sent (its first 100
// bytes and "…" when longer).
Status check_invocation(const GrantedSet& granted, std::string_view command, const CallSource& source);

// The opener's rule for open_url: the URL must match an entry of the opener's
// allow list and none of its deny list, else "Not allowed to open url {}".
Status check_open_url(const GrantedSet& granted, std::string_view url);

// '*' matches any run of characters (including none); everything else matches
// itself, case-sensitively.
bool wildcard_match(std::string_view pattern, std::string_view text);

}  // namespace quorvane::config
