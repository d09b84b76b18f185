/*
 * Checks the JSON parser from text to value tree and from bad text to a one-line error. Successful
 * texts go through a helper that hands back the value, while failing ones look at the result
 * directly and compare the whole message, including line and column. Long strings get tests of
 * their own because they are read on a separate path that must not be noticeable from outside. The
 * nesting tests fix the deepest level accepted and show that deeper input is refused with one
 * fixed message.
 */
#include <gtest/gtest.h>

#include <string>

#include "json/parse.hpp"

namespace quorvane::json {
namespace {

// On failure this reports the text with the parser's error and returns a null value, so the test
// continues without touching a result that holds none.
Value parsed(std::string_view text) {
  auto r = parse(text);
  EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error());
  return r.ok() ? std::move(r).value() : Value();
}

TEST(JsonParse, KeepsNumberKindsApart) {
  struct Case {
    const char* text;
    Kind kind;
  };
  // The way a number is written decides its kind, not its value: 1e3 is a float although it is
  // whole. Integers without a sign are held as unsigned and negative ones as signed, so both ends
  // of the 64-bit range stay exact.
  const Case cases[] = {
      {"5", Kind::UInt},   {"0", Kind::UInt},   {"-5", Kind::Int},          {"2.0", Kind::Float},
      {"1e3", Kind::Float}, {"1.5", Kind::Float}, {"18446744073709551615", Kind::UInt},
      {"-9223372036854775808", Kind::Int},
      // Beyond 64 bits an integer can only be held as the nearest double.
      {"18446744073709551616", Kind::Float},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.text).kind(), c.kind) << c.text;
  EXPECT_EQ(parsed("18446744073709551615").as_uint(), UINT64_MAX);
  EXPECT_EQ(parsed("-9223372036854775808").as_int(), INT64_MIN);
  EXPECT_EQ(parsed("1e3").as_float(), 1000.0);
}

TEST(JsonParse, BuildsNestedValuesWithMembersInDocumentOrder) {
  const Value v = parsed(R"({"b": [1, null, true, "x\u00e9"], "a": {}, "b": -2.5})");
  ASSERT_TRUE(v.is_object());
  const Object& o = v.as_object();
  // The repeated key "b" is not merged: both members stay, in the order of the text.
  ASSERT_EQ(o.size(), 3u);
  EXPECT_EQ(o[0].key, "b");
  EXPECT_EQ(o[0].value, Value(Array{Value(1), Value(), Value(true), Value("x\xc3\xa9")}));
  EXPECT_EQ(o[1].key, "a");
  EXPECT_EQ(o[1].value, Value::object());
  EXPECT_EQ(o[2].key, "b");
  EXPECT_EQ(o[2].value, Value(-2.5));
  // A lookup by name finds the last of the repeated members, -2.5, not the array given first.
  EXPECT_EQ(*v.find("b"), Value(-2.5));
}

TEST(JsonParse, ErrorsAreOneClearLine) {
  struct Case {
    // A std::string with an explicit length, because some texts contain NUL bytes and a plain C
    // string would end at the first one.
    std::string text;
    const char* message;
  };
  // Line and column count from 1. A text that stops too early points one place past its end, so
  // "tru" fails at column 4. A number too large for a double is refused without a position, unlike
  // an integer that merely exceeds 64 bits, which becomes a float. A NUL in first place reads as
  // the end of the input, while one after the value is named as a NUL byte.
  const Case cases[] = {
      {"", "invalid JSON at line 1, column 1: syntax error while parsing value - unexpected end of input; "
           "expected '[', '{', or a literal"},
      {"tru", "invalid JSON at line 1, column 4: syntax error while parsing value - invalid literal"},
      {"{\"a\" 1}", "invalid JSON at line 1, column 6: syntax error while parsing object separator - unexpected "
                    "number literal; expected ':'"},
      {"[1] 2", "invalid JSON at line 1, column 5: syntax error while parsing value - unexpected number literal; "
                "expected end of input"},
      {"\"\xff\"", "invalid JSON at line 1, column 2: syntax error while parsing value - invalid string: "
                   "ill-formed UTF-8 byte"},
      {"\"\\ud800\"", "invalid JSON at line 1, column 8: syntax error while parsing value - invalid string: surrogate "
                      "U+D800..U+DBFF must be followed by U+DC00..U+DFFF"},
      {"[1e999]", "invalid JSON: number out of range"},
      {"[-1e999]", "invalid JSON: number out of range"},
      {"1" + std::string(400, '0'), "invalid JSON: number out of range"},
      // A NUL byte after the value ends nothing: what follows it is no blank.
      {std::string("[1]\0", 4), "invalid JSON at line 1, column 4: syntax error while parsing value - unexpected NUL "
                                 "byte; expected end of input"},
      {std::string("{}\0GARBAGE{{{", 13), "invalid JSON at line 1, column 3: syntax error while parsing value - "
                                          "unexpected NUL byte; expected end of input"},
      {std::string("[1]\n \0 ", 7), "invalid JSON at line 2, column 2: syntax error while parsing value - "
                                     "unexpected NUL byte; expected end of input"},
      {std::string("\0[1]", 4), "invalid JSON at line 1, column 1: syntax error while parsing value - unexpected end "
                                "of input; expected '[', '{', or a literal"},
  };
  for (const auto& c : cases) {
    const auto r = parse(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.message) << c.text;
  }
}

