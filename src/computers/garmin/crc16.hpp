#pragma once
// The CRC-16 of the FIT file format (nibble-table form, initial value 0). FIT
// files carry it over their header and their data; Garmin's GFDI frames use
// the same one.
#include <cstdint>
#include <span>

namespace quorvane::computers::garmin {

// Continues `crc` over `bytes`; start with 0.
std::uint16_t crc16(std::span<const std::uint8_t> bytes, std::uint16_t crc = 0);

}  // namespace quorvane::computers::garmin
