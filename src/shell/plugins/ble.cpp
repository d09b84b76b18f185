#include "runtime/runtime.hpp"
#include "shell/app.hpp"
#include "shell/dbus.hpp"
#include "shell/plugins/plugins.hpp"

namespace quorvane::shell {

namespace {

// BlueZ answers at once when it runs; this bounds a start-up on a machine
// whose bus is wedged.
constexpr int kAdapterQueryTimeoutMs = 3000;

// Finds the adapter once at start. The dive-computer client that scans and
// connects builds on this; until it exists the "btlink" commands answer
// "not supported".
class BlePlugin final : public Plugin {
 public:
  std::string_view name() const override { return "btlink"; }
  Status initialise(App& app) override {
    // The Bluetooth client does its input and output on the async runtime;
    // this first use creates the process-wide runtime.
    (void)runtime::Runtime::global();
    auto state = std::make_shared<BleState>();
    // No bus, no BlueZ or no adapter: the program runs without Bluetooth,
    // and says nothing about it at start.
    auto bus = dbus::Connection::open_private(DBUS_BUS_SYSTEM);
    if (bus) {
      auto adapter = dbus::first_bluez_adapter(*bus, kAdapterQueryTimeoutMs);
      if (adapter) state->adapter_path = std::move(adapter).value();
    }
    app.manage_state(state);
    return ok_status();
  }
  bool handle(std::string_view, Invocation&) override { return false; }
};

}  // namespace

std::unique_ptr<Plugin> make_ble_plugin() { return std::make_unique<BlePlugin>(); }

}  // namespace quorvane::shell
