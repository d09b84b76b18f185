// The plan configuration, its descent/ascent/setpoint records and the stop,
// gas-switch, air-break, reserve, overrun, hybrid and frontier settings.
#include <gtest/gtest.h>

#include <string>

#include "plan/plan_read.hpp"
#include "plan/thalmann_variant.hpp"
#include "read_support.hpp"

namespace quorvane::plan {
namespace {

using test::config_text;
using test::outcome;
using test::parse_json;

// Checks how parsed JSON becomes a PlanConfig and the records nested in it, and which message
// comes back when it can't. Accepting tests read small JSON texts and compare whole records, often
// giving the same settings as an object and as a positional array and expecting equal results.
// Rejecting tests run tables of ErrorCase rows, a JSON text with its exact message, through
// outcome. read_config and config_error add extra keys to the minimal configuration, while
// config_array builds the positional form.
struct ErrorCase {
  std::string text;
  std::string want;
};

// Reads the minimal configuration with extra merged in. A failed read is reported with
// EXPECT_TRUE, since a GoogleTest ASSERT can't be used in a function that returns a value, and a
// default PlanConfig is returned so that the caller can go on.
PlanConfig read_config(std::string_view extra = "") {
  auto r = deserialize_plan_config(parse_json(config_text(extra)));
  EXPECT_TRUE(r.ok()) << extra << ": " << (r.ok() ? "" : r.error());
  return r.ok() ? std::move(r).value() : PlanConfig{};
}

// Gives the message for the minimal configuration plus extra. The extra text may name a key the
// minimal object already has, such as gfLow, and the new value is the one that counts.
std::string config_error(std::string_view extra) { return outcome(deserialize_plan_config, config_text(extra)); }

// The first n positions of a configuration array: the required fields as in
// the minimal object, the defaulted ones at their defaults, null for the
// optional ones.
std::string config_array(std::size_t n) {
  // One slot more than the 52 fields of PlanConfig, so that n = 53 yields an array one element too
  // long. n must not go past 53, as the loop below indexes the vector without a check.
  std::vector<std::string> all(53, "null");
  // Positions count from zero in field order, so a field added in the middle shifts the ones after
  // it here. Positions not listed stay null: 15 is icdConfig, 20 to 42 are the optional ccr fields
  // and hybridConfig, and 44 to 47 and 49 to 51 are optional settings near the end.
  const std::pair<std::size_t, const char*> set[] = {
      {0, R"("Buhlmann")"}, {1, "0.3"}, {2, "0.8"}, {3, "false"}, {4, "false"}, {5, "[]"}, {6, R"("Salt")"},
      {7, "0"}, {8, "[[null, 20]]"}, {9, "[9, 3, 1]"}, {10, "1.4"}, {11, "1.6"}, {12, "3"}, {13, "3"}, {14, "1"},
      {16, "20"}, {17, "15"}, {18, R"("VVal79")"}, {19, R"("Committed")"}, {43, "false"}, {48, R"(["setpoint"])"}};
  for (const auto& [i, text] : set) all[i] = text;
  std::string text = "[";
  // Puts the separator before each element but the first, so n = 2 gives ["Buhlmann", 0.3] and n =
  // 0 gives [].
  for (std::size_t i = 0; i < n; ++i) text += (i ? ", " : "") + all[i];
  return text + "]";
}

TEST(PlanConfigRead, MinimalConfigurationTakesEveryDefault) {
  const PlanConfig c = read_config();
  EXPECT_EQ(c.algorithm, DecoAlgorithm::Buhlmann);
  EXPECT_EQ(c.gfLow, 0.3);
  EXPECT_EQ(c.gfHigh, 0.8);
  EXPECT_FALSE(c.gfSolverManual);
  // The default list isn't empty: it holds one segment with no toDepthM and a rate of 20, the
  // [[null, 20]] of config_array.
  EXPECT_EQ(c.descentSegments, (std::vector<DescentSegment>{{std::nullopt, 20.0}}));
  EXPECT_EQ(c.ascentRates, (AscentRates{9, 3, 1}));
  EXPECT_EQ(c.maxPpo2Bottom, 1.4);
  EXPECT_EQ(c.maxPpo2Deco, 1.6);
  EXPECT_EQ(c.stopIncrementM, 3);
  EXPECT_EQ(c.lastStopDepthM, 3);
  EXPECT_EQ(c.minStopTimeMin, 1);
  EXPECT_EQ(c.workingSacLPerMin, 20);
  EXPECT_EQ(c.decoSacLPerMin, 15);
  EXPECT_EQ(c.thalmannVariant, ThalmannVariant::VVal79);
  EXPECT_EQ(c.firstStopPolicy, FirstStopPolicy::Committed);
  EXPECT_FALSE(c.includeTissues);
  EXPECT_TRUE(std::holds_alternative<loop_mode::Setpoint>(c.loopMode));
  EXPECT_FALSE(c.icdConfig || c.hybridConfig || c.airBreaks || c.gasReserve || c.overrunConfig ||
               c.contingencyConfig || c.safetyStop);
  // These optionals are tested for presence, not for their value: a stored false in
  // ccrWingFromDiluent or a stored 0 in ccrMaskClearCount would fail the check too.
  EXPECT_FALSE(c.ccrDecoSetpointBar || c.ccrMaskClearCount || c.ccrWingFromDiluent || c.ccrO2WorkingWorkload ||
               c.ccrLoopMode || c.scrubberDurationMin || c.waterTemperatureC);
  // Whatever a defaulted field is, the default-constructed record agrees.
  PlanConfig expected;
  // gfLow and gfHigh are set to the numbers of the minimal text. The other required keys, such as
  // algorithm and waterType, must match the member defaults for the comparison below to hold.
  expected.gfLow = 0.3;
  expected.gfHigh = 0.8;
  EXPECT_EQ(c, expected);
  // Null optional fields read like missing ones.
  EXPECT_EQ(read_config(R"("icdConfig": null, "ccrLoopMode": null, "ccrMaskClearCount": null,
                            "hybridConfig": null, "contingencyConfig": null, "waterTemperatureC": null)"),
            c);
}

TEST(PlanConfigRead, ArrayForm) {
  // Eight elements reach altitudeM at position 7, the last required field, so the reader fills
  // positions 8 to 51 with defaults.
  const auto eight = deserialize_plan_config(parse_json(config_array(8)));
  ASSERT_TRUE(eight.ok()) << eight.error();
  EXPECT_EQ(*eight, read_config());
  const auto all = deserialize_plan_config(parse_json(config_array(52)));
  ASSERT_TRUE(all.ok()) << all.error();
  EXPECT_EQ(*all, read_config());
  EXPECT_EQ(outcome(deserialize_plan_config, config_array(7)),
            "invalid length 7, expected struct PlanConfig with 52 elements");
  // The number is the position where reading stopped, not the length of the array. Three elements
  // leave out position 3, gfSolverManual, which has a default and is passed over, so the reader
  // stops at position 4, the required ccrMode, and reports 4.
  EXPECT_EQ(outcome(deserialize_plan_config, config_array(3)),
            "invalid length 4, expected struct PlanConfig with 52 elements");
  // One element beyond the 52 fields is an error even though it is null. Here the number is the
  // full length of the array.
  EXPECT_EQ(outcome(deserialize_plan_config, config_array(53)),
            "invalid length 53, expected fewer elements in array");
  EXPECT_EQ(outcome(deserialize_plan_config, "[]"), "invalid length 0, expected struct PlanConfig with 52 elements");
}

// Guards the mapping from position to field: one that the array reader dropped would keep its
// default and the records would differ. Nested records are positional too. ["manual", 0.9] is a
// loopMode with its tag first, [["Thirds"]] is a gasReserve whose first element is backGas, and
// [true, null, 60, 20, 5, 1, null] puts 60 in runtimeTriggerMin and 1 in breakGasIndex.
TEST(PlanConfigRead, ArrayPositionsFollowTheFieldOrder) {
  // 52 elements, each set apart from its default, read like the same object.
  const std::string array = R"([
      "Thalmann", 0.4, 0.85, true, true, [[1.3, ["atDepth", 21]]], "En13319", 500,
      [[21, 18], [null, 9]], [10, 4, 2], 1.3, 1.5, 6, 6, 2,
      [true, 30, true, 10, true, 0.4, true, 0.4, false, false, 3, 70],
      18, 14, "XValHe9050", "Continuous",
      1.2, 22, 16, 2, 0.9, 1.1, 1.5, 3, 200, 7, 3, 0.6, 2, 1.5, 5, true, 8, false, 2,
      "Effort", "Rest", "ManualCmf", [0.6, 0.4], true, [true, null, 60, 20, 5, 1, null], 180,
      [["Thirds"]], [true, [[5, 3]]], ["manual", 0.9], [false], [5, 3], 12])";
  // Names the values of the array above, so a new field has to be added to both texts. Where the
  // array holds null for an optional value, the object leaves the key out, as in the second
  // descent segment, which has no toDepthM.
  const std::string object = R"({
      "algorithm": "Thalmann", "gfLow": 0.4, "gfHigh": 0.85, "gfSolverManual": true, "ccrMode": true,
      "ccrSetpoints": [{"ppo2Bar": 1.3, "switch": {"type": "atDepth", "value": 21}}], "waterType": "En13319",
      "altitudeM": 500, "descentSegments": [{"toDepthM": 21, "rateMPerMin": 18}, {"rateMPerMin": 9}],
      "ascentRates": {"maxDepthToFirstStop": 10, "betweenStops": 4, "lastStopToSurface": 2},
      "maxPpo2Bottom": 1.3, "maxPpo2Deco": 1.5, "stopIncrementM": 6, "lastStopDepthM": 6, "minStopTimeMin": 2,
      "icdConfig": {"checkN2FractionIncrease": true, "maxN2FractionIncrease": 30, "checkHeFractionDecrease": true,
                    "maxHeFractionDecrease": 10, "checkPpn2Increase": true, "maxPpn2Increase": 0.4,
                    "checkPpheDecrease": true, "maxPpheDecrease": 0.4, "checkCeilingSwitch": false,
                    "checkEadConsistency": false, "eadToleranceM": 3, "minDepthM": 70},
      "workingSacLPerMin": 18, "decoSacLPerMin": 14, "thalmannVariant": "XValHe9050",
      "firstStopPolicy": "Continuous", "ccrDecoSetpointBar": 1.2, "ccrBailoutWorkingSacLPerMin": 22,
      "ccrBailoutDecoSacLPerMin": 16, "ccrBailoutDecoDelayMin": 2, "ccrMetabolicO2LPerMin": 0.9,
      "ccrDiluentSacLPerMin": 1.1, "ccrGasReserveMultiple": 1.5, "ccrO2CylinderL": 3,
      "ccrO2StartPressureBar": 200, "ccrLoopVolumeL": 7, "ccrMaskClearCount": 3, "ccrMaskClearVolumeL": 0.6,
      "ccrDiluentFlushCount": 2, "ccrFlushLoopVolumes": 1.5, "ccrWingLiftL": 5, "ccrWingFromDiluent": true,
      "ccrSuitLiftL": 8, "ccrSuitFromDiluent": false, "ccrDiluentBufferL": 2, "ccrO2WorkingWorkload": "Effort",
      "ccrO2DecoWorkload": "Rest", "ccrLoopMode": "ManualCmf",
      "hybridConfig": {"buhlmannWeight": 0.6, "thalmannWeight": 0.4}, "includeTissues": true,
      "airBreaks": {"enabled": true, "runtimeTriggerMin": 60, "decoIntervalMin": 20, "breakDurationMin": 5,
                    "breakGasIndex": 1},
      "scrubberDurationMin": 180, "gasReserve": {"backGas": {"kind": "Thirds"}},
      "overrunConfig": {"enabled": true, "rows": [{"extraTimeMin": 5, "extraDepthM": 3}]},
      "loopMode": {"kind": "manual", "target_ppo2_bar": 0.9}, "contingencyConfig": {"enabled": false},
      "safetyStop": {"depthM": 5, "durationMin": 3}, "waterTemperatureC": 12})";
  const auto from_array = deserialize_plan_config(parse_json(array));
  const auto from_object = deserialize_plan_config(parse_json(object));
  ASSERT_TRUE(from_array.ok()) << from_array.error();
  ASSERT_TRUE(from_object.ok()) << from_object.error();
  EXPECT_EQ(*from_array, *from_object);
  // Comparing the two forms can't show a field that both readers ignore or misread alike, so a few
  // values are also checked against literals.
  EXPECT_EQ(from_object->thalmannVariant, ThalmannVariant::XValHe9050);
  EXPECT_EQ(from_object->ccrMaskClearCount, 3u);
  EXPECT_EQ(from_object->ccrLoopMode, CcrLoopMode::ManualCmf);
  EXPECT_EQ(from_object->airBreaks->breakGasIndex, 1u);
  // std::get throws std::bad_variant_access if loopMode holds another alternative, which
  // GoogleTest reports as a failure of this test.
  EXPECT_EQ(std::get<loop_mode::Manual>(from_object->loopMode).target_ppo2_bar, 0.9);
  EXPECT_EQ(from_object->waterTemperatureC, 12.0);
}

