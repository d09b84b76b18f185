/*
 * Supplies the single-leg default descent and turns a settings key into its table position by a
 * linear scan, first match winning.
 */
#include "plan/plan_config.hpp"

namespace quorvane::plan {

std::vector<DescentSegment> default_descent_segments() {
  return {DescentSegment{std::nullopt, 20.0}};
}

uint8_t icd_check_config_field(std::string_view name) {
  for (uint8_t i = 0; i < kIcdCheckConfigKeys.size(); ++i) {
    if (kIcdCheckConfigKeys[i] == name) return i;
  }
  return kIcdCheckConfigUnknownField;
}

}  // namespace quorvane::plan
