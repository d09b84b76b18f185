/*
 * Fills a command registry by running a fixed table of module functions in order. Full
 * registration runs the whole table with the desktop services it is given, or with empty ones. The
 * single-command path walks the same table with empty services and stops early once the wanted
 * command has a body, so the table's order decides how much work a one-shot call does.
 */
#include "app/commands.hpp"

#include "app/app_handle.hpp"
#include "computers/commands.hpp"
#include "computers/garmin/commands.hpp"
#include "computers/garmin/fit_import.hpp"
#include "computers/garmin/sync_session.hpp"
#include "computers/shearwater/commands.hpp"
#include "dispatch/command_set.hpp"
#include "dispatch/own_commands.hpp"
#include "gas/register_commands.hpp"
#include "planner/commands.hpp"
#include "scenarios/commands.hpp"
#include "tools/commands.hpp"

namespace quorvane::app {
namespace {

using ModuleRegistration = void (*)(dispatch::Registry&, const DesktopServices&);

// Each module adds its own commands through one register_*_commands function
// as it lands. The planners come first: a one-shot call registers modules in
// this order only until its command has a body.
constexpr ModuleRegistration kModules[] = {
    [](dispatch::Registry& registry, const DesktopServices&) { planner::register_planner_commands(registry); },
    [](dispatch::Registry& registry, const DesktopServices&) { scenarios::register_scenario_commands(registry); },
    [](dispatch::Registry& registry, const DesktopServices&) { gas::register_gas_commands(registry); },
    [](dispatch::Registry& registry, const DesktopServices&) { tools::register_tools_commands(registry); },
    [](dispatch::Registry& registry, const DesktopServices&) { dispatch::register_own_commands(registry); },
    [](dispatch::Registry& registry, const DesktopServices&) {
      // One Garmin sync session for the process: the sync commands keep it
      // and scan_all_computers ends it.
      auto garmin_session = std::make_shared<computers::garmin::GarminSessionSlot>();
      // The three ble_access() calls return the same object, while the session slot is made anew
      // each time this entry runs. Filling a second registry therefore gives it a session slot of
      // its own.
      computers::register_computer_commands(registry, ble_access(), garmin_session);
      computers::shearwater::register_shearwater_commands(registry, ble_access());
      computers::garmin::register_garmin_commands(registry, ble_access(), garmin_session);
      computers::garmin::register_fit_import_commands(registry);
    },
    [](dispatch::Registry& registry, const DesktopServices& services) {
      // The help commands are registered even without a desktop, so a null context is replaced
      // here; the splash and save commands are skipped when their service is null.
      help::register_help_commands(
          registry, services.help_context ? services.help_context : std::make_shared<help::HelpContext>());
      if (services.splash) splash::register_splash_commands(registry, services.splash);
      if (services.save_dialog) register_save_commands(registry, services.save_dialog);
    },
};

}  // namespace

void register_all_commands(dispatch::Registry& registry, const DesktopServices& services) {
  for (const ModuleRegistration module : kModules) module(registry, services);
}

void register_all_commands(dispatch::Registry& registry) { register_all_commands(registry, DesktopServices{}); }

void register_commands_for(dispatch::Registry& registry, std::string_view command) {
  const dispatch::CommandSpec* spec = dispatch::find_command(command);
  const DesktopServices none;
  for (const ModuleRegistration module : kModules) {
    module(registry, none);
    // Checked after a whole module has registered: a command from the third entry costs three
    // modules, and the rest never run. A name that find_command doesn't know leaves spec null, so
    // the loop runs to its end.
    if (spec != nullptr && registry.body(*spec)) return;
  }
}

}  // namespace quorvane::app