TEST(PlanConfigRead, RequiredKeysInTableOrder) {
  // gfSolverManual sits between gfHigh and ccrMode in field order but isn't listed, because it has
  // a default and isn't reported as missing. keys and values run in parallel, entry by entry.
  const char* keys[] = {"algorithm", "gfLow", "gfHigh", "ccrMode", "ccrSetpoints", "waterType", "altitudeM"};
  const char* values[] = {R"("Buhlmann")", "0.3", "0.8", "false", "[]", R"("Salt")", "0"};
  // With the keys before it present and the ones after it missing, each key
  // is the one reported.
  for (int missing = 0; missing < 7; ++missing) {
    // For missing = 2 the text is {"algorithm": "Buhlmann", "gfLow": 0.3} and the expected report
    // is gfHigh, although ccrMode and the later keys are missing as well.
    std::string text = "{";
    for (int i = 0; i < missing; ++i) text += std::string(i ? ", " : "") + "\"" + keys[i] + "\": " + values[i];
    text += "}";
    EXPECT_EQ(outcome(deserialize_plan_config, text), std::string("missing field `") + keys[missing] + "`") << text;
  }
  // Every key but altitudeM.
  std::string all_but_last = "{";
  for (int i = 0; i < 6; ++i) all_but_last += std::string(i ? ", " : "") + "\"" + keys[i] + "\": " + values[i];
  EXPECT_EQ(outcome(deserialize_plan_config, all_but_last + "}"), "missing field `altitudeM`");
}

