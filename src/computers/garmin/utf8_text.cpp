/*
 * Walks the bytes one code point at a time with ICU, copying well-formed sequences unchanged and
 * substituting the rest.
 */
#include "computers/garmin/utf8_text.hpp"

#include <unicode/utf8.h>

namespace quorvane::computers::garmin {

std::string lossy_utf8(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  const std::uint8_t* p = bytes.data();
  std::int32_t i = 0;
  const auto end = static_cast<std::int32_t>(bytes.size());
  while (i < end) {
    const std::int32_t start = i;
    UChar32 c = 0;
    // Moves i forward even on an ill-formed sequence, so the loop ends: 41 FF 42 gives A, U+FFFD,
    // B.
    U8_NEXT(p, i, end, c);
    if (c < 0) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(reinterpret_cast<const char*>(p + start), static_cast<std::size_t>(i - start));
    }
  }
  return out;
}

}  // namespace quorvane::computers::garmin
