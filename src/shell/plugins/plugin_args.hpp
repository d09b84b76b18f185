#pragma once
// Reading the arguments of the shell's own plug-in commands. They use the
// same error form as the program's commands ("invalid args `{}` for command
// `{}`: {}") so the page sees one style of message.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "shell/invocation.hpp"

namespace quorvane::shell {

class PluginArgs {
 public:
  // Parses the call's payload; a payload that is not a JSON object is
  // refused (bytes, malformed JSON).
  static Result<PluginArgs> read(const Invocation& call);

  Result<std::string> string(std::string_view key) const;
  Result<std::optional<std::string>> optional_string(std::string_view key) const;
  Result<std::uint32_t> u32(std::string_view key) const;
  // A channel the page passed as { "__qvChannel": id }: its callback id.
  Result<std::uint32_t> channel(std::string_view key) const;
  // The value under `key`, or null when absent.
  const nlohmann::json& value(std::string_view key) const;

 private:
  Error fail(std::string_view key, std::string_view reason) const;
  std::string command_;
  nlohmann::json object_;
};

}  // namespace quorvane::shell
