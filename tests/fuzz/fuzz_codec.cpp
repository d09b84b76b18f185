// The strict Base64 reader and the Z85 writer on any bytes: text the reader
// accepts must write back to itself (Base64 has one spelling per byte
// string), and any bytes written must read back unchanged. A reader that
// accepted a symbol outside the alphabet fails the first check.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "codec/base64.hpp"
#include "codec/z85.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quorvane::codec;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto decoded = base64_decode(text); decoded.ok()) {
    if (base64_encode(*decoded) != text) std::abort();
  } else if (decoded.error().empty()) {
    std::abort();
  }
  const std::span<const uint8_t> bytes(data, size);
  const auto again = base64_decode(base64_encode(bytes));
  if (!again.ok() || !std::equal(again->begin(), again->end(), bytes.begin(), bytes.end())) std::abort();
  if (auto z85 = z85_encode(bytes); z85.ok()) {
    if (z85->size() != size / 4 * 5) std::abort();
  } else if (size % 4 == 0 || z85.error().empty()) {
    std::abort();
  }
  return 0;
}
