#pragma once
// The enumeration names shared by the result, issue and scenario-option writers.
#include <array>
#include <cstddef>
#include <string_view>

namespace quorvane::plan {

// The serialised name of an enumeration value from its table of names. A value
// outside the table (no reader builds one) gets the first name instead of
// reading past the end.
template <std::size_t N, class E>
std::string_view enum_name(const std::array<std::string_view, N>& names, E value) {
  const auto index = static_cast<std::size_t>(value);
  return index < N ? names[index] : names[0];
}

}  // namespace quorvane::plan
