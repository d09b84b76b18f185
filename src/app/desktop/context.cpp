/*
 * Assembles the shell's application context and answers one command itself. build_context
 * describes a single main window, picks the page provider, attaches the permission rules and
 * places the web view's data next to the log directory; its one failure is not finding that
 * directory. The permission object and the built-in page are stand-alone pieces that the context
 * carries to the shell. dispatch_interim works apart from the context and tells its caller whether
 * it took the call.
 */
#include "app/desktop/context.hpp"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "log/log.hpp"

namespace quorvane::app::desktop {

namespace {

// TODO(config): replaced by the built-in permission set. Until then the
// plug-in commands the shell offers are granted to the main window on the
// app's own pages, and the opener may open the four link kinds.
class InterimPermissions final : public shell::PermissionAuthority {
 public:
  // The unnamed third argument plays no part in the decision. Local origin, the window label and
  // an exact match in the list must all hold, otherwise the command is refused by name.
  Status check_command(std::string_view command, std::string_view window_label, std::string_view,
                       shell::Origin origin) const override {
    static constexpr std::array<std::string_view, 23> kGranted = {
        "plugin:deep-link|get_current", "plugin:dialog|message",     "plugin:dialog|open",
        "plugin:dialog|save",           "plugin:event|emit",         "plugin:event|emit_to",
        "plugin:event|listen",          "plugin:event|unlisten",     "plugin:log|log",
        "plugin:opener|open_url",       "plugin:opener|reveal_item_in_dir", "plugin:os|arch",
        "plugin:os|exe_extension",      "plugin:os|family",          "plugin:os|locale",
        "plugin:os|os_type",            "plugin:os|platform",        "plugin:os|version",
        "plugin:process|restart",       "plugin:resources|close",    "plugin:updater|check",
        "plugin:updater|download_and_install", "plugin:updater|install"};
    const bool granted = origin == shell::Origin::Local && window_label == "main" &&
                         std::find(kGranted.begin(), kGranted.end(), command) != kGranted.end();
    if (granted) return ok_status();
    return make_error("Command " + std::string(command) + " not allowed by ACL");
  }
  Status check_open_url(std::string_view url) const override {
    // The comparison is case-sensitive and looks only at the start of the text. substr shortens
    // its count to what is there, so a URL shorter than a prefix simply fails to match.
    for (std::string_view prefix : {"mailto:", "tel:", "http://", "https://"}) {
      if (url.substr(0, prefix.size()) == prefix) return ok_status();
    }
    return make_error("Not allowed to open url " + std::string(url));
  }
};

// TODO(config): replaced by the asset bundle.
Result<shell::Asset> interim_assets(std::string_view) {
  // The requested path is ignored, so every request gets this same page.
  static constexpr std::string_view kPage =
      "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Quorvane</title></head>"
      "<body><p>The front end is not part of this build.</p></body></html>";
  return shell::Asset{"text/html", std::vector<std::uint8_t>(kPage.begin(), kPage.end())};
}

}  // namespace

Result<std::filesystem::path> app_data_directory() {
  // The log directory is "<data home>/<identifier>/logs"; the web view's data
  // sits beside it, found by the same rule.
  auto logs = log::default_log_directory(kIdentifier);
  // An error from the log lookup is passed on unchanged.
  if (!logs) return std::move(logs).take_error();
  // Dropping the last component turns "<data home>/app.quorvane.desktop/logs" into "<data
  // home>/app.quorvane.desktop".
  return logs->parent_path();
}

Result<shell::AppContext> build_context(const DesktopOptions& options) {
  shell::AppContext context;
  context.identifier = kIdentifier;
  context.product_name = kProductName;
  context.version = kVersion;
  shell::WindowConfig main;
  // This label must stay equal to the one check_command compares with; if they differ, the window
  // loses all its plug-in commands.
  main.label = "main";
  main.title = kProductName;
  main.page = "index.html";
  main.width = 1000;
  main.height = 600;
  main.maximized = true;
  main.visible = false;
  context.windows.push_back(main);
  // A provider from the options wins; the built-in page serves only when none is set.
  context.assets = options.assets ? options.assets : shell::AssetProvider(&interim_assets);
  context.permissions = std::make_shared<InterimPermissions>();

  auto data = app_data_directory();
  if (!data) return std::move(data).take_error();
  context.webview_data_directory = *data / "webview";
  return context;
}

bool dispatch_interim(shell::Invocation call) {
  // On false the responder has not been used, so the call is still unanswered. Once the name
  // matches, the result is true even when the arguments are rejected.
  if (call.command != "set_status_bar_hidden") return false;
  // Accepted without effect on this desktop; only the argument is checked.
  const auto* json = std::get_if<shell::JsonText>(&call.payload);
  const std::string prefix = "invalid args `hidden` for command `set_status_bar_hidden`: ";
  if (!json) {
    call.responder.reject(prefix +
                          "command set_status_bar_hidden expected a value for key hidden but the IPC call used a "
                          "bytes payload");
    return true;
  }
  // With exceptions turned off, malformed text yields a discarded value that is not an object, so
  // it is reported below as a missing key.
  const auto args = nlohmann::json::parse(json->text, nullptr, false);
  const auto it = args.is_object() ? args.find("hidden") : args.end();
  if (!args.is_object() || it == args.end()) {
    call.responder.reject(prefix + "command set_status_bar_hidden missing required key hidden");
  } else if (!it->is_boolean()) {
    // For {"hidden":1} the message ends in "invalid type: 1, expected a boolean"; null is refused
    // the same way.
    call.responder.reject(prefix + "invalid type: " + it->dump() + ", expected a boolean");
  } else {
    call.responder.resolve_json("null");
  }
  return true;
}

}  // namespace quorvane::app::desktop
