// Loop modes, contingency settings and the semi-closed loop models.
#include <gtest/gtest.h>

#include <string>

#include "plan/plan_read.hpp"
#include "read_support.hpp"

namespace quorvane::plan {
namespace {

using test::outcome;
using test::parse_json;

// One row of an error table: text is the JSON handed to a reader, want is the complete error
// message. The rows are compared for equality, so any change of wording in a reader breaks them.
struct ErrorCase {
  std::string text;
  std::string want;
};

// Parses text, runs the reader and hands back the value it produced. The auto return type yields a
// value rather than a reference, so the result outlives the local r. The error is fetched only
// when the read failed, and the JSON text is printed to identify the input.
template <class Reader>
auto read_ok(Reader read, std::string_view text) {
  auto r = read(parse_json(text));
  EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error());
  return std::move(r).value();
}

TEST(LoopModeRead, Variants) {
  // A setpoint has no fields, so the tag alone is enough in object or array form. The last text
  // puts a string under a key that manual would read as a number; it still passes because setpoint
  // never looks at that key.
  for (const char* text : {R"({"kind": "setpoint"})", R"(["setpoint"])", R"({"kind": "setpoint", "target_ppo2_bar": "x"})"}) {
    EXPECT_TRUE(std::holds_alternative<loop_mode::Setpoint>(read_ok(read_loop_mode, text))) << text;
  }
  const LoopMode manual{loop_mode::Manual{1.2, std::nullopt}};
  // The tag is found wherever it stands among the keys, so this and the next line must give the
  // same value.
  EXPECT_EQ(read_ok(read_loop_mode, R"({"target_ppo2_bar": 1.2, "kind": "manual"})"), manual);
  EXPECT_EQ(read_ok(read_loop_mode, R"({"kind": "manual", "target_ppo2_bar": 1.2})"), manual);
  // In array form the tag comes first and the fields follow by position. The trailing optional
  // fallback may be left out or be null, and both give nullopt.
  EXPECT_EQ(read_ok(read_loop_mode, R"(["manual", 1.2])"), manual);
  EXPECT_EQ(read_ok(read_loop_mode, R"(["manual", 1.2, null])"), manual);
  EXPECT_EQ(read_ok(read_loop_mode, R"({"kind": "manual", "target_ppo2_bar": 1.2, "inert_fallback": null})"), manual);
  // The split's own keys are camelCase although the keys around it are snake_case, and neither
  // spelling can stand in for the other.
  EXPECT_EQ(read_ok(read_loop_mode, R"({"kind": "manual", "target_ppo2_bar": 1.2,
                                       "inert_fallback": {"n2Percent": 60, "hePercent": 20}})"),
            (LoopMode{loop_mode::Manual{1.2, InertSplit{60, 20}}}));
  // By position the nitrogen share comes first: [60, 20] equals n2Percent 60, hePercent 20.
  EXPECT_EQ(read_ok(read_loop_mode, R"(["manual", 1.2, [60, 20]])"),
            (LoopMode{loop_mode::Manual{1.2, InertSplit{60, 20}}}));

  // Each object has its own kind; keys of other variants are skipped.
  const LoopMode flow{loop_mode::SemiClosed{scr_model::ConstantFlow{8, 1}, std::nullopt}};
  EXPECT_EQ(read_ok(read_loop_mode, R"({"kind": "semiClosed",
      "model": {"kind": "constantFlow", "flow_l_per_min": 8, "metabolic_o2_l_per_min": 1}})"),
            flow);
  // loop_volume_l is a field of the other two models, so constantFlow skips it and the result
  // equals the one without it.
  EXPECT_EQ(read_ok(read_loop_mode, R"({"kind": "semiClosed", "model": {"kind": "constantFlow",
      "flow_l_per_min": 8, "metabolic_o2_l_per_min": 1, "loop_volume_l": 7}})"),
            flow);
  // Outer and inner arrays each begin with their own tag, and the omitted fallback stays empty.
  EXPECT_EQ(read_ok(read_loop_mode, R"(["semiClosed", ["constantFlow", 8, 1]])"), flow);
  // In the rebreather model the tag may be the variant's position.
  EXPECT_EQ(read_ok(read_loop_mode, R"(["semiClosed", [2, 8, 1], {"n2Percent": 79, "hePercent": 0}])"),
            (LoopMode{loop_mode::SemiClosed{scr_model::ConstantFlow{8, 1}, InertSplit{79, 0}}}));
}