TEST(PlanConfigRead, Errors) {
  // Several rules show here. A number for a u32 must be written as an integer, so 2.0 is a wrong
  // type, while -1 and 4294967296, one past the u32 maximum, are wrong values. A field with a
  // default may be missing but not null, unlike an optional one. An enum is a name or a map with a
  // single key whose payload is null, so {"Thalmann": 0} fails on the payload and {} on the key
  // count.
  const ErrorCase cases[] = {
      {R"("ccrMaskClearCount": 2.0)", "invalid type: floating point `2.0`, expected u32"},
      {R"("ccrMaskClearCount": -1)", "invalid value: integer `-1`, expected u32"},
      {R"("ccrMaskClearCount": 4294967296)", "invalid value: integer `4294967296`, expected u32"},
      {R"("ccrDiluentFlushCount": "2")", R"(invalid type: string "2", expected u32)"},
      {R"("thalmannVariant": null)", "invalid type: null, expected string or map"},
      {R"("thalmannVariant": "vval79")",
       "unknown variant `vval79`, expected one of `VVal79`, `XValHe8023`, `XValHe9023`, `XValHe8040`, "
       "`XValHe9040`, `XValHe8050`, `XValHe9050`"},
      {R"("firstStopPolicy": null)", "invalid type: null, expected string or map"},
      {R"("gfSolverManual": null)", "invalid type: null, expected a boolean"},
      {R"("includeTissues": 1)", "invalid type: integer `1`, expected a boolean"},
      {R"("loopMode": null)", "invalid type: null, expected internally tagged enum LoopMode"},
      {R"("descentSegments": null)", "invalid type: null, expected a sequence"},
      {R"("ascentRates": null)", "invalid type: null, expected struct AscentRates"},
      {R"("maxPpo2Deco": null)", "invalid type: null, expected f64"},
      {R"("ccrSetpoints": null)", "invalid type: null, expected a sequence"},
      {R"("algorithm": {"Thalmann": 0})", "invalid type: integer `0`, expected unit"},
      {R"("algorithm": {})", "invalid value: map, expected map with a single key"},
      {R"("algorithm": {"Thalmann": null, "Buhlmann": null})", "invalid value: map, expected map with a single key"},
      {R"("algorithm": "thalmann")",
       "unknown variant `thalmann`, expected one of `Buhlmann`, `VpmB`, `Thalmann`, `HybridMaxCeiling`, "
       "`HybridFrontier`, `ThalmannGfSolver`"},
      {R"("waterType": "salt")", "unknown variant `salt`, expected one of `Salt`, `Fresh`, `En13319`"},
      {R"("ccrO2WorkingWorkload": "Heavy")",
       "unknown variant `Heavy`, expected one of `Rest`, `Moderate`, `Effort`, `Extreme`"},
      {R"("ccrLoopMode": "Open")", "unknown variant `Open`, expected one of `Closed`, `SemiClosed`, `ManualCmf`"},
      {R"("gfLow": "30")", R"(invalid type: string "30", expected f64)"},
      // The key that sorts first is reported.
      {R"("gfHigh": "x", "waterType": "Brackish")", R"(invalid type: string "x", expected f64)"},
  };
  // The input text is added to the failure message because the rows share one source line.
  for (const auto& c : cases) EXPECT_EQ(config_error(c.text), c.want) << c.text;
  EXPECT_EQ(outcome(deserialize_plan_config, "{}"), "missing field `algorithm`");
  EXPECT_EQ(outcome(deserialize_plan_config, R"("Buhlmann")"),
            R"(invalid type: string "Buhlmann", expected struct PlanConfig)");
}

