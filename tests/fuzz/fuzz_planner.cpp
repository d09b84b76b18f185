// Feeds any JSON text to the commands that plan dives, through the
// dispatcher as the page's calls arrive: plan_dive with the whole planner
// behind it, the gas-set check, the no-decompression limit, the repetitive
// dive and the safe-switch search. Every call must answer a value or a
// one-line message, never crash or hang, and every value must be JSON that
// reads back.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/command_checks.hpp"
#include "json/parse.hpp"
#include "json/value.hpp"

namespace {

using quorvane::fuzz::check;
using quorvane::fuzz::commands;
using quorvane::json::Value;

Value as_input(const Value& v) {
  Value arguments = Value::object();
  arguments.push("input", v);
  return arguments;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = quorvane::json::parse(text);
  if (!parsed.ok()) return 0;
  const Value& v = *parsed;
  // A seed holds the request itself or the arguments with it under "input".
  const Value* inner = v.is_object() ? v.find("input") : nullptr;
  const Value arguments = inner != nullptr ? v : as_input(v);
  for (const char* command : {"plan_dive", "check_gas_set", "tools_no_deco_limit", "tools_repetitive_dive"}) {
    check(commands().call_value(command, arguments));
  }
  check(commands().call_value("icd_find_safe_switch_gas", inner != nullptr ? *inner : v));
  return 0;
}
