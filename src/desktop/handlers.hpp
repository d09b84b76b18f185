#pragma once
// The program's handlers that start-up installs in the shell: the menu with
// its help submenu, the help items' event handler and the callback of a
// later launch.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/help/help.hpp"
#include "core/result.hpp"
#include "shell/app.hpp"
#include "shell/menu.hpp"

namespace quorvane::app::desktop {

// The shell's default menu with the help entries appended to its help
// submenu (made, at the end of the menu bar, when the menu has none).
Result<shell::Menu> build_app_menu(shell::Menu menu, std::string_view product_name);

// Opens the handbook page of an activated help item through the desktop's
// default handler; other items are the shell's.
void on_menu_event(const help::HelpContext& context, std::string_view item_id);

// A later launch: hands its deep link to the pages, and brings the main
// window forward when it is showing (a main window still hidden behind the
// splash is left to the splash). Runs on the GUI thread.
void on_second_instance(shell::App& app, std::vector<std::string> args, std::string cwd);

}  // namespace quorvane::app::desktop
