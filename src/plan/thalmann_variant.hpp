#pragma once
// The one matcher of Thalmann parameter-set names, shared by the plan
// configuration and the calculators' readers.
#include <string_view>

#include "core/result.hpp"
#include "plan/plan_config.hpp"

namespace quorvane::plan {

// Exact, case-sensitive match of `VVal79` ... `XValHe9050`; any other text is
// the unknown-variant error listing the seven names in order.
Result<ThalmannVariant> thalmann_variant_from_name(std::string_view name);

}  // namespace quorvane::plan
