#include "dispatch/arguments.hpp"

#include <fmt/format.h>

#include "json/parse.hpp"

namespace quorvane::dispatch {

Error argument_error(std::string_view key, std::string_view command, std::string_view reason) {
  return Error{fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason)};
}

CallArguments::CallArguments(const Invocation& call) : call_(&call) {}

Error CallArguments::missing(std::string_view key) const {
  return argument_error(key, command(), fmt::format("command {} missing required key {}", command(), key));
}

Result<const json::Value*> CallArguments::lookup(std::string_view key) {
  const json::Value* root = nullptr;
  if (const auto* value = std::get_if<json::Value>(&call_->payload)) {
    root = value;
  } else if (const auto* text = std::get_if<JsonText>(&call_->payload)) {
    if (!parsed_) parsed_.emplace(json::parse(text->text));
    if (!parsed_->ok()) return argument_error(key, command(), parsed_->error());
    root = &parsed_->value();
  } else {
    return argument_error(
        key, command(),
        fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command(), key));
  }
  // A key given twice counts with its last value, as in any JSON object the
  // page builds; the value itself is handed on with all its members.
  return root->is_object() ? root->find(key) : nullptr;
}

}  // namespace quorvane::dispatch