TEST(PlanConfigRead, AcceptedAsGiven) {
  EXPECT_EQ(read_config(R"("ccrMaskClearCount": 2)").ccrMaskClearCount, 2u);
  EXPECT_EQ(read_config(R"("ccrMaskClearCount": 4294967295)").ccrMaskClearCount, 4294967295u);
  EXPECT_EQ(read_config(R"("gfLow": 30)").gfLow, 30.0);  // range checks come later
  // The reader takes a negative altitudeM too, so code that needs a range has to check it itself.
  EXPECT_EQ(read_config(R"("altitudeM": -200)").altitudeM, -200.0);
  // The bare name and the single-key map with a null payload are two spellings of one enum value.
  // A failed read is reported inside read_config, so the comparison can't pass quietly on two
  // default records.
  EXPECT_EQ(read_config(R"("algorithm": "Thalmann")"), read_config(R"("algorithm": {"Thalmann": null})"));
  EXPECT_EQ(read_config(R"("algorithm": "VpmB")").algorithm, DecoAlgorithm::VpmB);
  EXPECT_EQ(read_config(R"("ccrSetpoints": [])").ccrSetpoints.size(), 0u);
  // Unknown keys are skipped with whatever is nested in them, so a misspelt optional key gives no
  // error and leaves the default in place.
  EXPECT_EQ(read_config(R"("whatever": {"deep": [1, 2, null]})"), read_config());
}

TEST(ThalmannVariantName, ExactNamesInOrder) {
  // The name table, the enum values and the list in the error message share this order, so a new
  // variant has to take the same place in each, and the 7 in the loop has to grow with them.
  const ThalmannVariant all[] = {ThalmannVariant::VVal79,     ThalmannVariant::XValHe8023, ThalmannVariant::XValHe9023,
                                 ThalmannVariant::XValHe8040, ThalmannVariant::XValHe9040, ThalmannVariant::XValHe8050,
                                 ThalmannVariant::XValHe9050};
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(*thalmann_variant_from_name(kThalmannVariantNames[i]), all[i]);
    // Pins the numeric value to the table index, so that casting the enum finds its name:
    // XValHe8040 is 3, and so is the index of its name.
    EXPECT_EQ(static_cast<std::size_t>(all[i]), i);
  }
  EXPECT_EQ(thalmann_variant_from_name("VVal-79").error(),
            "unknown variant `VVal-79`, expected one of `VVal79`, `XValHe8023`, `XValHe9023`, `XValHe8040`, "
            "`XValHe9040`, `XValHe8050`, `XValHe9050`");
  EXPECT_FALSE(thalmann_variant_from_name("xvalhe8023").ok());
}

// ---- Descent, ascent and setpoints --------------------------------------------

TEST(DescentAscentRead, SegmentsAndRates) {
  // Mixes both spellings in one list. toDepthM may be left out of an object or be null in an
  // array, and both read as no value.
  const auto segments = read_descent_segments(
      parse_json(R"([{"rateMPerMin": 10}, {"toDepthM": 21, "rateMPerMin": 18}, [null, 18], [30, 9]])"));
  ASSERT_TRUE(segments.ok()) << segments.error();
  EXPECT_EQ(*segments, (std::vector<DescentSegment>{{std::nullopt, 10}, {21.0, 18}, {std::nullopt, 18}, {30.0, 9}}));
  EXPECT_EQ(*read_ascent_rates(parse_json("[10, 3, 1]")), (AscentRates{10, 3, 1}));
  // An empty list is accepted and stays empty; the single default segment applies when a
  // configuration has no descentSegments key.
  EXPECT_EQ(read_descent_segments(parse_json("[]"))->size(), 0u);

  // In [[18]] the 18 fills toDepthM, the first position, so rateMPerMin is the missing one and the
  // reported position is 1. A lone number isn't taken as a rate.
  const ErrorCase segment_cases[] = {
      {R"([{"toDepthM": 21}])", "missing field `rateMPerMin`"},
      {"[[18]]", "invalid length 1, expected struct DescentSegment with 2 elements"},
      {"[[1, 2, 3]]", "invalid length 3, expected fewer elements in array"},
      {R"([{"toDepthM": "21", "rateMPerMin": 18}])", R"(invalid type: string "21", expected f64)"},
      {"[18]", "invalid type: integer `18`, expected struct DescentSegment"},
      {"{}", "invalid type: map, expected a sequence"},
  };
  for (const auto& c : segment_cases) EXPECT_EQ(outcome(read_descent_segments, c.text), c.want) << c.text;

  // Defaults apply to ascentRates as a whole, not to this member: once the record is given,
  // leaving out lastStopToSurface is an error in either form.
  const ErrorCase rate_cases[] = {
      {R"({"maxDepthToFirstStop": 9, "betweenStops": 3})", "missing field `lastStopToSurface`"},
      {"[10, 3, 1, 1]", "invalid length 4, expected fewer elements in array"},
      {"[10, 3]", "invalid length 2, expected struct AscentRates with 3 elements"},
      {"null", "invalid type: null, expected struct AscentRates"},
  };
  for (const auto& c : rate_cases) EXPECT_EQ(outcome(read_ascent_rates, c.text), c.want) << c.text;
}

