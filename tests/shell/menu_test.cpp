/*
 * Checks two things the desktop layer builds as data: the application menu with its help entries,
 * and the Exec line of a desktop entry. The menu tests hand a Menu to build_app_menu and flatten
 * the result with describe(), so that a whole level can be compared with one list of strings. The
 * desktop entry test works backwards: GLib parses the generated text, and the program path that
 * comes out must equal the one that went in.
 */
#include <glib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/handlers.hpp"
#include "app/desktop_entry.hpp"
#include "shell/menu.hpp"

namespace quorvane::app::desktop {
namespace {

using shell::Menu;
using shell::MenuEntry;

// Flattens one level only: a submenu's children are not visited, so tests call this again on the
// children. An item shows its id and accelerator but not its text, e.g. "help:context F1", which
// is why labels need checks of their own.
std::vector<std::string> describe(const std::vector<MenuEntry>& entries) {
  std::vector<std::string> out;
  for (const MenuEntry& e : entries) {
    switch (e.kind) {
      case MenuEntry::Kind::Separator: out.push_back("---"); break;
      case MenuEntry::Kind::Submenu: out.push_back("[" + e.id + "] " + e.text); break;
      case MenuEntry::Kind::Item: out.push_back(e.id + (e.accelerator ? " " + *e.accelerator : "")); break;
    }
  }
  return out;
}

TEST(AppMenu, HelpEntriesGoIntoTheDefaultHelpSubmenu) {
  auto menu = build_app_menu(shell::default_app_menu(), "Quorvane");
  ASSERT_TRUE(menu.ok());
  EXPECT_THAT(describe(menu->entries), ::testing::ElementsAre("[__shell_file__] File", "[__shell_help__] Help"));
  const auto& help = menu->entries.back().children;
  ASSERT_EQ(help.size(), 13u);
  EXPECT_EQ(help.front().text, "Quorvane Help");
  EXPECT_THAT(describe(help), ::testing::ElementsAre(
                                  "help:context F1", "---", "help:section:/", "help:section:/start/account",
                                  "help:section:/start/interface", "help:section:/planning/creating-a-plan",
                                  "help:section:/planning/gas-mixes", "help:section:/planning/ccr-settings",
                                  "help:section:/log/pairing", "help:section:/post-dive/starting-a-review", "---",
                                  "help:section:/reference/plan-fields", "---"));
}

TEST(AppMenu, AHelpSubmenuIsMadeWhenTheMenuHasNone) {
  Menu menu;
  // The right id on a plain item is not enough: build_app_menu leaves this entry where it is and
  // appends a real submenu with the same id after "view".
  menu.entries.push_back(MenuEntry::item(std::string(shell::kHelpSubmenuId), "not a submenu"));
  MenuEntry existing = MenuEntry::submenu("view", "View");
  menu.entries.push_back(existing);
  auto built = build_app_menu(std::move(menu), "Quorvane");
  ASSERT_TRUE(built.ok());
  EXPECT_THAT(describe(built->entries),
              ::testing::ElementsAre("__shell_help__", "[view] View", "[__shell_help__] Help"));
  EXPECT_EQ(built->entries.back().children.size(), 13u);

  // Entries already in the help submenu stay first.
  Menu with_help;
  with_help.entries.push_back(MenuEntry::submenu(std::string(shell::kHelpSubmenuId), "Help"));
  with_help.entries.back().children.push_back(MenuEntry::item("about", "About"));
  auto kept = build_app_menu(std::move(with_help), "Quorvane");
  ASSERT_TRUE(kept.ok());
  ASSERT_EQ(kept->entries.size(), 1u);
  // One entry that was already there plus the 13 help entries.
  EXPECT_EQ(kept->entries[0].children.size(), 14u);
  EXPECT_EQ(kept->entries[0].children[0].id, "about");
}

// The desktop reads the Exec line as GLib does: the value's escapes first,
// then the quoting. Whatever the program's path holds, it comes back as the
// one first argument, followed by the link's field code.
TEST(DesktopEntryExec, GLibSplitsItIntoThePathAndTheLink) {
  for (const std::string path : {"/usr/bin/quorvane", "/opt/Quorvane Desktop/quorvane", "/tmp/a\"b'c",
                                 "/tmp/$(touch x)`id`;rm -rf ~", "/tmp/back\\slash\\", "/tmp/100%u%%"}) {
    auto entry = app::url_handler_desktop_entry("Quorvane", path, "quorvane");
    ASSERT_TRUE(entry.ok()) << path;
    GKeyFile* file = g_key_file_new();
    ASSERT_TRUE(g_key_file_load_from_data(file, entry->c_str(), entry->size(), G_KEY_FILE_NONE, nullptr));
    gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
    ASSERT_NE(exec, nullptr);
    gint argc = 0;
    gchar** argv = nullptr;
    ASSERT_TRUE(g_shell_parse_argv(exec, &argc, &argv, nullptr)) << exec;
    ASSERT_EQ(argc, 2) << exec;
    // "%%" is the field code for a literal "%", which the desktop expands.
    std::string first = argv[0];
    // Searching on from at + 1 steps over the "%" just kept, so each pair loses one character:
    // "%%%%" becomes "%%%", then "%%". Starting again at the same position would shrink it to a
    // single "%".
    for (std::size_t at = first.find("%%"); at != std::string::npos; at = first.find("%%", at + 1)) first.erase(at, 1);
    EXPECT_EQ(first, path) << exec;
    EXPECT_STREQ(argv[1], "%u");
    g_strfreev(argv);
    g_free(exec);
    g_key_file_free(file);
  }
}

}  // namespace
}  // namespace quorvane::app::desktop
