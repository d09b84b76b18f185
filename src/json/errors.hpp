#pragma once
// The error texts of the strict JSON readers. Every reader failure is one of
// these; the texts reach the user unchanged, so they are built here only.
//
//   missing field `depthM`
//   duplicate field `o2Percent`
//   invalid type: string "30", expected f64
//   invalid value: integer `-1`, expected u32
//   invalid length 1, expected struct DiveLevel with 4 elements
//   unknown variant `NoDeco`, expected `minutes` or `noDeco`
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "json/value.hpp"

namespace quorvane::json {

// How a found value is named inside a message: "null", "boolean `true`",
// "integer `-5`", "floating point `1.5`", "string \"a\\\"b\"", "sequence", "map".
// A string is quoted up to 100 bytes and cut with "…" after that, as is the
// name in an unknown-variant message: bad values can be megabytes long.
std::string describe(const Value& found);

// A name or id from the input as a message shows it: as given, with control
// characters escaped so the message stays one line, and cut with "…" after
// 100 bytes, as a command name or a scenario id can be megabytes long.
std::string excerpt(std::string_view s);

// A text in double quotes, escaped like a string literal so that it stays one
// readable line: quotes, backslashes and control characters are escaped
// ("a\"b\n" for a"b and a line break), everything else is kept as it is.
// The whole text is quoted, however long (log lines keep what a device sent).
std::string quoted(std::string_view s);

// Shortest digits that read back to the same double; whole values keep ".0"
// ("2.0", "1000.0"), very large or small ones use an exponent ("1e+16").
std::string float_digits(double d);

// "`a`" for one name, "`a` or `b`" for two, "one of `a`, `b`, `c`" for more.
std::string expected_names(std::span<const std::string_view> names);

Error missing_field(std::string_view key);
Error duplicate_field(std::string_view key);
Error invalid_type(const Value& found, std::string_view expected);
Error invalid_value(const Value& found, std::string_view expected);
Error invalid_length(std::size_t count, std::string_view expected);
Error unknown_variant(std::string_view name, std::span<const std::string_view> names);

}  // namespace quorvane::json
