#pragma once
// Where the modules that compute the commands put their bodies.
//
// A body is a plain function of the command's arguments, taken in the
// command's reading order; the dispatcher reads them (arguments.hpp) and
// answers with whatever the body returns:
//
//   void register_tools_commands(dispatch::Registry& registry) {
//     using namespace dispatch;
//     registry.add("tools_oxygen_exposure", args(arg("input", oxygen_exposure_input_reader())),
//                  [](const OxygenExposureInput& input) -> Result<json::Value> {
//                    return write_oxygen_exposure(oxygen_exposure(input));
//                  });
//     registry.add("consumption_max_time",
//                  args(arg("segments", json::list_of(dive_segment_reader())), arg("tank", tank_reader()),
//                       arg("config", breathing_config_reader()), number_arg("reserveFraction")),
//                  [](std::vector<DiveSegment> segments, Tank tank, BreathingConfig config,
//                     double reserve) -> Result<json::Value> { ... });
//   }
//
// What a body may return:
//   Result<json::Value>   written as compact JSON, members in the order built;
//   Result<ResultJson>    JSON text the body wrote itself;
//   Status                the command has no result value: answers null;
//   runtime::Task<one of the above>   (asynchronous commands only) a
//                         coroutine that runs on the async runtime and may
//                         wait there (spawn_blocking, timers, channels, locks).
// An error's message is the call's rejection text, unchanged. Bodies may run
// on several threads at once (two calls of one command), so whatever state
// they share needs its own lock.
//
// How a body runs follows the command's kind in the table (command_set.hpp):
// a synchronous command's body runs on the thread that delivered the call; an
// asynchronous command's body runs inside its task on a runtime worker, and a
// plain (non-coroutine) body of a blocking-pool command runs on the runtime's
// blocking pool while the task waits. A coroutine body of a blocking-pool
// command moves its own heavy work there (spawn_blocking).
//
// Registration checks the body against the table: the keys in order, which
// ones are optional, and the value types of the scalar kinds. A mismatch is a
// programming error and throws std::logic_error at start-up, as does an
// unknown name, a second body for one name, or a coroutine for a synchronous
// command.
#include <any>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "dispatch/arguments.hpp"
#include "dispatch/command_set.hpp"
#include "dispatch/invocation.hpp"
#include "json/value.hpp"
#include "json/write.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"

namespace quorvane::dispatch {

// A result already written as compact JSON text.
struct ResultJson {
  std::string text;
};

// What a call is answered with: the result's JSON text or the error message.
using Outcome = Result<std::string>;

// One registered body with its argument reading, ready to run.
struct CommandBody {
  // Synchronous commands: reads the arguments and computes on the calling thread.
  std::function<Outcome(const Invocation&)> run_sync;
  // Asynchronous commands: the task's whole work; the task owns the call.
  std::function<runtime::Task<Outcome>(Invocation)> run_async;
};

template <class... Ex>
struct ArgList {
  std::tuple<Ex...> items;
};

template <class... Ex>
ArgList<Ex...> args(Ex... extractors) {
  return {std::tuple<Ex...>(std::move(extractors)...)};
}

namespace detail {

template <class T>
struct TaskTraits {
  static constexpr bool is_task = false;
  using value = T;
};
template <class T>
struct TaskTraits<runtime::Task<T>> {
  static constexpr bool is_task = true;
  using value = T;
};

template <class T>
inline constexpr bool is_body_result_v =
    std::is_same_v<T, Result<json::Value>> || std::is_same_v<T, Result<ResultJson>> || std::is_same_v<T, Status>;

template <class T>
Outcome to_outcome(T result) {
  if (!result.ok()) return std::move(result).take_error();
  if constexpr (std::is_same_v<T, Result<json::Value>>) {
    return json::write(result.value());
  } else if constexpr (std::is_same_v<T, Result<ResultJson>>) {
    return std::move(result.value().text);
  } else {
    return std::string("null");
  }
}

template <class Ex>
struct ExtractorTraits;
template <class R>
struct ExtractorTraits<RequiredArg<R>> {
  using value = json::detail::read_type_t<R>;
  using element = value;
  static constexpr bool reads_key = true;
  static constexpr bool optional = false;
};
template <class R>
struct ExtractorTraits<OptionalArg<R>> {
  using value = optional_value_t<json::detail::read_type_t<R>>;
  using element = typename value::value_type;
  static constexpr bool reads_key = true;
  static constexpr bool optional = true;
};
template <>
struct ExtractorTraits<WebViewOfCall> {
  using value = std::any;
  using element = value;
  static constexpr bool reads_key = false;
  static constexpr bool optional = false;
};

// The scalar kind that a value type stands for, if any.
template <class X>
constexpr std::optional<ArgType> scalar_kind() {
  if constexpr (std::is_same_v<X, std::string>) return ArgType::Text;
  else if constexpr (std::is_same_v<X, double>) return ArgType::Number;
  else if constexpr (std::is_same_v<X, std::uint64_t>) return ArgType::Unsigned;
  else if constexpr (std::is_same_v<X, bool>) return ArgType::Boolean;
  else if constexpr (std::is_same_v<X, std::vector<std::uint8_t>>) return ArgType::ByteList;
  else if constexpr (std::is_same_v<X, std::vector<std::string>>) return ArgType::TextList;
  else return std::nullopt;
}

// What registration checks of one extractor against the table.
struct ExtractorInfo {
  std::string key;  // empty for an extractor that reads no key
  bool reads_key = true;
  bool optional = false;
  std::optional<ArgType> scalar;
};

template <class Ex>
ExtractorInfo extractor_info(const Ex& ex) {
  using T = ExtractorTraits<Ex>;
  ExtractorInfo info;
  info.reads_key = T::reads_key;
  info.optional = T::optional;
  info.scalar = scalar_kind<typename T::element>();
  if constexpr (T::reads_key) info.key = ex.key;
  return info;
}

template <class... Ex>
using Values = std::tuple<typename ExtractorTraits<Ex>::value...>;

// Reads the arguments in order; the first that cannot be read ends it.
template <class... Ex>
Result<Values<Ex...>> read_all(CallArguments& arguments, const std::tuple<Ex...>& extractors) {
  std::tuple<std::optional<typename ExtractorTraits<Ex>::value>...> read;
  std::optional<Error> failure;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (
        [&] {
          if (failure) return;
          auto value = extract(std::get<I>(extractors), arguments);
          if (!value.ok()) {
            failure = std::move(value).take_error();
          } else {
            std::get<I>(read).emplace(std::move(value).value());
          }
        }(),
        ...);
  }(std::index_sequence_for<Ex...>{});
  if (failure) return std::move(*failure);
  return std::apply([](auto&... slot) { return Values<Ex...>(std::move(*slot)...); }, read);
}

template <class F, class... Ex>
struct Bound {
  F body;
  std::tuple<Ex...> extractors;
};

template <class F, class... Ex>
using BodyReturn = std::invoke_result_t<const F&, typename ExtractorTraits<Ex>::value...>;

// The task's work for an asynchronous command. Everything is taken by value:
// the coroutine frame owns the call and the bound body for as long as it runs.
template <class F, class... Ex>
runtime::Task<Outcome> run_async(std::shared_ptr<const Bound<F, Ex...>> bound, Invocation call, bool blocking) {
  using R = BodyReturn<F, Ex...>;
  auto values = [&] {
    CallArguments arguments(call);
    return read_all(arguments, bound->extractors);
  }();
  // The body has what it reads: the arguments' text, parsed or not, goes
  // before the work (a file's Base64 runs to megabytes).
  call.payload = json::Value::object();
  if (!values.ok()) co_return std::move(values).take_error();
  if constexpr (TaskTraits<R>::is_task) {
    R work = std::apply(bound->body, std::move(values).value());
    auto result = co_await std::move(work);
    co_return to_outcome(std::move(result));
  } else {
    if (!blocking) co_return to_outcome(std::apply(bound->body, std::move(values).value()));
    auto job = runtime::spawn_blocking(
        [bound, v = std::move(values).value()]() mutable { return std::apply(bound->body, std::move(v)); });
    // A job that faulted comes back as the runtime's text for the failed task.
    auto joined = co_await job;
    if (!joined.ok()) co_return std::move(joined).take_error();
    co_return to_outcome(std::move(joined).value());
  }
}

}  // namespace detail

