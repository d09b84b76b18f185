/*
 * Answers the page's btlink commands from a status snapshot alone, with no access to the Bluetooth
 * client. The result has three layers: a value is JSON text to resolve with, an error is the
 * refusal to reject with, and an empty optional tells the plug-in the command is not its own.
 */
#include "shell/plugins/btlink.hpp"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

namespace quorvane::shell {
namespace {

// The twelve commands that would scan, connect, subscribe or write.
constexpr std::string_view kRefused[] = {"connect",   "disconnect",       "list_services", "recv",
                                         "recv_string", "scan",           "send",          "send_string",
                                         "stop_scan", "subscribe",        "subscribe_string", "unsubscribe"};

// The quotes belong to the returned text, because it goes to the page as JSON without further
// quoting.
const char* adapter_text(AdapterState state) {
  switch (state) {
    case AdapterState::On: return "\"on\"";
    case AdapterState::Off: return "\"off\"";
    case AdapterState::Unavailable: break;
  }
  // Unavailable leaves the switch and lands here.
  return "\"unavailable\"";
}

const char* boolean(bool b) { return b ? "true" : "false"; }

}  // namespace

std::optional<Result<std::string>> btlink_page_answer(std::string_view command, const BtlinkStatus& status) {
  if (command == "get_adapter_state") return Result<std::string>(std::string(adapter_text(status.adapter)));
  if (command == "connection_state") return Result<std::string>(std::string(boolean(status.connected)));
  if (command == "scanning_state") return Result<std::string>(std::string(boolean(status.scanning)));
  // Answers true whatever the status holds, even with the adapter unavailable.
  if (command == "check_permissions") return Result<std::string>(std::string("true"));
  if (std::find(std::begin(kRefused), std::end(kRefused), command) != std::end(kRefused)) {
    return Result<std::string>(Error{fmt::format(
        "plugin:btlink|{} is not available: dive computers are reached through the program's own commands", command)});
  }
  return std::nullopt;
}

}  // namespace quorvane::shell
