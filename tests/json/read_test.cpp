/*
 * Checks the JSON readers by feeding them short texts and comparing either the exact error message
 * or the value that comes out. A text is first parsed into a Value, which is then handed to a
 * reader together with a Discipline that decides in which order object keys are read and what a
 * repeated key means. The tests climb from single numbers, strings and enumerations to records
 * nested in other records, whose readers come from stand_in_records.hpp. Because messages are
 * compared whole, a change in their wording, or in which of two errors is reported first, fails a
 * row here.
 */
#include <gtest/gtest.h>

#include <string>

#include "json/parse.hpp"
#include "json/read.hpp"
#include "stand_in_records.hpp"

namespace quorvane::json {
namespace {

using namespace stand_in;

// The rule used when a test names none: keys are read in ascending order and the last value of a
// repeated key wins.
constexpr Discipline kPlanner = Discipline::Planner;
// The stricter rule: keys are read in document order, and a declared key that occurs twice is an
// error. Tests that need it pass it explicitly.
constexpr Discipline kCommand = Discipline::Command;

// "ok" or the reader's error text for the JSON text.
template <class R>
std::string outcome(const R& read, std::string_view text, Discipline discipline = kPlanner) {
  auto value = parse(text);
  // The prefix keeps a parser failure apart from a reader failure. No expected text in the tables
  // starts with it, so a malformed sample fails its row instead of matching by accident.
  if (!value.ok()) return "parse: " + value.error();
  // R is deduced, so the same call serves plain functions such as read_f64 and reader objects such
  // as EnumReader or RecordReader.
  auto r = detail::call_reader(read, *value, discipline);
  return r.ok() ? "ok" : r.error();
}

// Reads a text that has to succeed and returns the value for closer checks. It uses EXPECT because
// gtest's ASSERT macros return without a value and so only work in void functions.
template <class R>
auto read_ok(const R& read, std::string_view text, Discipline discipline = kPlanner) {
  auto value = parse(text);
  EXPECT_TRUE(value.ok()) << text;
  // After a failed parse a default Value is passed on, so the failed result is not dereferenced
  // and the test can go on to report the reader's outcome too.
  auto r = detail::call_reader(read, value.ok() ? *value : Value(), discipline);
  EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error());
  return std::move(r).value();
}

// One table row, with the input beside the outcome it must give.
struct Case {
  // Raw JSON, so a JSON string carries its own quotes: "30" here is the number, while "\"30\"" is
  // the string.
  std::string text;
  std::string expected;  // "ok" or the error text
};

// Runs every row even after a mismatch, since EXPECT_EQ does not stop the test. The text is added
// to the failure message because the rows share one source line.
template <class R>
void check_table(const R& read, const std::vector<Case>& cases, Discipline discipline = kPlanner) {
  for (const auto& c : cases) EXPECT_EQ(outcome(read, c.text, discipline), c.expected) << c.text;
}

// Any JSON number will do for an f64, whole or fractional, but nothing is converted from a string,
// boolean or null.
TEST(JsonRead, Numbers) {
  check_table(read_f64, {
                            {"30", "ok"},
                            {"-5", "ok"},
                            {"30.0", "ok"},
                            {"1e3", "ok"},
                            {"\"30\"", "invalid type: string \"30\", expected f64"},
                            {"null", "invalid type: null, expected f64"},
                            {"true", "invalid type: boolean `true`, expected f64"},
                            {"[]", "invalid type: sequence, expected f64"},
                            {"{}", "invalid type: map, expected f64"},
                        });
  EXPECT_EQ(read_ok(read_f64, "30"), read_ok(read_f64, "30.0"));
  EXPECT_EQ(read_ok(read_f64, "-5"), -5.0);
  // 2^64-1 needs 64 significant bits and a double holds 53, so both sides round to 2^64. The check
  // is that the reader rounds just as the compiler does for the literal.
  EXPECT_EQ(read_ok(read_f64, "18446744073709551615"), 18446744073709551615.0);
  // The optional reader adds null as a way to say "no value"; for everything else it gives the
  // same errors as read_f64, as the string row below shows.
  EXPECT_EQ(read_ok(read_optional_f64, "null"), std::nullopt);
  EXPECT_EQ(read_ok(read_optional_f64, "1.5"), std::optional<double>(1.5));
  EXPECT_EQ(outcome(read_optional_f64, "\"x\""), "invalid type: string \"x\", expected f64");
}

// Two kinds of refusal are kept apart. An integer outside the range is an "invalid value", while a
// number written with a fraction or exponent is an "invalid type", even when it is whole: 1e3 is
// refused as `1000.0`.
TEST(JsonRead, UnsignedIntegersTakeTheirOwnTypesRange) {
  check_table(read_u32, {
                            {"0", "ok"},
                            {"2", "ok"},
                            {"4294967295", "ok"},
                            {"4294967296", "invalid value: integer `4294967296`, expected u32"},
                            {"-1", "invalid value: integer `-1`, expected u32"},
                            {"2.0", "invalid type: floating point `2.0`, expected u32"},
                            {"1e3", "invalid type: floating point `1000.0`, expected u32"},
                            {"\"2\"", "invalid type: string \"2\", expected u32"},
                            {"null", "invalid type: null, expected u32"},
                        });
  // 4294967296 is 2^32, one more than a u32 can hold, so it fails in the table above and passes
  // here. The largest accepted value is 2^64-1.
  check_table(read_u64, {
                            {"4294967296", "ok"},
                            {"18446744073709551615", "ok"},
                            {"-1", "invalid value: integer `-1`, expected u64"},
                            {"1.5", "invalid type: floating point `1.5`, expected u64"},
                            {"1.5e3", "invalid type: floating point `1500.0`, expected u64"},
                            {"\"1\"", "invalid type: string \"1\", expected u64"},
                            // Past 2^64-1 the parser can only offer a fraction.
                            {"18446744073709551616", "invalid type: floating point `18446744073709551616.0`, expected u64"},
                        });
  check_table(read_usize, {
                              {"18446744073709551615", "ok"},
                              {"-1", "invalid value: integer `-1`, expected usize"},
                              {"1.0", "invalid type: floating point `1.0`, expected usize"},
                          });
  // The limits are also compared by value, because "ok" alone would not reveal a result that had
  // been narrowed or had passed through a double.
  EXPECT_EQ(read_ok(read_u64, "18446744073709551615"), UINT64_MAX);
  EXPECT_EQ(read_ok(read_u32, "4294967295"), UINT32_MAX);
}

// Scalars are not converted into one another: 1 is not a boolean, 7 is not a string and "true" is
// not true.
TEST(JsonRead, BooleansStringsAndLists) {
  check_table(read_bool, {{"true", "ok"},
                          {"false", "ok"},
                          {"null", "invalid type: null, expected a boolean"},
                          {"\"true\"", "invalid type: string \"true\", expected a boolean"},
                          {"1", "invalid type: integer `1`, expected a boolean"}});
  check_table(read_string, {{"\"\"", "ok"},
                            {"7", "invalid type: integer `7`, expected a string"},
                            {"null", "invalid type: null, expected a string"}});
  // List elements are held to the range of a u8, so 255 passes and 256 fails, and the message
  // describes the bad element rather than the list. Bytes are accepted only as an array of
  // numbers, not as a string.
  check_table(read_byte_list, {{"[]", "ok"},
                               {"[0, 255]", "ok"},
                               {"[0, 256]", "invalid value: integer `256`, expected u8"},
                               {"[-1]", "invalid value: integer `-1`, expected u8"},
                               {"[1.0]", "invalid type: floating point `1.0`, expected u8"},
                               {"null", "invalid type: null, expected a sequence"},
                               {"\"AAE=\"", "invalid type: string \"AAE=\", expected a sequence"}});
  check_table(read_string_list, {{"[\"a\", \"b\"]", "ok"}, {"[\"a\", 1]", "invalid type: integer `1`, expected a string"}});
  // Reading keeps the order of the elements; "b" before "a" in the next check would expose any
  // sorting.
  EXPECT_EQ(read_ok(read_byte_list, "[0, 255, 7]"), (std::vector<uint8_t>{0, 255, 7}));
  EXPECT_EQ(read_ok(read_string_list, "[\"b\", \"a\"]"), (std::vector<std::string>{"b", "a"}));
}

// A variant can be written as a bare string or as an object whose single key is the name and whose
// value is null. Names are matched with their case, so "NoDeco" is unknown where "noDeco" is
// expected.
TEST(JsonRead, Enumerations) {
  // The names are listed in the order of the enumerators: "minutes" is position 0,
  // TimeMode::Minutes, and "noDeco" is position 1, TimeMode::NoDeco.
  const EnumReader<TimeMode> time_mode({"minutes", "noDeco"});
  check_table(time_mode, {
                             {"\"minutes\"", "ok"},
                             {R"({"noDeco": null})", "ok"},
                             {"\"NoDeco\"", "unknown variant `NoDeco`, expected `minutes` or `noDeco`"},
                             {R"({"NoDeco": null})", "unknown variant `NoDeco`, expected `minutes` or `noDeco`"},
                             {R"({"noDeco": 1})", "invalid type: integer `1`, expected unit"},
                             {"{}", "invalid value: map, expected map with a single key"},
                             {R"({"noDeco": null, "minutes": null})", "invalid value: map, expected map with a single key"},
                             {"null", "invalid type: null, expected string or map"},
                             {"0", "invalid type: integer `0`, expected string or map"},
                             {"[\"noDeco\"]", "invalid type: sequence, expected string or map"},
                         });
  EXPECT_EQ(read_ok(time_mode, R"({"noDeco": null})"), TimeMode::NoDeco);
  // A repeated key is one key to a planner record, two to a command argument.
  EXPECT_EQ(read_ok(time_mode, R"({"noDeco": 1, "noDeco": null})"), TimeMode::NoDeco);
  // The same key written twice counts as two entries here, so the object is refused for its size
  // and the error is the one an empty object gets, not a "duplicate field" message.
  EXPECT_EQ(outcome(time_mode, R"({"noDeco": null, "noDeco": null})", kCommand),
            "invalid value: map, expected map with a single key");
  // With more than two names the message changes from "`a` or `b`" to "one of" followed by the
  // whole list in declared order.
  const EnumReader<GasUse> use({"BottomGas", "DecoGas", "TravelGas", "OcBailout", "CcrDiluent", "DiluentBailout",
                                "CcrOxygen"});
  EXPECT_EQ(outcome(use, "\"Deco\""),
            "unknown variant `Deco`, expected one of `BottomGas`, `DecoGas`, `TravelGas`, `OcBailout`, "
            "`CcrDiluent`, `DiluentBailout`, `CcrOxygen`");
  EXPECT_EQ(read_ok(use, R"({"CcrDiluent": null})"), GasUse::CcrDiluent);
  // On its own time_mode refuses null with "expected string or map"; the wrapper turns null into
  // nullopt.
  const auto optional_mode = nullable(time_mode);
  EXPECT_EQ(read_ok(optional_mode, "null"), std::nullopt);
}

// Covers the two forms of a record, an object with named keys and an array whose elements follow
// the declared field order. In the array form trailing fields may be left out only if they have a
// fallback: [30, 20] is enough, while [30] stops at the required bottomTimeMin.
TEST(JsonRead, DiveLevelRecord) {
  // When several required keys are absent, the first declared one is reported, so {} names depthM
  // although bottomTimeMin sorts before it. Unknown keys are skipped, which makes the misspelt
  // "DepthM" show up as a missing `depthM`. A defaulted field such as ndlMarginMin may be absent
  // but not null.
  check_table(dive_level_reader(),
              {
                  {R"({"depthM": 30, "bottomTimeMin": 20})", "ok"},
                  {R"({"bottomTimeMin": 20})", "missing field `depthM`"},
                  {R"({})", "missing field `depthM`"},
                  {R"({"depthM": 30})", "missing field `bottomTimeMin`"},
                  {R"({"depthM": "30", "bottomTimeMin": 20})", "invalid type: string \"30\", expected f64"},
                  {R"({"depthM": 30, "bottomTimeMin": 20, "timeMode": "NoDeco"})",
                   "unknown variant `NoDeco`, expected `minutes` or `noDeco`"},
                  {R"({"depthM": 30, "bottomTimeMin": 20, "ndlMarginMin": null})",
                   "invalid type: null, expected f64"},
                  // Present keys are checked before missing ones, in ascending key order.
                  {R"({"depthM": "x", "timeMode": 1})", "invalid type: string \"x\", expected f64"},
                  {R"({"timeMode": 1, "bottomTimeMin": "y", "depthM": "x"})",
                   "invalid type: string \"y\", expected f64"},
                  {R"({"DepthM": 30, "bottomTimeMin": 20})", "missing field `depthM`"},
                  {"[30]", "invalid length 1, expected struct DiveLevel with 4 elements"},
                  {"[]", "invalid length 0, expected struct DiveLevel with 4 elements"},
                  {"[30, 20]", "ok"},
                  {"[30, 20, \"noDeco\"]", "ok"},
                  {"[30, 20, \"noDeco\", 5]", "ok"},
                  {"[30, 20, \"noDeco\", 5, 1]", "invalid length 5, expected fewer elements in array"},
                  // Element errors come before the surplus-length error.
                  {"[30, \"x\", \"noDeco\", 5, 1]", "invalid type: string \"x\", expected f64"},
                  {"null", "invalid type: null, expected struct DiveLevel"},
                  {"\"30\"", "invalid type: string \"30\", expected struct DiveLevel"},
              });
  // The unknown key holds nested data to show that it is skipped whatever its value is.
  const DiveLevel a = read_ok(dive_level_reader(), R"({"depthM": 30, "bottomTimeMin": 20, "extra": [1, {}]})");
  EXPECT_EQ(a.depth_m, 30.0);
  EXPECT_EQ(a.bottom_time_min, 20.0);
  EXPECT_EQ(a.time_mode, TimeMode::Minutes);
  // The 3.0 can only come from the reader's fallback, because the struct itself initializes this
  // member to 0.
  EXPECT_EQ(a.ndl_margin_min, 3.0);
  // Both notations mix freely: the record is an array, while its third element uses the object
  // form of the enumeration.
  const DiveLevel b = read_ok(dive_level_reader(), R"([30.5, 20, {"noDeco": null}, 5])");
  EXPECT_EQ(b.depth_m, 30.5);
  EXPECT_EQ(b.time_mode, TimeMode::NoDeco);
  EXPECT_EQ(b.ndl_margin_min, 5.0);
  // Planner records keep the last value of a repeated key.
  EXPECT_EQ(read_ok(dive_level_reader(), R"({"depthM": "x", "bottomTimeMin": 20, "depthM": 40})").depth_m, 40.0);
}

// This record has optional fields of two sorts. Both may be missing or null in an object, but in
// an array the positional sort must be present, if only as null.
TEST(JsonRead, PlannedGasRecord) {
  // The length in an array error is the position at which reading had to stop, not always the real
  // length. For [] the optional id may be absent, so it is the required o2Percent at index 1 that
  // fails, giving "invalid length 1". ["a", 32, 0] stops at index 3, switchDepthM, and the
  // seven-element row stops at index 7, color. Readers check form only, so an o2Percent of 150
  // passes.
  check_table(planned_gas_reader(),
              {
                  {R"({"o2Percent": 21, "hePercent": 0})", "missing field `useType`"},
                  {R"({"hePercent": 0})", "missing field `o2Percent`"},
                  {R"({"o2Percent": 21, "hePercent": 0, "useType": "ccrDiluent"})",
                   "unknown variant `ccrDiluent`, expected one of `BottomGas`, `DecoGas`, `TravelGas`, "
                   "`OcBailout`, `CcrDiluent`, `DiluentBailout`, `CcrOxygen`"},
                  {R"({"o2Percent": 21, "hePercent": 0, "useType": "BottomGas", "volumeMultiplier": null})",
                   "invalid type: null, expected f64"},
                  {R"({"o2Percent": 21, "hePercent": 0, "useType": "BottomGas", "offboardDiluent": null})",
                   "invalid type: null, expected a boolean"},
                  {R"({"o2Percent": 21, "hePercent": 0, "useType": "BottomGas", "id": 7})",
                   "invalid type: integer `7`, expected a string"},
                  {R"({"o2Percent": 21, "hePercent": 0, "useType": "BottomGas", "limitsOc": 5})",
                   "invalid type: integer `5`, expected struct GasCircuitLimits"},
                  {R"({"o2Percent": 21, "hePercent": 0, "useType": "BottomGas", "limitsOc": [1.2, 6, 3]})",
                   "invalid length 3, expected fewer elements in array"},
                  {R"({"o2Percent": 150, "hePercent": 0, "useType": "BottomGas"})", "ok"},
                  {R"([null, 32, 0, null, "DecoGas", null, null, null])", "ok"},
                  {R"(["a", 32, 0])", "invalid length 3, expected struct PlannedGas with 13 elements"},
                  {R"([])", "invalid length 1, expected struct PlannedGas with 13 elements"},
                  {R"([null, 32, 0, null, "DecoGas", null, null])",
                   "invalid length 7, expected struct PlannedGas with 13 elements"},
                  {R"([null, 32, 0, null, "DecoGas", null, null, null, 1, null, null, null, false, 0])",
                   "invalid length 14, expected fewer elements in array"},
                  {"5", "invalid type: integer `5`, expected struct PlannedGas"},
              });
  // Only the three required keys are given, so everything checked below except o2_percent comes
  // from a fallback.
  const PlannedGas g = read_ok(planned_gas_reader(), R"({"o2Percent": 21, "hePercent": 0, "useType": "BottomGas"})");
  EXPECT_EQ(g.id, std::nullopt);
  EXPECT_EQ(g.o2_percent, 21.0);
  EXPECT_EQ(g.switch_depth_m, std::nullopt);
  EXPECT_EQ(g.tank_size_l, std::nullopt);
  EXPECT_EQ(g.color, std::nullopt);
  // The struct starts this member at 0 and offboard_diluent at true, so 1.0 here and false below
  // prove that the reader's fallbacks were stored.
  EXPECT_EQ(g.volume_multiplier, 1.0);
  EXPECT_EQ(g.max_ppo2, std::nullopt);
  EXPECT_FALSE(g.limits_oc.has_value());
  EXPECT_FALSE(g.limits_ccr.has_value());
  EXPECT_FALSE(g.offboard_diluent);

  // Eight elements are the shortest array this record accepts: they reach color at index 7, and
  // the five fields after it fall back.
  const PlannedGas d = read_ok(planned_gas_reader(), R"([null, 32, 0, null, "DecoGas", null, null, null])");
  EXPECT_EQ(d.o2_percent, 32.0);
  EXPECT_EQ(d.use_type, GasUse::DecoGas);
  EXPECT_EQ(d.volume_multiplier, 1.0);
  EXPECT_FALSE(d.offboard_diluent);

  // Null for switchDepthM counts as absent, and useType is given in its object form inside the
  // record.
  const PlannedGas l = read_ok(planned_gas_reader(), R"({"o2Percent": 32.5, "hePercent": 0, "useType": {"CcrDiluent": null},
      "limitsOc": {"maxPpo2": 1.2}, "limitsCcr": {}, "id": "g1", "switchDepthM": null})");
  EXPECT_EQ(l.use_type, GasUse::CcrDiluent);
  ASSERT_TRUE(l.limits_oc.has_value());
  EXPECT_EQ(l.limits_oc->max_ppo2, std::optional<double>(1.2));
  EXPECT_EQ(l.limits_oc->switch_depth_m, std::nullopt);
  // An empty object still makes a present GasCircuitLimits with both members empty, unlike null,
  // which leaves the outer optional empty as in the last check of this test.
  ASSERT_TRUE(l.limits_ccr.has_value());
  EXPECT_EQ(l.limits_ccr->max_ppo2, std::nullopt);
  EXPECT_EQ(l.id, std::optional<std::string>("g1"));
  EXPECT_FALSE(read_ok(planned_gas_reader(), R"({"o2Percent": 21, "hePercent": 0, "useType": "BottomGas",
      "limitsOc": null})").limits_oc.has_value());
}

