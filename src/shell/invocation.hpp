#pragma once
// One call from a page as the shell hands it on: to a plug-in of its own or to
// the program's command dispatcher. Nothing here depends on GTK or WebKit, so
// the routing rules can be tested without a display.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "shell/responder.hpp"

namespace quorvane::shell {

// Whether the calling page is one the application serves itself (the asset
// scheme) or anything else.
enum class Origin { Local, Remote };

// The arguments exactly as the page wrote them: JSON text (so the program's
// own reader sees integers, fractions and repeated keys as sent) or raw bytes.
struct JsonText {
  std::string text;
};
using Bytes = std::vector<std::uint8_t>;
using Payload = std::variant<JsonText, Bytes>;

// Which web view (and through it which window) a call came from. `id` is
// unique for the life of the process, so an answer can tell whether its web
// view still exists.
struct WebviewRef {
  std::uint64_t id = 0;
  std::string window_label;
  std::string webview_label;
};

struct Invocation {
  std::string command;
  WebviewRef webview;
  Origin origin = Origin::Local;
  Payload payload;
  Responder responder;
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
};

}  // namespace quorvane::shell
