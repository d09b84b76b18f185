/*
 * Turns a command's payload into typed arguments or into an error naming the command. read() is
 * the way in: it leaves behind an object_ that is a JSON object, which lets the getters look keys
 * up without checking the shape again. They share one lookup, value(), where a missing key and an
 * explicit null look the same, and report a bad value through fail(), which adds the key and the
 * command.
 */
#include "shell/plugins/plugin_args.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

namespace quorvane::shell {

PluginArgs::PluginArgs() : object_(std::make_unique<nlohmann::json>()) {}
PluginArgs::PluginArgs(PluginArgs&&) noexcept = default;
PluginArgs& PluginArgs::operator=(PluginArgs&&) noexcept = default;
PluginArgs::~PluginArgs() = default;

Result<PluginArgs> PluginArgs::read(const Invocation& call) {
  PluginArgs args;
  args.command_ = call.command;
  const auto* json = std::get_if<JsonText>(&call.payload);
  if (!json) {
    return make_error("command " + call.command + " expects JSON arguments, not a bytes payload", ErrorKind::Protocol);
  }
  nlohmann::json& object = *args.object_;
  // The last argument turns exceptions off, so malformed text yields a discarded value that is
  // tested next.
  object = nlohmann::json::parse(json->text, nullptr, false);
  if (object.is_discarded()) {
    return make_error("command " + call.command + " received unreadable JSON", ErrorKind::Protocol);
  }
  // A payload of null counts as no arguments, so optional keys read as absent and required ones
  // fail by name.
  if (object.is_null()) object = nlohmann::json::object();
  if (!object.is_object()) {
    return make_error("command " + call.command + " expects an argument object", ErrorKind::Protocol);
  }
  return args;
}

Error PluginArgs::fail(std::string_view key, std::string_view reason) const {
  return make_error("invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + std::string(reason));
}

const nlohmann::json& PluginArgs::value(std::string_view key) const {
  // Static, because the result is a reference and must outlive this call when the key is missing.
  static const nlohmann::json null_value;
  const auto it = object_->find(key);
  return it == object_->end() ? null_value : *it;
}

bool PluginArgs::present(std::string_view key) const { return !value(key).is_null(); }

std::string PluginArgs::json_text(std::string_view key) const { return value(key).dump(); }

Result<std::string> PluginArgs::string(std::string_view key) const {
  const auto& v = value(key);
  if (v.is_null()) return fail(key, "command " + command_ + " missing required key " + std::string(key));
  if (!v.is_string()) return fail(key, "expected a string");
  return v.get<std::string>();
}

Result<std::optional<std::string>> PluginArgs::optional_string(std::string_view key) const {
  const auto& v = value(key);
  if (v.is_null()) return std::optional<std::string>();
  if (!v.is_string()) return fail(key, "expected a string");
  return std::optional<std::string>(v.get<std::string>());
}

namespace {

// A whole number written as a float is accepted, so 7.0 gives 7, while 7.5, -1 and 4294967296 give
// nothing. The range is tested before the cast, which would be undefined for a double outside it.
std::optional<std::uint32_t> as_u32(const nlohmann::json& v) {
  if (v.is_number_unsigned() && v.get<std::uint64_t>() <= 0xffffffffULL) return static_cast<std::uint32_t>(v.get<std::uint64_t>());
  if (v.is_number_float()) {
    const double d = v.get<double>();
    if (d >= 0 && d <= 4294967295.0 && std::floor(d) == d) return static_cast<std::uint32_t>(d);
  }
  return std::nullopt;
}

}  // namespace

Result<std::uint32_t> PluginArgs::u32(std::string_view key) const {
  const auto& v = value(key);
  if (v.is_null()) return fail(key, "command " + command_ + " missing required key " + std::string(key));
  if (const auto n = as_u32(v)) return *n;
  return fail(key, "expected an unsigned 32-bit integer");
}

Result<std::uint32_t> PluginArgs::channel(std::string_view key) const {
  const auto& v = value(key);
  if (v.is_null()) return fail(key, "command " + command_ + " missing required key " + std::string(key));
  const auto id = v.is_object() && v.contains("__qvChannel") ? as_u32(v["__qvChannel"]) : std::nullopt;
  if (!id) return fail(key, "expected a channel { \"__qvChannel\": <callback id> }");
  return *id;
}

}  // namespace quorvane::shell
