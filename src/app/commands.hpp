#pragma once
// The program's command bodies, gathered from the modules that compute them.
// Start-up (and qv-invoke) call this once and hand the registry to the
// dispatcher; a command whose module is not part of the build yet stays
// without a body and answers that it is not available.
#include <memory>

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

}  // namespace quorvane::app
