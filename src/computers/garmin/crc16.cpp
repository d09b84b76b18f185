/*
 * Computes a running CRC-16 four bits at a time, with two table steps per byte. Feeding a result
 * back in as `crc` continues the sum, so data can be checked piece by piece.
 */
#include "computers/garmin/crc16.hpp"

#include <array>

namespace quorvane::computers::garmin {
namespace {

constexpr std::array<std::uint16_t, 16> kTable = {0x0000, 0xCC01, 0xD801, 0x1400, 0xF001, 0x3C00,
                                                  0x2800, 0xE401, 0xA001, 0x6C00, 0x7800, 0xB401,
                                                  0x5000, 0x9C01, 0x8801, 0x4400};

}  // namespace

std::uint16_t crc16(std::span<const std::uint8_t> bytes, std::uint16_t crc) {
  for (std::uint8_t byte : bytes) {
    // Low nibble first, then high nibble.
    std::uint16_t tmp = kTable[crc & 0xF];
    // The low nibble drops out of the register here, so its table entry has to be fetched before
    // the shift.
    crc = static_cast<std::uint16_t>((crc >> 4) & 0x0FFF);
    crc = static_cast<std::uint16_t>(crc ^ tmp ^ kTable[byte & 0xF]);
    tmp = kTable[crc & 0xF];
    crc = static_cast<std::uint16_t>((crc >> 4) & 0x0FFF);
    crc = static_cast<std::uint16_t>(crc ^ tmp ^ kTable[(byte >> 4) & 0xF]);
  }
  return crc;
}

}  // namespace quorvane::computers::garmin
