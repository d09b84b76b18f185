#pragma once
// Base64 (RFC 4648 standard alphabet) for bytes that cross the web-view bridge
// and for device files. Decoding is strict: padding is required, the unused
// low bits of the last symbol must be zero, and no whitespace is tolerated, so
// one text decodes to exactly one byte sequence and every refusal names why.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace quorvane::codec {

// Decodes `text`. Errors, checked in this order:
//   "Invalid symbol {byte}, offset {pos}."       a character outside the alphabet,
//                                                 or a "=" followed by something else
//   "Invalid input length: {symbols}"            a last group of a single symbol
//   "Invalid padding"                             padding missing, too long or not
//                                                 completing the last group
//   "Invalid last symbol {byte}, offset {pos}."  bits set beyond the decoded bytes
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);

// Encodes with the standard alphabet and "=" padding.
std::string base64_encode(std::span<const std::uint8_t> bytes);

}  // namespace quorvane::codec
