#pragma once
// The application menu as data: the shell builds its default menu, the
// program adds to it, and every window gets a menu bar made from the result.
// Activating an item (by click or by its accelerator) hands the item's id to
// the menu-event handlers on the GUI thread.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::shell {

struct MenuEntry {
  enum class Kind { Submenu, Item, Separator };
  Kind kind = Kind::Item;
  std::string id;
  std::string text;
  bool enabled = true;
  // GTK's accelerator text ("F1", "<Control>q"); one that does not parse
  // leaves the item without an accelerator.
  std::optional<std::string> accelerator;
  std::vector<MenuEntry> children;  // a submenu's entries

  static MenuEntry submenu(std::string id, std::string text);
  static MenuEntry item(std::string id, std::string text, bool enabled = true,
                        std::optional<std::string> accelerator = std::nullopt);
  static MenuEntry separator();
};

struct Menu {
  std::vector<MenuEntry> entries;  // the menu bar's top-level entries
};

// The id by which the default menu's help submenu is found.
inline constexpr std::string_view kHelpSubmenuId = "__shell_help__";
// The default menu's own item, which the shell handles itself.
inline constexpr std::string_view kQuitItemId = "__shell_quit__";

// "File" with "Quit" (Ctrl+Q), and an empty "Help" for the program to fill.
Menu default_app_menu();

}  // namespace quorvane::shell
