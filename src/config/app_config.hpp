#pragma once
// The application's built-in configuration. The program reads no
// configuration file and no environment variable of its own: everything the
// shell needs to create the application is assembled here from constants,
// once, by build_context.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/asset_bundle.hpp"
#include "config/permissions.hpp"
#include "core/result.hpp"
#include "json/value.hpp"

namespace quorvane::config {

inline constexpr std::string_view kProductName = "Quorvane";
inline constexpr std::string_view kVersionText = "0.2.0";
inline constexpr std::string_view kDeepLinkScheme = "quorvane";
inline constexpr std::string_view kMainWindowLabel = "main";
// Path template of the update endpoint; the host is fixed::kUpdateHost.
inline constexpr std::string_view kUpdateEndpointPath = "/{{target}}/{{arch}}/{{current_version}}";

struct WindowConfig {
  std::string label;
  bool create_at_start = true;
  std::string url;  // an application page, served from the asset bundle
  std::string title;
  double width = 800;
  double height = 600;
  bool maximized = false;
  bool visible = true;
  // The shell's defaults, which the main window keeps.
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool shadow = true;
  bool center = false;
  bool fullscreen = false;
  bool transparent = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool skip_taskbar = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool focus = true;
  bool drag_drop_enabled = true;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool incognito = false;
};

enum class PagePattern : uint8_t { Plain, Isolation };

struct SecurityConfig {
  std::optional<std::string> csp;      // none: bundle responses carry no Content-Security-Policy
  std::optional<std::string> dev_csp;  // none
  bool freeze_prototype = false;
  bool disable_csp_modification = false;
  bool asset_protocol_enabled = false;  // pages cannot read local files
  std::vector<std::string> asset_protocol_scope;
  PagePattern pattern = PagePattern::Plain;
  std::vector<std::string> capabilities;  // empty: every grant comes from the granted set
  std::map<std::string, std::string> headers;  // no additional response headers
};

struct AppSettings {
  std::vector<WindowConfig> windows;
  SecurityConfig security;
  bool tray_icon = false;
  bool macos_private_api = false;
  bool with_global_object = false;
  bool enable_gtk_app_id = false;
  std::optional<std::string> directory_override;
};

struct DevServer {
  std::string scheme;
  std::string host;
  uint16_t port = 0;
};

struct BuildSettings {
  std::string frontend_dist;  // the built front end the bundle is made from
  DevServer dev_server;
  std::optional<std::string> before_dev_command;
  std::optional<std::string> before_build_command;
  std::optional<std::string> before_bundle_command;
  bool remove_unused_commands = false;
  std::vector<std::string> additional_watch_folders;
};

struct PackagingSettings {
  bool active = true;
  std::string targets = "all";
  bool create_updater_artifacts = false;
  std::vector<std::string> icons;
  std::string rpm_release = "1";
  uint32_t rpm_epoch = 0;
  std::string macos_minimum_system_version = "10.13";
  bool macos_hardened_runtime = true;
  struct Point {
    int x = 0;
    int y = 0;
  };
  int dmg_window_width = 660;
  int dmg_window_height = 400;
  Point dmg_app_position{180, 170};
  Point dmg_applications_link_position{480, 170};
  std::string ios_minimum_system_version = "15.0";
  uint32_t android_min_sdk_version = 24;
};

struct Configuration {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::optional<std::string> main_binary_name;
  std::optional<std::string> schema;
  AppSettings app;
  BuildSettings build;
  PackagingSettings packaging;
  std::map<std::string, json::Value> plugins;  // "deep-link" and "updater"
};

// A Semantic Versioning version.
struct SemVer {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::string pre_release;
  std::string build;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// 32 x 32 pixels, 8-bit RGBA, rows from the top: a light circular emblem on a
// dark blue square with rounded corners. Constant data, referenced in place.
struct WindowIcon {
  uint32_t width = 0;
  uint32_t height = 0;
  std::span<const uint8_t> rgba;
};

struct PermissionAuthority {
  PermissionManifests manifests;
  GrantedSet granted;
};

struct AppContext {
  Configuration config;
  std::unique_ptr<const AssetBundle> assets;
  WindowIcon default_window_icon;
  std::optional<WindowIcon> app_icon;  // none
  PackageInfo package_info;
  PermissionAuthority permissions;
};

// Assembles the application context around the bundle start-up made. Reads
// nothing else and changes no state; fails only if one of its constant texts
// (development server address, version) does not parse.
Result<AppContext> build_context(AssetBundle assets);

// "MAJOR.MINOR.PATCH[-PRE][+BUILD]" with numbers without leading zeros.
Result<SemVer> parse_semver(std::string_view text);

// "scheme://host:port" with an optional trailing "/".
Result<DevServer> parse_dev_server(std::string_view url);

std::span<const uint8_t> default_window_icon_rgba();

// The configured update endpoint(s): "https://" + update host + path template.
std::vector<std::string> update_endpoints(const Configuration& config);

struct UpdateTarget {
  std::string_view target = "linux";
  std::string_view arch;         // "x86_64" on x86-64
  std::string_view bundle_type;  // install format of the running copy: "appimage" or "binary"
};

// The processor architecture as the update endpoint names it.
std::string_view update_arch();

// Fills "{{current_version}}", "{{target}}", "{{arch}}" and "{{bundle_type}}"
// in an endpoint, also where they stand percent-encoded ("%7B%7Btarget%7D%7D").
std::string expand_update_endpoint(std::string_view endpoint, const UpdateTarget& target,
                                   std::string_view current_version);

}  // namespace quorvane::config