TEST(SetpointRead, SwitchForms) {
  struct Case {
    const char* text;
    SetpointSwitch want;
  };
  // A switch is a tag, type, next to its content, value. Key order and extra keys make no
  // difference in an object, while an array must hold the tag first and the content second.
  const Case cases[] = {
      {R"({"type": "atDepth", "value": 21})", {SetpointSwitch::Kind::AtDepth, 21}},
      {R"({"value": 30, "type": "atTime"})", {SetpointSwitch::Kind::AtTime, 30}},
      {R"({"type": {"atDepth": null}, "value": 21, "note": "x"})", {SetpointSwitch::Kind::AtDepth, 21}},
      {R"(["atTime", 30])", {SetpointSwitch::Kind::AtTime, 30}},
  };
  for (const auto& c : cases) {
    const auto r = read_setpoint_switch(parse_json(c.text));
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
    EXPECT_EQ(*r, c.want) << c.text;
  }
  // The tag is settled before the content is judged: {"value": "21"} reports the missing type, and
  // the string is refused once type is known. In an object the tag may be a single-key map, but in
  // an array it must be a plain name, so [{"atTime": null}, 30] fails.
  const ErrorCase errors[] = {
      {R"({"type": "AtDepth", "value": 21})", "unknown variant `AtDepth`, expected `atDepth` or `atTime`"},
      {R"({"type": "atDepth"})", "missing field `value`"},
      {R"({"value": 21})", "missing field `type`"},
      {R"({"value": "21"})", "missing field `type`"},
      {R"({"type": "atDepth", "value": "21"})", R"(invalid type: string "21", expected f64)"},
      {R"({"type": null, "value": 21})", "invalid type: null, expected string or map"},
      {R"([{"atTime": null}, 30])", "invalid type: map, expected variant identifier"},
      {R"("atDepth")", R"(invalid type: string "atDepth", expected adjacently tagged enum SetpointSwitch)"},
      {"[]", "invalid length 0, expected adjacently tagged enum SetpointSwitch"},
      {R"(["atTime"])", "invalid length 1, expected adjacently tagged enum SetpointSwitch"},
      {R"(["atTime", 30, 1])", "invalid length 3, expected fewer elements in array"},
      {R"(["attime", 30])", "unknown variant `attime`, expected `atDepth` or `atTime`"},
  };
  for (const auto& c : errors) EXPECT_EQ(outcome(read_setpoint_switch, c.text), c.want) << c.text;
}

TEST(SetpointRead, Setpoints) {
  const auto a = read_ccr_setpoints(parse_json(R"([{"switch": {"type": "atTime", "value": 30}, "ppo2Bar": 1.3}])"));
  const auto b = read_ccr_setpoints(parse_json(R"([{"ppo2Bar": 1.3, "switch": {"value": 30, "type": "atTime"}}])"));
  const auto c = read_ccr_setpoints(parse_json(R"([[1.3, ["atTime", 30]]])"));
  ASSERT_TRUE(a.ok() && b.ok() && c.ok());
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(*a, *c);
  // Checks the values themselves, since the two comparisons above would also hold if the three
  // spellings were misread in the same way.
  EXPECT_EQ((*a)[0], (CcrSetpoint{1.3, {SetpointSwitch::Kind::AtTime, 30}}));
  // Neither member has a default: a setpoint without its switch is refused, and so is one without
  // ppo2Bar.
  const ErrorCase errors[] = {
      {R"([{"ppo2Bar": 1.3}])", "missing field `switch`"},
      {R"([{"switch": ["atTime", 30]}])", "missing field `ppo2Bar`"},
      {"[[1.3]]", "invalid length 1, expected struct CcrSetpoint with 2 elements"},
      {"[1.3]", "invalid type: floating point `1.3`, expected struct CcrSetpoint"},
  };
  for (const auto& e : errors) EXPECT_EQ(outcome(read_ccr_setpoints, e.text), e.want) << e.text;
}

// ---- Stop, gas-switch, air-break, reserve and overrun settings -------------

constexpr const char* kIcdRequired =
    R"("checkN2FractionIncrease": true, "maxN2FractionIncrease": 20, "checkHeFractionDecrease": true,
       "maxHeFractionDecrease": 15, "checkPpn2Increase": true, "maxPpn2Increase": 1, "checkPpheDecrease": true,
       "maxPpheDecrease": 0.5, "checkCeilingSwitch": true, "checkEadConsistency": true, "eadToleranceM": 2)";

