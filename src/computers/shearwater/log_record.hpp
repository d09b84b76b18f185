#pragma once
// One 32-byte record of a Shearwater dive log as a JSON object.
//
// Byte 0 is the record type; the other bytes are read at fixed offsets into
// members named after the computer's own fields, every multi-byte field
// big-endian. Values stay the computer's raw integers: the key names carry
// the scale (_x10, _x100, _mbar, _psi, _mv, _ms). Every object holds
// `log_type`; records of a type this program does not read hold it beside
// `raw`, the record's 64 hexadecimal digits.
#include <array>
#include <cstdint>

#include "json/value.hpp"

namespace quorvane::computers::shearwater {

inline constexpr std::size_t kLogRecordSize = 32;
using LogRecord = std::array<std::uint8_t, kLogRecordSize>;

// Record types.
inline constexpr std::uint8_t kSampleRecord = 1;
inline constexpr std::uint8_t kSubSampleRecord = 2;
inline constexpr std::uint8_t kFirstOpeningRecord = 16;
inline constexpr std::uint8_t kLastOpeningRecord = 23;
inline constexpr std::uint8_t kFirstClosingRecord = 32;
inline constexpr std::uint8_t kLastClosingRecord = 39;
inline constexpr std::uint8_t kEventRecord = 48;
inline constexpr std::uint8_t kSampleExtensionRecord = 225;
inline constexpr std::uint8_t kFinalRecord = 255;

// Never fails: every 32 bytes make some object.
json::Value parse_log_record(const LogRecord& record);

}  // namespace quorvane::computers::shearwater
