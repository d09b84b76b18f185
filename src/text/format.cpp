#include "text/format.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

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

}  // namespace quorvane::text
