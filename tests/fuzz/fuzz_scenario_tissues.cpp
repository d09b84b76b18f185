// Feeds any JSON text to plan_scenario_tissues through the dispatcher: the
// request and the scenario id (the seed's "scenarioId", or each id form in
// turn when it has none), so the id lookup and the scenario it plans both
// see what the mutations make. Every call must answer a value or a one-line
// message, never crash or hang, and every value must be JSON that reads back.
#include <cstdint>
#include <string_view>

#include "fuzz/command_checks.hpp"
#include "json/parse.hpp"
#include "json/value.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using quorvane::json::Value;
  const auto parsed = quorvane::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed.ok()) return 0;
  const Value* inner = parsed->is_object() ? parsed->find("input") : nullptr;
  const Value* id = parsed->is_object() ? parsed->find("scenarioId") : nullptr;
  const Value input = inner != nullptr ? *inner : *parsed;
  const auto call = [&](const Value& scenario_id) {
    Value arguments = Value::object();
    arguments.push("input", input);
    arguments.push("scenarioId", scenario_id);
    quorvane::fuzz::check(quorvane::fuzz::commands().call_value("plan_scenario_tissues", std::move(arguments)));
  };
  if (id != nullptr) {
    call(*id);
    return 0;
  }
  for (const char* form : {"all", "l0:g2", "lod:all", "lod:l0:g1", "ovr:5x3", "ovr:5x3/all"}) call(Value(form));
  return 0;
}
