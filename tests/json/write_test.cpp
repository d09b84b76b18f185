#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "json/members.hpp"
#include "json/write.hpp"

namespace quorvane::json {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct NumberCase {
  double value;
  const char* text;
};

TEST(JsonWrite, NumberForms) {
  const std::vector<NumberCase> cases = {
      // the front end's documented table
      {21.0, "21.0"},
      {0.0, "0.0"},
      {1e16, "1e+16"},
      {1.5e-7, "1.5e-7"},
      {1e15, "1000000000000000.0"},
      {0.00001, "0.00001"},
      // plain range edges: first significant digit at 10^-5 .. 10^15
      {1.5e-5, "0.000015"},
      {9.99e-6, "9.99e-6"},
      {1.2345e15, "1234500000000000.0"},
      {1000000000000000.5, "1000000000000000.5"},
      {9999999999999998.0, "9999999999999998.0"},
      {1.2345678901234568e17, "1.2345678901234568e+17"},
      // shortest digits that read back
      {3.0, "3.0"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {123.456, "123.456"},
      {-21.0, "-21.0"},
      {-0.5, "-0.5"},
      {-2.5e-9, "-2.5e-9"},
      {1e21, "1e+21"},
      {1e100, "1e+100"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {-0.0, "-0.0"},
      // whole numbers on either side of 10^15
      {120.0, "120.0"},
      {-1e14, "-100000000000000.0"},
      {999999999999999.0, "999999999999999.0"},
      {-999999999999999.0, "-999999999999999.0"},
      {999999999999999.9, "999999999999999.9"},
      // fractions
      {123456789.125, "123456789.125"},
      {-123456789.125, "-123456789.125"},
      {1e-7, "1e-7"},
      {0.00012345, "0.00012345"},
      // not finite
      {kNaN, "null"},
      {kInf, "null"},
      {-kInf, "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(write_number(c.value), c.text) << "value " << c.value;
    EXPECT_EQ(write(Value(c.value)), c.text) << "value " << c.value;
  }
}

TEST(JsonWrite, IntegersStayIntegers) {
  EXPECT_EQ(write(Value(2)), "2");
  EXPECT_EQ(write(Value(0)), "0");
  EXPECT_EQ(write(Value(-3)), "-3");
  EXPECT_EQ(write(Value(std::numeric_limits<uint64_t>::max())), "18446744073709551615");
  EXPECT_EQ(write(Value(std::numeric_limits<int64_t>::min())), "-9223372036854775808");
  EXPECT_EQ(write(Value(2.0)), "2.0");
}

// Every finite double must read back bit for bit, whatever its magnitude.
TEST(JsonWrite, NumbersReadBackToTheSameDouble) {
  std::mt19937_64 rng(20260301);
  for (int i = 0; i < 20000; ++i) {
    const double value = std::bit_cast<double>(rng());
    if (!std::isfinite(value)) continue;
    const std::string text = write_number(value);
    EXPECT_EQ(std::bit_cast<uint64_t>(std::strtod(text.c_str(), nullptr)), std::bit_cast<uint64_t>(value))
        << text;
  }
}

// Whole numbers: the digits of the integer, then ".0", as the shortest fixed
// form of std::to_chars spells them.
TEST(JsonWrite, WholeNumbersAreTheirIntegerDigits) {
  std::mt19937_64 rng(20261214);
  for (int i = 0; i < 20000; ++i) {
    const int shift = static_cast<int>(rng() % 50);
    double value = std::trunc(std::ldexp(static_cast<double>(rng() >> 14), shift - 50));
    if (rng() % 2 == 0) value = -value;
    if (std::fabs(value) >= 1e15) continue;
    char buf[40];
    const char* const end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed).ptr;
    EXPECT_EQ(write_number(value), std::string(buf, static_cast<std::size_t>(end - buf)) + ".0");
  }
}

// The writer's layout as it was first written: to_chars's shortest digits
// in scientific form, placed by hand. Kept here as the reference the faster
// paths must match byte for byte.
std::string reference_number(double value) {
  if (!std::isfinite(value)) return "null";
  char buf[40];
  const char* const end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific).ptr;
  std::string out;
  const char* p = buf;
  if (*p == '-') {
    out += '-';
    ++p;
  }
  std::string digits;
  for (; *p != 'e'; ++p) {
    if (*p != '.') digits += *p;
  }
  ++p;
  const bool negative_exponent = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  int magnitude = 0;
  std::from_chars(p, end, magnitude);
  const int exponent = negative_exponent ? -magnitude : magnitude;
  const size_t n = digits.size();
  if (exponent < -5 || exponent > 15) {
    out += digits[0];
    if (n > 1) out += "." + digits.substr(1);
    out += negative_exponent ? "e-" : "e+";
    return out + std::to_string(magnitude);
  }
  if (exponent < 0) return out + "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
  const size_t int_len = static_cast<size_t>(exponent) + 1;
  if (n <= int_len) return out + digits + std::string(int_len - n, '0') + ".0";
  return out + digits.substr(0, int_len) + "." + digits.substr(int_len);
}

TEST(JsonWrite, NumbersMatchTheReferenceLayout) {
  // Edge cases first: signs, the plain range's limits on either side, the
  // points where a fraction becomes whole, and the shortest digits' lengths.
  std::vector<double> values = {0.0, -0.0, 0.1, -0.1, 0.5, 1e-7, 1.5e-7, 123456789.125, -123456789.125,
                                1e-5, -1e-5, std::nextafter(1e-5, 0.0), std::nextafter(1e-5, 1.0),
                                9.99e-6, 1.5e-5, 0.00012345, 1e15, std::nextafter(1e15, 0.0),
                                std::nextafter(1e15, 2e15), 999999999999999.9, 1000000000000000.5,
                                std::nextafter(1e16, 0.0), 1e16, 9007199254740993.0, 0.30000000000000004,
                                1.0 / 3.0, -2.0 / 3.0, 2.5e-9, 1e21, 1e-300,
                                std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
                                std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::epsilon()};
  for (int e = -8; e <= 17; ++e) {
    const double power = std::pow(10.0, e);
    for (const double v : {power, std::nextafter(power, 0.0), std::nextafter(power, 1e300), 1.25 * power, 9.75 * power})
      values.push_back(v);
  }
  // Then random doubles of every magnitude: raw bit patterns, and mantissas
  // spread over 10^-12 .. 10^18 where plain and exponent forms meet.
  std::mt19937_64 rng(20261215);
  for (int i = 0; i < 60000; ++i) values.push_back(std::bit_cast<double>(rng()));
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  for (int i = 0; i < 90000; ++i) {
    const int e = static_cast<int>(rng() % 31) - 12;
    double v = mantissa(rng) * std::pow(10.0, e);
    if (i % 3 == 0) v = std::round(v * 1000.0) / 1000.0;  // few digits, like depths and pressures
    values.push_back(i % 2 == 0 ? v : -v);
  }
  for (const double v : values) {
    if (!std::isfinite(v)) continue;
    ASSERT_EQ(write_number(v), reference_number(v)) << std::bit_cast<uint64_t>(v);
  }
}

// Fractions with few decimals take a shorter path than to_chars; its text
// must be the reference's byte for byte: values of 0 to 6 decimals (made as
// a parser makes them, the integer divided by the power of ten), both signs,
// their neighbouring doubles, and the ends of the short path's range.
TEST(JsonWrite, FewDecimalsMatchTheReferenceLayout) {
  std::vector<double> values = {1e12, std::nextafter(1e12, 0.0), std::nextafter(1e12, 2e12), 999999999999.5,
                                999999999999.875, 999999999999.001, 1e12 + 0.25, 1e12 + 0.125, 1e15,
                                1e-5, 0.0005, 0.00049999999999999, 0.0015, 0.001, 0.999, 0.9995, 0.0001,
                                std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::min(),
                                4503599627370495.5, 0.1 + 0.2, 1.0 / 3.0};
  std::mt19937_64 rng(20261216);
  const double powers[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
  for (int decimals = 0; decimals <= 6; ++decimals) {
    for (int i = 0; i < 4000; ++i) {
      // Small integers (every fraction of a few units) and large ones up to
      // 10^14, so that the whole parts reach past the short path's 10^12.
      const uint64_t limit = i % 2 == 0 ? 100000 : uint64_t{100000000000000};
      const auto integer = static_cast<double>(rng() % limit);
      values.push_back(integer / powers[decimals]);
    }
  }
  for (uint64_t i = 0; i <= 8000; ++i) values.push_back(static_cast<double>(i) / 1000.0);
  const size_t made = values.size();
  for (size_t k = 0; k < made; ++k) {
    const double v = values[k];
    values.push_back(std::nextafter(v, 0.0));
    values.push_back(std::nextafter(v, 1e300));
  }
  for (const double v : values) {
    ASSERT_EQ(write_number(v), reference_number(v)) << std::bit_cast<uint64_t>(v);
    ASSERT_EQ(write_number(-v), reference_number(-v)) << std::bit_cast<uint64_t>(v);
  }
}

// Keys written as text, plain or needing escapes, long or short, come out as
// the tree writer writes them.
TEST(JsonWrite, TextKeysMatchTheTreeWriter) {
  // Keys as literals (checked when compiled; up to 29 bytes copied in one
  // fixed piece, one byte more goes through the loop), as strings and as
  // views.
  const std::string long_key(80, 'k');
  const std::string escaped_key = "p\tq";
  const auto members = [&](auto& m, const int&) {
    m.put("a", 1.5);
    m.put("b\"q\\", 2);
    m.put("c\xC3\xA9\n", true);
    m.put("d2345678901234567890123456789", 4);
    m.put("e23456789012345678901234567890", 5);
    m.put(long_key, std::string("x"));
    m.put(std::string_view(escaped_key), 3);
    m.object("z", [](auto& inner) { inner.put("only", 0.25); });
  };
  static_assert(plain_key("timeMin") && !plain_key("b\"") && !plain_key("c\xC3\xA9") && plain_key(""));
  std::string text;
  text_object(text, 0, members);
  EXPECT_EQ(text, write(tree_object(0, members)));
  EXPECT_TRUE(text.starts_with("{\"a\":1.5,\"b\\\"q\\\\\":2,\"c\xC3\xA9\\n\":true,"
                               "\"d2345678901234567890123456789\":4,\"e23456789012345678901234567890\":5,"))
      << text;
  EXPECT_NE(text.find(",\"" + long_key + "\":\"x\",\"p\\tq\":3,"), std::string::npos) << text;
}

// Text written after what a string already holds, through a cursor that
// starts with no room and grows many times, with every kind of scalar,
// comes out as the tree writer writes it, and the string ends exactly there.
TEST(JsonWrite, TextWrittenThroughAGrowingCursor) {
  struct Row {
    double x;
    int64_t i;
    std::optional<double> maybe;
    std::string name;
  };
  std::vector<Row> rows;
  for (int k = 0; k < 400; ++k) {
    rows.push_back({k * 0.37 - 20.0, -k * 1000003LL, k % 3 == 0 ? std::nullopt : std::optional<double>(k / 7.0),
                    k % 5 == 0 ? "O\xE2\x82\x82 \"deco\"\n" + std::string(k, 'z') : std::string(k % 40, 'n')});
  }
  // Texts longer than the cursor opens at a time, plain and with an escape.
  rows.push_back({0.5, 1, std::nullopt, std::string(10000, 'w')});
  rows.push_back({0.25, 2, 1.0, "\n" + std::string(9000, 'v')});
  const std::vector<uint64_t> counts = {0, 18446744073709551615ULL};
  const auto row_members = [](auto& o, const Row& r) {
    o.put("flag", r.i % 2 == 0);
    o.put("i", r.i);
    o.put("maybe", r.maybe);
    o.put("name", r.name);
    o.put("none", nullptr);
    o.put("x", r.x);
  };
  const auto members = [&](auto& o, const int&) {
    o.values("counts", counts);
    o.objects("rows", rows, row_members);
  };
  std::string text = "prefix:";
  text.shrink_to_fit();
  text_object(text, 0, members);
  EXPECT_EQ(text, "prefix:" + write(tree_object(0, members)));
  EXPECT_EQ(text.find('\0'), std::string::npos);
}

Value plan_with_every_block() {
  Value doc = Value::object();
  doc.push("steps", Value::array());
  doc.push("summary", Value::object());
  doc.push("warnings", Value::array());
  doc.push("hybridOutput", Value::object());
  doc.push("gfSolverOutput", Value::object());
  doc.push("series", Value::object());
  doc.push("levelTimes", Value::array());
  return doc;
}

TEST(JsonWrite, KeyOrders) {
  const Value doc = plan_with_every_block();
  EXPECT_EQ(write(doc),
            R"({"steps":[],"summary":{},"warnings":[],"hybridOutput":{},"gfSolverOutput":{},"series":{},"levelTimes":[]})");
  EXPECT_EQ(write(doc, KeyOrder::Sorted),
            R"({"gfSolverOutput":{},"hybridOutput":{},"levelTimes":[],"series":{},"steps":[],"summary":{},"warnings":[]})");

  // Sorting reaches objects nested in arrays and objects; bytes compare
  // unsigned, so upper case sorts before lower case and UTF-8 after ASCII.
  Value step = Value::object();
  step.push("timeMin", 1.0);
  step.push("depthM", 30.0);
  step.push("ceilingM", kNaN);
  step.push("gas", "air");
  step.push("ppo2", Value());
  step.push("mode", "OC");
  step.push("stepType", "Level");
  Value nested = Value::object();
  nested.push("\xC3\xA9", 1);
  nested.push("b", 2);
  nested.push("B", 3);
  nested.push("ab", 4);
  step.push("gasDetail", nested);
  Value list = Value::array();
  list.push_back(step);
  EXPECT_EQ(write(list, KeyOrder::Sorted),
            "[{\"ceilingM\":null,\"depthM\":30.0,\"gas\":\"air\",\"gasDetail\":{\"B\":3,\"ab\":4,\"b\":2,\"\xC3\xA9\":1},"
            "\"mode\":\"OC\",\"ppo2\":null,\"stepType\":\"Level\",\"timeMin\":1.0}]");
  EXPECT_EQ(write(list),
            "[{\"timeMin\":1.0,\"depthM\":30.0,\"ceilingM\":null,\"gas\":\"air\",\"ppo2\":null,\"mode\":\"OC\","
            "\"stepType\":\"Level\",\"gasDetail\":{\"\xC3\xA9\":1,\"b\":2,\"B\":3,\"ab\":4}}]");
}

// A record writer that keeps the order its answer has always listed puts
// its members, and those of its nested objects and rows, as it lists them.
TEST(JsonWrite, RecordWriterInItsOwnOrder) {
  struct Row {
    double timeMin;
    std::optional<double> ceilingM;
  };
  const std::vector<Row> rows{{1.0, std::nullopt}, {2.5, 3.0}};
  constexpr auto row_members = [](auto& o, const Row& r) {
    o.put("timeMin", r.timeMin);
    o.put("ceilingM", r.ceilingM);
  };
  const auto members = [&](auto& o, int n) {
    o.put("volumeL", n);
    o.objects("rows", rows, row_members);
    o.object("limits", [](auto& l) {
      l.put("modM", 56.0);
      l.put("endLimitM", nullptr);
    });
    o.put("isValid", true);
  };
  EXPECT_EQ(write(tree_object(36, members, KeyOrder::AsBuilt)),
            R"({"volumeL":36,"rows":[{"timeMin":1.0,"ceilingM":null},{"timeMin":2.5,"ceilingM":3.0}],)"
            R"("limits":{"modM":56.0,"endLimitM":null},"isValid":true})");
}

TEST(JsonWrite, RepeatedKeys) {
  Value o = Value::object();
  o.push("a", 1);
  o.push("b", 2);
  o.push("a", 3);
  EXPECT_EQ(write(o), R"({"a":1,"b":2,"a":3})");
  EXPECT_EQ(write(o, KeyOrder::Sorted), R"({"a":3,"b":2})");
}

TEST(JsonWrite, CompactScalarsAndContainers) {
  Value o = Value::object();
  Value a = Value::array();
  a.push_back(1);
  a.push_back(2.5);
  a.push_back(Value());
  a.push_back(true);
  a.push_back(false);
  a.push_back("x");
  a.push_back(Value::array());
  o.push("a", a);
  o.push("b", Value::object());
  EXPECT_EQ(write(o), R"({"a":[1,2.5,null,true,false,"x",[]],"b":{}})");
  EXPECT_EQ(write(Value()), "null");
}

TEST(JsonWrite, StringEscapes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\n\t\r\b\f", R"("\n\t\r\b\f")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"/\x7f", "\"/\x7f\""},
      // UTF-8 stays as it is
      {"O\xE2\x82\x82 \xF0\x9F\xA4\xBF", "\"O\xE2\x82\x82 \xF0\x9F\xA4\xBF\""},
      // bytes that are not UTF-8 become U+FFFD, one per bad byte
      {"a\xFF" "b", "\"a\xEF\xBF\xBD" "b\""},
      {"\xE2\x82", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(write(Value(in)), out);

  Value o = Value::object();
  o.push("k\"\n", "v");
  EXPECT_EQ(write(o), R"({"k\"\n":"v"})");
}

TEST(JsonWrite, OptionalMembers) {
  EXPECT_EQ(write(or_null(std::optional<double>{})), "null");
  EXPECT_EQ(write(or_null(std::optional<double>{12.0})), "12.0");
  EXPECT_EQ(write(or_null(std::optional<double>{kNaN})), "null");
  EXPECT_EQ(write(or_null(std::optional<uint64_t>{7})), "7");
  EXPECT_EQ(write(or_null(std::optional<std::string>{"air"})), R"("air")");
}

}  // namespace
}  // namespace quorvane::json
