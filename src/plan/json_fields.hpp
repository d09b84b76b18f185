#pragma once
// Small value writers shared by the result, issue and scenario-option writers.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "json/value.hpp"

namespace quorvane::planner {

// The serialised name of an enumeration value from its table of names. A value
// outside the table (no reader builds one) gets the first name instead of
// reading past the end.
template <std::size_t N, class E>
std::string_view enum_name(const std::array<std::string_view, N>& names, E value) {
  const auto index = static_cast<std::size_t>(value);
  return index < N ? names[index] : names[0];
}

// A list of request-gas indices as an array of JSON integers.
inline json::Value gas_index_list(const std::vector<uint64_t>& indices) {
  json::Value array = json::Value::array();
  for (const uint64_t index : indices) array.push_back(index);
  return array;
}

// One JSON value per row, in list order.
template <class T, class F>
json::Value json_array_of(const std::vector<T>& rows, F&& row_to_json) {
  json::Value array = json::Value::array();
  for (const T& row : rows) array.push_back(row_to_json(row));
  return array;
}

}  // namespace quorvane::planner