class Registry {
 public:
  template <class F, class... Ex>
  Registry& add(std::string_view name, ArgList<Ex...> arguments, F body);

  // A command that reads no argument.
  template <class F>
  Registry& add(std::string_view name, F body) {
    return add(name, args(), std::move(body));
  }

  // The body of a command of the table, or nullptr when none is registered.
  std::shared_ptr<const CommandBody> body(const CommandSpec& spec) const;
  bool has(std::string_view name) const;

  // How a command answers an argument text past its bound
  // (CommandSpec::max_request_bytes), given the sentence that says so. Without
  // one the call is rejected with the sentence; a command whose refusals are
  // part of its result (an unresolvable plan) builds that result instead.
  using SizeRefusal = std::function<Outcome(const std::string& sentence)>;
  Registry& refuse_size_as(std::string_view name, SizeRefusal answer);
  // The command's own answer, or nullptr.
  const SizeRefusal* size_refusal(const CommandSpec& spec) const;

 private:
  // Checks a registration against the table; returns the table row.
  const CommandSpec& check(std::string_view name, const std::vector<detail::ExtractorInfo>& extractors,
                           bool coroutine) const;
  void install(const CommandSpec& spec, CommandBody body);

  std::array<std::shared_ptr<const CommandBody>, kCommandCount> bodies_{};
  std::array<SizeRefusal, kCommandCount> size_refusals_{};
};

template <class F, class... Ex>
Registry& Registry::add(std::string_view name, ArgList<Ex...> arguments, F body) {
  static_assert(std::is_invocable_v<const F&, typename detail::ExtractorTraits<Ex>::value...>,
                "the body must take the arguments' values in reading order");
  using R = detail::BodyReturn<F, Ex...>;
  using Traits = detail::TaskTraits<R>;
  static_assert(detail::is_body_result_v<typename Traits::value>,
                "a body returns Result<json::Value>, Result<ResultJson> or Status, or a runtime::Task of one");

  std::vector<detail::ExtractorInfo> infos;
  std::apply([&](const auto&... ex) { (infos.push_back(detail::extractor_info(ex)), ...); }, arguments.items);
  const CommandSpec& spec = check(name, infos, Traits::is_task);

  auto bound = std::make_shared<const detail::Bound<F, Ex...>>(
      detail::Bound<F, Ex...>{std::move(body), std::move(arguments.items)});
  CommandBody entry;
  if constexpr (!Traits::is_task) {
    entry.run_sync = [bound](const Invocation& call) -> Outcome {
      CallArguments arguments(call);
      QV_TRY_ASSIGN(values, detail::read_all(arguments, bound->extractors));
      return detail::to_outcome(std::apply(bound->body, std::move(values)));
    };
  }
  const bool blocking = spec.kind == CommandKind::AsyncBlocking;
  entry.run_async = [bound, blocking](Invocation call) {
    return detail::run_async<F, Ex...>(bound, std::move(call), blocking);
  };
  install(spec, std::move(entry));
  return *this;
}

}  // namespace quorvane::dispatch
