#pragma once
// Who listens to which named event in which web view. Listeners belong to the
// page that registered them: a reload or a closed web view drops them.
// Used on the GUI thread only.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::shell {

struct Listener {
  std::uint64_t webview_id = 0;
  std::string event;
  std::uint32_t id = 0;       // answered to `listen`, taken back by `unlisten`
  std::uint32_t handler = 0;  // the page's callback id
};

class EventRegistry {
 public:
  std::uint32_t listen(std::uint64_t webview_id, std::string event, std::uint32_t handler);
  // Removes the listener with that id in that web view; false when none.
  bool unlisten(std::uint64_t webview_id, std::string_view event, std::uint32_t id);
  void drop_webview(std::uint64_t webview_id);
  // The listeners of `event` in every web view, in registration order.
  std::vector<Listener> listeners(std::string_view event) const;

 private:
  std::vector<Listener> listeners_;
  std::uint32_t next_id_ = 1;
};

// Event names are restricted to what can be written into a script safely and
// what other shells accept: letters, digits, '-', '/', ':' and '_'.
bool is_valid_event_name(std::string_view name);

}  // namespace quorvane::shell
