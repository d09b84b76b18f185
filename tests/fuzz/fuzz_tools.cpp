// Feeds any JSON text to the calculator commands through the dispatcher, the
// way the page's calls arrive: every one must answer a value or a one-line
// message, never crash or hang, and every value must be JSON that reads back.
// The four consumption commands share the input's "segments", each under the
// key it reads.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz/command_checks.hpp"
#include "json/parse.hpp"
#include "json/value.hpp"

namespace {

using quorvane::fuzz::check;
using quorvane::fuzz::commands;
using quorvane::json::Value;

// The arguments with the input's segments also under `key`, unless it has
// that key already.
Value with_segments_as(const Value& arguments, std::string_view key) {
  Value copy = arguments;
  const Value* segments = arguments.find("segments");
  if (segments != nullptr && arguments.find(key) == nullptr) copy.push(std::string(key), *segments);
  return copy;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = quorvane::json::parse(text);
  if (!parsed.ok() || !parsed->is_object()) {
    // The dispatcher reads the page's text itself: whatever it is, the call
    // gets an answer.
    check(commands().call("tools_oxygen_exposure", text));
    check(commands().call("consumption_calculate", text));
    return 0;
  }
  const Value& a = *parsed;
  for (const char* command : {"tools_oxygen_exposure", "tools_rmv_from_dive", "tools_minimum_gas", "analyze_adherence",
                              "consumption_calculate", "consumption_max_time"}) {
    check(commands().call_value(command, a));
  }
  check(commands().call_value("consumption_turn_pressure", with_segments_as(a, "outboundSegments")));
  check(commands().call_value("consumption_waypoint_gas", with_segments_as(a, "remainingSegments")));
  return 0;
}
