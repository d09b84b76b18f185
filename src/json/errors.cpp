#include "json/errors.hpp"

#include <charconv>
#include <cstdio>
#include <limits>

namespace quorvane::json {
namespace {

// A bad value can be megabytes long: a message quotes about a line of it,
// at most this many bytes, and marks the cut with "…".
constexpr std::size_t kQuoteBytes = 100;
constexpr std::string_view kCut = "…";

// Byte length of the UTF-8 character that starts at s[i] (the parser
// guarantees valid UTF-8; a stray continuation byte counts as one).
std::size_t character_length(std::string_view s, std::size_t i) {
  std::size_t n = 1;
  while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80) ++n;
  return n;
}

// `s` with each character written by `write`, stopping before the character
// that would take the text past `limit` bytes; a cut is never inside a
// character or an escape.
template <class Write>
std::string excerpt_with(std::string_view s, Write write, std::size_t limit = kQuoteBytes) {
  std::string out;
  std::string piece;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = character_length(s, i);
    piece.clear();
    write(s.substr(i, n), piece);
    if (out.size() + piece.size() > limit) return out.append(kCut);
    out += piece;
    i += n;
  }
  return out;
}

// One character of a quoted text: quotes, backslashes and control characters
// are escaped so that the message stays one readable line, everything else
// is kept as it is.
void escape_character(std::string_view c, std::string& out) {
  if (c.size() > 1) {
    out += c;
    return;
  }
  switch (c[0]) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    case '\0': out += "\\0"; break;
    default: {
      const auto u = static_cast<unsigned char>(c[0]);
      if (u < 0x20 || u == 0x7f) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u{%x}", u);
        out += buf;
      } else {
        out += c;
      }
    }
  }
}

std::string quoted_excerpt(std::string_view s) { return '"' + excerpt_with(s, escape_character) + '"'; }

}  // namespace

// A name from the input as it stands between backticks: as given, but with
// control characters escaped, as a message is one line, also where it is
// logged.
std::string excerpt(std::string_view s) {
  const auto keep = [](std::string_view c, std::string& out) {
    const auto u = static_cast<unsigned char>(c[0]);
    if (c.size() == 1 && (u < 0x20 || u == 0x7f)) {
      escape_character(c, out);
    } else {
      out += c;
    }
  };
  return excerpt_with(s, keep);
}

std::string quoted(std::string_view s) {
  return '"' + excerpt_with(s, escape_character, std::numeric_limits<std::size_t>::max()) + '"';
}

std::string float_digits(double d) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, d);
  std::string out(buf, res.ptr);
  if (out.find_first_of(".en") == std::string::npos) out += ".0";  // 'n': inf/nan stay as they are
  return out;
}

std::string describe(const Value& found) {
  switch (found.kind()) {
    case Kind::Null: return "null";
    case Kind::Bool: return found.as_bool() ? "boolean `true`" : "boolean `false`";
    case Kind::Int: return "integer `" + std::to_string(found.as_int()) + "`";
    case Kind::UInt: return "integer `" + std::to_string(found.as_uint()) + "`";
    case Kind::Float: return "floating point `" + float_digits(found.as_float()) + "`";
    case Kind::String: return "string " + quoted_excerpt(found.as_string());
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return "value";
}

std::string expected_names(std::span<const std::string_view> names) {
  // Built by appending: `"`" + std::string(n)` made GCC 12 see an overlapping
  // copy (-Wrestrict) in the inlined insert at the string's front.
  auto tick = [](std::string_view n) {
    std::string out;
    out.reserve(n.size() + 2);
    out.append(1, '`').append(n).append(1, '`');
    return out;
  };
  switch (names.size()) {
    case 0: return "no variant";
    case 1: return tick(names[0]);
    case 2: return tick(names[0]) + " or " + tick(names[1]);
    default: {
      std::string out = "one of ";
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += ", ";
        out += tick(names[i]);
      }
      return out;
    }
  }
}

Error missing_field(std::string_view key) { return make_error("missing field `" + std::string(key) + "`"); }

Error duplicate_field(std::string_view key) { return make_error("duplicate field `" + std::string(key) + "`"); }

Error invalid_type(const Value& found, std::string_view expected) {
  return make_error("invalid type: " + describe(found) + ", expected " + std::string(expected));
}

Error invalid_value(const Value& found, std::string_view expected) {
  return make_error("invalid value: " + describe(found) + ", expected " + std::string(expected));
}

Error invalid_length(std::size_t count, std::string_view expected) {
  return make_error("invalid length " + std::to_string(count) + ", expected " + std::string(expected));
}

Error unknown_variant(std::string_view name, std::span<const std::string_view> names) {
  return make_error("unknown variant `" + excerpt(name) + "`, expected " + expected_names(names));
}

}  // namespace quorvane::json