// Integer limits, enumerations and a nested record are checked again as fields, where the message
// is the same as for the bare value and does not name the field.
TEST(JsonRead, ConfigRecordIntegersEnumsAndNestedDefaults) {
  // A fallback replaces a whole field and is not merged into it: an ascentRates object without
  // lastStopToSurface fails instead of taking 1 from the default. In the row with two bad values
  // gfHigh is reported because it sorts before waterType. Since algorithm is the only required
  // field and comes first, ["Hybrid"] is a complete record.
  check_table(config_reader(),
              {
                  {"{}", "missing field `algorithm`"},
                  {R"({"algorithm": "Thalmann"})", "ok"},
                  {R"({"algorithm": {"Thalmann": null}})", "ok"},
                  {R"({"algorithm": {"Thalmann": 0}})", "invalid type: integer `0`, expected unit"},
                  {R"({"algorithm": {}})", "invalid value: map, expected map with a single key"},
                  {R"({"algorithm": {"Thalmann": null, "Buhlmann": null}})",
                   "invalid value: map, expected map with a single key"},
                  {R"({"algorithm": "thalmann"})",
                   "unknown variant `thalmann`, expected one of `Buhlmann`, `Thalmann`, `Hybrid`"},
                  {R"({"algorithm": "Hybrid", "ccrMaskClearCount": 2})", "ok"},
                  {R"({"algorithm": "Hybrid", "ccrMaskClearCount": 2.0})",
                   "invalid type: floating point `2.0`, expected u32"},
                  {R"({"algorithm": "Hybrid", "ccrMaskClearCount": -1})", "invalid value: integer `-1`, expected u32"},
                  {R"({"algorithm": "Hybrid", "ccrMaskClearCount": 4294967296})",
                   "invalid value: integer `4294967296`, expected u32"},
                  {R"({"algorithm": "Hybrid", "maxRuntimeMs": 18446744073709551615})", "ok"},
                  {R"({"algorithm": "Hybrid", "maxRuntimeMs": 1.5e3})",
                   "invalid type: floating point `1500.0`, expected u64"},
                  {R"({"algorithm": "Hybrid", "maxLabelsPerDepth": -1})",
                   "invalid value: integer `-1`, expected usize"},
                  {R"({"gfHigh": "85", "waterType": "Brackish", "algorithm": "Hybrid"})",
                   "invalid type: string \"85\", expected f64"},
                  {R"({"algorithm": "Hybrid", "ascentRates": null})", "invalid type: null, expected struct AscentRates"},
                  {R"({"algorithm": "Hybrid", "ascentRates": {"maxDepthToFirstStop": 9, "betweenStops": 3}})",
                   "missing field `lastStopToSurface`"},
                  {R"({"algorithm": "Hybrid", "ascentRates": [10, 3, 1, 1]})",
                   "invalid length 4, expected fewer elements in array"},
                  {R"({"algorithm": "Hybrid", "unknown": {"deep": [null]}, "Algorithm": 5})", "ok"},
                  {R"(["Hybrid"])", "ok"},
                  {R"([])", "invalid length 0, expected struct Config with 7 elements"},
              });
  const Config minimal = read_ok(config_reader(), R"({"algorithm": "Thalmann"})");
  EXPECT_EQ(minimal.algorithm, Algorithm::Thalmann);
  // The numbers 9, 3, 1, 85 and 8 are the reader's fallbacks; the struct members start at 0, so a
  // fallback that was not applied would be noticed.
  EXPECT_EQ(minimal.ascent_rates.max_depth_to_first_stop, 9.0);
  EXPECT_EQ(minimal.ascent_rates.between_stops, 3.0);
  EXPECT_EQ(minimal.ascent_rates.last_stop_to_surface, 1.0);
  EXPECT_EQ(minimal.gf_high, 85.0);
  EXPECT_EQ(minimal.max_labels_per_depth, 8u);
  EXPECT_EQ(minimal.max_runtime_ms, std::nullopt);
  EXPECT_EQ(minimal.water_type, WaterType::Salt);
  // The largest u64 and u32 must survive a trip through the record unchanged, and ascentRates is
  // given in array form.
  const Config big = read_ok(config_reader(), R"({"algorithm": "Hybrid", "maxRuntimeMs": 18446744073709551615,
      "ccrMaskClearCount": 4294967295, "ascentRates": [10, 3, 1]})");
  EXPECT_EQ(big.max_runtime_ms, std::optional<uint64_t>(UINT64_MAX));
  EXPECT_EQ(big.ccr_mask_clear_count, UINT32_MAX);
  EXPECT_EQ(big.ascent_rates.max_depth_to_first_stop, 10.0);
}

