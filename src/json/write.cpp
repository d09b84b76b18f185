#include "json/write.hpp"

#include "json/members.hpp"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cmath>
#include <string_view>

namespace quorvane::json {
namespace {

// Plain notation is used while the power of ten of the first significant digit
// lies in this range; outside it the exponent form keeps the text short.
constexpr int kPlainMinExponent = -5;
constexpr int kPlainMaxExponent = 15;

void append_integer(std::string& out, auto value) {
  char buf[24];
  const auto result = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, result.ptr);
}

void append_number(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // Whole numbers below 10^15 (depths, minutes, litres) are exact in a
  // double and their shortest digits are their own, so the text is the
  // integer and ".0", which is what the general layout below makes of them.
  if (std::fabs(value) < 1e15 && value == std::trunc(value)) {
    if (std::signbit(value)) out += '-';
    append_integer(out, static_cast<std::int64_t>(std::fabs(value)));
    out += ".0";
    return;
  }
  // A fraction whose first significant digit lies at 10^-5 .. 10^14 is laid
  // out plainly, which is exactly to_chars's shortest fixed form: the same
  // shortest round-trip digits, with the point where ours would put it.
  if (const double magnitude = std::fabs(value); magnitude >= 1e-5 && magnitude < 1e15) {
    char buf[40];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed).ptr);
    return;
  }
  // Elsewhere the shortest round-trip digits come from to_chars in scientific
  // form ("-1.5e-07"); only the layout around them is ours.
  char buf[40];
  const char* const end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific).ptr;
  const char* p = buf;
  if (*p == '-') {
    out += '-';
    ++p;
  }
  // The significant digits without the point: at most 17 for a double.
  char digits[24];
  size_t n = 0;
  for (; *p != 'e'; ++p) {
    if (*p != '.') digits[n++] = *p;
  }
  ++p;  // past 'e'
  const bool negative_exponent = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  int magnitude = 0;
  std::from_chars(p, end, magnitude);
  const int exponent = negative_exponent ? -magnitude : magnitude;

  if (exponent < kPlainMinExponent || exponent > kPlainMaxExponent) {
    out += digits[0];
    if (n > 1) {
      out += '.';
      out.append(digits + 1, n - 1);
    }
    out += negative_exponent ? "e-" : "e+";
    append_integer(out, magnitude);
    return;
  }
  if (exponent < 0) {
    out += "0.";
    out.append(static_cast<size_t>(-exponent - 1), '0');
    out.append(digits, n);
    return;
  }
  const size_t int_len = static_cast<size_t>(exponent) + 1;
  if (n <= int_len) {
    out.append(digits, n);
    out.append(int_len - n, '0');
    out += ".0";
  } else {
    out.append(digits, int_len);
    out += '.';
    out.append(digits + int_len, n - int_len);
  }
}

// Length of the valid UTF-8 sequence starting at s[i], or 0 when the bytes
// there are not one (stray continuation, overlong form, surrogate, > U+10FFFF,
// truncated sequence).
size_t utf8_sequence_length(std::string_view s, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
  for (size_t k = 2; k < len; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return len;
}

void append_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  size_t run = 0;  // start of the characters not yet appended, all written as they stand
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (plain_ascii(c)) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      // Texts that reach a result may come from outside (device names, file
      // contents); bytes that are not UTF-8 would make the whole answer
      // unreadable to the front end, so each bad byte becomes U+FFFD.
      const size_t len = utf8_sequence_length(s, i);
      if (len != 0) {
        i += len;
        continue;
      }
      out.append(s, run, i - run);
      out += "\xEF\xBF\xBD";
      run = ++i;
      continue;
    }
    out.append(s, run, i - run);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
    run = ++i;
  }
  out.append(s, run, s.size() - run);
  out += '"';
}

}  // namespace

void write_to(std::string& out, const Value& value, KeyOrder order) {
  switch (value.kind()) {
    case Kind::Null: out += "null"; return;
    case Kind::Bool: out += value.as_bool() ? "true" : "false"; return;
    case Kind::Int: append_integer(out, value.as_int()); return;
    case Kind::UInt: append_integer(out, value.as_uint()); return;
    case Kind::Float: append_number(out, value.as_float()); return;
    case Kind::String: append_string(out, value.as_string()); return;
    case Kind::Array: {
      out += '[';
      bool first = true;
      for (const auto& item : value.as_array()) {
        if (!first) out += ',';
        first = false;
        write_to(out, item, order);
      }
      out += ']';
      return;
    }
    case Kind::Object: {
      const auto write_member = [&](const Member& m, bool first) {
        if (!first) out += ',';
        append_string(out, m.key);
        out += ':';
        write_to(out, m.value, order);
      };
      out += '{';
      if (order == KeyOrder::Sorted) {
        bool first = true;
        for (const Member* m : canonical_members(value.as_object())) {
          write_member(*m, first);
          first = false;
        }
      } else {
        bool first = true;
        for (const auto& m : value.as_object()) {
          write_member(m, first);
          first = false;
        }
      }
      out += '}';
      return;
    }
  }
}

std::string write(const Value& value, KeyOrder order) {
  std::string out;
  write_to(out, value, order);
  return out;
}

std::string write_number(double value) {
  std::string out;
  append_number(out, value);
  return out;
}

void write_number_to(std::string& out, double value) { append_number(out, value); }
void write_integer_to(std::string& out, int64_t value) { append_integer(out, value); }
void write_integer_to(std::string& out, uint64_t value) { append_integer(out, value); }
void write_string_to(std::string& out, std::string_view text) { append_string(out, text); }

void write_plain_key_to(std::string& out, std::string_view key, bool first) {
  // One append of `,"key":` instead of the escaping loop and four small
  // appends per member.
  char buf[kMaxPlainKeyBytes + 4];
  char* p = buf;
  if (!first) *p++ = ',';
  *p++ = '"';
  p = std::copy(key.begin(), key.end(), p);
  *p++ = '"';
  *p++ = ':';
  out.append(buf, p);
}

void write_key_to(std::string& out, std::string_view key, bool first) {
  if (plain_key(key)) {
    write_plain_key_to(out, key, first);
    return;
  }
  if (!first) out += ',';
  append_string(out, key);
  out += ':';
}

std::string& reused_answer_buffer(std::size_t expected_size) {
  thread_local std::string buffer;
  buffer.clear();
  buffer.reserve(expected_size);
  return buffer;
}

void release_reused_answer_buffer(std::string& buffer) {
  if (buffer.capacity() > kKeptAnswerBufferBytes) {
    std::string().swap(buffer);
  } else {
    buffer.clear();
  }
}

}  // namespace quorvane::json
