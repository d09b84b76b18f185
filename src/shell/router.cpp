#include "shell/router.hpp"

#include <exception>
#include <utility>

#include "json/errors.hpp"

namespace quorvane::shell {

Status Plugin::initialise(App&) { return ok_status(); }
std::string Plugin::page_script() const { return {}; }
void Plugin::release_for_restart() {}

namespace {
constexpr std::string_view kPluginPrefix = "plugin:";

// The name as a refusal quotes it: whole, or its first 100 bytes and "…" when
// longer, as a page can send a name of megabytes.
std::string named(const std::string& command) { return "Command " + json::excerpt(command); }
}

std::optional<PluginCommand> split_plugin_command(std::string_view name) {
  if (name.substr(0, kPluginPrefix.size()) != kPluginPrefix) return std::nullopt;
  const std::string_view rest = name.substr(kPluginPrefix.size());
  const auto bar = rest.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  return PluginCommand{rest.substr(0, bar), rest.substr(bar + 1)};
}

bool keys_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

Router::Router(std::string invoke_key, std::shared_ptr<const PermissionAuthority> permissions, PluginLookup plugins,
               InvokeHandler handler)
    : key_(std::move(invoke_key)),
      permissions_(std::move(permissions)),
      plugins_(std::move(plugins)),
      handler_(std::move(handler)) {}

void Router::route(IncomingCall call) const {
  Invocation& inv = call.invocation;
  // The key proves the call came through the bridge script of one of our
  // pages; anything else (a frame the script was not injected into) is refused
  // before its name is even looked at.
  if (!call.key || !keys_equal(*call.key, key_)) {
    inv.responder.reject("Invalid invoke key");
    return;
  }

  const bool is_plugin = inv.command.compare(0, kPluginPrefix.size(), kPluginPrefix) == 0;
  // Plug-in commands are always checked; the program's own commands only when
  // the page is not one of ours (and the set has no entry for them).
  if (is_plugin || inv.origin == Origin::Remote) {
    const Status allowed =
        permissions_ ? permissions_->check_command(inv.command, inv.webview.window_label, inv.webview.webview_label,
                                                   inv.origin)
                     : Status(make_error(named(inv.command) + " not allowed by ACL"));
    if (!allowed) {
      inv.responder.reject(allowed.error());
      return;
    }
  }

  if (is_plugin) {
    const auto parts = split_plugin_command(inv.command);
    Plugin* plugin = parts && plugins_ ? plugins_(parts->plugin) : nullptr;
    const Responder responder = inv.responder;
    const std::string command = named(inv.command);
    bool handled = false;
    try {
      handled = plugin && plugin->handle(parts->command, inv);
    } catch (const std::exception& e) {
      responder.reject(command + " failed: " + e.what());
      return;
    }
    if (!handled && !responder.answered()) responder.reject(command + " is not supported by this shell");
    return;
  }

  const Responder responder = inv.responder;
  const std::string command = named(inv.command);
  bool known = false;
  try {
    known = handler_ && handler_(std::move(inv));
  } catch (const std::exception& e) {
    responder.reject(command + " failed: " + e.what());
    return;
  }
  if (!known && !responder.answered()) responder.reject(command + " not found");
}

}  // namespace quorvane::shell
