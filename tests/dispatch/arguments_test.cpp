/*
 * Checks how CallArguments takes named values out of a call's payload and words its errors. A test
 * wraps parsed JSON, raw JSON text or bytes in an Invocation, builds a CallArguments on it and
 * asks for keys with `required` or `optional` plus a reader for the type. `outcome` reduces a
 * result to "ok" or its error text, so one table can hold successes and exact messages. The
 * wording names key and command, and a change to it fails here.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <type_traits>

#include "dispatch/arguments.hpp"
#include "json/parse.hpp"
#include "json/read.hpp"
#include "support.hpp"

namespace quorvane::dispatch {
namespace {

using testing::tank_reader;

// The command name is fixed because the error messages quote it. Keys are not checked against that
// command's own argument list: tests below read `k` and `ceilingM` under it.
Invocation with_payload(Payload payload) {
  Invocation inv;
  inv.command = "consumption_max_time";
  inv.payload = std::move(payload);
  return inv;
}

// Needs valid JSON, since value() is taken without a check; broken text goes in as JsonText
// instead.
Invocation with_json(std::string_view text) { return with_payload(json::parse(text).value()); }

// Drops the value on success; tests that care about the value read it from the result themselves.
template <class T>
std::string outcome(const Result<T>& r) {
  return r.ok() ? "ok" : r.error();
}

TEST(Arguments, RequiredArgumentErrors) {
  const std::string prefix = "invalid args `reserveFraction` for command `consumption_max_time`: ";
  struct Case {
    std::string args;
    std::string expected;
  };
  // A key sent as null is present and fails on its type, while a missing key has its own message.
  // A payload that is an array or null counts as having no keys, and key names are case-sensitive.
  const Case cases[] = {
      {R"({"reserveFraction":0.3})", "ok"},
      {R"({"reserveFraction":1})", "ok"},
      {R"({"reserveFraction":0.3,"extra":"ignored"})", "ok"},
      {R"({})", prefix + "command consumption_max_time missing required key reserveFraction"},
      {R"({"ReserveFraction":0.3})", prefix + "command consumption_max_time missing required key reserveFraction"},
      {R"([0.3])", prefix + "command consumption_max_time missing required key reserveFraction"},
      {R"(null)", prefix + "command consumption_max_time missing required key reserveFraction"},
      {R"({"reserveFraction":null})", prefix + "invalid type: null, expected f64"},
      {R"({"reserveFraction":"0.3"})", prefix + "invalid type: string \"0.3\", expected f64"},
  };
  for (const Case& c : cases) {
    const Invocation inv = with_json(c.args);
    CallArguments args(inv);
    EXPECT_EQ(outcome(args.required("reserveFraction", json::read_f64)), c.expected) << c.args;
  }
}

TEST(Arguments, ScalarKinds) {
  struct Case {
    std::string value;
    std::string expected;
  };
  // Pastes the value into the JSON as raw text, so a string case carries its own quotes and 1e3
  // reaches the parser in that spelling.
  auto run = [](auto read, std::string_view value) {
    const Invocation inv = with_json(std::string(R"({"k":)") + std::string(value) + "}");
    CallArguments args(inv);
    return outcome(args.required("k", read));
  };
  const std::string prefix = "invalid args `k` for command `consumption_max_time`: ";
  EXPECT_EQ(run(json::read_u64, "0"), "ok");
  // The largest u64 must be read as an integer; through a double it would round to 2^64 and no
  // longer fit.
  EXPECT_EQ(run(json::read_u64, "18446744073709551615"), "ok");
  EXPECT_EQ(run(json::read_u64, "-1"), prefix + "invalid value: integer `-1`, expected u64");
  EXPECT_EQ(run(json::read_u64, "1.5"), prefix + "invalid type: floating point `1.5`, expected u64");
  // An exponent makes a number floating point even when its value is whole, and the message prints
  // it as 1000.0.
  EXPECT_EQ(run(json::read_u64, "1e3"), prefix + "invalid type: floating point `1000.0`, expected u64");
  EXPECT_EQ(run(json::read_u64, "\"5\""), prefix + "invalid type: string \"5\", expected u64");
  EXPECT_EQ(run(json::read_string, "null"), prefix + "invalid type: null, expected a string");
  EXPECT_EQ(run(json::read_bool, "\"yes\""), prefix + "invalid type: string \"yes\", expected a boolean");
  EXPECT_EQ(run(json::read_byte_list, "[0,255,7,1]"), "ok");
  // The error names the offending element and its type, not the list.
  EXPECT_EQ(run(json::read_byte_list, "[0,256]"), prefix + "invalid value: integer `256`, expected u8");
  EXPECT_EQ(run(json::read_string_list, "[\"a\",1]"), prefix + "invalid type: integer `1`, expected a string");
}

TEST(Arguments, OptionalArgumentsTreatMissingAndNullAsAbsent) {
  // Payloads that aren't objects have no keys either, so an optional argument is simply absent
  // where a required one would fail.
  for (const char* text : {R"({})", R"({"ceilingM":null})", R"([1])", R"("x")"}) {
    const Invocation inv = with_json(text);
    CallArguments args(inv);
    auto r = args.optional("ceilingM", json::read_f64);
    ASSERT_TRUE(r.ok()) << text;
    EXPECT_EQ(*r, std::nullopt) << text;
  }
  const Invocation inv = with_json(R"({"ceilingM":21})");
  CallArguments args(inv);
  EXPECT_EQ(args.optional("ceilingM", json::read_f64).value(), std::optional<double>(21.0));
  const Invocation bad = with_json(R"({"ceilingM":true})");
  CallArguments bad_args(bad);
  // Only absence and null are excused; a value of the wrong type is still an error for an optional
  // argument.
  EXPECT_EQ(outcome(bad_args.optional("ceilingM", json::read_f64)),
            "invalid args `ceilingM` for command `consumption_max_time`: invalid type: boolean `true`, expected f64");
}

TEST(Arguments, AnOptionalArgumentIsNotWrappedTwice) {
  // Null-tolerant record readers already yield an optional.
  const auto nullable_tank = json::nullable(std::cref(tank_reader()));
  const Invocation inv = with_json(R"({"tank":[12,232]})");
  CallArguments args(inv);
  auto tank = args.optional("tank", nullable_tank);
  // Checked at compile time: an optional<optional<Tank>> would make "absent" and "null" two
  // different states for a body to handle.
  static_assert(std::is_same_v<decltype(tank), Result<std::optional<testing::Tank>>>);
  ASSERT_TRUE(tank.ok());
  EXPECT_EQ(tank.value()->start_pressure_bar, 232.0);
  EXPECT_FALSE(args.optional("nothing", nullable_tank).value().has_value());
}

TEST(Arguments, BytesPayloadRefusesEveryKeyOptionalOnesToo) {
  const Invocation inv = with_payload(Bytes{0x7b, 0x7d});
  CallArguments args(inv);
  const std::string expected =
      "invalid args `tank` for command `consumption_max_time`: command consumption_max_time expected a value for "
      "key tank but the IPC call used a bytes payload";
  EXPECT_EQ(outcome(args.required("tank", tank_reader())), expected);
  // In a JSON payload a missing optional key is absent, but a bytes payload can't be searched for
  // keys, so the same request is an error here.
  EXPECT_EQ(outcome(args.optional("tank", tank_reader())), expected);
}

TEST(Arguments, JsonTextIsParsedOnFirstUse) {
  const Invocation inv = with_payload(JsonText{R"({"tank":{"sizeL":12,"startPressureBar":232},"reserveFraction":0.25})"});
  CallArguments args(inv);
  auto tank = args.required("tank", tank_reader());
  ASSERT_TRUE(tank.ok()) << tank.error();
  EXPECT_EQ(tank->size_l, 12.0);
  EXPECT_EQ(args.required("reserveFraction", json::read_f64).value(), 0.25);

  // Building CallArguments on broken text reports nothing; the parse error comes from the first
  // key asked for, under that key's prefix.
  const Invocation broken = with_payload(JsonText{R"({"tank":)"});
  CallArguments broken_args(broken);
  const auto r = broken_args.required("tank", tank_reader());
  ASSERT_FALSE(r.ok());
  // rfind with position 0 tests for a prefix, leaving the rest of the parser's message free.
  EXPECT_EQ(r.error().rfind("invalid args `tank` for command `consumption_max_time`: invalid JSON at line 1", 0), 0u)
      << r.error();
}

TEST(Arguments, RecordsAreReadAsSentWithTheirRepetitions) {
  struct Case {
    std::string args;
    std::string expected;
  };
  const std::string prefix = "invalid args `tank` for command `consumption_max_time`: ";
  // A record may be sent as an object or as an array in field order, and the array must have
  // exactly as many elements as there are fields. A field repeated inside the record is refused,
  // unlike a key repeated at the top level.
  const Case cases[] = {
      {R"({"tank":{"sizeL":12,"startPressureBar":232}})", "ok"},
      {R"({"tank":[12,232]})", "ok"},
      {R"({"tank":{"sizeL":12,"sizeL":15,"startPressureBar":232}})", prefix + "duplicate field `sizeL`"},
      {R"({"tank":{"sizeL":12}})", prefix + "missing field `startPressureBar`"},
      {R"({"tank":[12]})", prefix + "invalid length 1, expected struct Tank with 2 elements"},
      {R"({"tank":[12,232,1]})", prefix + "invalid length 3, expected fewer elements in array"},
      {R"({"tank":12})", prefix + "invalid type: integer `12`, expected struct Tank"},
  };
  for (const Case& c : cases) {
    const Invocation inv = with_json(c.args);
    CallArguments args(inv);
    EXPECT_EQ(outcome(args.required("tank", tank_reader())), c.expected) << c.args;
  }
}

TEST(Arguments, AKeyGivenTwiceAtTheTopCountsWithItsLastValue) {
  // The first value is no number, so the read can succeed only if the last one counts.
  const Invocation inv = with_json(R"({"reserveFraction":"x","reserveFraction":0.5})");
  CallArguments args(inv);
  EXPECT_EQ(args.required("reserveFraction", json::read_f64).value(), 0.5);
}

}  // namespace
}  // namespace quorvane::dispatch
