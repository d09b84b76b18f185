// Feeds any bytes through the JSON parser into the plan request reader, and
// what it reads into the planner's gas records: none of it may crash, hang or
// allocate without bound, and every refusal must be one non-empty line.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/parse.hpp"
#include "plan/plan_read.hpp"
#include "plan/planner_gas.hpp"
#include "plan/quantities.hpp"

namespace {

using namespace quorvane;

void check_error(const std::string& error) {
  if (error.empty() || error.find('\n') != std::string::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = json::parse(text);
  if (!parsed.ok()) return 0;
  const auto input = plan::deserialize_plan_input(*parsed);
  if (!input.ok()) {
    check_error(input.error());
    return 0;
  }
  // The gas conversions take whatever numbers a request carries.
  const double ps = plan::planner_surface_pressure(input->config.altitudeM);
  const double k = plan::water_pressure_per_metre(input->config.waterType);
  for (const auto& gas : plan::resolve_diluent_switch_depths(input->gases, ps, k)) {
    const auto g = plan::planner_gas_from_planned(gas);
    if (!(g.o2_fraction >= 0 && g.o2_fraction <= 1 && g.max_ppo2 > 0 && g.max_ppo2 <= 3)) std::abort();
    if (plan::gas_label(g.o2_fraction, g.he_fraction).empty()) std::abort();
  }
  return 0;
}
