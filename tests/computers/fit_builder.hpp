#pragma once
// Writes small FIT files for the tests: definition and data messages with
// chosen base types, byte order and headers, and the CRCs (or wrong ones).
//
//   FitBuilder fit;
//   fit.message(20, {fit_u32(253, fit_time(1700000000)), fit_u32(92, 23700)});
//   std::vector<std::uint8_t> bytes = fit.finish();
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "computers/garmin/crc16.hpp"

namespace quorvane::testing {

// FIT seconds of a Unix time.
inline std::uint64_t fit_time(std::int64_t unix_seconds) {
  return static_cast<std::uint64_t>(unix_seconds - 631065600);
}

struct FitTestField {
  std::uint8_t number = 0;
  std::uint8_t base = 0;  // base-type byte as written in the definition
  std::uint8_t size = 0;
  std::vector<std::uint64_t> values;  // stored bits of each element; strings use `text`
  std::string text;
};

inline std::uint8_t fit_base_size(std::uint8_t base) {
  switch (base & 0x1F) {
    case 0x03: case 0x04: case 0x0B: return 2;
    case 0x05: case 0x06: case 0x08: case 0x0C: return 4;
    case 0x09: case 0x0E: case 0x0F: case 0x10: return 8;
    default: return 1;
  }
}

inline FitTestField fit_field(std::uint8_t number, std::uint8_t base, std::vector<std::uint64_t> values) {
  const auto size = static_cast<std::uint8_t>(fit_base_size(base) * values.size());
  return FitTestField{number, base, size, std::move(values), {}};
}
inline FitTestField fit_enum(std::uint8_t n, std::uint64_t v) { return fit_field(n, 0x00, {v}); }
inline FitTestField fit_u8(std::uint8_t n, std::uint64_t v) { return fit_field(n, 0x02, {v}); }
inline FitTestField fit_s8(std::uint8_t n, std::int64_t v) { return fit_field(n, 0x01, {static_cast<std::uint8_t>(v)}); }
inline FitTestField fit_u16(std::uint8_t n, std::uint64_t v) { return fit_field(n, 0x84, {v}); }
inline FitTestField fit_u32(std::uint8_t n, std::uint64_t v) { return fit_field(n, 0x86, {v}); }
inline FitTestField fit_u32z(std::uint8_t n, std::uint64_t v) { return fit_field(n, 0x8C, {v}); }
inline FitTestField fit_s32(std::uint8_t n, std::int64_t v) {
  return fit_field(n, 0x85, {static_cast<std::uint32_t>(static_cast<std::int32_t>(v))});
}
inline FitTestField fit_timestamp(std::int64_t unix_seconds) { return fit_u32(253, fit_time(unix_seconds)); }
inline FitTestField fit_string(std::uint8_t n, std::string text, std::size_t size = 0) {
  const std::size_t bytes = size != 0 ? size : text.size() + 1;
  return FitTestField{n, 0x07, static_cast<std::uint8_t>(bytes), {}, std::move(text)};
}

// A developer field as a definition lists it, with its value's bytes.
struct FitTestDeveloperField {
  std::uint8_t number = 0;
  std::uint8_t developer_index = 0;
  std::vector<std::uint8_t> bytes;
};

// `bytes` with its 14-byte header's CRC and its data CRC made right again,
// after a test changed bytes that they cover.
inline std::vector<std::uint8_t> fit_with_valid_crcs(std::vector<std::uint8_t> bytes) {
  const std::uint16_t header = computers::garmin::crc16(std::span(bytes).first(12));
  bytes[12] = static_cast<std::uint8_t>(header & 0xFF);
  bytes[13] = static_cast<std::uint8_t>(header >> 8);
  const std::uint16_t data = computers::garmin::crc16(std::span(bytes).first(bytes.size() - 2));
  bytes[bytes.size() - 2] = static_cast<std::uint8_t>(data & 0xFF);
  bytes[bytes.size() - 1] = static_cast<std::uint8_t>(data >> 8);
  return bytes;
}

class FitBuilder {
 public:
  // A definition for `local`, then one data message of it.
  FitBuilder& message(std::uint16_t global, const std::vector<FitTestField>& fields, std::uint8_t local = 0,
                      bool big_endian = false, const std::vector<FitTestDeveloperField>& developer = {}) {
    define(local, global, fields, big_endian, developer);
    return data(local, fields, big_endian, developer);
  }

