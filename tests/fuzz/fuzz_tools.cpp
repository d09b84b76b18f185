// Feeds any JSON object to the calculator commands, each argument taken from
// the member of that name (null when missing): every one must answer a value
// or a one-line message, never crash or hang, and every answer must be
// writable.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/parse.hpp"
#include "json/write.hpp"
#include "tools/adherence.hpp"
#include "tools/consumption.hpp"
#include "tools/minimum_gas.hpp"
#include "tools/oxygen_exposure.hpp"
#include "tools/rmv_from_dive.hpp"

namespace {

using quorvane::Result;
using quorvane::json::Value;

const Value& arg(const Value& args, std::string_view key) {
  static const Value null;
  const Value* v = args.find(key);
  return v != nullptr ? *v : null;
}

void check(const Result<Value>& r) {
  if (r.ok()) {
    const std::string text = quorvane::json::write(*r);
    if (text.empty()) std::abort();
  } else if (r.error().empty() || r.error().find('\n') != std::string::npos) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quorvane::tools;
  const auto parsed = quorvane::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed.ok() || !parsed->is_object()) return 0;
  const Value& a = *parsed;
  check(tools_oxygen_exposure(arg(a, "input")));
  check(tools_rmv_from_dive(arg(a, "input")));
  check(tools_minimum_gas(arg(a, "input")));
  check(analyze_adherence(arg(a, "planned"), arg(a, "actual")));
  check(consumption_calculate(arg(a, "segments"), arg(a, "tank"), arg(a, "config")));
  check(consumption_turn_pressure(arg(a, "segments"), arg(a, "tank"), arg(a, "config"), arg(a, "reserveFraction")));
  check(consumption_waypoint_gas(arg(a, "segments"), arg(a, "tank"), arg(a, "config"), arg(a, "reserveFraction")));
  check(consumption_max_time(arg(a, "segments"), arg(a, "tank"), arg(a, "config"), arg(a, "reserveFraction")));
  return 0;
}
