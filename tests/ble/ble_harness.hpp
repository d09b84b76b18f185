#pragma once
// BleHarness: the dive-computer commands and the way to the Bluetooth LE
// client (handler cell, application handle cell, locks) wired to a
// FakeBleClient on a runtime with virtual time, as the desktop wires them to
// BlueZ.
//
//   BleHarness h;                       // application running, handler built
//   h.client->add_device(...);
//   auto answer = h.call("scan_for_computers", R"({"timeoutMs":5000})");
//   answer.text();                      // "ok [...]" or "err ..."
//   answer.at - h.start;                // virtual time it took
//   auto access = h.access;
//   auto ask = [access]() { return access->ble_is_connected_to("C4:DD:57:01:02:03"); };
//   bool connected = h.run(ask);
//
// Time only moves when every task waits, straight to the next timer, so a
// 5 s scan answers in microseconds and in the same order every run.
#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "ble/fake_ble_client.hpp"
#include "computers/ble_access.hpp"
#include "core/once_cell.hpp"
#include "dispatch/dispatcher.hpp"
#include "runtime/runtime.hpp"

namespace quorvane::testing {

struct Answered {
  dispatch::Answer answer = dispatch::Answer::rejected("no answer");
  runtime::TimePoint at{};
  // "ok <json>" or "err <message>".
  std::string text() const { return answer.ok() ? "ok " + answer.json() : "err " + answer.message(); }
};

class BleHarness {
 public:
  enum class Start { Running, BeforeSetUp };

  explicit BleHarness(Start start = Start::Running);
  ~BleHarness();
  BleHarness(const BleHarness&) = delete;
  BleHarness& operator=(const BleHarness&) = delete;

  // The set-up hook's step: the application handle becomes readable.
  void set_up_app() { app_cell.set(host); }

  // Dispatches a call and returns at once; the future holds its answer.
  std::future<Answered> start_call(std::string_view command, std::string_view arguments_json);
  // Dispatches a call and waits for its answer (bounded in real time).
  Answered call(std::string_view command, std::string_view arguments_json);

  // A long download: starts a task that takes the dive-computer lock and
  // holds it for `how_long`, and returns once it holds it; the future holds
  // when it let go. Start it under a hold_clock() so that time does not run
  // ahead of the calls the test makes meanwhile.
  std::future<runtime::TimePoint> hold_device_lock(runtime::Duration how_long);

  // Starts the task `make_task` makes on the harness's runtime; the future
  // holds its value (or its fault, as an exception).
  template <class F>
  std::future<typename std::invoke_result_t<F&>::value_type> spawn(F make_task);
  // The same, waiting for the value (bounded in real time).
  template <class F>
  typename std::invoke_result_t<F&>::value_type run(F make_task);

  // Only reached when something is broken.
  static constexpr std::chrono::seconds kLimit{20};

  std::unique_ptr<runtime::Runtime> rt;
  runtime::TimePoint start{};
  computers::BleHandlerCell handler_cell;
  OnceCell<std::shared_ptr<computers::BleHost>> app_cell;
  std::shared_ptr<FakeBleClient> client;
  std::shared_ptr<FakeBleHost> host;
  std::shared_ptr<computers::BleAccess> access;

 private:
  std::unique_ptr<dispatch::Dispatcher> dispatcher_;
};

// Waits for a started call (bounded in real time).
Answered wait_answer(std::future<Answered>& answer);

template <class F>
std::future<typename std::invoke_result_t<F&>::value_type> BleHarness::spawn(F make_task) {
  using T = typename std::invoke_result_t<F&>::value_type;
  auto promise = std::make_shared<std::promise<T>>();
  auto done = promise->get_future();
  rt->spawn(
      [make_task = std::move(make_task), promise]() mutable -> runtime::Task<> {
        promise->set_value(co_await make_task());
      },
      [promise](const runtime::TaskFault& fault) {
        promise->set_exception(std::make_exception_ptr(std::runtime_error(fault.description())));
      });
  return done;
}

// The value of a spawned task, waiting for it (bounded in real time).
template <class T>
T value_of(std::future<T>& done) {
  if (done.wait_for(BleHarness::kLimit) != std::future_status::ready) {
    throw std::runtime_error("the task did not finish");
  }
  return done.get();
}

template <class F>
typename std::invoke_result_t<F&>::value_type BleHarness::run(F make_task) {
  auto done = spawn(std::move(make_task));
  return value_of(done);
}

}  // namespace quorvane::testing
