/*
 * Pins the exact text and rounding that the number formatters give, mostly through tables of
 * inputs and expected results, each walked by one loop. The tests share only the NaN and infinity
 * constants, so they can run in any order. Where two functions are used together or are easily
 * confused, a test also checks them side by side: rounding up before printing a depth, and the two
 * ways of rounding a half.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "text/format.hpp"

namespace quorvane::text {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(TextFormat, FixedRoundsHalvesToEvenOnTheBinaryValue) {
  struct Case {
    double value;
    int decimals;
    const char* text;
  };
  // Halves that binary holds exactly, such as 0.125 and -1.25, are true ties and go to the even
  // digit. A negative count of decimals must read like zero decimals, so 7.0 with -1 gives "7".
  const std::vector<Case> cases = {
      {0.125, 2, "0.12"},   // exact half, 2 is even
      {0.375, 2, "0.38"},   // exact half, 8 is even
      {2.675, 2, "2.67"},   // the double lies below the half
      {22.5, 0, "22"},      // a descent rate of 22.5 reads "22"
      {23.5, 0, "24"},
      {0.5, 0, "0"},
      {1.5, 0, "2"},
      {2.5, 0, "2"},
      {20.0, 0, "20"},
      {43.5, 1, "43.5"},
      {1.0, 2, "1.00"},
      {0.304 * 100, 0, "30"},  // gradient factor percentage
      {1.61, 2, "1.61"},
      {-2.5, 0, "-2"},
      {-1.25, 1, "-1.2"},
      {12345.678, 1, "12345.7"},
      {7.0, -1, "7"},
      {kNaN, 1, "NaN"},
      {kInf, 0, "inf"},
      {-kInf, 2, "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(fixed(c.value, c.decimals), c.text) << c.value << " (" << c.decimals << ")";
}

TEST(TextFormat, TenthsUp) {
  struct Case {
    double value;
    double tenths;
  };
  // The pair 1e-6 and 1.1e-6 fixes the cut-off below which a value counts as zero. It is far wider
  // than the 1e-9 allowance, which alone would lift 1e-6 to 0.1. Negative input gives zero.
  const std::vector<Case> cases = {
      {0.0, 0.0},
      {1e-6, 0.0},
      {1.1e-6, 0.1},
      {-5.0, 0.0},
      {0.1, 0.1},
      {21.0, 21.0},
      {21.04, 21.1},
      {21.0000000001, 21.0},  // within the 1e-9 allowance
      {200.0 / 3, 66.7},      // rule of thirds on 200 bar
      {43.41, 43.5},
      {99.99, 100.0},
  };
  for (const auto& c : cases) EXPECT_EQ(tenths_up(c.value), c.tenths) << c.value;
  // NaN never equals itself, so it cannot be a row of the table above.
  EXPECT_TRUE(std::isnan(tenths_up(kNaN)));
}

TEST(TextFormat, WholeOrTenth) {
  struct Case {
    double value;
    const char* text;
  };
  // The tenth is dropped when the value itself is whole within a tiny tolerance, not when its
  // rounded text ends in zero: 21.0000000001 gives "21", but 21.04 keeps its point as "21.0".
  const std::vector<Case> cases = {
      {12.0, "12"},
      {11.1, "11.1"},
      {1.5, "1.5"},
      {2.5, "2.5"},
      {80.0, "80"},
      {0.0, "0"},
      {0.99999999995, "1"},
      {21.0000000001, "21"},
      {21.04, "21.0"},
      {66.7, "66.7"},
      {kNaN, "NaN"},
      {kInf, "inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(whole_or_tenth(c.value), c.text) << c.value;
  // Phase labels take the depth tenths-up first.
  EXPECT_EQ(whole_or_tenth(tenths_up(21.04)), "21.1");
  EXPECT_EQ(whole_or_tenth(tenths_up(21.0000000001)), "21");
}

TEST(TextFormat, WholeHalfAwayFromZero) {
  struct Case {
    double value;
    const char* text;
  };
  const std::vector<Case> cases = {
      {45.5, "46"}, {22.5, "23"}, {-2.5, "-3"}, {0.4, "0"}, {44.49, "44"}, {100.0, "100"},
      {kNaN, "NaN"}, {-kInf, "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(whole_half_away(c.value), c.text) << c.value;
  // The two roundings differ exactly on halves.
  EXPECT_EQ(fixed(22.5, 0), "22");
}

TEST(TextFormat, WholeMinutesRoundTheSnappedFigureUp) {
  struct Case {
    double minutes, whole;
  };
  // Up means towards positive infinity, so -2.5 gives -2. Without the snap, 92.0000000001 would
  // become 93.
  const std::vector<Case> cases = {
      {105.33333333333333, 106},  // a run time ending on a third of a minute
      {91.99999999999999, 92},    // a sum of thirds landing a hair below 92
      {92.0000000001, 92},        {41.5, 42}, {41.01, 42}, {36.4999999, 37},
      {0.0, 0},                   {-2.5, -2}, {12.0, 12},
  };
  for (const Case& c : cases) EXPECT_EQ(whole_minutes_up(c.minutes), c.whole) << c.minutes;
  EXPECT_EQ(snap_minutes(36.49999999999999), 36.5);
  // An excess of 1e-7 is real time and must survive the snap, which is why 36.4999999 above still
  // counts as 37.
  EXPECT_EQ(snap_minutes(2.0000001), 2.0000001);
  EXPECT_TRUE(std::isnan(whole_minutes_up(kNaN)));
  EXPECT_EQ(whole_minutes_up(kInf), kInf);
}

TEST(TextFormat, ShortestIsPlainAndDropsTheWholePoint) {
  struct Case {
    double value;
    const char* text;
  };
  // Very large and very small values stay free of exponents here, unlike in as_typed, and negative
  // zero keeps its sign.
  const std::vector<Case> cases = {
      {3.0, "3"},
      {4.5, "4.5"},
      {0.0, "0"},
      {-0.0, "-0"},
      {-1.5, "-1.5"},
      {0.1 + 0.2, "0.30000000000000004"},
      {100.0, "100"},
      {1e21, "1000000000000000000000"},
      {1.5e-7, "0.00000015"},
      {123456.789, "123456.789"},
      {kNaN, "NaN"},
      {-kInf, "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(shortest(c.value), c.text) << c.value;
}

// Past 1e15 and below 1e-6 in size a refused value is quoted in exponent
// form; a fraction's percent moves the point on the digits, so it neither
// rounds nor overflows.
TEST(TextFormat, AsTypedIsBriefAndReadsBack) {
  struct Case {
    double value;
    const char* typed;
    const char* percent;
  };
  // Each text picks its form by its own size: 1e13 is plain while its percent is "1e+15", and
  // -2.5e-7 needs an exponent while its percent does not. The limit 1e15 already takes the
  // exponent; 1e-6 is still plain. The percent of 1e308 is beyond the largest double, so
  // multiplying by 100 would give infinity.
  const std::vector<Case> cases = {
      {45.5, "45.5", "4550"},
      {0.455, "0.455", "45.5"},
      {0.0099, "0.0099", "0.99"},
      {0.1 + 0.2, "0.30000000000000004", "30.000000000000004"},
      {0.0, "0", "0"},
      {-0.0, "-0", "-0"},
      {1e308, "1e+308", "1e+310"},
      {-1e308, "-1e+308", "-1e+310"},
      {1.7976931348623157e308, "1.7976931348623157e+308", "1.7976931348623157e+310"},
      {1e-300, "1e-300", "1e-298"},
      {-2.5e-7, "-2.5e-07", "-0.000025"},
      {5e-324, "5e-324", "5e-322"},
      {999999999999999.9, "999999999999999.9", "9.999999999999999e+16"},
      {1e15, "1e+15", "1e+17"},
      {9.9e12, "9900000000000", "990000000000000"},
      {1e13, "10000000000000", "1e+15"},
      {1e-6, "0.000001", "0.0001"},
      {1e-8, "1e-08", "0.000001"},
      {1e-9, "1e-09", "1e-07"},
      {1.5, "1.5", "150"},
      {kNaN, "NaN", "NaN"},
      {-kInf, "-inf", "-inf"},
  };
  for (const auto& c : cases) {
    // The streamed value has six significant digits by default, so 999999999999999.9 and 1e15 both
    // show as 1e+15 in a failure; tell such rows apart by the expected text.
    EXPECT_EQ(as_typed(c.value), c.typed) << c.value;
    EXPECT_EQ(percent_as_typed(c.value), c.percent) << c.value;
  }
}

}  // namespace
}  // namespace quorvane::text