TEST(IcdCheckConfigRead, KeyTable) {
  for (uint8_t i = 0; i < 12; ++i) EXPECT_EQ(icd_check_config_field(kIcdCheckConfigKeys[i]), i);
  // 12, one past the last index, means not found. This key differs from the last one in the table
  // by the case of one letter, so the lookup is exact.
  EXPECT_EQ(icd_check_config_field("minDepthm"), 12);
  EXPECT_EQ(icd_check_config_field(""), 12);
  // The loop above would still pass if two keys swapped places in the table, so the first and last
  // are pinned by name.
  EXPECT_EQ(kIcdCheckConfigKeys[0], "checkN2FractionIncrease");
  EXPECT_EQ(kIcdCheckConfigKeys[11], "minDepthM");
}

TEST(IcdCheckConfigRead, FormsDefaultsAndErrors) {
  // kIcdRequired holds the 11 keys without a default and no braces, so that other cases can add
  // keys before the closing one.
  const auto object = read_icd_check_config(parse_json(std::string("{") + kIcdRequired + "}"));
  ASSERT_TRUE(object.ok()) << object.error();
  IcdCheckConfig want;  // the defaults, but for the integer 1 read as 1.0
  want.maxPpn2Increase = 1.0;
  // Two dereferences are needed with the readers that accept null: the first takes the value out
  // of the result, the second out of the optional inside it.
  EXPECT_EQ(**object, want);  // minDepthM 80 when absent
  const auto array = read_icd_check_config(parse_json("[true, 20, true, 15, true, 1, true, 0.5, true, true, 2]"));
  ASSERT_TRUE(array.ok()) << array.error();
  EXPECT_EQ(**array, **object);
  // null is a successful read that yields no settings, not an error.
  EXPECT_EQ(*read_icd_check_config(parse_json("null")), std::nullopt);
  EXPECT_EQ((*read_icd_check_config(parse_json(std::string("{") + kIcdRequired + R"(, "minDepthM": 60})")))->minDepthM,
            60.0);

  // minDepthM may be missing but not null. Ten elements end before eadToleranceM at position 10,
  // hence the 10 in the message. The row that repeats checkCeilingSwitch relies on the later value
  // being the one read.
  const ErrorCase cases[] = {
      {std::string("{") + kIcdRequired + R"(, "minDepthM": null})", "invalid type: null, expected f64"},
      {"[true, 20, true, 15, true, 1, true, 0.5, true, true]",
       "invalid length 10, expected struct IcdCheckConfig with 12 elements"},
      {"[true, 20, true, 15, true, 1, true, 0.5, true, true, 2, 80, 1]",
       "invalid length 13, expected fewer elements in array"},
      {R"({"maxN2FractionIncrease": 20})", "missing field `checkN2FractionIncrease`"},
      {std::string("{") + kIcdRequired + R"(, "checkCeilingSwitch": 1})", "invalid type: integer `1`, expected a boolean"},
      {R"("strict")", R"(invalid type: string "strict", expected struct IcdCheckConfig)"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(read_icd_check_config, c.text), c.want) << c.text;
  // Missing checkN2FractionIncrease and eadToleranceM: the first in field order.
  std::string without = std::string("{") + kIcdRequired + "}";
  // 33 is the length of the search text with its comma and space, and 20 that of the one below, so
  // both cuts leave valid JSON. If the spelling or spacing of kIcdRequired changes, find returns
  // npos and replace throws std::out_of_range instead of leaving the key in place.
  without.replace(without.find(R"("checkN2FractionIncrease": true, )"), 33, "");
  without.replace(without.find(R"(, "eadToleranceM": 2)"), 20, "");
  EXPECT_EQ(outcome(read_icd_check_config, without), "missing field `checkN2FractionIncrease`");
  // Inside the configuration, null is no settings.
  EXPECT_FALSE(read_config(R"("icdConfig": null)").icdConfig);
}

TEST(StopSettingsRead, SafetyStopAirBreaksOverruns) {
  EXPECT_EQ(**read_safety_stop_config(parse_json("[5, 3]")), (SafetyStopConfig{5, 3}));
  const auto breaks = read_air_break_config(
      parse_json(R"({"enabled": true, "decoIntervalMin": 20, "breakDurationMin": 5})"));
  ASSERT_TRUE(breaks.ok()) << breaks.error();
  EXPECT_EQ(**breaks, (AirBreakConfig{true, std::nullopt, std::nullopt, 20, 5, std::nullopt, std::nullopt}));
  // Two nulls hold positions 1 and 2 so that 20 and 5 land in decoIntervalMin and
  // breakDurationMin. The last two positions may be left off.
  EXPECT_EQ(**read_air_break_config(parse_json("[true, null, null, 20, 5]")), **breaks);
  EXPECT_FALSE((*read_air_break_config(parse_json(
                    R"({"enabled": true, "decoIntervalMin": 20, "breakDurationMin": 5, "breakGasIndex": null})")))
                   ->breakGasIndex);
  // One dereference is enough here: an optional compares equal to a plain record when it holds an
  // equal one. The missing rows key gives an empty list.
  EXPECT_EQ(*read_overrun_config(parse_json(R"({"enabled": true})")), (OverrunConfig{true, {}}));
  // The object row gives its keys in reverse, and the result {0, 6} shows that extraTimeMin is the
  // first field and extraDepthM the second.
  EXPECT_EQ(**read_overrun_config(parse_json("[true, [[5, 3], {\"extraDepthM\": 6, \"extraTimeMin\": 0}]]")),
            (OverrunConfig{true, {{5, 3}, {0, 6}}}));

  const ErrorCase cases[] = {
      {R"({"depthM": 5})", "missing field `durationMin`"},
      {"[]", "invalid length 0, expected struct SafetyStopConfig with 2 elements"},
      {"true", "invalid type: boolean `true`, expected struct SafetyStopConfig"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(read_safety_stop_config, c.text), c.want) << c.text;

  const std::string ab = R"("enabled": true, "decoIntervalMin": 20, "breakDurationMin": 5)";
  // [true] reports 3, not 1, because positions 1 and 2 may be missing and the required
  // decoIntervalMin is at 3; with 20 in place the next gap is breakDurationMin at 4. breakGasIndex
  // is an unsigned integer, so 1.0 and -1 are refused.
  const ErrorCase break_cases[] = {
      {"{" + ab + R"(, "breakGasIndex": 1.0})", "invalid type: floating point `1.0`, expected usize"},
      {"{" + ab + R"(, "breakGasIndex": -1})", "invalid value: integer `-1`, expected usize"},
      {"[true, null, null, 20]", "invalid length 4, expected struct AirBreakConfig with 7 elements"},
      {"[true]", "invalid length 3, expected struct AirBreakConfig with 7 elements"},
      {"[]", "invalid length 0, expected struct AirBreakConfig with 7 elements"},
      {"[true, null, null, 20, 5, null, null, 1]", "invalid length 8, expected fewer elements in array"},
      {R"({"decoIntervalMin": 20, "breakDurationMin": 5})", "missing field `enabled`"},
  };
  for (const auto& c : break_cases) EXPECT_EQ(outcome(read_air_break_config, c.text), c.want) << c.text;

  // rows may be missing but not null. An error inside a row comes out as it is, without the row's
  // index or the name of the list.
  const ErrorCase overrun_cases[] = {
      {R"({"enabled": true, "rows": null})", "invalid type: null, expected a sequence"},
      {R"({"enabled": true, "rows": [{"extraTimeMin": 5}]})", "missing field `extraDepthM`"},
      {R"({"enabled": true, "rows": [5]})", "invalid type: integer `5`, expected struct OverrunRow"},
      {"[]", "invalid length 0, expected struct OverrunConfig with 2 elements"},
      {"[true, [], 1]", "invalid length 3, expected fewer elements in array"},
      {R"({"rows": []})", "missing field `enabled`"},
      {"5", "invalid type: integer `5`, expected struct OverrunConfig"},
  };
  for (const auto& c : overrun_cases) EXPECT_EQ(outcome(read_overrun_config, c.text), c.want) << c.text;
  EXPECT_EQ(outcome(read_overrun_rows, "[[1]]"), "invalid length 1, expected struct OverrunRow with 2 elements");
}

TEST(GasReserveRead, PoliciesAndRules) {
  // The rules of a policy are optional, so an empty object, an empty array and a null for one rule
  // read alike: a policy that is present but has no rules.
  const GasReservePolicy none;
  EXPECT_EQ(**read_gas_reserve_policy(parse_json("{}")), none);
  EXPECT_EQ(**read_gas_reserve_policy(parse_json("[]")), none);
  EXPECT_EQ(**read_gas_reserve_policy(parse_json(R"({"backGas": null})")), none);
  // The first element goes to backGas and the second to stageGas; the remaining rules may be left
  // off.
  const auto two = read_gas_reserve_policy(parse_json(R"([{"kind": "Thirds"}, {"kind": "FixedBar", "fixedBar": 50}])"));
  ASSERT_TRUE(two.ok()) << two.error();
  EXPECT_EQ((*two)->backGas, (GasReserveRule{GasReserveKind::Thirds, std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ((*two)->stageGas, (GasReserveRule{GasReserveKind::FixedBar, 50.0, std::nullopt, std::nullopt}));
  EXPECT_FALSE((*two)->decoGas || (*two)->bailoutGas);
  EXPECT_EQ((*read_gas_reserve_rule(parse_json(R"({"kind": {"Halves": null}})")))->kind, GasReserveKind::Halves);
  // The null holds the place of fixedBar, so that 1.5 and 2 fall in the third and fourth fields.
  EXPECT_EQ(**read_gas_reserve_rule(parse_json(R"(["RockBottom", null, 1.5, 2])")),
            (GasReserveRule{GasReserveKind::RockBottom, std::nullopt, 1.5, 2u}));
  // None is a kind of its own: the result is a rule that is present and says None, not a missing
  // rule.
  EXPECT_EQ((*read_gas_reserve_rule(parse_json(R"(["None"])")))->kind, GasReserveKind::None);

  // kind has no default, so {"fixedBar": 50} isn't taken for a FixedBar rule.
  const ErrorCase cases[] = {
      {R"({"kind": "thirds"})",
       "unknown variant `thirds`, expected one of `Thirds`, `Halves`, `RockBottom`, `FixedBar`, `None`"},
      {R"({"kind": {"Halves": 1}})", "invalid type: integer `1`, expected unit"},
      {R"({"kind": null})", "invalid type: null, expected string or map"},
      {R"({"fixedBar": 50})", "missing field `kind`"},
      {R"({"kind": "RockBottom", "teamDivers": 2.5})", "invalid type: floating point `2.5`, expected u32"},
      {R"({"kind": "RockBottom", "teamDivers": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {"[]", "invalid length 0, expected struct GasReserveRule with 4 elements"},
      {R"(["Thirds", null, null, null, null])", "invalid length 5, expected fewer elements in array"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(read_gas_reserve_rule, c.text), c.want) << c.text;
  // Null is valid for a rule, so these five elements fail on the count alone.
  EXPECT_EQ(outcome(read_gas_reserve_policy, "[null, null, null, null, null]"),
            "invalid length 5, expected fewer elements in array");
  EXPECT_EQ(outcome(read_gas_reserve_policy, R"("Thirds")"),
            R"(invalid type: string "Thirds", expected struct GasReservePolicy)");
}

// ---- Hybrid and frontier settings -----------------------------------------------

TEST(HybridRead, DefaultsAndOverrides) {
  const HybridPlanConfig defaults;
  EXPECT_EQ(defaults.ceilingPolicy, CeilingPolicy::MaxCeiling);
  // Each field has a default, so {} and [] give a present record, while null gives none. Code that
  // tests hybridConfig for presence sees the two as different.
  EXPECT_EQ(**read_hybrid_plan_config(parse_json("{}")), defaults);
  EXPECT_EQ(**read_hybrid_plan_config(parse_json("[]")), defaults);
  EXPECT_EQ(*read_hybrid_plan_config(parse_json("null")), std::nullopt);

  // Three of the seven positions are given, the two weights and then ceilingPolicy, and the rest
  // take their defaults.
  const auto weighted = read_hybrid_plan_config(parse_json(R"([0.7, 0.3, "WeightedRisk"])"));
  ASSERT_TRUE(weighted.ok()) << weighted.error();
  HybridPlanConfig want;
  want.buhlmannWeight = 0.7;
  want.thalmannWeight = 0.3;
  want.ceilingPolicy = CeilingPolicy::WeightedRisk;
  EXPECT_EQ(**weighted, want);
  EXPECT_FALSE((*read_hybrid_plan_config(parse_json(R"({"exposeModelDisagreement": false})")))->exposeModelDisagreement);
  // Presence nests in the same way: null leaves frontierConfig empty, while {} in the next line
  // gives one with its defaults.
  EXPECT_FALSE((*read_hybrid_plan_config(parse_json(R"({"frontierConfig": null})")))->frontierConfig);
  EXPECT_EQ((*read_hybrid_plan_config(parse_json(R"({"frontierConfig": {}})")))->frontierConfig, FrontierConfig{});
  // The reader stores a weight of -1 as given, so a range check has to come from the code that
  // uses it.
  EXPECT_EQ((*read_hybrid_plan_config(parse_json(R"({"dominanceEpsilon": 0, "buhlmannWeight": -1})")))->buhlmannWeight,
            -1.0);

  const ErrorCase cases[] = {
      {R"({"exposeModelDisagreement": null})", "invalid type: null, expected a boolean"},
      {R"({"ceilingPolicy": "maxCeiling"})",
       "unknown variant `maxCeiling`, expected one of `BuhlmannOnly`, `ThalmannOnly`, `MaxCeiling`, `WeightedRisk`"},
      {R"({"ceilingPolicy": null})", "invalid type: null, expected string or map"},
      {R"({"buhlmannWeight": null})", "invalid type: null, expected f64"},
      {"[0.5, 0.5, \"MaxCeiling\", 1, 1, null, true, 1]", "invalid length 8, expected fewer elements in array"},
      {"0.5", "invalid type: floating point `0.5`, expected struct HybridPlanConfig"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(read_hybrid_plan_config, c.text), c.want) << c.text;
}

TEST(FrontierRead, DefaultsAndIntegerFields) {
  const FrontierConfig defaults;
  // Pins some defaults by value, because the comparisons with defaults below would go on passing
  // if a member initializer changed.
  EXPECT_EQ(defaults.lambdaValues, (std::vector<double>{0, 0.3, 1, 2.5, 6, 15, 40}));
  EXPECT_EQ(defaults.maxLabelsPerDepth, 150u);
  EXPECT_EQ(defaults.maxRuntimeMs, 3000u);
  EXPECT_EQ(**read_frontier_config(parse_json("[]")), defaults);
  FrontierConfig step15;
  step15.dwellStepS = 15;
  EXPECT_EQ(**read_frontier_config(parse_json(R"({"dwellStepS": 15})")), step15);
  // An empty list that is given replaces the default list. The next check shows that a given order
  // is kept, as [2, 0.5] isn't sorted.
  EXPECT_TRUE((*read_frontier_config(parse_json(R"({"lambdaValues": []})")))->lambdaValues.empty());
  EXPECT_EQ((*read_frontier_config(parse_json(R"({"lambdaValues": [2, 0.5]})")))->lambdaValues,
            (std::vector<double>{2, 0.5}));

  // 1.5e3 has a whole value, but the exponent makes it a floating-point number, so it is refused
  // for the u64 maxRuntimeMs and printed as 1500.0. One wrong element, such as "2", fails the
  // whole list of lambdaValues.
  const ErrorCase cases[] = {
      {R"({"dwellStepS": 15.5})", "invalid type: floating point `15.5`, expected u32"},
      {R"({"dwellStepS": -15})", "invalid value: integer `-15`, expected u32"},
      {R"({"dwellStepS": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"maxRuntimeMs": 1.5e3})", "invalid type: floating point `1500.0`, expected u64"},
      {R"({"maxLabelsPerDepth": -1})", "invalid value: integer `-1`, expected usize"},
      {R"({"lambdaValues": null})", "invalid type: null, expected a sequence"},
      {R"({"lambdaValues": [1, "2"]})", R"(invalid type: string "2", expected f64)"},
      {"[30, 3600, 150, 0.0001, 3000, [], 0.5, 0.5, 1]", "invalid length 9, expected fewer elements in array"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(read_frontier_config, c.text), c.want) << c.text;
}

}  // namespace
}  // namespace quorvane::plan
