#pragma once
// Compact JSON text for results: no spaces, no line breaks, numbers in the
// front end's fixed number form. Objects are written either in the order their
// members were pushed (records whose writer lays out the members itself) or
// with keys in ascending byte order (results built as trees of ordered maps).
#include <optional>
#include <string>

#include "json/value.hpp"

namespace quorvane::json {

enum class KeyOrder : uint8_t {
  AsBuilt,  // members in push order, repetitions written as they are
  Sorted,   // ascending byte order of the keys; a repeated key keeps its last value, as a map would
};

// The whole value as compact JSON text.
std::string write(const Value& value, KeyOrder order = KeyOrder::AsBuilt);
// Appends the compact JSON text of `value` to `out`.
void write_to(std::string& out, const Value& value, KeyOrder order = KeyOrder::AsBuilt);

// One double as a JSON number: the fewest significant digits that read back
// to the same double; plain notation while the first significant digit's
// power of ten lies in [-5, 15] (a whole number keeps ".0": "21.0"), else
// "1e+16" / "1.5e-7". Not finite gives "null". The sign of negative zero is
// kept ("-0.0") so the text reads back to the very same double.
std::string write_number(double value);

// An optional result member that is written as null when absent.
template <class T>
Value or_null(const std::optional<T>& value) {
  return value ? Value(*value) : Value();
}

}  // namespace quorvane::json
