#pragma once
// within(): waits for a step with a time limit, abandoning the step when the
// limit passes first.
//
//   auto disconnect = [client]() { return client->ble_disconnect(); };
//   auto outcome = co_await runtime::within(5s, disconnect);
//   if (!outcome) ...  // 5 s passed: the step runs on, its answer is dropped
//
// The step runs as a task of its own, so a device step that never answers
// does not hold its caller past the limit. Whatever the step needs must stay
// alive until it ends on its own: capture it by value (shared pointers), and
// name the lambda in a statement of its own (see runtime.hpp on g++ 12).
// An exception that escapes the step is rethrown in the waiting task.
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "runtime/channel.hpp"
#include "runtime/runtime.hpp"

namespace quorvane::runtime {

template <class F>
using StepValue = typename std::invoke_result_t<F&>::value_type;

template <class F>
Task<std::optional<StepValue<F>>> within(Duration limit, F make_step) {
  using T = StepValue<F>;
  struct Outcome {
    Channel<T> value;
    std::string fault;  // written before `value` is closed
  };
  auto outcome = std::make_shared<Outcome>();
  auto step = [outcome, make_step = std::move(make_step)]() mutable -> Task<> {
    outcome->value.send(co_await make_step());
  };
  auto on_fault = [outcome](const TaskFault& fault) {
    outcome->fault = fault.description();
    outcome->value.close();
  };
  spawn(std::move(step), std::move(on_fault));
  auto received = co_await outcome->value.receive_for(limit);
  if (received.timed_out()) co_return std::nullopt;
  if (received.closed()) throw std::runtime_error(outcome->fault);
  co_return std::move(*received);
}

}  // namespace quorvane::runtime
