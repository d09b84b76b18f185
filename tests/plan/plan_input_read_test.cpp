// The plan request, its levels, preceding dives and gases.
#include <gtest/gtest.h>

#include "plan/plan_read.hpp"
#include "read_support.hpp"

namespace quorvane::plan {
namespace {

using test::config_text;
using test::outcome;
using test::parse_json;
using test::plan_text;

// Checks how a whole plan request is read: the top-level record, its dive levels, the dives before
// it and its gases. plan_text and config_text supply small valid JSON, and the tests either
// compare the record read from it with expected values or run ErrorCase rows through outcome and
// compare the exact message. Object and positional array forms of a record are expected to give
// equal results. Errors from nested readers come through unchanged, so a fault in a config is
// reported by the request reader in the same words.
struct ErrorCase {
  std::string text;
  std::string want;
};

TEST(PlanInputRead, MinimalRequestTakesEveryDefault) {
  const auto r = deserialize_plan_input(parse_json(plan_text()));
  ASSERT_TRUE(r.ok()) << r.error();
  // ASSERT_EQ leaves the test on a wrong size, because reading levels[0] from an empty list would
  // be out of range.
  ASSERT_EQ(r->levels.size(), 1u);
  // The 30 and 20 come from plan_text; Minutes and 3 are the defaults of timeMode and
  // ndlMarginMin.
  EXPECT_EQ(r->levels[0], (DiveLevel{30, 20, LevelTimeMode::Minutes, 3}));
  ASSERT_EQ(r->gases.size(), 1u);
  EXPECT_TRUE(r->precedingDives.empty());
  EXPECT_FALSE(r->startOffsetMin);
  EXPECT_FALSE(r->surfaceIntervalOverrideMin);
  // Null reads like a missing key for the optional numbers.
  EXPECT_EQ(*deserialize_plan_input(parse_json(plan_text(R"("startOffsetMin": null)"))), *r);
  EXPECT_EQ(deserialize_plan_input(parse_json(plan_text(R"("startOffsetMin": 95.5)")))->startOffsetMin, 95.5);
}

TEST(PlanInputRead, Errors) {
  // With levels 1 and gases 2 the report names the 2, since gases sorts before levels; add an
  // empty config and its missing algorithm comes first, since config sorts before both. The array
  // [[], []] stops at position 2, the required config.
  const ErrorCase cases[] = {
      {"{}", "missing field `levels`"},
      {R"({"levels": [], "gases": []})", "missing field `config`"},
      {"null", "invalid type: null, expected struct PlanInput"},
      {"7", "invalid type: integer `7`, expected struct PlanInput"},
      // A key is matched exactly: "Levels" is skipped.
      {R"({"Levels": [], "gases": [], "config": )" + config_text() + "}", "missing field `levels`"},
      {R"({"levels": null, "gases": [], "config": )" + config_text() + "}", "invalid type: null, expected a sequence"},
      // Present keys are read before missing ones are looked for, in key order.
      {R"({"levels": "x", "gases": []})", R"(invalid type: string "x", expected a sequence)"},
      {R"({"levels": 1, "gases": 2})", "invalid type: integer `2`, expected a sequence"},
      {R"({"levels": 1, "gases": 2, "config": {}})", "missing field `algorithm`"},
      {plan_text(R"("precedingDives": null)"), "invalid type: null, expected a sequence"},
      {plan_text(R"("startOffsetMin": "5")"), R"(invalid type: string "5", expected f64)"},
      {R"([[], [], )" + config_text() + ", [], null, null, 0]", "invalid length 7, expected fewer elements in array"},
      {R"([[], []])", "invalid length 2, expected struct PlanInput with 6 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(deserialize_plan_input, c.text), c.want) << c.text;
}

TEST(PlanInputRead, ArrayFormsMatchObjectForms) {
  const auto object = deserialize_plan_input(parse_json(plan_text()));
  // The outer array stops after config, the third of six positions, and the rest take their
  // defaults. In the gas, nulls hold the places of unset fields so that BottomGas lands in useType
  // at position 4.
  const auto array = deserialize_plan_input(parse_json(
      R"([[[30, 20]], [[null, 21, 0, null, "BottomGas", null, null, null]], )" + config_text() + "]"));
  ASSERT_TRUE(array.ok()) << array.error();
  EXPECT_EQ(*array, *object);
}

TEST(DiveLevelRead, FormsAndErrors) {
  // timeMode may be a name or a single-key map with a null payload, ndlMarginMin falls back to 3
  // when missing, and the unknown key x is skipped.
  const auto levels = read_dive_levels(parse_json(
      R"([{"depthM": 30, "bottomTimeMin": 20}, {"depthM": 30.0, "bottomTimeMin": 20}, [40, 10, "noDeco"],
          [40, 10, {"noDeco": null}, 5], {"depthM": 12, "bottomTimeMin": 0, "timeMode": "minutes", "x": [1]}])"));
  ASSERT_TRUE(levels.ok()) << levels.error();
  ASSERT_EQ(levels->size(), 5u);
  EXPECT_EQ((*levels)[0], (*levels)[1]);  // 30 and 30.0 read alike
  EXPECT_EQ((*levels)[2], (DiveLevel{40, 10, LevelTimeMode::NoDeco, 3}));
  EXPECT_EQ((*levels)[3], (DiveLevel{40, 10, LevelTimeMode::NoDeco, 5}));

  // JSON names start in lower case here, so "NoDeco", the spelling of the C++ enumerator, is
  // refused. timeMode and ndlMarginMin have defaults but don't take null. [[30]] reports 1, the
  // position of bottomTimeMin.
  const ErrorCase cases[] = {
      {R"([{"bottomTimeMin": 20}])", "missing field `depthM`"},
      {R"([{"depthM": 30}])", "missing field `bottomTimeMin`"},
      {R"([{"depthM": "30", "bottomTimeMin": 20}])", R"(invalid type: string "30", expected f64)"},
      {"[[30]]", "invalid length 1, expected struct DiveLevel with 4 elements"},
      {"[[30, 20, \"minutes\", 3, 0]]", "invalid length 5, expected fewer elements in array"},
      {"[true]", "invalid type: boolean `true`, expected struct DiveLevel"},
      {R"([{"depthM": 30, "bottomTimeMin": 20, "ndlMarginMin": null}])", "invalid type: null, expected f64"},
      {R"([{"depthM": 30, "bottomTimeMin": 20, "timeMode": "NoDeco"}])",
       "unknown variant `NoDeco`, expected `minutes` or `noDeco`"},
      {R"([{"depthM": 30, "bottomTimeMin": 20, "timeMode": {"noDeco": 1}}])",
       "invalid type: integer `1`, expected unit"},
      {R"([{"depthM": 30, "bottomTimeMin": 20, "timeMode": {}}])",
       "invalid value: map, expected map with a single key"},
      {R"([{"depthM": 30, "bottomTimeMin": 20, "timeMode": {"noDeco": null, "minutes": null}}])",
       "invalid value: map, expected map with a single key"},
      {R"([{"depthM": 30, "bottomTimeMin": 20, "timeMode": null}])", "invalid type: null, expected string or map"},
      {R"([{"depthM": 30, "bottomTimeMin": 20, "timeMode": 1}])", "invalid type: integer `1`, expected string or map"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(read_dive_levels, c.text), c.want) << c.text;
}

TEST(PrecedingDiveRead, ConfigIsOptionalStartIsNot) {
  const std::string dive = R"({"startOffsetMin": 0, "levels": [[30, 25]], "gases": []})";
  const auto r = deserialize_plan_input(parse_json(plan_text(R"("precedingDives": [)" + dive + "]")));
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->precedingDives.size(), 1u);
  // A dive may come without a configuration, and the reader leaves config empty rather than
  // filling in the one of the request.
  EXPECT_FALSE(r->precedingDives[0].config);
  EXPECT_EQ(r->precedingDives[0].levels[0].depthM, 30);

  const auto with_config =
      read_preceding_dives(parse_json(R"([[10, [], [], )" + config_text(R"("gfHigh": 0.7)") + "]]"));
  ASSERT_TRUE(with_config.ok()) << with_config.error();
  EXPECT_EQ((*with_config)[0].config->gfHigh, 0.7);

  // startOffsetMin is required here and may not be null, unlike the optional startOffsetMin of the
  // request itself. An empty config object isn't the same as none: it is read as a configuration
  // and fails on algorithm.
  const ErrorCase cases[] = {
      {R"([{"levels": [], "gases": []}])", "missing field `startOffsetMin`"},
      {R"([{"startOffsetMin": null, "levels": [], "gases": []}])", "invalid type: null, expected f64"},
      {R"([{"startOffsetMin": 0, "gases": []}])", "missing field `levels`"},
      {"[[0, []]]", "invalid length 2, expected struct PrecedingDive with 4 elements"},
      {R"([{"startOffsetMin": 0, "levels": [], "gases": [], "config": {}}])", "missing field `algorithm`"},
      {R"(["x"])", R"(invalid type: string "x", expected struct PrecedingDive)"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(read_preceding_dives, c.text), c.want) << c.text;
}

TEST(PlannedGasRead, MinimalGasTakesEveryDefault) {
  const auto r = read_planned_gases(parse_json(R"([{"o2Percent": 21, "hePercent": 0, "useType": "BottomGas"}])"));
  ASSERT_TRUE(r.ok()) << r.error();
  // Setting o2Percent is enough, as a default-constructed PlannedGas must already have hePercent 0
  // and the use BottomGas for the comparison to hold.
  PlannedGas want;
  want.o2Percent = 21;
  EXPECT_EQ((*r)[0], want);
  EXPECT_EQ((*r)[0].volumeMultiplier, 1.0);
  EXPECT_FALSE((*r)[0].offboardDiluent);
}

TEST(PlannedGasRead, FullGasInBothForms) {
  const auto object = read_planned_gases(parse_json(R"([{
      "id": "g2", "o2Percent": 32.5, "hePercent": 10, "switchDepthM": 21, "useType": {"CcrDiluent": null},
      "tankSizeL": 11.1, "workingPressureBar": 207, "color": "#ff0", "volumeMultiplier": 2, "maxPpo2": 1.2,
      "limitsOc": {"maxPpo2": 1.2}, "limitsCcr": {}, "offboardDiluent": true, "somethingElse": {"a": 1}}])"));
  ASSERT_TRUE(object.ok()) << object.error();
  const PlannedGas& g = (*object)[0];
  EXPECT_EQ(g.id, "g2");
  EXPECT_EQ(g.o2Percent, 32.5);
  EXPECT_EQ(g.useType, PlannedGasUse::CcrDiluent);
  EXPECT_EQ(g.limitsOc, (GasCircuitLimits{1.2, std::nullopt}));
  // The empty object gives limits that are present with both members unset, not missing limits.
  EXPECT_EQ(g.limitsCcr, GasCircuitLimits{});
  EXPECT_TRUE(g.offboardDiluent);

  // The 13 positions are all filled. The inner [1.2] sets maxPpo2 of limitsOc, and [] matches the
  // {} given for limitsCcr above.
  const auto array = read_planned_gases(parse_json(
      R"([["g2", 32.5, 10, 21, "CcrDiluent", 11.1, 207, "#ff0", 2, 1.2, [1.2], [], true]])"));
  ASSERT_TRUE(array.ok()) << array.error();
  EXPECT_EQ((*array)[0], g);

  // Eight elements, up to color, are given, with null for the unset ones. Nulls can't simply be
  // dropped from the end: ["a", 32, 0] in the Errors test is refused at position 3, switchDepthM,
  // although an object may omit that key.
  const auto short_array = read_planned_gases(parse_json(R"([[null, 32, 0, null, "DecoGas", null, null, null]])"));
  ASSERT_TRUE(short_array.ok()) << short_array.error();
  EXPECT_EQ((*short_array)[0].useType, PlannedGasUse::DecoGas);
  EXPECT_EQ((*short_array)[0].volumeMultiplier, 1.0);
  EXPECT_FALSE((*short_array)[0].offboardDiluent);
}

TEST(PlannedGasRead, Errors) {
  const std::string gas = R"("o2Percent": 21, "hePercent": 0, "useType": "BottomGas")";
  // Appends extra after the minimal keys. When it repeats one, such as useType or o2Percent, the
  // later value is the one read, so the row tests that value.
  auto with = [&](std::string_view extra) { return "[{" + gas + ", " + std::string(extra) + "}]"; };
  // [[]] reports 1 because id at position 0 may be missing, while o2Percent at position 1 may not.
  const ErrorCase cases[] = {
      {"null", "invalid type: null, expected a sequence"},
      {"[5]", "invalid type: integer `5`, expected struct PlannedGas"},
      {R"([{"o2Percent": 21, "hePercent": 0}])", "missing field `useType`"},
      {R"([{"hePercent": 0}])", "missing field `o2Percent`"},
      {with(R"("useType": "ccrDiluent")"),
       "unknown variant `ccrDiluent`, expected one of `BottomGas`, `DecoGas`, `TravelGas`, `OcBailout`, "
       "`CcrDiluent`, `DiluentBailout`, `CcrOxygen`"},
      {with(R"("volumeMultiplier": null)"), "invalid type: null, expected f64"},
      {with(R"("o2Percent": null)"), "invalid type: null, expected f64"},
      {with(R"("offboardDiluent": null)"), "invalid type: null, expected a boolean"},
      {with(R"("id": 7)"), "invalid type: integer `7`, expected a string"},
      {with(R"("color": false)"), "invalid type: boolean `false`, expected a string"},
      {with(R"("limitsOc": 1.5)"), "invalid type: floating point `1.5`, expected struct GasCircuitLimits"},
      {with(R"("limitsCcr": [1, 2, 3])"), "invalid length 3, expected fewer elements in array"},
      {R"([["a", 32, 0]])", "invalid length 3, expected struct PlannedGas with 13 elements"},
      {"[[]]", "invalid length 1, expected struct PlannedGas with 13 elements"},
      {R"([[null, 32, 0, null, "DecoGas", null, null, null, 1, null, null, null, false, 0]])",
       "invalid length 14, expected fewer elements in array"},
      // The first failing element ends the list.
      {R"([{"o2Percent": 21, "hePercent": 0, "useType": "BottomGas"}, {"o2Percent": "x"}])",
       R"(invalid type: string "x", expected f64)"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(read_planned_gases, c.text), c.want) << c.text;
  // The reader takes percentages as given; the planner clamps them.
  EXPECT_EQ(outcome(read_planned_gases, with(R"("o2Percent": 150)")), "ok");
}

TEST(PlannedGasRead, CircuitLimits) {
  EXPECT_EQ(*read_gas_circuit_limits(parse_json("null")), std::nullopt);
  EXPECT_EQ(*read_gas_circuit_limits(parse_json("{}")), GasCircuitLimits{});
  EXPECT_EQ(*read_gas_circuit_limits(parse_json("[]")), GasCircuitLimits{});
  // The second position is switchDepthM, so the null is needed to give 40 without a maxPpo2.
  EXPECT_EQ(*read_gas_circuit_limits(parse_json("[null, 40]")), (GasCircuitLimits{std::nullopt, 40.0}));
  EXPECT_EQ(*read_gas_circuit_limits(parse_json(R"({"switchDepthM": 6, "maxPpo2": null})")),
            (GasCircuitLimits{std::nullopt, 6.0}));
}

TEST(PlannedGasRead, RoleNames) {
  EXPECT_EQ(*read_planned_gas_use("CcrOxygen"), PlannedGasUse::CcrOxygen);
  // Names are matched whole: Deco is refused rather than taken for DecoGas.
  EXPECT_EQ(read_planned_gas_use("Deco").error(),
            "unknown variant `Deco`, expected one of `BottomGas`, `DecoGas`, `TravelGas`, `OcBailout`, "
            "`CcrDiluent`, `DiluentBailout`, `CcrOxygen`");
}

}  // namespace
}  // namespace quorvane::plan
