#pragma once
// Text a Garmin device sends (FIT strings, FileSync type names) is meant to
// be UTF-8 but is not checked by anyone before us.
#include <cstdint>
#include <span>
#include <string>

namespace quorvane::computers::garmin {

// The bytes as UTF-8, each ill-formed sequence replaced by U+FFFD.
std::string lossy_utf8(std::span<const std::uint8_t> bytes);

}  // namespace quorvane::computers::garmin
