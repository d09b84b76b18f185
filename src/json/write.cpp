#include "json/write.hpp"

#include "json/members.hpp"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <string_view>

namespace quorvane::json {
namespace {

// Plain notation is used while the power of ten of the first significant digit
// lies in this range; outside it the exponent form keeps the text short.
constexpr int kPlainMinExponent = -5;
constexpr int kPlainMaxExponent = 15;

char* integer_text(char* at, auto value) { return std::to_chars(at, at + kMaxNumberChars, value).ptr; }

void append_integer(std::string& out, auto value) {
  char buf[kMaxNumberChars];
  out.append(buf, static_cast<size_t>(integer_text(buf, value) - buf));
}

template <size_t N>
char* put_literal(char* at, const char (&text)[N]) {
  std::memcpy(at, text, N - 1);
  return at + N - 1;
}

char* number_text(char* at, double value) {
  if (!std::isfinite(value)) return put_literal(at, "null");
  // Whole numbers below 10^15 (depths, minutes, litres) are exact in a
  // double and their shortest digits are their own, so the text is the
  // integer and ".0", which is what the general layout below makes of them.
  if (std::fabs(value) < 1e15 && value == std::trunc(value)) {
    if (std::signbit(value)) *at++ = '-';
    return put_literal(integer_text(at, static_cast<std::int64_t>(std::fabs(value))), ".0");
  }
  // A fraction of at most three decimals below 10^12 (tenths of a metre or a
  // minute, pressures): d = |value|·1000 rounded is taken only when d / 1000
  // gives back the very same double. Then the decimal d·10^-3 reads back to
  // the value, no other number of three decimals does (they lie 10^-3 apart,
  // doubles below 10^12 less than 1.3·10^-4), and any shorter text that
  // reads back is d with trailing zeros dropped; so those are the shortest
  // round-trip digits to_chars gives, laid out as its fixed form lays them.
  if (const double magnitude = std::fabs(value); magnitude < 1e12) {
    const auto thousandths = static_cast<std::uint64_t>(magnitude * 1000.0 + 0.5);
    if (static_cast<double>(thousandths) / 1000.0 == magnitude) {
      if (std::signbit(value)) *at++ = '-';
      at = integer_text(at, thousandths / 1000);
      // Not 0: the value is not whole.
      const auto fraction = static_cast<unsigned>(thousandths % 1000);
      const char decimals[3] = {static_cast<char>('0' + fraction / 100), static_cast<char>('0' + fraction / 10 % 10),
                                static_cast<char>('0' + fraction % 10)};
      const size_t n = fraction % 100 == 0 ? 1 : fraction % 10 == 0 ? 2 : 3;
      *at++ = '.';
      return std::copy(decimals, decimals + n, at);
    }
  }
  // A fraction whose first significant digit lies at 10^-5 .. 10^14 is laid
  // out plainly, which is exactly to_chars's shortest fixed form: the same
  // shortest round-trip digits, with the point where ours would put it.
  if (const double magnitude = std::fabs(value); magnitude >= 1e-5 && magnitude < 1e15) {
    return std::to_chars(at, at + kMaxNumberChars, value, std::chars_format::fixed).ptr;
  }
  // Elsewhere the shortest round-trip digits come from to_chars in scientific
  // form ("-1.5e-07"); only the layout around them is ours.
  char buf[40];
  const char* const end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific).ptr;
  const char* p = buf;
  if (*p == '-') {
    *at++ = '-';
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
    *at++ = digits[0];
    if (n > 1) {
      *at++ = '.';
      at = std::copy(digits + 1, digits + n, at);
    }
    at = negative_exponent ? put_literal(at, "e-") : put_literal(at, "e+");
    return integer_text(at, magnitude);
  }
  if (exponent < 0) {
    at = put_literal(at, "0.");
    at = std::fill_n(at, -exponent - 1, '0');
    return std::copy(digits, digits + n, at);
  }
  const size_t int_len = static_cast<size_t>(exponent) + 1;
  if (n <= int_len) {
    at = std::copy(digits, digits + n, at);
    at = std::fill_n(at, int_len - n, '0');
    return put_literal(at, ".0");
  }
  at = std::copy(digits, digits + int_len, at);
  *at++ = '.';
  return std::copy(digits + int_len, digits + n, at);
}

void append_number(std::string& out, double value) {
  char buf[kMaxNumberChars];
  out.append(buf, static_cast<size_t>(number_text(buf, value) - buf));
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

// `s` as a JSON string; `Out` is a std::string or a TextCursor.
template <class Out>
void append_string(Out& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto text = [&out](std::string_view t) { out.append(t.data(), t.size()); };
  out.push_back('"');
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
      text(s.substr(run, i - run));
      text("\xEF\xBF\xBD");
      run = ++i;
      continue;
    }
    text(s.substr(run, i - run));
    switch (c) {
      case '"': text("\\\""); break;
      case '\\': text("\\\\"); break;
      case '\b': text("\\b"); break;
      case '\f': text("\\f"); break;
      case '\n': text("\\n"); break;
      case '\r': text("\\r"); break;
      case '\t': text("\\t"); break;
      default:
        text("\\u00");
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
    run = ++i;
  }
  text(s.substr(run));
  out.push_back('"');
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
void write_string_to(std::string& out, std::string_view text) { append_string(out, text); }

char* number_chars(char* at, double value) { return number_text(at, value); }
char* integer_chars(char* at, int64_t value) { return integer_text(at, value); }
char* integer_chars(char* at, uint64_t value) { return integer_text(at, value); }

void write_string_to(TextCursor& out, std::string_view text) {
  // Most texts (gas names, kinds, labels) are plain ASCII: copied as they
  // are checked, with the quotes, in room taken once.
  char* const start = out.room(text.size() + 2);
  char* at = start;
  *at++ = '"';
  for (const char c : text) {
    if (!plain_ascii(static_cast<unsigned char>(c))) {
      out.advance_to(start);
      append_string(out, text);
      return;
    }
    *at++ = c;
  }
  *at++ = '"';
  out.advance_to(at);
}

void TextCursor::append(const char* text, std::size_t n) {
  std::memcpy(room(n), text, n);
  pos_ += n;
}

void TextCursor::grow(std::size_t n) {
  constexpr std::size_t kOpenStep = 4096;
  const auto used = static_cast<std::size_t>(pos_ - out_->data());
  out_->resize(used);  // what was opened but not written needs no copy
  // The capacity grows as appending would grow it.
  if (used + n > out_->capacity()) out_->reserve(std::max(used + n, 2 * out_->capacity()));
  out_->resize(std::min(used + std::max(n, kOpenStep), out_->capacity()));
  pos_ = out_->data() + used;
  end_ = out_->data() + out_->size();
}

void TextMembers::write_key(const MemberKey& key) {
  if (!first_) out_->push_back(',');
  append_string(*out_, key.text());
  out_->push_back(':');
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
