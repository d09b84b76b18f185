#include "planner/value_marking.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "config/fixed_values.hpp"
#include "config/siphash.hpp"

namespace quorvane::planner {
namespace {

constexpr uint64_t kMarkBits = 0xfff;  // the 12 lowest mantissa bits
constexpr uint64_t kExponentMask = 0x7ff0'0000'0000'0000;
constexpr double kSmallestMarked = 0.001;

// True when the same reading comes out at both ends of [lo, hi]: integer part,
// rounding up, and half-up rounding at 0 to 6 decimals. A NaN end compares
// unequal, so it never passes.
bool reads_the_same(double lo, double hi) {
  if (!(std::floor(lo) == std::floor(hi))) return false;
  if (!(std::ceil(lo) == std::ceil(hi))) return false;
  if (!(std::floor(lo + 0.5) == std::floor(hi + 0.5))) return false;
  for (const double scale : {10.0, 100.0, 1e3, 1e4, 1e5, 1e6}) {
    const double a = lo * scale;
    const double b = hi * scale;
    if (!(std::floor(a + 0.5) == std::floor(b + 0.5))) return false;
  }
  return true;
}

}  // namespace

double mark_plan_value(double value) {
  const auto bits = std::bit_cast<uint64_t>(value);
  const uint64_t exponent = bits & kExponentMask;
  if (exponent == kExponentMask) return value;              // infinite or NaN
  if (!(std::fabs(value) >= kSmallestMarked)) return value;  // tiny (and NaN)
  if (exponent == 0) return value;                           // zero or subnormal

  // The hash covers everything but the mark itself (sign included), so marking
  // a marked number gives the same mark again.
  const uint64_t base = bits & ~kMarkBits;
  unsigned char message[8];
  for (int i = 0; i < 8; ++i) message[i] = static_cast<unsigned char>(base >> (8 * i));
  const uint64_t hash = config::siphash24_64(message, sizeof message, config::fixed::kPlanValueMarkKey);
  const double marked = std::bit_cast<double>(base | (hash & kMarkBits));

  const double magnitude = std::fabs(value);
  const double change = std::fabs(marked - value);
  if (change > 0x1p-40 * magnitude) return value;

  // Keep a margin of at least four times the change on either side, so the
  // mark never moves a number near a rounding boundary across it.
  const double w = std::max(4 * change, 0x1p-48 * magnitude);
  const double lo = std::min(value, marked) - w;
  const double hi = std::max(value, marked) + w;
  return reads_the_same(lo, hi) ? marked : value;
}

}  // namespace quorvane::planner
