#include "app/help/help.hpp"

#include "core/hex.hpp"
#include "log/log.hpp"
#include "text/white_space.hpp"

namespace quorvane::app::help {

std::optional<std::string> HelpContext::path() const {
  std::lock_guard lock(mutex_);
  return path_;
}

void HelpContext::set(std::optional<std::string> path) {
  if (path && text::trim_white_space(*path).empty()) path.reset();
  std::lock_guard lock(mutex_);
  path_.swap(path);
}

namespace {

// Characters a URI path carries as they are (RFC 3986: unreserved,
// sub-delimiters, ":", "@" and the "/" between segments).
bool allowed_in_path(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._~!$&'()*+,;=:@/").find(c) != std::string_view::npos;
}

// The page path as a URI path: blanks, non-ASCII letters, "?", "#" and the
// like become percent escapes, so the browser gets one valid address whose
// path is exactly the page's. Escapes already in the text are kept.
std::string percent_encoded_path(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    const bool escape = c == '%' && i + 2 < path.size() && hex_digit_value(path[i + 1]) >= 0 && hex_digit_value(path[i + 2]) >= 0;
    if (allowed_in_path(c) || escape) {
      out += c;
      continue;
    }
    const auto byte = static_cast<unsigned char>(c);
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0f];
  }
  return out;
}

}  // namespace

std::string handbook_url(std::string_view base_url, std::string_view page_path) {
  const std::string_view path = text::trim_white_space(page_path);
  std::string url(base_url);
  if (path.empty() || path == "/") return url;
  if (path.front() != '/') url += '/';
  url += percent_encoded_path(path);
  return url;
}

std::vector<MenuEntry> help_menu_entries(std::string_view product_name) {
  auto section = [](std::string_view path, std::string_view text) {
    return MenuEntry{false, std::string(kSectionItemPrefix) + std::string(path), std::string(text), {}};
  };
  const MenuEntry separator{true, {}, {}, {}};
  return {
      MenuEntry{false, std::string(kContextItemId), std::string(product_name) + " Help", "F1"},
      separator,
      section("/", "Handbook Home"),
      section("/start/account", "Creating Your Account"),
      section("/start/interface", "Finding Your Way Around"),
      section("/planning/creating-a-plan", "Planning a Dive"),
      section("/planning/gas-mixes", "Gas Mixes & Blending"),
      section("/planning/ccr-settings", "Rebreather (CCR)"),
      section("/log/pairing", "Dive Log"),
      section("/post-dive/starting-a-review", "Post-Dive Review"),
      separator,
      section("/reference/plan-fields", "Reference"),
      separator,
  };
}

std::optional<std::string> page_path_for_item(std::string_view item_id, const HelpContext& context) {
  if (item_id == kContextItemId) return context.path().value_or("/");
  if (item_id.starts_with(kSectionItemPrefix)) return std::string(item_id.substr(kSectionItemPrefix.size()));
  return std::nullopt;
}

void handle_menu_event(std::string_view item_id, const HelpContext& context, std::string_view base_url,
                       const UrlOpener& open) {
  const auto page = page_path_for_item(item_id, context);
  if (!page) return;  // an item of the shell's own menu, which handles it itself
  const std::string url = handbook_url(base_url, *page);
  // The URL goes to the desktop's handler as one value; no shell sees it.
  const Status opened = open(url);
  if (!opened) log::warn(kMenuLogTarget, "could not open handbook page {}: {}", url, opened.error());
}

void register_help_commands(dispatch::Registry& registry, std::shared_ptr<HelpContext> context) {
  registry.add("set_help_context", dispatch::args(dispatch::optional_text_arg("path")),
               [context](std::optional<std::string> path) -> Status {
                 context->set(std::move(path));
                 return ok_status();
               });
}

}  // namespace quorvane::app::help
