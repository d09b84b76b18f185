#include "runtime/runtime.hpp"
#include "shell/app.hpp"
#include "shell/dbus.hpp"
#include "shell/plugins/btlink.hpp"
#include "shell/plugins/plugins.hpp"

namespace quorvane::shell {

namespace {

// BlueZ answers at once when it runs; this bounds a start-up on a machine
// whose bus is wedged.
constexpr int kAdapterQueryTimeoutMs = 3000;

// Finds the adapter once at start. The dive-computer client that scans and
// connects builds on this. The page may read the link's state through the
// "btlink" commands; the commands that would drive the radio are refused
// (btlink.hpp).
class BlePlugin final : public Plugin {
 public:
  // Building the plug-in builds its client at once, before anything else is
  // registered: the Bluetooth client does its input and output on the async
  // runtime, and this first use creates the process-wide runtime. No bus, no
  // BlueZ or no adapter: the program runs without Bluetooth and says nothing
  // about it at start.
  BlePlugin() : state_(std::make_shared<BleState>()) {
    (void)runtime::Runtime::global();
    auto bus = dbus::Connection::open_private(DBUS_BUS_SYSTEM);
    if (bus) {
      auto adapter = dbus::first_bluez_adapter(*bus, kAdapterQueryTimeoutMs);
      if (adapter) {
        state_->adapter_path = std::move(adapter).value();
        auto powered = dbus::bluez_adapter_powered(*bus, *state_->adapter_path, kAdapterQueryTimeoutMs);
        state_->adapter_powered = powered.ok() && *powered;
      }
    }
  }
  std::string_view name() const override { return "btlink"; }
  Status initialise(App& app) override {
    app.manage_state(state_);
    return ok_status();
  }
  bool handle(std::string_view command, Invocation& call) override {
    BtlinkStatus status;
    if (state_->adapter_path) status.adapter = state_->adapter_powered ? AdapterState::On : AdapterState::Off;
    auto answer = btlink_page_answer(command, status);
    if (!answer) return false;
    if (answer->ok()) {
      call.responder.resolve_json(std::move(answer->value()));
    } else {
      call.responder.reject(answer->error());
    }
    return true;
  }

 private:
  std::shared_ptr<BleState> state_;
};

}  // namespace

std::unique_ptr<Plugin> make_ble_plugin() { return std::make_unique<BlePlugin>(); }

}  // namespace quorvane::shell
