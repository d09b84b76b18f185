#include "planner/value_marking.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "config/fixed_values.hpp"
#include "config/siphash.hpp"

namespace quorvane::planner {
namespace {

uint64_t bits_of(double v) { return std::bit_cast<uint64_t>(v); }

// The 12 bits the mark must carry for `value` under the program's key.
uint64_t expected_mark(double value) {
  const uint64_t base = bits_of(value) & ~uint64_t{0xfff};
  unsigned char message[8];
  for (int i = 0; i < 8; ++i) message[i] = static_cast<unsigned char>(base >> (8 * i));
  return config::siphash24_64(message, 8, config::fixed::kPlanValueMarkKey) & 0xfff;
}

// Every reading the mark must keep: integer part, ceiling, half-up rounding
// at 0 to 6 decimals.
void expect_same_readings(double original, double marked) {
  EXPECT_EQ(std::floor(original), std::floor(marked)) << original;
  EXPECT_EQ(std::ceil(original), std::ceil(marked)) << original;
  double scale = 1;
  for (int decimals = 0; decimals <= 6; ++decimals, scale *= 10) {
    EXPECT_EQ(std::floor(original * scale + 0.5), std::floor(marked * scale + 0.5))
        << original << " at " << decimals << " decimals";
  }
}

// The reference vectors of SipHash-2-4 (key 00 01 .. 0f, message 00 01 .. of
// the given length), so the library call, the key layout and the byte order of
// the output are the ones SipHash defines.
TEST(PlanValueHash, ReproducesTheSipHash24ReferenceVectors) {
  std::array<unsigned char, 16> key{};
  for (int i = 0; i < 16; ++i) key[i] = static_cast<unsigned char>(i);
  unsigned char message[8];
  for (int i = 0; i < 8; ++i) message[i] = static_cast<unsigned char>(i);
  EXPECT_EQ(config::siphash24_64(message, 0, key), 0x726fdb47dd0e0e31ULL);
  EXPECT_EQ(config::siphash24_64(message, 8, key), 0x93f5f5799a932462ULL);
}

class UnmarkedValue : public ::testing::TestWithParam<double> {};

TEST_P(UnmarkedValue, ComesBackBitForBit) {
  const double v = GetParam();
  EXPECT_EQ(bits_of(mark_plan_value(v)), bits_of(v));
}

INSTANTIATE_TEST_SUITE_P(
    IneligibleNumbers, UnmarkedValue,
    ::testing::Values(0.0, -0.0, 0.0009999, -0.0005, std::nextafter(0.001, 0.0), -std::nextafter(0.001, 0.0),
                      std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::denorm_min(),
                      0x1p-1030, std::numeric_limits<double>::min() / 2, std::numeric_limits<double>::infinity(),
                      -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                      -std::numeric_limits<double>::quiet_NaN(),
                      std::bit_cast<double>(uint64_t{0x7ff0'0000'0000'0abcULL}),  // signalling NaN with payload
                      std::bit_cast<double>(uint64_t{0x7ff8'0000'0000'0123ULL})));

// Next to a rounding boundary the margin forbids the mark: the number nearest
// a three-decimal half, a whole number, numbers a few units in the last place
// below 1.0 and 2.5, and a six-decimal half.
INSTANTIATE_TEST_SUITE_P(NearRoundingBoundaries, UnmarkedValue,
                         ::testing::Values(1.2345, 0.0015, 3.0, 1.0, 2.0000000000000004,
                                           std::nextafter(1.0, 0.0),
                                           std::bit_cast<double>(bits_of(1.0) - 3),
                                           std::bit_cast<double>(bits_of(2.5) - 5), 0.7900005, -1.2345));

TEST(MarkPlanValue, SmallestEligibleValueIsMarked) {
  // 0.001 itself qualifies; the next smaller number does not (in the table).
  const double marked = mark_plan_value(0.001);
  EXPECT_EQ(bits_of(marked) & 0xfff, expected_mark(0.001));
  EXPECT_EQ(bits_of(marked) & ~uint64_t{0xfff}, bits_of(0.001) & ~uint64_t{0xfff});
}

TEST(MarkPlanValue, WritesTheKeyedHashIntoTheLowestTwelveBits) {
  for (const double v : {0.7902, 1.1234567, -3.456789123, 12.3456781, 4.1e3 + 0.123}) {
    const double marked = mark_plan_value(v);
    EXPECT_EQ(bits_of(marked) & 0xfff, expected_mark(v)) << v;
    EXPECT_EQ(bits_of(marked) & ~uint64_t{0xfff}, bits_of(v) & ~uint64_t{0xfff}) << v;
  }
}

TEST(MarkPlanValue, ValueCarryingItsMarkAlreadyComesBackUnchanged) {
  const double v = 2.718281828;
  const double with_mark = std::bit_cast<double>((bits_of(v) & ~uint64_t{0xfff}) | expected_mark(v));
  EXPECT_EQ(bits_of(mark_plan_value(with_mark)), bits_of(with_mark));
}

// Partial pressures and other plan figures over a wide spread of magnitudes:
// a marked number keeps its sign, its upper 52 bits and every reading, marking
// it again changes nothing, and nearly every such number does get its mark
// (only those within the margin of a boundary stay as they were).
TEST(MarkPlanValue, KeepsEveryReadingSignAndUpperBitsAndIsIdempotent) {
  std::mt19937_64 rng(20240611);
  std::uniform_real_distribution<double> exponent(-3, 4);
  int marked_count = 0;
  constexpr int kCount = 20000;
  for (int i = 0; i < kCount; ++i) {
    double v = std::pow(10.0, exponent(rng));
    if (i % 3 == 0) v = -v;
    const double m = mark_plan_value(v);
    ASSERT_EQ(std::signbit(m), std::signbit(v)) << v;
    ASSERT_EQ(bits_of(m) >> 12, bits_of(v) >> 12) << v;
    expect_same_readings(v, m);
    ASSERT_EQ(bits_of(mark_plan_value(m)), bits_of(m)) << v;
    if (bits_of(m) == bits_of(v)) continue;
    ++marked_count;
    EXPECT_EQ(bits_of(m) & 0xfff, expected_mark(v)) << v;
  }
  EXPECT_GT(marked_count, kCount * 99 / 100);
}

TEST(MarkPlanValue, IsDeterministic) {
  for (const double v : {0.79, 1.5e-3, 0.0123456, 255.25, -17.1}) {
    EXPECT_EQ(bits_of(mark_plan_value(v)), bits_of(mark_plan_value(v))) << v;
  }
}

}  // namespace
}  // namespace quorvane::planner
