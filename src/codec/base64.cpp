#include "codec/base64.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>

namespace quorvane::codec {
namespace {

bool in_alphabet(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

unsigned sextet(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  return c == '+' ? 62 : 63;
}

// libsodium only says yes or no; when it says no, this works out which rule the
// text broke so the caller can tell the user where the text went wrong.
Error explain_refusal(std::string_view text) {
  // First pass: symbols outside the alphabet, and anything after padding.
  std::size_t first_pad = std::string_view::npos;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '=') {
      if (first_pad == std::string_view::npos) first_pad = i;
      continue;
    }
    if (first_pad != std::string_view::npos) {
      return make_error(fmt::format("Invalid symbol {}, offset {}.", int{'='}, first_pad));
    }
    if (!in_alphabet(c)) return make_error(fmt::format("Invalid symbol {}, offset {}.", c, i));
  }

  // Now the text is data symbols followed by zero or more "=".
  const std::size_t symbols = first_pad == std::string_view::npos ? text.size() : first_pad;
  const std::size_t pads = text.size() - symbols;
  if (symbols % 4 == 1) return make_error(fmt::format("Invalid input length: {}", symbols));
  const std::size_t expected_pads = (4 - symbols % 4) % 4;
  if (pads != expected_pads) return make_error("Invalid padding");

  if (symbols % 4 != 0) {
    // 2 symbols carry 1 byte (4 spare bits), 3 symbols carry 2 bytes (2 spare bits).
    const unsigned spare_mask = symbols % 4 == 2 ? 0x0Fu : 0x03u;
    const auto last = static_cast<unsigned char>(text[symbols - 1]);
    if ((sextet(last) & spare_mask) != 0) {
      return make_error(fmt::format("Invalid last symbol {}, offset {}.", last, symbols - 1));
    }
  }
  // Every rule holds yet the decoder refused: should not happen, but never
  // report a refusal as success.
  return make_error("Invalid Base64 text");
}

}  // namespace

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  // libsodium reads a byte from 0x80 up as a symbol of the alphabet (as "/"),
  // so such text would decode instead of being refused: the alphabet is
  // checked here before the decoder sees the text.
  const bool foreign_symbol = std::any_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return !in_alphabet(u) && u != '=';
  });
  if (foreign_symbol) return explain_refusal(text);
  // Three bytes per four symbols, plus room for a partial group so the decoder
  // itself never runs out of space on malformed input.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t written = 0;
  const int rc = sodium_base642bin(out.data(), out.size(), text.data(), text.size(),
                                   /*ignore=*/nullptr, &written, /*b64_end=*/nullptr,
                                   sodium_base64_VARIANT_ORIGINAL);
  if (rc != 0) return explain_refusal(text);
  out.resize(written);
  return out;
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  const std::size_t size = sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string out(size, '\0');  // size counts the terminating NUL
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(size - 1);
  return out;
}

}  // namespace quorvane::codec
