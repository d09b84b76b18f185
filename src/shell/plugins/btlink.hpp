#pragma once
// The page's side of the Bluetooth LE plug-in ("plugin:btlink|..."). The
// permission set grants the page all sixteen commands, yet the front end
// calls none of them: dive computers are reached through the program's own
// commands, which hold the dive-computer lock. So the page may read the
// link's state, and every command that would drive the radio is refused
// without touching the client: traffic from the page would bypass the lock.
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quorvane::shell {

enum class AdapterState { On, Off, Unavailable };

struct BtlinkStatus {
  AdapterState adapter = AdapterState::Unavailable;
  bool connected = false;
  bool scanning = false;
};

// The JSON text answering `command`, or the refusal; nothing for a name
// that is not a btlink command.
std::optional<Result<std::string>> btlink_page_answer(std::string_view command, const BtlinkStatus& status);

}  // namespace quorvane::shell
