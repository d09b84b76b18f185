/*
 * Builds menu entries as plain values and assembles the default menu from them, without touching a
 * toolkit.
 */
#include "shell/menu.hpp"

namespace quorvane::shell {

MenuEntry MenuEntry::submenu(std::string id, std::string text) {
  MenuEntry e;
  e.kind = Kind::Submenu;
  e.id = std::move(id);
  e.text = std::move(text);
  return e;
}

MenuEntry MenuEntry::item(std::string id, std::string text, bool enabled, std::optional<std::string> accelerator) {
  MenuEntry e;
  e.kind = Kind::Item;
  e.id = std::move(id);
  e.text = std::move(text);
  e.enabled = enabled;
  e.accelerator = std::move(accelerator);
  return e;
}

MenuEntry MenuEntry::separator() {
  MenuEntry e;
  // The id and text stay empty, so a separator cannot be told from another by id.
  e.kind = Kind::Separator;
  return e;
}

Menu default_app_menu() {
  Menu menu;
  MenuEntry file = MenuEntry::submenu("__shell_file__", "File");
  // Added before `file` is moved into the menu, since the moved-from entry is not used again.
  file.children.push_back(MenuEntry::item(std::string(kQuitItemId), "Quit", true, "<Control>q"));
  menu.entries.push_back(std::move(file));
  menu.entries.push_back(MenuEntry::submenu(std::string(kHelpSubmenuId), "Help"));
  return menu;
}

}  // namespace quorvane::shell
