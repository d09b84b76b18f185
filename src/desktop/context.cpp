/*
 * Turns the built-in configuration into the context the shell starts from, and carries page calls
 * from the shell to the dispatcher. build_shell_context puts the configuration in one shared,
 * read-only object: plain values are copied out, while the asset provider and the permission
 * authority each hold a share of it. The first step that fails ends the build with its error.
 * dispatch_to_core reshapes a call on its way in and sends the answer back through the shell's
 * responder.
 */
#include "desktop/context.hpp"


#include "config/fixed_values.hpp"
#include "config/permissions.hpp"
#include "json/write.hpp"
#include "log/log.hpp"

namespace quorvane::app::desktop {

namespace {

// The shell's questions answered by the built-in granted set.
class GrantedPermissions final : public shell::PermissionAuthority {
 public:
  explicit GrantedPermissions(std::shared_ptr<const config::AppContext> context) : context_(std::move(context)) {}
  Status check_command(std::string_view command, std::string_view window_label, std::string_view webview_label,
                       shell::Origin origin) const override {
    // An origin other than Local counts as Remote, so a further value in the shell's enum would be
    // judged as remote.
    const config::CallSource source{window_label, webview_label,
                                    origin == shell::Origin::Local ? config::Origin::Local : config::Origin::Remote};
    return config::check_invocation(context_->permissions.granted, command, source);
  }
  Status check_open_url(std::string_view url) const override {
    return config::check_open_url(context_->permissions.granted, url);
  }

 private:
  std::shared_ptr<const config::AppContext> context_;
};

}  // namespace

std::vector<std::string> deep_link_schemes(const config::Configuration& configuration) {
  std::vector<std::string> schemes;
  const auto it = configuration.plugins.find("deep-link");
  if (it == configuration.plugins.end()) return schemes;
  // Each level is looked up only when the one above it is an object, so a missing or misshapen
  // setting gives an empty list. With {"desktop": {"schemes": ["dive", 7]}} the result is just
  // "dive": entries that are not strings are skipped.
  const json::Value* desktop = it->second.is_object() ? it->second.find("desktop") : nullptr;
  const json::Value* list = desktop && desktop->is_object() ? desktop->find("schemes") : nullptr;
  if (!list || !list->is_array()) return schemes;
  for (const auto& v : list->as_array()) {
    if (v.is_string()) schemes.push_back(v.as_string());
  }
  return schemes;
}

Result<std::filesystem::path> app_data_directory() {
  // The log directory is "<data home>/<identifier>/logs"; the web view's data
  // sits beside it, found by the same rule.
  auto logs = log::default_log_directory(config::fixed::kIdentifier);
  if (!logs) return std::move(logs).take_error();
  // Dropping the last component, "logs", leaves "<data home>/<identifier>"; build_shell_context
  // appends "webview" to it.
  return logs->parent_path();
}

Result<shell::AppContext> build_shell_context(config::AssetBundle bundle) {
  auto built = config::build_context(std::move(bundle));
  if (!built) return std::move(built).take_error();
  auto shared = std::make_shared<const config::AppContext>(std::move(built).value());
  const config::Configuration& configuration = shared->config;

  shell::AppContext context;
  context.identifier = configuration.identifier;
  context.product_name = configuration.product_name;
  context.version = configuration.version;
  for (const config::WindowConfig& w : configuration.app.windows) {
    // Only windows marked for creation at start are handed on; the splash window is not built from
    // this list but by DesktopHost.
    if (!w.create_at_start) continue;
    shell::WindowConfig window;
    window.label = w.label;
    window.title = w.title;
    window.page = w.url;
    window.width = static_cast<int>(w.width);
    window.height = static_cast<int>(w.height);
    window.maximized = w.maximized;
    window.visible = w.visible;
    context.windows.push_back(std::move(window));
  }
  context.deep_link_schemes = deep_link_schemes(configuration);
  // The shell receives the settings as JSON text keyed by plug-in name, so it needs none of the
  // configuration's value types.
  for (const auto& [name, settings] : configuration.plugins) context.plugin_settings[name] = json::write(settings);
  const config::WindowIcon& icon = shared->default_window_icon;
  context.icon_rgba.assign(icon.rgba.begin(), icon.rgba.end());
  context.icon_width = static_cast<int>(icon.width);
  context.icon_height = static_cast<int>(icon.height);
  // The shared pointer is captured by value: a reference to the local would dangle as soon as this
  // function returns.
  context.assets = [shared](std::string_view path) -> Result<shell::Asset> {
    auto served = config::serve_asset(*shared->assets, path);
    if (!served) return std::move(served).take_error();
    return shell::Asset{std::move(served->content_type), std::move(served->body)};
  };
  context.permissions = std::make_shared<GrantedPermissions>(shared);

  auto data = app_data_directory();
  if (!data) return std::move(data).take_error();
  context.webview_data_directory = *data / "webview";
  return context;
}

bool dispatch_to_core(const dispatch::Dispatcher& dispatcher, shell::Invocation call, app::HeapHandBack* hand_back) {
  dispatch::Invocation invocation;
  invocation.command = std::move(call.command);
  invocation.web_view = call.webview;
  if (auto* json = std::get_if<shell::JsonText>(&call.payload)) {
    invocation.payload = dispatch::JsonText{std::move(json->text)};
  } else {
    // A payload that is not JSON text must hold Bytes, because std::get throws for another
    // alternative.
    invocation.payload = dispatch::Bytes(std::move(std::get<shell::Bytes>(call.payload)));
  }
  // The shell's responder moves the answer to the GUI thread and its page.
  const shell::Responder reply = call.responder;
  // The callback owns a copy of the responder, since an asynchronous command may answer after this
  // function has returned. hand_back is captured as a bare pointer, so its owner has to keep it
  // until the last answer is in.
  invocation.responder = dispatch::Responder(
      [reply, hand_back](dispatch::Answer answer) {
        if (answer.ok()) reply.resolve_json(answer.json());
        else reply.reject_json(answer.json());
        if (hand_back) hand_back->answered();
      },
      dispatch::CallbackIds{call.callback, call.error});
  // Counted before it is handed over: a synchronous command answers before
  // dispatch_command returns.
  if (hand_back) hand_back->started();
  const bool handled = dispatcher.dispatch_command(std::move(invocation));
  // A name outside the command set is answered by the shell, at once.
  if (!handled && hand_back) hand_back->answered();
  return handled;
}

}  // namespace quorvane::app::desktop
