#pragma once
// Reading the arguments of the shell's own plug-in commands. They use the
// same error form as the program's commands ("invalid args `{}` for command
// `{}`: {}") so the page sees one style of message.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "shell/invocation.hpp"

namespace quorvane::shell {

// The parsed payload is held behind a pointer so that the plug-ins, which
// include this header, do not compile the JSON library's templates.
class PluginArgs {
 public:
  PluginArgs(PluginArgs&&) noexcept;
  PluginArgs& operator=(PluginArgs&&) noexcept;
  ~PluginArgs();

  // Parses the call's payload; a payload that is not a JSON object is
  // refused (bytes, malformed JSON).
  static Result<PluginArgs> read(const Invocation& call);

  Result<std::string> string(std::string_view key) const;
  Result<std::optional<std::string>> optional_string(std::string_view key) const;
  Result<std::uint32_t> u32(std::string_view key) const;
  // A channel the page passed as { "__qvChannel": id }: its callback id.
  Result<std::uint32_t> channel(std::string_view key) const;
  // Whether `key` holds a value other than null.
  bool present(std::string_view key) const;
  // The value under `key` as JSON text, "null" when absent.
  std::string json_text(std::string_view key) const;

 private:
  PluginArgs();
  const nlohmann::json& value(std::string_view key) const;
  Error fail(std::string_view key, std::string_view reason) const;
  std::string command_;
  std::unique_ptr<nlohmann::json> object_;
};

}  // namespace quorvane::shell
