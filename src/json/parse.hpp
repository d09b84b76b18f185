#pragma once
// Parsing JSON text into json::Value.
//
// The text must be one complete JSON document (RFC 8259, UTF-8), with
// nothing after it but blanks (a NUL byte is no blank). The parser
// keeps what the strict readers need: integers stay apart from fractions
// ("2" is an integer, "2.0" and "1e3" are fractions), negative integers apart
// from unsigned ones, and objects keep every member in document order,
// repeated keys included.
//
// Errors come back as one line of text without line breaks, e.g.
//   "invalid JSON at line 1, column 5: syntax error while parsing value - invalid literal"
// A document nested more than `kMaxDepth` arrays/objects deep is refused with
// "JSON nested too deeply (more than 128 levels)" before anything deeper is
// built, so hostile input can neither overflow the stack nor exhaust memory
// through nesting.
#include <cstddef>
#include <string_view>

#include "core/result.hpp"
#include "json/value.hpp"

namespace quorvane::json {

inline constexpr std::size_t kMaxDepth = 128;

Result<Value> parse(std::string_view text);

}  // namespace quorvane::json