  FitBuilder& define(std::uint8_t local, std::uint16_t global, const std::vector<FitTestField>& fields,
                     bool big_endian = false, const std::vector<FitTestDeveloperField>& developer = {}) {
    data_.push_back(static_cast<std::uint8_t>(0x40 | (developer.empty() ? 0 : 0x20) | (local & 0x0F)));
    data_.push_back(0);
    data_.push_back(big_endian ? 1 : 0);
    put(global, 2, big_endian);
    data_.push_back(static_cast<std::uint8_t>(fields.size()));
    for (const FitTestField& f : fields) {
      data_.push_back(f.number);
      data_.push_back(f.size);
      data_.push_back(f.base);
    }
    if (!developer.empty()) {
      data_.push_back(static_cast<std::uint8_t>(developer.size()));
      for (const FitTestDeveloperField& f : developer) {
        data_.push_back(f.number);
        data_.push_back(static_cast<std::uint8_t>(f.bytes.size()));
        data_.push_back(f.developer_index);
      }
    }
    return *this;
  }

  // A data message with a normal header, or with a compressed timestamp
  // header when `time_offset` is given (local types 0 to 3).
  FitBuilder& data(std::uint8_t local, const std::vector<FitTestField>& fields, bool big_endian = false,
                   const std::vector<FitTestDeveloperField>& developer = {}, int time_offset = -1) {
    if (time_offset >= 0) {
      data_.push_back(static_cast<std::uint8_t>(0x80 | ((local & 0x03) << 5) | (time_offset & 0x1F)));
    } else {
      data_.push_back(local & 0x0F);
    }
    for (const FitTestField& f : fields) {
      if ((f.base & 0x1F) == 0x07) {
        std::string padded = f.text;
        padded.resize(f.size, '\0');
        data_.insert(data_.end(), padded.begin(), padded.end());
        continue;
      }
      for (std::uint64_t v : f.values) put(v, fit_base_size(f.base), big_endian);
    }
    for (const FitTestDeveloperField& f : developer) data_.insert(data_.end(), f.bytes.begin(), f.bytes.end());
    return *this;
  }

  FitBuilder& raw(const std::vector<std::uint8_t>& bytes) {
    data_.insert(data_.end(), bytes.begin(), bytes.end());
    return *this;
  }

  // The whole file: header (14 bytes with its CRC, or 12), data, data CRC.
  std::vector<std::uint8_t> finish(std::size_t header_size = 14) const {
    std::vector<std::uint8_t> out;
    out.push_back(static_cast<std::uint8_t>(header_size));
    out.push_back(0x20);
    out.push_back(0x5A);  // profile version 21210, little-endian
    out.push_back(0x52);
    const auto size = static_cast<std::uint32_t>(data_.size());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
    for (char c : std::string(".FIT")) out.push_back(static_cast<std::uint8_t>(c));
    if (header_size == 14) {
      const std::uint16_t crc = computers::garmin::crc16(out);
      out.push_back(static_cast<std::uint8_t>(crc & 0xFF));
      out.push_back(static_cast<std::uint8_t>(crc >> 8));
    }
    out.insert(out.end(), data_.begin(), data_.end());
    const std::uint16_t crc = computers::garmin::crc16(out);
    out.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    out.push_back(static_cast<std::uint8_t>(crc >> 8));
    return out;
  }

 private:
  void put(std::uint64_t v, std::size_t size, bool big_endian) {
    for (std::size_t i = 0; i < size; ++i) {
      const std::size_t shift = 8 * (big_endian ? size - 1 - i : i);
      data_.push_back(static_cast<std::uint8_t>(v >> shift));
    }
  }

  std::vector<std::uint8_t> data_;
};

}  // namespace quorvane::testing
