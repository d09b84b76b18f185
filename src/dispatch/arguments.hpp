#pragma once
// Reading a command's arguments from its call, one key at a time, with the
// texts the front end sees when an argument cannot be read:
//
//   invalid args `input` for command `analyze_gas`: command analyze_gas missing required key input
//   invalid args `timeoutMs` for command `scan_all_computers`: invalid value: integer `-1`, expected u64
//   invalid args `hidden` for command `set_status_bar_hidden`: command set_status_bar_hidden expected a value for key hidden but the IPC call used a bytes payload
//
// The value under a key is handed to its reader as parsed, so record readers
// still see every member in document order (a repeated member is refused).
#include <any>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "dispatch/invocation.hpp"
#include "json/read.hpp"
#include "json/value.hpp"

namespace quorvane::dispatch {

// "invalid args `{key}` for command `{command}`: {reason}"
Error argument_error(std::string_view key, std::string_view command, std::string_view reason);

// std::optional<X>, or X itself when it already is an optional.
template <class X>
struct OptionalValue {
  using type = std::optional<X>;
};
template <class Y>
struct OptionalValue<std::optional<Y>> {
  using type = std::optional<Y>;
};
template <class X>
using optional_value_t = typename OptionalValue<X>::type;

// The arguments of one call. Not thread-safe; one reader per call.
class CallArguments {
 public:
  // `call` must outlive this object.
  explicit CallArguments(const Invocation& call);

  std::string_view command() const { return call_->command; }
  const std::any& web_view() const { return call_->web_view; }

  // The value under `key`: nullptr when the key is missing or the arguments
  // are not a JSON object. Fails (with the argument error of `key`) for a raw
  // byte body and for JSON text that does not parse.
  Result<const json::Value*> lookup(std::string_view key);

  // A required argument: missing is an error, and so is null unless the
  // reader accepts it.
  template <class R>
  auto required(std::string_view key, const R& read) -> Result<json::detail::read_type_t<R>> {
    QV_TRY_ASSIGN(value, lookup(key));
    if (value == nullptr) return missing(key);
    return decode(key, read, *value);
  }

  // An optional argument: missing or null gives none. A reader that yields
  // an optional itself (null-tolerant record readers) is not wrapped twice.
  template <class R>
  auto optional(std::string_view key, const R& read) -> Result<optional_value_t<json::detail::read_type_t<R>>> {
    using X = optional_value_t<json::detail::read_type_t<R>>;
    QV_TRY_ASSIGN(value, lookup(key));
    if (value == nullptr || value->is_null()) return X();
    QV_TRY_ASSIGN(x, decode(key, read, *value));
    return X(std::move(x));
  }

 private:
  Error missing(std::string_view key) const;

  template <class R>
  auto decode(std::string_view key, const R& read, const json::Value& value) const
      -> Result<json::detail::read_type_t<R>> {
    auto x = json::detail::call_reader(read, value, json::Discipline::Command);
    if (!x.ok()) return argument_error(key, command(), x.error());
    return x;
  }

  const Invocation* call_;
  // JSON text parsed on first use (the parse error when it did not parse).
  std::optional<Result<json::Value>> parsed_;
};

// ---- Argument extractors ------------------------------------------------------
// What a registered body takes, in table order (registry.hpp):
//   arg("input", plan_input_reader)   required, the body gets the value
//   optional_arg("config", reader)    the body gets std::optional<...>
//   text_arg("address") ...           the scalar kinds with their one reader
//   web_view_of_call()                the body gets the call's web view (std::any);
//                                     reads no argument

template <class R>
struct RequiredArg {
  std::string key;
  R read;
};

template <class R>
struct OptionalArg {
  std::string key;
  R read;
};

struct WebViewOfCall {};

template <class R>
RequiredArg<R> arg(std::string key, R read) {
  return {std::move(key), std::move(read)};
}
template <class R>
OptionalArg<R> optional_arg(std::string key, R read) {
  return {std::move(key), std::move(read)};
}
inline WebViewOfCall web_view_of_call() { return {}; }

inline auto text_arg(std::string key) { return arg(std::move(key), &json::read_string); }
// The argument's JSON value as it came, for a body that decodes it itself and
// answers a decoding error with that error's own text.
inline Result<json::Value> whole_json_value(const json::Value& v) { return v; }
inline auto value_arg(std::string key) { return arg(std::move(key), &whole_json_value); }
inline auto optional_text_arg(std::string key) { return optional_arg(std::move(key), &json::read_string); }
inline auto number_arg(std::string key) { return arg(std::move(key), &json::read_f64); }
inline auto optional_number_arg(std::string key) { return optional_arg(std::move(key), &json::read_f64); }
inline auto unsigned_arg(std::string key) { return arg(std::move(key), &json::read_u64); }
inline auto bool_arg(std::string key) { return arg(std::move(key), &json::read_bool); }
inline auto byte_list_arg(std::string key) { return arg(std::move(key), &json::read_byte_list); }
inline auto text_list_arg(std::string key) { return arg(std::move(key), &json::read_string_list); }

template <class R>
auto extract(const RequiredArg<R>& a, CallArguments& args) {
  return args.required(a.key, a.read);
}
template <class R>
auto extract(const OptionalArg<R>& a, CallArguments& args) {
  return args.optional(a.key, a.read);
}
inline Result<std::any> extract(const WebViewOfCall&, CallArguments& args) { return args.web_view(); }

}  // namespace quorvane::dispatch
