#pragma once
// Decides what happens to one call from a page: the invoke-key check, the
// permission check and the hand-over to a plug-in or to the program's command
// dispatcher. Runs on the GUI thread; holds no GTK or WebKit state.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/invocation.hpp"
#include "shell/permissions.hpp"
#include "shell/plugin.hpp"

namespace quorvane::shell {

// The program's command dispatcher: true when the name is one of its
// commands (the call is then answered, now or later), false otherwise (the
// call is left unanswered and the shell answers "Command {} not found").
using InvokeHandler = std::function<bool(Invocation)>;

// Finds the plug-in that owns a namespace, or nullptr.
using PluginLookup = std::function<Plugin*(std::string_view name)>;

// A call as it arrives, before any check.
struct IncomingCall {
  Invocation invocation;
  std::optional<std::string> key;
};

class Router {
 public:
  Router(std::string invoke_key, std::shared_ptr<const PermissionAuthority> permissions, PluginLookup plugins,
         InvokeHandler handler);

  void route(IncomingCall call) const;

 private:
  std::string key_;
  std::shared_ptr<const PermissionAuthority> permissions_;
  PluginLookup plugins_;
  InvokeHandler handler_;
};

// "plugin:<namespace>|<command>" split in two; nullopt when `name` does not
// have that form.
struct PluginCommand {
  std::string_view plugin;
  std::string_view command;
};
std::optional<PluginCommand> split_plugin_command(std::string_view name);

// Compares two keys in time independent of where they differ.
bool keys_equal(std::string_view a, std::string_view b);

}  // namespace quorvane::shell
