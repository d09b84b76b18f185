// Feeds any JSON text to plan_ccr_bailout through the dispatcher, as the
// page's calls arrive: the whole analysis (bailout set, contingencies, loss
// of deco gases, overruns) behind one request. Every call must answer a
// value or a one-line message, never crash or hang, and every value must be
// JSON that reads back.
#include <cstdint>
#include <string_view>

#include "fuzz/command_checks.hpp"
#include "json/parse.hpp"
#include "json/value.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using quorvane::json::Value;
  const auto parsed = quorvane::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed.ok()) return 0;
  // A seed holds the request itself or the arguments with it under "input".
  const Value* inner = parsed->is_object() ? parsed->find("input") : nullptr;
  Value arguments = Value::object();
  arguments.push("input", inner != nullptr ? *inner : *parsed);
  quorvane::fuzz::check(quorvane::fuzz::commands().call_value("plan_ccr_bailout", std::move(arguments)));
  return 0;
}
