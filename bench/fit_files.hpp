#pragma once
// FIT files for the benchmarks: a writer of definition and data messages,
// and the largest files the import accepts.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "codec/base64.hpp"
#include "computers/garmin/crc16.hpp"
#include "computers/garmin/fit_import.hpp"

namespace quorvane::bench {

using computers::garmin::crc16;

// FIT seconds of 2023-11-14 22:13:20 UTC.
inline constexpr std::uint32_t kStart = 1700000000u - 631065600u;

class FitWriter {
 public:
  // A definition of `local` for message `global` with (number, size, base type) fields.
  void define(std::uint8_t local, std::uint16_t global, const std::vector<std::array<std::uint8_t, 3>>& fields) {
    data_.insert(data_.end(), {static_cast<std::uint8_t>(0x40 | local), 0, 0});
    put(global, 2);
    data_.push_back(static_cast<std::uint8_t>(fields.size()));
    for (const auto& f : fields) data_.insert(data_.end(), f.begin(), f.end());
  }
  void header(std::uint8_t local) { data_.push_back(local); }
  void put(std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) data_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
  std::size_t size() const { return data_.size(); }

  // The file: 14-byte header, data, CRC.
  std::vector<std::uint8_t> finish() const {
    std::vector<std::uint8_t> out = {14, 0x20, 0x54, 0x08};
    const auto size = static_cast<std::uint32_t>(data_.size());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
    out.insert(out.end(), {'.', 'F', 'I', 'T'});
    const std::uint16_t header_crc = crc16(out);
    out.insert(out.end(), {static_cast<std::uint8_t>(header_crc), static_cast<std::uint8_t>(header_crc >> 8)});
    out.insert(out.end(), data_.begin(), data_.end());
    const std::uint16_t crc = crc16(out);
    out.insert(out.end(), {static_cast<std::uint8_t>(crc), static_cast<std::uint8_t>(crc >> 8)});
    return out;
  }

 private:
  std::vector<std::uint8_t> data_;
};

// A dive of `n` records at one a second, with depth and temperature.
inline void records(FitWriter& fit, std::uint32_t n, std::uint32_t first = kStart) {
  fit.define(1, 20, {{253, 4, 0x86}, {92, 4, 0x86}, {13, 1, 0x01}});
  for (std::uint32_t i = 0; i < n; ++i) {
    fit.header(1);
    fit.put(first + i, 4);
    fit.put(1000 * (10 + i % 30), 4);
    fit.put(20, 1);
  }
}

inline std::string longest_dive(std::uint32_t n) {
  FitWriter fit;
  fit.define(0, 0, {{3, 4, 0x8C}, {1, 2, 0x84}, {2, 2, 0x84}});
  fit.header(0);
  fit.put(3400001234u, 4);
  fit.put(1, 2);
  fit.put(4223, 2);
  records(fit, n);
  return codec::base64_encode(fit.finish());
}

// Just under the size bound of messages the profile does not know, 255
// fields each: decoded, none kept.
inline std::string unknown_messages() {
  FitWriter fit;
  std::vector<std::array<std::uint8_t, 3>> fields;
  for (int i = 0; i < 255; ++i) fields.push_back({static_cast<std::uint8_t>(i), 1, 0x02});
  fit.define(0, 0xFF00, fields);
  while (fit.size() + 256 + 16 <= computers::garmin::kFitImportMaxBytes) {
    fit.header(0);
    for (int i = 0; i < 255; ++i) fit.put(static_cast<std::uint64_t>(i), 1);
  }
  return codec::base64_encode(fit.finish());
}

}  // namespace quorvane::bench
