/*
 * Reads and writes 16- and 32-bit integers low byte first, whatever byte order the host uses.
 */
#pragma once
// Little-endian integers in the byte layouts of the Garmin protocol.
#include <cstdint>
#include <span>
#include <vector>

namespace quorvane::computers::garmin {

// Nothing is checked here: the caller makes sure that bytes `at` and `at + 1` exist. 88 13 reads
// as 5000.
inline std::uint16_t u16_le(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

inline std::uint32_t u32_le(std::span<const std::uint8_t> b, std::size_t at) {
  // Each byte is widened to unsigned before its shift, so a top byte of 0x80 or more cannot run
  // into a sign bit.
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

inline void put_u16_le(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void put_u32_le(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace quorvane::computers::garmin