TEST(JsonParse, TakesBlanksAroundTheValue) {
  for (const std::string text : {" [1] ", "\t{\"a\": 1}\r\n", "\n2\n\n"}) EXPECT_TRUE(parse(text).ok()) << text;
}

// Long strings without escapes are read as the text has them, not lexed:
// the value is the same, as a member's value, in an array and as a key, and
// a text that fails, around them or in them, fails with the message and
// place the lexer gives.
TEST(JsonParse, LongStringsReadAsTheyStand) {
  const std::string a(100000, 'a');
  // Has multi-byte characters at both ends, so the test also covers bytes outside ASCII right next
  // to the quotes.
  const std::string b = "\xC3\xA9" + std::string(70000, 'b') + "\xF0\x9F\x98\x80";  // é ... 😀
  // The same long text serves as a key and as an array element, with an empty string and a number
  // after it to show that reading resumes at the right place.
  const auto doc = parse("{\"x\":\"" + a + "\",\"" + b + "\":[\"" + b + "\",\"\",1]}");
  ASSERT_TRUE(doc.ok()) << doc.error();
  EXPECT_EQ(doc->find("x")->as_string(), a);
  const Value* list = doc->find(b);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->as_array()[0].as_string(), b);
  EXPECT_EQ(list->as_array()[1].as_string(), "");
  // An escape anywhere in it leaves a string to the lexer, which reads it.
  const auto escaped = parse("[\"" + a + "\\n\"]");
  ASSERT_TRUE(escaped.ok());
  EXPECT_EQ(escaped->as_array()[0].as_string(), a + "\n");

  const std::size_t n = a.size();
  struct Case {
    std::string text;
    std::string message;
  };
  // The columns follow from the layout: the bracket and the opening quote take columns 1 and 2,
  // the n letters end at n + 2, and the next byte is at n + 3. In the second text the error points
  // at the closing quote of the second string, column 2n + 6, because a token is reported where it
  // ends.
  const Case cases[] = {
      {"[\"" + a + "\",1", "invalid JSON at line 1, column " + std::to_string(n + 6) +
                              ": syntax error while parsing array - unexpected end of input; expected ']'"},
      {"[\"" + a + "\" \"" + a + "\"]", "invalid JSON at line 1, column " + std::to_string(2 * n + 6) +
                                       ": syntax error while parsing array - unexpected string literal; expected ']'"},
      {"[\"" + a + "\xff\"]", "invalid JSON at line 1, column " + std::to_string(n + 3) +
                               ": syntax error while parsing value - invalid string: ill-formed UTF-8 byte"},
      {"[\"" + a + "\x01\"]", "invalid JSON at line 1, column " + std::to_string(n + 3) +
                               ": syntax error while parsing value - invalid string: control character U+0001 (SOH) "
                               "must be escaped to \\u0001"},
      {"[\"" + a, "invalid JSON at line 1, column " + std::to_string(n + 3) +
                      ": syntax error while parsing value - invalid string: missing closing quote"},
  };
  for (const Case& c : cases) {
    const auto r = parse(c.text);
    ASSERT_FALSE(r.ok()) << c.message;
    EXPECT_EQ(r.error(), c.message);
  }
}

TEST(JsonParse, ErrorTextNeverEchoesTheInput) {
  // A long bad string must not come back inside the message.
  const std::string text = "\"" + std::string(100000, 'a') + "\x01\"";
  const auto r = parse(text);
  ASSERT_FALSE(r.ok());
  // The input is 100000 letters long, so a message that quoted it would far exceed this bound.
  EXPECT_LT(r.error().size(), 200u) << r.error();
  EXPECT_EQ(r.error().find('\n'), std::string::npos);
}

// Builds arrays that each hold just the next one; the innermost is empty.
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonParse, AcceptsNestingUpTo128Levels) {
  const Value v = parsed(nested_arrays(128));
  const Value copy = v;  // copying and destroying a value this deep is fine
  EXPECT_EQ(copy, v);
  const Value* level = &v;
  std::size_t depth = 0;
  while (level->is_array() && !level->as_array().empty()) {
    level = &level->as_array().front();
    ++depth;
  }
  // The loop counts steps inwards and stops at the empty innermost array, so 128 levels give 127
  // steps.
  EXPECT_EQ(depth, 127u);
  // Arrays and objects count alike: 64 + 1 + 63 makes exactly 128. The number in the middle adds
  // no level.
  EXPECT_TRUE(parse(std::string(64, '[') + "{\"a\":" + std::string(63, '[') + "1" + std::string(63, ']') + "}" +
                    std::string(64, ']'))
                  .ok());
}

TEST(JsonParse, RefusesDeeperNestingWithItsOwnMessage) {
  // Makes 64 arrays and 65 objects, 129 levels, so neither kind passes the limit by itself.
  std::string too_deep_mixed(64, '[');
  for (int i = 0; i < 65; ++i) too_deep_mixed += "{\"k\":";
  for (const std::string& text : {nested_arrays(129), nested_arrays(1000000), std::string(1000000, '['),
                                  too_deep_mixed}) {
    const auto r = parse(text);
    ASSERT_FALSE(r.ok());
    // Two of these texts are never closed, yet the depth is reported and not the missing end. The
    // limit therefore has to act while the text is being read, before its end is reached.
    EXPECT_EQ(r.error(), "JSON nested too deeply (more than 128 levels)");
  }
}

}  // namespace
}  // namespace quorvane::json
