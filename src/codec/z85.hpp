#pragma once
// Z85 (the ZeroMQ Base-85 text form): every 4 bytes, read as a big-endian
// number, become 5 printable characters. Used for the per-start invoke key.
#include <cstdint>
#include <span>
#include <string>

#include "core/result.hpp"

namespace quorvane::codec {

// Fails when the length is not a multiple of 4 (Z85 has no padding).
Result<std::string> z85_encode(std::span<const std::uint8_t> bytes);

}  // namespace quorvane::codec