// Nests the records three deep: a plan holds preceding dives, which hold levels and gases of their
// own.
TEST(JsonRead, PlanInputRecord) {
  const std::string gas = R"({"o2Percent": 21, "hePercent": 0, "useType": "BottomGas"})";
  // Begins with a comma and closes the outer object, so a row supplies just the opening brace and
  // the keys under test, and the rest of the plan is valid.
  const std::string tail = R"(, "gases": [)" + gas + R"(], "config": {"algorithm": "Buhlmann"}})";
  // Key order decides several rows. With levels and gases both wrong, gases is read first, so the
  // integer is reported; with an empty config and null levels, the error comes from inside config.
  // Null is refused for precedingDives, which has a default, but accepted for startOffsetMin,
  // which is optional.
  check_table(plan_input_reader(),
              {
                  {"{}", "missing field `levels`"},
                  {R"({"levels": [], "gases": []})", "missing field `config`"},
                  {R"({"levels": "x"})", "invalid type: string \"x\", expected a sequence"},
                  {R"({"levels": "x", "gases": 1})", "invalid type: integer `1`, expected a sequence"},
                  {R"({"levels": null, "gases": [], "config": {}})", "missing field `algorithm`"},
                  {R"({"levels": null)" + tail, "invalid type: null, expected a sequence"},
                  {R"({"Levels": [])" + tail, "missing field `levels`"},
                  {R"({"levels": [{"depthM": 30, "bottomTimeMin": 20}])" + tail, "ok"},
                  {R"({"levels": [], "precedingDives": null)" + tail, "invalid type: null, expected a sequence"},
                  {R"({"levels": [], "startOffsetMin": null)" + tail, "ok"},
                  {R"({"levels": [], "precedingDives": [{"levels": [], "gases": []}])" + tail,
                   "missing field `startOffsetMin`"},
                  {R"({"levels": [[30]])" + tail, "invalid length 1, expected struct DiveLevel with 4 elements"},
                  {"[[[30, 20]], [], {\"algorithm\": \"Buhlmann\"}]", "ok"},
                  {"[[], [], {\"algorithm\": \"Buhlmann\"}, [], null, null, 1]",
                   "invalid length 7, expected fewer elements in array"},
                  {"null", "invalid type: null, expected struct PlanInput"},
              });
  const PlanInput in = read_ok(plan_input_reader(), R"({"levels": [{"depthM": 30, "bottomTimeMin": 20}])" + tail);
  // ASSERT stops the test here, because the lines below index element 0 and would read past the
  // end of an empty vector.
  ASSERT_EQ(in.levels.size(), 1u);
  EXPECT_EQ(in.levels[0].depth_m, 30.0);
  EXPECT_EQ(in.levels[0].time_mode, TimeMode::Minutes);
  EXPECT_EQ(in.levels[0].ndl_margin_min, 3.0);
  ASSERT_EQ(in.gases.size(), 1u);
  EXPECT_TRUE(in.preceding_dives.empty());
  EXPECT_EQ(in.start_offset_min, std::nullopt);
  EXPECT_EQ(in.surface_interval_override_min, std::nullopt);
  // From the outside in, the brackets are the plan, its list of levels and one level with a depth
  // of 30 and a time of 20.
  const PlanInput arr = read_ok(plan_input_reader(), "[[[30, 20]], [], {\"algorithm\": \"Buhlmann\"}]");
  ASSERT_EQ(arr.levels.size(), 1u);
  EXPECT_EQ(arr.levels[0].bottom_time_min, 20.0);
  // The preceding dive is an array too: offset 0, one level [40, 25] and no gases. Its config is
  // the last field and optional, so it can be left off.
  const PlanInput rep = read_ok(plan_input_reader(), R"({"levels": [], "startOffsetMin": 300,
      "precedingDives": [[0, [[40, 25]], []]])" + tail);
  ASSERT_EQ(rep.preceding_dives.size(), 1u);
  EXPECT_EQ(rep.preceding_dives[0].config, std::nullopt);
  EXPECT_EQ(rep.preceding_dives[0].levels[0].depth_m, 40.0);
  EXPECT_EQ(rep.start_offset_min, std::optional<double>(300.0));
}

