#pragma once
// Runs the program's commands in-process, the way the shell and qv-invoke do:
// every module's bodies registered, calls handed to the real dispatcher, and
// asynchronous commands run on a runtime of the harness's own. Each call is
// waited for, so a test reads it as a plain function of its arguments.
//
//   const CommandHarness commands;
//   const auto answer = commands.call("tools_minimum_gas", R"({"input":[10,0,10,1,1,1,10,0,10,1,"salt"]})");
//   answer.ok() ? answer.json() : answer.message();
//
// Free of any test framework, so fuzz targets use it too.
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "app/commands.hpp"
#include "dispatch/dispatcher.hpp"
#include "dispatch/invocation.hpp"
#include "dispatch/line_server.hpp"
#include "json/value.hpp"
#include "runtime/runtime.hpp"

namespace quorvane::testing {

class CommandHarness {
 public:
  CommandHarness() : CommandHarness([](dispatch::Registry& registry) { app::register_all_commands(registry); }) {}
  // Only the commands `register_commands` adds (bodies with stand-ins).
  explicit CommandHarness(const std::function<void(dispatch::Registry&)>& register_commands)
      : runtime_(small_runtime()) {
    dispatch::Registry registry;
    register_commands(registry);
    dispatcher_ = std::make_unique<dispatch::Dispatcher>(std::move(registry), runtime_);
  }

  // One call with its arguments already parsed.
  dispatch::Answer call_value(std::string_view command, json::Value arguments) const {
    return run(command, std::move(arguments));
  }
  // One call with its arguments as the page's JSON text (parsed by the
  // dispatcher, so text that does not parse gives the argument error).
  dispatch::Answer call(std::string_view command, std::string_view arguments_json) const {
    return run(command, dispatch::JsonText{std::string(arguments_json)});
  }

 private:
  // Only reached when something is broken.
  static constexpr std::chrono::seconds kLimit{30};

  dispatch::Answer run(std::string_view command, dispatch::Payload payload) const {
    auto promise = std::make_shared<std::promise<dispatch::Answer>>();
    auto answered = promise->get_future();
    dispatch::Invocation invocation;
    invocation.command = std::string(command);
    invocation.payload = std::move(payload);
    invocation.responder = dispatch::Responder([promise](dispatch::Answer a) { promise->set_value(std::move(a)); });
    if (!dispatcher_->dispatch_command(std::move(invocation))) {
      return dispatch::Answer::rejected(dispatch::command_not_found(command));
    }
    if (answered.wait_for(kLimit) != std::future_status::ready) {
      return dispatch::Answer::rejected("no answer from " + std::string(command));
    }
    return answered.get();
  }

  static runtime::RuntimeOptions small_runtime() {
    runtime::RuntimeOptions options;
    options.worker_threads = 2;
    options.blocking_threads = 2;
    return options;
  }

  runtime::Runtime runtime_;
  std::unique_ptr<dispatch::Dispatcher> dispatcher_;
};

}  // namespace quorvane::testing
