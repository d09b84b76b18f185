#pragma once
// The desktop entry through which the desktop hands links of the program's
// URL scheme to it ("quorvane://open/plans" starts `<program> <link>`).
//
// The program's path goes into the entry's Exec line, which the desktop
// splits into an argument vector by the Desktop Entry rules. A path holding
// a character those rules reserve (a blank, a quote, "$", a backslash, ...)
// is quoted and escaped, and "%" is always doubled, so nothing in it can
// split it or become another argument or field code. A plain path stays
// unquoted: simple launchers take the first word as the program as it is.
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quorvane::app {

// `argument` as one argument of an Exec line: bare when it holds no
// reserved character, else quoted; escaped for both layers of the format
// (quoting, then the string escapes of the key's value).
// Refuses text that cannot stand there: control characters, invalid UTF-8.
Result<std::string> quote_exec_argument(std::string_view argument);

// The file name of the handler entry of `scheme` ("quorvane-handler.desktop").
std::string url_handler_file_name(std::string_view scheme);

// The whole entry: a hidden application named `product_name` that runs
// `executable` (an absolute path) with the link as its one argument and
// handles the MIME type "x-scheme-handler/<scheme>".
Result<std::string> url_handler_desktop_entry(std::string_view product_name, std::string_view executable,
                                              std::string_view scheme);

}  // namespace quorvane::app
