/*
 * Supplies the callbacks that run installs in the shell: one completes the menu bar, one passes
 * activated items to the help code, and one reacts to a later launch.
 */
#include "desktop/handlers.hpp"

#include "app/splash/splash.hpp"
#include "config/fixed_values.hpp"
#include "shell/plugins/deep_link.hpp"
#include "shell/plugins/plugins.hpp"

namespace quorvane::app::desktop {

Result<shell::Menu> build_app_menu(shell::Menu menu, std::string_view product_name) {
  shell::MenuEntry* help_menu = nullptr;
  for (auto& entry : menu.entries) {
    if (entry.id != shell::kHelpSubmenuId) continue;
    if (entry.kind == shell::MenuEntry::Kind::Submenu) help_menu = &entry;
    break;  // the first entry with the id decides
  }
  // Also reached when the first entry with the help id is not a submenu; a new one is then
  // appended. The pointer is taken after push_back, which may move the entries.
  if (help_menu == nullptr) {
    menu.entries.push_back(shell::MenuEntry::submenu(std::string(shell::kHelpSubmenuId), "Help"));
    help_menu = &menu.entries.back();
  }
  for (const help::MenuEntry& e : help::help_menu_entries(product_name)) {
    if (e.separator) {
      help_menu->children.push_back(shell::MenuEntry::separator());
    } else {
      help_menu->children.push_back(shell::MenuEntry::item(
          e.id, e.text, true, e.accelerator.empty() ? std::nullopt : std::optional<std::string>(e.accelerator)));
    }
  }
  return menu;
}

void on_menu_event(const help::HelpContext& context, std::string_view item_id) {
  help::handle_menu_event(item_id, context, config::fixed::kHandbookBaseUrl, &shell::open_uri_with_desktop);
}

void on_second_instance(shell::App& app, std::vector<std::string> args, std::string /*cwd*/) {
  if (auto state = app.state<shell::DeepLinkState>()) shell::apply_deep_link(app, *state, args);
  shell::Window* main = app.find_window(splash::kMainWindowLabel);
  // The deep link has been applied by now, so a missing or hidden main window loses only the
  // raising.
  if (main == nullptr || !main->is_visible()) return;
  main->unminimize();
  main->focus();
}

}  // namespace quorvane::app::desktop
