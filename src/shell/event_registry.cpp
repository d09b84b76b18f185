/*
 * Keeps listeners in one vector in registration order: listen appends, the removals erase in
 * place, and lookups are linear scans.
 */
#include "shell/event_registry.hpp"

#include <algorithm>
#include <utility>

namespace quorvane::shell {

std::uint32_t EventRegistry::listen(std::uint64_t webview_id, std::string event, std::uint32_t handler) {
  const std::uint32_t id = next_id_++;
  // Id 0 is never handed out: after 4294967295 the counter wraps to 0 and moves on to 1.
  if (next_id_ == 0) next_id_ = 1;
  listeners_.push_back(Listener{webview_id, std::move(event), id, handler});
  return id;
}

bool EventRegistry::unlisten(std::uint64_t webview_id, std::string_view event, std::uint32_t id) {
  const auto it = std::find_if(listeners_.begin(), listeners_.end(), [&](const Listener& l) {
    // All three must match, so an id from another web view or event removes nothing.
    return l.webview_id == webview_id && l.id == id && l.event == event;
  });
  if (it == listeners_.end()) return false;
  listeners_.erase(it);
  return true;
}

void EventRegistry::drop_webview(std::uint64_t webview_id) {
  std::erase_if(listeners_, [&](const Listener& l) { return l.webview_id == webview_id; });
}

std::vector<Listener> EventRegistry::listeners(std::string_view event) const {
  // Copies, so the result stays usable if listeners change meanwhile.
  std::vector<Listener> out;
  for (const auto& l : listeners_) {
    if (l.event == event) out.push_back(l);
  }
  return out;
}

bool is_valid_event_name(std::string_view name) {
  // Needed because all_of is true for an empty range.
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
           c == ':' || c == '_';
  });
}

}  // namespace quorvane::shell
