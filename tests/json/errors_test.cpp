/*
 * Checks the building blocks of JSON error messages. One function describes the value that was
 * found, and the templates for wrong types and wrong values put that description in front of what
 * was expected. Text taken from the input is escaped and cut on the way, so a message stays short
 * and on one line whatever was sent. Floats go through their own digit writer, which keeps them
 * recognisable as floats.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <string_view>

#include "json/errors.hpp"

namespace quorvane::json {
namespace {

TEST(JsonErrors, DescribesFoundValues) {
  struct Case {
    Value value;
    const char* text;
  };
  // A float with a whole value keeps its ".0", so 2.0 cannot be mistaken for the integer 2. Arrays
  // and objects are named without their contents. In the long string the literal is split after
  // \x01 because the compiler would otherwise take the following "f" as a further hex digit.
  const Case cases[] = {
      {Value(), "null"},
      {Value(true), "boolean `true`"},
      {Value(false), "boolean `false`"},
      {Value(5), "integer `5`"},
      {Value(-5), "integer `-5`"},
      {Value(UINT64_MAX), "integer `18446744073709551615`"},
      {Value(1.5), "floating point `1.5`"},
      {Value(2.0), "floating point `2.0`"},
      {Value(-0.1), "floating point `-0.1`"},
      {Value(1000.0), "floating point `1000.0`"},
      {Value(1e300), "floating point `1e+300`"},
      {Value("30"), "string \"30\""},
      {Value("a\"b\\c\nd\te\x01" "f\xc3\xa9"), "string \"a\\\"b\\\\c\\nd\\te\\u{1}f\xc3\xa9\""},
      {Value::array(), "sequence"},
      {Value::object(), "map"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(c.value), c.text);
}

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// A message quotes at most 100 bytes of a bad text and marks the cut; a cut
// never splits a character or an escape.
TEST(JsonErrors, LongTextsAreCut) {
  const std::string a100(100, 'a');
  struct Case {
    const char* name;
    std::string text;
    std::string quoted;
  };
  // The limit counts the quoted bytes only, not the surrounding quotes or the cut mark.
  // Thirty-three three-byte characters make 99 bytes, and a 34th would need 102, so the cut comes
  // early. After 97 letters the escape no longer fits in the 3 bytes left, and the "z" behind it
  // is dropped as well, although it would fit by itself.
  const Case cases[] = {
      {"100 bytes whole", a100, a100},
      {"101 bytes cut", a100 + "b", a100 + "…"},
      {"ten megabytes", std::string(10'000'000, 'a'), a100 + "…"},
      // "é" is two bytes: 50 of them fill the 100.
      {"two-byte characters", repeat("\xc3\xa9", 60), repeat("\xc3\xa9", 50) + "…"},
      {"three-byte characters", repeat("\xe2\x82\xac", 40), repeat("\xe2\x82\xac", 33) + "…"},
      // A control character is written as six bytes, kept whole or left out.
      {"escapes", std::string(97, 'a') + "\x01" + "z", std::string(97, 'a') + "…"},
      {"escapes that fit", std::string(94, 'a') + "\x01", std::string(94, 'a') + "\\u{1}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describe(Value(c.text)), "string \"" + c.quoted + "\"");
  }
  const std::array<std::string_view, 1> one{"salt"};
  // A variant name goes through the same cut, here between backquotes. The list of expected names
  // follows in full.
  EXPECT_EQ(unknown_variant(std::string(5'000'000, 'w'), one).message,
            "unknown variant `" + std::string(100, 'w') + "…`, expected `salt`");
}

TEST(JsonErrors, FloatDigitsAreShortestRoundTrip) {
  for (const double d : {0.1, 1.0 / 3.0, 2.5e-7, 123456.789, 4.35}) {
    // The comparison is exact on purpose: reading the digits back must give the very same double,
    // not a close one.
    EXPECT_EQ(std::stod(float_digits(d)), d) << float_digits(d);
  }
  EXPECT_EQ(float_digits(0.1), "0.1");
  EXPECT_EQ(float_digits(0.0), "0.0");
  EXPECT_EQ(float_digits(-3.0), "-3.0");
}

TEST(JsonErrors, Templates) {
  const std::array<std::string_view, 2> two{"minutes", "noDeco"};
  const std::array<std::string_view, 3> three{"a", "b", "c"};
  const std::array<std::string_view, 1> one{"only"};
  EXPECT_EQ(missing_field("depthM").message, "missing field `depthM`");
  EXPECT_EQ(duplicate_field("o2Percent").message, "duplicate field `o2Percent`");
  EXPECT_EQ(invalid_type(Value("30"), "f64").message, "invalid type: string \"30\", expected f64");
  EXPECT_EQ(invalid_value(Value(-1), "u32").message, "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(invalid_length(1, "struct DiveLevel with 4 elements").message,
            "invalid length 1, expected struct DiveLevel with 4 elements");
  // The list of expected names has three forms: a single name stands alone, two are joined by
  // "or", and three or more follow "one of".
  EXPECT_EQ(unknown_variant("NoDeco", two).message, "unknown variant `NoDeco`, expected `minutes` or `noDeco`");
  EXPECT_EQ(unknown_variant("d", three).message, "unknown variant `d`, expected one of `a`, `b`, `c`");
  EXPECT_EQ(unknown_variant("x", one).message, "unknown variant `x`, expected `only`");
  // Control characters are escaped, anything else stays as given.
  EXPECT_EQ(unknown_variant("Ccr\nDil\x01\"\\", one).message,
            "unknown variant `Ccr\\nDil\\u{1}\"\\`, expected `only`");
}

}  // namespace
}  // namespace quorvane::json
