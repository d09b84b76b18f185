#pragma once
// The help context and the help menu.
//
// The front end tells the native side which handbook page belongs to what
// the user is looking at (`set_help_context`, on every route change); the
// menu bar's help submenu opens that page with F1, and fixed handbook
// sections with its other items, in the desktop's web browser.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "dispatch/registry.hpp"

namespace quorvane::app::help {

inline constexpr std::string_view kContextItemId = "help:context";
inline constexpr std::string_view kSectionItemPrefix = "help:section:";
inline constexpr std::string_view kMenuLogTarget = "quorvane_lib::help::menu";

// The current handbook path, exactly as the front end sent it; none at start.
// Safe from any thread; the lock is held only for a copy or a swap.
class HelpContext {
 public:
  std::optional<std::string> path() const;
  // An empty or all-blank path (Unicode white space) empties the context;
  // any other is stored as given, blanks and all.
  void set(std::optional<std::string> path);

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> path_;
};

// The page's URL: the base alone for an empty path or "/", else the base and
// the path (trimmed, percent-encoded where a URI path needs it), with a "/"
// between them when the path lacks one.
std::string handbook_url(std::string_view base_url, std::string_view page_path);

// One entry of the help submenu.
struct MenuEntry {
  bool separator = false;
  std::string id;
  std::string text;
  std::string accelerator;  // empty for none
};

// The thirteen entries the help submenu gets, in order: the context item
// "<product> Help" (F1), the handbook sections and their separators.
std::vector<MenuEntry> help_menu_entries(std::string_view product_name);

// The handbook path an activated item stands for: the context's path (or
// "/") for the context item, the rest of the id for a section item, none for
// an item that is not ours.
std::optional<std::string> page_path_for_item(std::string_view item_id, const HelpContext& context);

// Opens a URL with the desktop's default handler; the error text on failure.
using UrlOpener = std::function<Status(const std::string& url)>;

// The menu-event handler: opens the page of a help item. A page that cannot
// be opened gives one Warn line and nothing else.
void handle_menu_event(std::string_view item_id, const HelpContext& context, std::string_view base_url,
                       const UrlOpener& open);

// set_help_context (path: optional text) answers null.
void register_help_commands(dispatch::Registry& registry, std::shared_ptr<HelpContext> context);

}  // namespace quorvane::app::help
