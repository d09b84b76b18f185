/*
 * Searches the table of names and casts the matching position to the enum, so the table must keep
 * the enum's order.
 */
#include "plan/thalmann_variant.hpp"

#include "json/errors.hpp"

namespace quorvane::plan {

Result<ThalmannVariant> thalmann_variant_from_name(std::string_view name) {
  for (size_t i = 0; i < kThalmannVariantNames.size(); ++i) {
    if (kThalmannVariantNames[i] == name) return static_cast<ThalmannVariant>(i);
  }
  return json::unknown_variant(name, kThalmannVariantNames);
}

}  // namespace quorvane::plan
