#include "app/desktop_entry.hpp"

#include <unicode/utf8.h>

#include <cstdint>

namespace quorvane::app {

namespace {

bool valid_utf8_without_controls(std::string_view text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0)) return false;  // also catches ill-formed bytes (< 0)
  }
  return true;
}

// The string escapes of a key's value, applied when the file is read before
// the Exec line is split: a literal backslash is written "\\".
std::string escape_value(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// The characters that make an Exec argument need quotes (tab and line breaks
// are refused outright).
constexpr std::string_view kReservedInExec = " \"'\\><~|&;$*?#`()";

bool valid_scheme(std::string_view scheme) {
  if (scheme.empty() || !(scheme[0] >= 'a' && scheme[0] <= 'z')) return false;
  for (char c : scheme) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

Result<std::string> quote_exec_argument(std::string_view argument) {
  if (!valid_utf8_without_controls(argument)) {
    return Error{"the text holds characters that a desktop entry cannot carry"};
  }
  // Quoting only where the format needs it: xdg-open's generic mode (used on
  // desktops it does not know) takes the Exec line's first word as the
  // program, quotes and all, so a quoted plain path would not start.
  const bool needs_quotes = argument.find_first_of(kReservedInExec) != std::string_view::npos;
  std::string out = needs_quotes ? "\"" : "";
  for (char c : argument) {
    if (needs_quotes && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    if (c == '%') out += '%';  // "%%" is a literal percent sign, never a field code
    out += c;
  }
  if (needs_quotes) out += '"';
  return escape_value(out);
}

std::string url_handler_file_name(std::string_view scheme) { return std::string(scheme) + "-handler.desktop"; }

Result<std::string> url_handler_desktop_entry(std::string_view product_name, std::string_view executable,
                                              std::string_view scheme) {
  if (!valid_scheme(scheme)) return Error{"invalid URL scheme " + std::string(scheme)};
  if (executable.empty() || executable.front() != '/') {
    return Error{"the program's path is not absolute: " + std::string(executable)};
  }
  auto exec = quote_exec_argument(executable);
  if (!exec) {
    return Error{"the program's path cannot be written into a desktop entry: " + exec.error(), exec.error_kind()};
  }
  if (!valid_utf8_without_controls(product_name)) return Error{"invalid product name"};
  std::string entry;
  entry += "[Desktop Entry]\n";
  entry += "Type=Application\n";
  entry += "Name=" + escape_value(product_name) + "\n";
  entry += "Exec=" + *exec + " %u\n";
  entry += "Terminal=false\n";
  entry += "NoDisplay=true\n";
  entry += "MimeType=x-scheme-handler/" + std::string(scheme) + ";\n";
  return entry;
}

}  // namespace quorvane::app
