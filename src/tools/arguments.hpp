#pragma once
// Reading one command argument with a record reader, turning the reader's
// message into the shell's argument error for that key and command.
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "json/read.hpp"
#include "json/value.hpp"

namespace quorvane::tools {

// "invalid args `{key}` for command `{command}`: {reason}"
inline Error argument_error(std::string_view key, std::string_view command, std::string_view reason) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ").append(reason);
  return Error{std::move(text)};
}

// Reads a command argument. Command arguments see repeated keys and refuse them.
template <class R>
auto read_argument(const json::Value& value, std::string_view key, std::string_view command, const R& read)
    -> Result<json::detail::read_type_t<R>> {
  auto r = json::detail::call_reader(read, value, json::Discipline::Command);
  if (!r.ok()) return argument_error(key, command, r.error());
  return std::move(r).value();
}

}  // namespace quorvane::tools