TEST(LoopModeRead, Errors) {
  // For arrays the reported length leaves out the tag: ["manual"] is length 0 and ["manual", 1.2,
  // null, 0] is length 3. Too few elements names the variant, too many gives only the expected
  // count. Elements are read before the surplus is noticed, so ["manual", "x", null, 0] reports
  // the bad string and not the length. Tags are case-sensitive, and LoopMode takes no integer tag.
  const ErrorCase cases[] = {
      {R"("setpoint")", R"(invalid type: string "setpoint", expected internally tagged enum LoopMode)"},
      {"null", "invalid type: null, expected internally tagged enum LoopMode"},
      {"{}", "missing field `kind`"},
      {"[]", "missing field `kind`"},
      {R"({"kind": "Manual"})", "unknown variant `Manual`, expected one of `setpoint`, `manual`, `semiClosed`"},
      {R"({"kind": "Setpoint"})", "unknown variant `Setpoint`, expected one of `setpoint`, `manual`, `semiClosed`"},
      {R"({"kind": 1})", "invalid type: integer `1`, expected variant identifier"},
      {R"({"kind": {"manual": null}})", "invalid type: map, expected variant identifier"},
      // The tag is read first, before any other value is looked at.
      {R"({"kind": "bogus", "target_ppo2_bar": "x"})",
       "unknown variant `bogus`, expected one of `setpoint`, `manual`, `semiClosed`"},
      {R"({"kind": "manual", "targetPpo2Bar": 1.2})", "missing field `target_ppo2_bar`"},
      {R"({"kind": "manual", "target_ppo2_bar": null})", "invalid type: null, expected f64"},
      {R"({"kind": "semiClosed"})", "missing field `model`"},
      {R"({"kind": "semiClosed", "model": null})", "invalid type: null, expected internally tagged enum ScrModel"},
      {R"(["manual"])", "invalid length 0, expected struct variant LoopMode::Manual with 2 elements"},
      {R"(["semiClosed"])", "invalid length 0, expected struct variant LoopMode::SemiClosed with 2 elements"},
      {R"(["manual", 1.2, null, 0])", "invalid length 3, expected 2 elements in sequence"},
      {R"(["setpoint", 1])", "invalid length 1, expected 0 elements in sequence"},
      {R"(["manual", "x", null, 0])", R"(invalid type: string "x", expected f64)"},
      {R"({"kind": "manual", "target_ppo2_bar": 1, "inert_fallback": true})",
       "invalid type: boolean `true`, expected struct InertSplit"},
      {R"({"kind": "manual", "target_ppo2_bar": 1, "inert_fallback": {"n2Percent": 60}})", "missing field `hePercent`"},
      {R"({"kind": "manual", "target_ppo2_bar": 1, "inert_fallback": {}})", "missing field `n2Percent`"},
      {R"(["manual", 1, [60]])", "invalid length 1, expected struct InertSplit with 2 elements"},
      {R"(["manual", 1, [60, 20, 0]])", "invalid length 3, expected 2 elements in sequence"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(read_loop_mode, c.text), c.want) << c.text;
  // A split has no tag, so all three elements count, and the message matches the one for a split
  // nested in a manual mode.
  EXPECT_EQ(outcome(read_inert_split, "[1, 2, 3]"), "invalid length 3, expected 2 elements in sequence");
}

TEST(ContingencyRead, DefaultsAndForms) {
  // A null document is a valid "no contingency" and gives an empty optional, which is why the
  // later reads dereference the result.
  EXPECT_EQ(read_ok(read_contingency_config, "null"), std::nullopt);
  // Only enabled is required; the checks below pin the default of each field left out.
  const ContingencyConfig off = *read_ok(read_contingency_config, R"({"enabled": false})");
  EXPECT_EQ(off.manualTargetPpo2Bar, 0.7);
  EXPECT_TRUE(off.loopGasIndices.empty());
  EXPECT_TRUE(off.includeCompleteProfile);
  // These three have no default number: absence stays visible as an empty optional.
  EXPECT_FALSE(off.exitTimeMin || off.semiClosed || off.metabolicO2LPerMin);
  EXPECT_EQ(off.loopVolumeL, 6);
  EXPECT_EQ(off.manualAddWasteFactor, 1.25);
  // A short array fills the remaining positions with the same defaults as an object with missing
  // keys.
  EXPECT_EQ(*read_ok(read_contingency_config, "[false]"), off);
  EXPECT_EQ(read_ok(read_contingency_config, "[true, 0.9]")->manualTargetPpo2Bar, 0.9);
  // Null is accepted here because the field is optional. Fields with a plain default, such as
  // loopVolumeL, reject null in the table below.
  EXPECT_FALSE(read_ok(read_contingency_config, R"({"enabled": true, "exitTimeMin": null})")->exitTimeMin);
  // Indices keep their order and duplicates; the reader neither sorts nor merges them.
  EXPECT_EQ(read_ok(read_contingency_config, R"({"enabled": true, "loopGasIndices": [2, 0, 2]})")->loopGasIndices,
            (std::vector<uint64_t>{2, 0, 2}));
  // All nine positions are filled, and the forms are mixed: an object sits inside the outer array
  // and holds an array-form model. That object omits flushLoopVolumes, so the expected ScrConfig
  // has the default 2.
  const auto full = *read_ok(read_contingency_config,
                             R"([true, 0.8, [1], false, 40, {"model": ["fixedInterval", 10]}, 5, 1.5, 1.1])");
  EXPECT_EQ(full.semiClosed, (ScrConfig{scr_model_config::FixedInterval{10}, 2}));
  EXPECT_EQ(full.metabolicO2LPerMin, 1.1);

  // An empty array fails because enabled has no default. There is no tag here, so a surplus is
  // reported with the full count, 10. An index of -1 is an integer outside the range and gives
  // "invalid value", while 1.0 is refused by type even though it is whole.
  const ErrorCase cases[] = {
      {"{}", "missing field `enabled`"},
      {"[]", "invalid length 0, expected struct ContingencyConfig with 9 elements"},
      {"[true, 0.7, [], true, null, null, 6, 1.25, null, 1]", "invalid length 10, expected fewer elements in array"},
      {R"("on")", R"(invalid type: string "on", expected struct ContingencyConfig)"},
      {R"({"enabled": true, "loopVolumeL": null})", "invalid type: null, expected f64"},
      {R"({"enabled": true, "includeCompleteProfile": null})", "invalid type: null, expected a boolean"},
      {R"({"enabled": true, "loopGasIndices": [-1]})", "invalid value: integer `-1`, expected usize"},
      {R"({"enabled": true, "loopGasIndices": [1.0]})", "invalid type: floating point `1.0`, expected usize"},
      {R"({"enabled": true, "loopGasIndices": null})", "invalid type: null, expected a sequence"},
      {R"({"enabled": true, "semiClosed": 1})", "invalid type: integer `1`, expected struct ScrConfig"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(read_contingency_config, c.text), c.want) << c.text;
}

TEST(ScrRead, ContingencyModels) {
  // Both fields have defaults, so an empty object, an empty array and a model with only its tag
  // all end in this value.
  const ScrConfig defaults{scr_model_config::MaintainFloor{0.4}, 2};
  EXPECT_EQ(*read_ok(read_scr_config, "{}"), defaults);
  EXPECT_EQ(*read_ok(read_scr_config, "[]"), defaults);
  EXPECT_EQ(*read_ok(read_scr_config, R"({"model": {"kind": "maintainFloor"}})"), defaults);
  // Null means no config at all, which differs from {} with its defaults.
  EXPECT_EQ(read_ok(read_scr_config, "null"), std::nullopt);
  EXPECT_EQ(read_ok(read_scr_model_config, R"(["fixedInterval", 10])"),
            (ScrModelConfig{scr_model_config::FixedInterval{10}}));
  // interval_min belongs to fixedInterval and is skipped under constantFlow.
  EXPECT_EQ(read_ok(read_scr_model_config, R"({"kind": "constantFlow", "flow_l_per_min": 8, "interval_min": 1})"),
            (ScrModelConfig{scr_model_config::ConstantFlow{8}}));
  // The floor is the one model field with a default, so a lone tag is enough here, while the other
  // two variants fail with length 0 below.
  EXPECT_EQ(read_ok(read_scr_model_config, R"(["maintainFloor"])"), (ScrModelConfig{scr_model_config::MaintainFloor{0.4}}));

  // Unlike ScrModel, this type does not accept a variant's position as its tag, so kind 1 is a
  // type error. The floor's default covers a missing key but not an explicit null.
  const ErrorCase cases[] = {
      {R"({"kind": "fixedInterval"})", "missing field `interval_min`"},
      {R"({"kind": "constantFlow"})", "missing field `flow_l_per_min`"},
      {R"(["fixedInterval"])", "invalid length 0, expected struct variant ScrModelConfig::FixedInterval with 1 element"},
      {R"(["constantFlow"])", "invalid length 0, expected struct variant ScrModelConfig::ConstantFlow with 1 element"},
      {R"(["maintainFloor", 0.5, 1])", "invalid length 2, expected 1 element in sequence"},
      {R"({"kind": 1, "interval_min": 10})", "invalid type: integer `1`, expected variant identifier"},
      {R"({"kind": 1.0})", "invalid type: floating point `1.0`, expected variant identifier"},
      {R"({"kind": "maintainFloor", "floor_ppo2_bar": null})", "invalid type: null, expected f64"},
      {"null", "invalid type: null, expected internally tagged enum ScrModelConfig"},
      {R"({"kind": "MaintainFloor"})",
       "unknown variant `MaintainFloor`, expected one of `maintainFloor`, `fixedInterval`, `constantFlow`"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(read_scr_model_config, c.text), c.want) << c.text;

  // Null is allowed for the whole config but not for its model. In [null, 2, 3] the null fails
  // first, before the extra element is reached.
  const ErrorCase config_cases[] = {
      {R"({"model": null})", "invalid type: null, expected internally tagged enum ScrModelConfig"},
      {R"({"flushLoopVolumes": null})", "invalid type: null, expected f64"},
      {R"([{"kind": "maintainFloor"}, 2, 3])", "invalid length 3, expected fewer elements in array"},
      {R"([null, 2, 3])", "invalid type: null, expected internally tagged enum ScrModelConfig"},
      {"2", "invalid type: integer `2`, expected struct ScrConfig"},
  };
  for (const auto& c : config_cases) EXPECT_EQ(outcome(read_scr_config, c.text), c.want) << c.text;
}

TEST(ScrRead, PlannedDiveModels) {
  // The planned-dive models have no defaults: every field of the variant must be given.
  EXPECT_EQ(read_ok(read_scr_model, R"({"kind": "maintainFloor", "floor_ppo2_bar": 0.5,
                                       "metabolic_o2_l_per_min": 1, "loop_volume_l": 6})"),
            (ScrModel{scr_model::MaintainFloor{0.5, 1, 6}}));
  // Positions count from 0 in the order maintainFloor, fixedInterval, constantFlow, so 1 selects
  // fixedInterval. This works in object form as well as in arrays.
  EXPECT_EQ(read_ok(read_scr_model, R"({"kind": 1, "interval_min": 5, "metabolic_o2_l_per_min": 1,
                                       "loop_volume_l": 6})"),
            (ScrModel{scr_model::FixedInterval{5, 1, 6}}));
  EXPECT_EQ(read_ok(read_scr_model, R"([0, 0.5, 1, 6])"), (ScrModel{scr_model::MaintainFloor{0.5, 1, 6}}));

  // Position 3 is one past the last variant and gives a range error, whereas -1 is refused as a
  // type. When several fields are missing, the first in field order is named: with only the floor
  // given, that is metabolic_o2_l_per_min and not loop_volume_l. A camelCase key is skipped as
  // unknown, so its snake_case field counts as missing.
  const ErrorCase cases[] = {
      {R"({"kind": 3})", "invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {R"({"kind": -1})", "invalid type: integer `-1`, expected variant identifier"},
      {R"({"kind": 1.0})", "invalid type: floating point `1.0`, expected variant identifier"},
      {R"({"kind": true})", "invalid type: boolean `true`, expected variant identifier"},
      {R"({"kind": null})", "invalid type: null, expected variant identifier"},
      {R"({"kind": "maintainFloor", "floor_ppo2_bar": 0.5})", "missing field `metabolic_o2_l_per_min`"},
      {R"({"kind": "maintainFloor", "floorPpo2Bar": 0.5, "metabolic_o2_l_per_min": 1, "loop_volume_l": 6})",
       "missing field `floor_ppo2_bar`"},
      {R"({"kind": "fixedInterval", "interval_min": 5, "metabolic_o2_l_per_min": 1})", "missing field `loop_volume_l`"},
      {R"(["maintainFloor", 0.5, 1])", "invalid length 2, expected struct variant ScrModel::MaintainFloor with 3 elements"},
      {R"(["constantFlow", 8])", "invalid length 1, expected struct variant ScrModel::ConstantFlow with 2 elements"},
      {R"(["fixedInterval"])", "invalid length 0, expected struct variant ScrModel::FixedInterval with 3 elements"},
      {R"(["maintainFloor", 0.5, 1, 6, 7])", "invalid length 4, expected 3 elements in sequence"},
      {R"(["constantFlow", 8, 1, 6])", "invalid length 3, expected 2 elements in sequence"},
      {R"({"kind": "constantFlow", "flow_l_per_min": "8", "metabolic_o2_l_per_min": 1})",
       R"(invalid type: string "8", expected f64)"},
      {R"("constantFlow")", R"(invalid type: string "constantFlow", expected internally tagged enum ScrModel)"},
      {"[]", "missing field `kind`"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(read_scr_model, c.text), c.want) << c.text;
}

}  // namespace
}  // namespace quorvane::plan
