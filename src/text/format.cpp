#include "text/format.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace quorvane::text {
namespace {

// Messages show a non-finite value the way the user would read it, not as
// {fmt}'s lower-case "nan".
std::string non_finite_text(double value) {
  if (std::isnan(value)) return "NaN";
  return value < 0 ? "-inf" : "inf";
}

}  // namespace

// {fmt} prints fixed precision from the exact binary value and breaks exact
// ties to even, which is the rounding the messages promise.
std::string fixed(double value, int decimals) {
  if (!std::isfinite(value)) return non_finite_text(value);
  return fmt::format("{:.{}f}", value, std::max(decimals, 0));
}

double tenths_up(double value) {
  if (value <= 1e-6) return 0.0;
  return std::ceil(value * 10.0 - 1e-9) / 10.0;
}

double snap_minutes(double minutes) {
  const double snapped = std::round(minutes * 1e9) / 1e9;
  return std::isfinite(snapped) ? snapped : minutes;
}

double whole_minutes_up(double minutes) { return std::ceil(snap_minutes(minutes)); }

std::string whole_or_tenth(double value) {
  if (!std::isfinite(value)) return non_finite_text(value);
  const double whole = std::round(value);  // halves away from zero
  if (std::fabs(value - whole) <= 1e-9) return fixed(whole, 0);
  return fixed(value, 1);
}

std::string whole_half_away(double value) {
  if (!std::isfinite(value)) return non_finite_text(value);
  return fixed(std::round(value), 0);
}

std::string grouped(uint64_t count) {
  std::string digits = std::to_string(count);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, 1, ',');
  return digits;
}

namespace {

// The shortest round-trip digits of a finite value: 0.0123 is "123" at
// exponent -2.
struct Digits {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};

Digits digits_of(double value) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  const size_t e_pos = sci.find('e');
  Digits out;
  out.exponent = std::atoi(std::string(sci.substr(e_pos + 1)).c_str());
  for (char c : sci.substr(0, e_pos)) {
    if (c == '-') out.negative = true;
    if (c >= '0' && c <= '9') out.digits += c;
  }
  return out;
}

// Plain notation, without a point for whole numbers.
std::string plain(const Digits& d) {
  std::string out = d.negative ? "-" : "";
  if (d.exponent < 0) {
    out += "0.";
    out.append(static_cast<size_t>(-d.exponent - 1), '0');
    out += d.digits;
    return out;
  }
  const size_t int_len = static_cast<size_t>(d.exponent) + 1;
  if (d.digits.size() <= int_len) {
    out += d.digits;
    out.append(int_len - d.digits.size(), '0');
  } else {
    out.append(d.digits, 0, int_len);
    out += '.';
    out.append(d.digits, int_len);
  }
  return out;
}

// Exponent form as std::to_chars writes it: "1e+308", "-2.5e-07".
std::string exponent_form(const Digits& d) {
  std::string out = d.negative ? "-" : "";
  out += d.digits.front();
  if (d.digits.size() > 1) out += '.' + d.digits.substr(1);
  out += d.exponent < 0 ? "e-" : "e+";
  const int size = d.exponent < 0 ? -d.exponent : d.exponent;
  if (size < 10) out += '0';
  out += std::to_string(size);
  return out;
}

}  // namespace

std::string shortest(double value) {
  if (!std::isfinite(value)) return non_finite_text(value);
  // to_chars gives the shortest round-trip digits; only the layout is ours.
  return plain(digits_of(value));
}

std::string as_typed(double value) {
  const double size = std::fabs(value);
  if (!std::isfinite(value) || size == 0.0 || (size >= 1e-6 && size < 1e15)) return shortest(value);
  return exponent_form(digits_of(value));
}

std::string percent_as_typed(double fraction) {
  if (!std::isfinite(fraction) || fraction == 0.0) return shortest(fraction);
  // The point moves on the digits, not on the double: no rounding, and no
  // overflow past the largest double.
  Digits d = digits_of(fraction);
  d.exponent += 2;
  return d.exponent >= -6 && d.exponent < 15 ? plain(d) : exponent_form(d);
}

}  // namespace quorvane::text
