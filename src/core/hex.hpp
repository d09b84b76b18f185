#pragma once

namespace quorvane {

// The value of one hexadecimal digit of either case, or -1 for any other
// character: percent escapes in paths and \u escapes in keys read their
// digits through it.
constexpr int hex_digit_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace quorvane