TEST(JsonRead, CommandArgumentRecordsReadInDocumentOrderAndRefuseRepeats) {
  // Only declared keys are refused when repeated; the unknown "note" may occur twice. Reading in
  // document order also means that of two bad values the one written first is reported.
  check_table(gas_mix_reader(),
              {
                  {R"({"o2Percent": 21, "hePercent": 0, "o2Percent": 32})", "duplicate field `o2Percent`"},
                  // The first value is read before the repeat is seen.
                  {R"({"o2Percent": "x", "o2Percent": 32})", "invalid type: string \"x\", expected f64"},
                  {R"({"o2Percent": "a", "hePercent": "b"})", "invalid type: string \"a\", expected f64"},
                  {R"({"hePercent": 0, "note": 1, "note": 2, "o2Percent": 21})", "ok"},
                  {R"({"hePercent": 0})", "missing field `o2Percent`"},
                  {"[21]", "invalid length 1, expected struct GasMix with 2 elements"},
                  {"[21, 0, 0]", "invalid length 3, expected fewer elements in array"},
              },
              kCommand);
  // The planner's rule reads the same texts differently.
  EXPECT_EQ(read_ok(gas_mix_reader(), R"({"o2Percent": 21, "hePercent": 0, "o2Percent": 32})").o2_percent, 32.0);
  // In ascending order hePercent comes before o2Percent, so "b" is reported, where the command
  // rule above reports "a" for the same text.
  EXPECT_EQ(outcome(gas_mix_reader(), R"({"o2Percent": "a", "hePercent": "b"})"),
            "invalid type: string \"b\", expected f64");

  // The rule reaches nested records.
  check_table(switch_check_reader(),
              {
                  {R"({"fromGas": {"o2Percent": 21, "hePercent": 0, "hePercent": 0}, "depthM": 10})",
                   "duplicate field `hePercent`"},
                  {R"({"fromGas": [21, 0], "depthM": 10, "toGas": null, "recordAddress": [1, 2]})", "ok"},
                  {R"({"fromGas": [21, 0], "depthM": 10, "recordAddress": [1, 256]})",
                   "invalid value: integer `256`, expected u8"},
                  {R"({"depthM": 10})", "missing field `fromGas`"},
                  {R"({"fromGas": [21, 0], "depthM": 10, "depthM": 12})", "duplicate field `depthM`"},
              },
              kCommand);
  // The keys are written in a different order from the declared one, in both the outer and the
  // nested object. The checks that follow make sure that values are matched by name, so 18 and 35
  // are not swapped.
  const SwitchCheck s = read_ok(switch_check_reader(),
                                R"({"depthM": 21, "toGas": {"o2Percent": 50, "hePercent": 0},
                                    "fromGas": {"hePercent": 35, "o2Percent": 18}})",
                                kCommand);
  EXPECT_EQ(s.from_gas.o2_percent, 18.0);
  EXPECT_EQ(s.from_gas.he_percent, 35.0);
  ASSERT_TRUE(s.to_gas.has_value());
  EXPECT_EQ(s.to_gas->o2_percent, 50.0);
  EXPECT_EQ(s.depth_m, 21.0);
  EXPECT_TRUE(s.record_address.empty());
}

}  // namespace
}  // namespace quorvane::json
