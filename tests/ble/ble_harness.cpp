#include "ble/ble_harness.hpp"

namespace quorvane::testing {

namespace {

runtime::RuntimeOptions virtual_time() {
  runtime::RuntimeOptions options;
  options.worker_threads = 2;
  options.blocking_threads = 2;
  options.clock = runtime::ClockMode::Manual;
  return options;
}

}  // namespace

BleHarness::BleHarness(Start start_as)
    : rt(std::make_unique<runtime::Runtime>(virtual_time())),
      start(rt->now()),
      client(std::make_shared<FakeBleClient>(*rt)),
      host(std::make_shared<FakeBleHost>(handler_cell, client)) {
  access = std::make_shared<computers::BleAccess>(handler_cell, [this]() -> std::shared_ptr<computers::BleHost> {
    const auto* handle = app_cell.get();
    return handle ? *handle : nullptr;
  });
  if (start_as == Start::Running) {
    // As at start-up: the plug-in built the client, the hook stored the handle.
    handler_cell.set(client);
    set_up_app();
  }
}

BleHarness::~BleHarness() {
  // The runtime goes first, freeing the tasks that never ended while what
  // they point at is still alive.
  rt.reset();
}

}  // namespace quorvane::testing
