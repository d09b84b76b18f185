#include "computers/ble_access.hpp"
#include "runtime/runtime.hpp"
#include "shell/app.hpp"
#include "shell/bluez_client.hpp"
#include "shell/plugins/btlink.hpp"
#include "shell/plugins/plugins.hpp"

namespace quorvane::shell {

namespace {

// Builds the Bluetooth LE client at start and hands it to the dive-computer
// commands. The page may read the link's state through the "btlink"
// commands; the commands that would drive the radio are refused
// (btlink.hpp).
class BlePlugin final : public Plugin {
 public:
  // The client does its work on the async runtime; building it first here,
  // before anything else is registered, creates the process-wide runtime.
  // No bus, no BlueZ or no adapter: the program runs without Bluetooth and
  // says nothing about it at start.
  BlePlugin() : client_(ble_init(runtime::Runtime::global(), std::nullopt)) {
    // The first client built serves the process for good.
    static_cast<void>(computers::ble_handler_cell().set(client_));
  }
  std::string_view name() const override { return "btlink"; }
  Status initialise(App& app) override {
    app.manage_state(client_);
    return ok_status();
  }
  bool handle(std::string_view command, Invocation& call) override {
    BtlinkStatus status;
    if (auto powered = client_->adapter_powered()) status.adapter = *powered ? AdapterState::On : AdapterState::Off;
    status.connected = client_->ble_is_connected();
    status.scanning = client_->scanning();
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
  std::shared_ptr<BluezClient> client_;
};

}  // namespace

std::unique_ptr<Plugin> make_ble_plugin() { return std::make_unique<BlePlugin>(); }

}  // namespace quorvane::shell
