#pragma once
// The bytes of the Shearwater link: requests framed and SLIP-escaped for the
// characteristic, replies un-escaped, and bytes as hexadecimal for the log.
//
// A request of n payload bytes is the header 01 00 FF 01 (n+1 mod 256) 00
// followed by the payload, SLIP-escaped as a whole (C0 -> DB DC,
// DB -> DB DD) and ended by one C0: the payload 37 goes out as
// 01 00 FF 01 02 00 37 C0.
#include <cstdint>
#include <span>
#include <string>

#include "computers/ble_client.hpp"

namespace quorvane::computers::shearwater {

inline constexpr std::uint8_t kSlipEnd = 0xC0;
inline constexpr std::uint8_t kSlipEscape = 0xDB;
inline constexpr std::uint8_t kSlipEscapedEnd = 0xDC;
inline constexpr std::uint8_t kSlipEscapedEscape = 0xDD;

Bytes frame_request(std::span<const std::uint8_t> payload);

// Undoes the escaping up to the first C0, which ends the frame (it and what
// follows are dropped). DB DC gives C0, DB DD gives DB, DB before any other
// byte gives that byte, and a DB at the very end is dropped.
Bytes unescape_frame(std::span<const std::uint8_t> received);

// "35 00 34 e0 00 00 00": lower-case pairs separated by single spaces.
std::string hex_dump(std::span<const std::uint8_t> bytes);
// "0001a2c0": lower-case pairs, no separator.
std::string hex_text(std::span<const std::uint8_t> bytes);

}  // namespace quorvane::computers::shearwater
