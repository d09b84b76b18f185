/*
 * Turns request payloads into escaped, terminated frames, reverses the escaping on received bytes,
 * and renders bytes as hexadecimal text.
 */
#include "computers/shearwater/framing.hpp"

#include <fmt/format.h>

namespace quorvane::computers::shearwater {

Bytes frame_request(std::span<const std::uint8_t> payload) {
  const std::uint8_t header[] = {0x01, 0x00, 0xFF, 0x01, static_cast<std::uint8_t>(payload.size() + 1), 0x00};
  Bytes frame;
  // Room for a frame without escapes; each escaped byte makes it one longer.
  frame.reserve(sizeof header + payload.size() + 1);
  auto escape = [&frame](std::uint8_t b) {
    if (b == kSlipEnd) {
      frame.push_back(kSlipEscape);
      frame.push_back(kSlipEscapedEnd);
    } else if (b == kSlipEscape) {
      frame.push_back(kSlipEscape);
      frame.push_back(kSlipEscapedEscape);
    } else {
      frame.push_back(b);
    }
  };
  // The header is escaped too, since its length byte can itself be C0: a 191-byte payload gives
  // 192, sent as DB DC.
  for (std::uint8_t b : header) escape(b);
  for (std::uint8_t b : payload) escape(b);
  // Added raw, because an escaped C0 would not end the frame.
  frame.push_back(kSlipEnd);
  return frame;
}

Bytes unescape_frame(std::span<const std::uint8_t> received) {
  Bytes out;
  out.reserve(received.size());
  for (std::size_t i = 0; i < received.size(); ++i) {
    const std::uint8_t b = received[i];
    if (b == kSlipEnd) break;
    if (b != kSlipEscape) {
      out.push_back(b);
      continue;
    }
    // Steps onto the byte after the escape, so the loop does not read it a second time.
    if (++i == received.size()) break;  // a lone escape at the end
    const std::uint8_t next = received[i];
    out.push_back(next == kSlipEscapedEnd ? kSlipEnd : next == kSlipEscapedEscape ? kSlipEscape : next);
  }
  return out;
}

std::string hex_dump(std::span<const std::uint8_t> bytes) {
  return fmt::format("{:02x}", fmt::join(bytes, " "));
}

std::string hex_text(std::span<const std::uint8_t> bytes) {
  return fmt::format("{:02x}", fmt::join(bytes, ""));
}

}  // namespace quorvane::computers::shearwater
