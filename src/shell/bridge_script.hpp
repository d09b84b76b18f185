#pragma once
// The script the shell injects at document start into every page of its
// windows: the internals global through which the front end invokes commands
// and registers callbacks (see BRIDGE.md). Built per web view because it
// carries the window's labels, the per-launch invoke key and the launch's
// account service address.
#include <string>

namespace quorvane::shell {

struct BridgeValues {
  std::string invoke_key;
  std::string window_label;
  std::string webview_label;
  // The account service this launch was pointed at (--account-service);
  // empty: none, and the page uses the address built into it.
  std::string account_service;
};

// Name of the script-message handler the bridge posts to.
inline constexpr const char* kIpcHandlerName = "quorvaneIpc";

std::string bridge_script(const BridgeValues& values);

}  // namespace quorvane::shell
