#pragma once
// The program's command bodies, gathered from the modules that compute them.
// Start-up (and qv-invoke) call this once and hand the registry to the
// dispatcher; a command whose module is not part of the build yet stays
// without a body and answers that it is not available.
#include <memory>
#include <string_view>

#include "app/help/help.hpp"
#include "app/save_file.hpp"
#include "app/splash/splash.hpp"
#include "dispatch/registry.hpp"

namespace quorvane::app {

// What the commands that act on the desktop application work with. The
// desktop start-up provides all three; without a splash host or a save
// dialog (qv-invoke, tests) those commands stay unregistered, and without a
// help context set_help_context keeps one of its own.
struct DesktopServices {
  std::shared_ptr<help::HelpContext> help_context;
  std::shared_ptr<splash::SplashHost> splash;
  std::shared_ptr<SaveDialog> save_dialog;
};

void register_all_commands(dispatch::Registry& registry, const DesktopServices& services);
// Without a desktop.
void register_all_commands(dispatch::Registry& registry);
// Without a desktop, for a process that answers one call: the modules are
// registered only until `command` has a body (every module when it has none,
// so an unknown or unavailable command answers as with all of them).
void register_commands_for(dispatch::Registry& registry, std::string_view command);

}  // namespace quorvane::app
