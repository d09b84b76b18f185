/*
 * Sets up the Bluetooth commands for tests: a runtime on a manual clock, a fake client and host,
 * and a real dispatcher whose three command groups share one BleAccess. start_call sends a command
 * and returns a future with the answer and its virtual time, and call waits for it.
 * hold_device_lock keeps the device busy for a set virtual time.
 */
#include "ble/ble_harness.hpp"

#include <gtest/gtest.h>

#include "computers/commands.hpp"
#include "computers/garmin/commands.hpp"
#include "computers/garmin/sync_session.hpp"
#include "computers/shearwater/commands.hpp"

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
  // The cell is read at each request, so a handle stored after construction is found too. Until
  // then the result is null.
  access = std::make_shared<computers::BleAccess>(handler_cell, [this]() -> std::shared_ptr<computers::BleHost> {
    const auto* handle = app_cell.get();
    return handle ? *handle : nullptr;
  });
  if (start_as == Start::Running) {
    // As at start-up: the plug-in built the client, the hook stored the handle.
    handler_cell.set(client);
    set_up_app();
  }
  dispatch::Registry registry;
  // One slot for both registrations below, so the general and the Garmin commands see the same
  // session.
  auto garmin_session = std::make_shared<computers::garmin::GarminSessionSlot>();
  computers::register_computer_commands(registry, access, garmin_session);
  computers::shearwater::register_shearwater_commands(registry, access);
  computers::garmin::register_garmin_commands(registry, access, garmin_session);
  dispatcher_ = std::make_unique<dispatch::Dispatcher>(std::move(registry), *rt);
}

BleHarness::~BleHarness() {
  // The runtime goes first, freeing the tasks that never ended while what
  // they point at is still alive.
  dispatcher_.reset();
  rt.reset();
}

std::future<Answered> BleHarness::start_call(std::string_view command, std::string_view arguments_json) {
  // Shared with the responder, which may run after this method has returned.
  auto promise = std::make_shared<std::promise<Answered>>();
  auto answered = promise->get_future();
  dispatch::Invocation call;
  call.command = std::string(command);
  call.payload = dispatch::JsonText{std::string(arguments_json)};
  call.responder = dispatch::Responder([promise, clock = rt.get()](dispatch::Answer a) {
    // The time is read when the answer is given, not when the test collects it.
    promise->set_value(Answered{std::move(a), clock->now()});
  });
  EXPECT_TRUE(dispatcher_->dispatch_command(std::move(call))) << command;
  return answered;
}

std::future<runtime::TimePoint> BleHarness::hold_device_lock(runtime::Duration how_long) {
  auto locked = std::make_shared<std::promise<void>>();
  auto holding = locked->get_future();
  auto download = [access = access, how_long, locked]() -> runtime::Task<runtime::TimePoint> {
    auto device = co_await access->lock_device();
    locked->set_value();
    co_await runtime::sleep_for(how_long);
    device.unlock();
    co_return runtime::now();
  };
  auto released = spawn(download);
  // Returns only once the lock is held, so a command started next finds it taken. This wait runs
  // in real time, as the manual clock does not move by itself.
  EXPECT_EQ(holding.wait_for(kLimit), std::future_status::ready) << "the lock was not taken";
  return released;
}

Answered BleHarness::call(std::string_view command, std::string_view arguments_json) {
  auto answer = start_call(command, arguments_json);
  return wait_answer(answer);
}

Answered wait_answer(std::future<Answered>& answer) {
  // get() would block for ever without an answer; this way the test fails and goes on with an
  // empty one.
  if (answer.wait_for(BleHarness::kLimit) != std::future_status::ready) {
    ADD_FAILURE() << "no answer";
    return Answered{};
  }
  return answer.get();
}

}  // namespace quorvane::testing
