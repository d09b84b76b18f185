// Readers of the loop modes, the contingency settings and the semi-closed
// loop models.
//
// LoopMode, ScrModel and ScrModelConfig are tagged by a "kind" member: the tag
// is read first, everything else is set aside and then read by the chosen
// variant. The variants (and InertSplit inside them) are read from that
// set-aside copy, which is why an over-long array there is reported as "{n}
// elements in sequence" rather than the "fewer elements in array" of plain
// records.
#include <fmt/format.h>

#include "json/read.hpp"
#include "plan/plan_read.hpp"
#include "plan/plan_read_detail.hpp"

namespace quorvane::plan {
namespace {

using json::Discipline;
using json::RecordReader;

// These three texts name the expected type when split_tagged meets a value that is neither an
// object nor an array.
constexpr std::string_view kLoopModeType = "internally tagged enum LoopMode";
constexpr std::string_view kScrModelType = "internally tagged enum ScrModel";
constexpr std::string_view kScrModelConfigType = "internally tagged enum ScrModelConfig";

// The expected-length half of a length error; only 1 takes the singular, so a record without
// fields reads "0 elements in sequence".
std::string in_sequence(std::size_t n) {
  return n == 1 ? std::string("1 element in sequence") : fmt::format("{} elements in sequence", n);
}

// A tagged value split into its variant and what remains: the object of the
// other members (in the order visited) or the array of the elements after
// the tag.
struct Tagged {
  // Position of the tag in the table of names, which the switch of each tagged reader relies on.
  std::size_t variant;
  bool array_form;
  json::Value rest;
};

// Only the tag is interpreted here, so an error in another member surfaces later, from the
// variant's own reader. For example, an object with "kind" and "interval_min" gives the index of
// the kind and an object holding just "interval_min". The tag reader decides which forms of tag
// are accepted.
template <class TagReader>
Result<Tagged> split_tagged(const json::Value& v, std::string_view type_text, const TagReader& read_tag) {
  if (v.is_object()) {
    std::optional<std::size_t> variant;
    json::Object rest;
    // The tag may stand anywhere among the members, so the others are collected until the whole
    // object has been walked.
    for (const json::Member* m : json::canonical_members(v.as_object())) {
      if (m->key == "kind") {
        QV_TRY_ASSIGN(index, read_tag(m->value));
        variant = index;
      } else {
        rest.push_back(*m);
      }
    }
    // The optional tells "no tag seen" from variant 0, which is a valid choice.
    if (!variant) return json::missing_field("kind");
    return Tagged{*variant, false, json::Value(std::move(rest))};
  }
  if (v.is_array()) {
    const json::Array& items = v.as_array();
    // Must come before the tag is read: both items[0] and begin() + 1 need at least one element.
    // An array holding the tag alone is fine and leaves an empty rest.
    if (items.empty()) return json::missing_field("kind");
    QV_TRY_ASSIGN(index, read_tag(items[0]));
    return Tagged{index, true, json::Value(json::Array(items.begin() + 1, items.end()))};
  }
  return json::invalid_type(v, type_text);
}

// The variant's name as a string.
template <std::size_t N>
auto string_tag(const std::array<std::string_view, N>& names) {
  // The table is captured by reference, so it must outlive the returned reader.
  return [&names](const json::Value& v) -> Result<std::size_t> {
    if (!v.is_string()) return json::invalid_type(v, "variant identifier");
    for (std::size_t i = 0; i < N; ++i) {
      // The match is exact, case included, and the position found is the variant number.
      // Reordering a table of names therefore means reordering the switches that use it.
      if (names[i] == v.as_string()) return i;
    }
    return json::unknown_variant(v.as_string(), names);
  };
}

// The variant's name, or its position as a non-negative integer.
template <std::size_t N>
auto string_or_index_tag(const std::array<std::string_view, N>& names) {
  return [&names](const json::Value& v) -> Result<std::size_t> {
    // The bound is tested before the cast, so a large number cannot wrap into a valid index: with
    // three names 2 is accepted and 3 is an invalid value. Any value of another kind goes on to
    // string_tag, which refuses whatever is not a string.
    if (v.kind() == json::Kind::UInt) {
      if (v.as_uint() < N) return static_cast<std::size_t>(v.as_uint());
      return json::invalid_value(v, fmt::format("variant index 0 <= i < {}", N));
    }
    return string_tag(names)(v);
  };
}

// Reads a set-aside record (a variant's fields, an InertSplit): an over-long
// array is read up to the record's fields, then refused as "{n} elements in
// sequence".
template <class T>
Result<T> read_set_aside(const RecordReader<T>& reader, const json::Value& v) {
  if (v.is_array() && v.as_array().size() > reader.size()) {
    const json::Array& items = v.as_array();
    // The leading elements are read first, so a bad value among them is reported ahead of the
    // excess length. For an InertSplit given as [60, 40, 5], [60, 40] is read and then length 3 is
    // refused against "2 elements in sequence".
    const json::Value head(json::Array(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(reader.size())));
    // Only a failure matters here; the record read from the head is dropped, since the array is
    // refused anyway.
    QV_TRY(reader(head, Discipline::Planner));
    return json::invalid_length(items.size(), in_sequence(reader.size()));
  }
  return reader(v, Discipline::Planner);
}

// A one-field variant whose field is required: an array without it names the
// variant "with 1 element".
template <class T>
Result<T> read_one_field_variant(const RecordReader<T>& reader, const json::Value& rest, std::string_view struct_text) {
  // Happens when the tagged value was an array with nothing after the tag. An object without the
  // field is not caught here and goes to the reader.
  if (rest.is_array() && rest.as_array().empty()) return json::invalid_length(0, struct_text);
  return read_set_aside(reader, rest);
}

const RecordReader<InertSplit>& inert_split_reader() {
  // Built on the first call and kept for the life of the program, like the other readers here; C++
  // makes that first construction thread-safe, and the returned reference stays valid.
  static const auto reader = RecordReader<InertSplit>("InertSplit")
                                 .required("n2Percent", &InertSplit::n2Percent, json::read_f64)
                                 .required("hePercent", &InertSplit::hePercent, json::read_f64);
  return reader;
}

// ---- ScrModel -------------------------------------------------------------------

const RecordReader<scr_model::MaintainFloor>& scr_maintain_floor_reader() {
  using M = scr_model::MaintainFloor;
  // The order of the fields counts as well as their names, because the array form has no names to
  // go by.
  static const auto reader = RecordReader<M>("variant ScrModel::MaintainFloor")
                                 .required("floor_ppo2_bar", &M::floor_ppo2_bar, json::read_f64)
                                 .required("metabolic_o2_l_per_min", &M::metabolic_o2_l_per_min, json::read_f64)
                                 .required("loop_volume_l", &M::loop_volume_l, json::read_f64);
  return reader;
}

const RecordReader<scr_model::FixedInterval>& scr_fixed_interval_reader() {
  using M = scr_model::FixedInterval;
  // Shares its last two fields with MaintainFloor; all three are required, so none is filled in
  // silently.
  static const auto reader = RecordReader<M>("variant ScrModel::FixedInterval")
                                 .required("interval_min", &M::interval_min, json::read_f64)
                                 .required("metabolic_o2_l_per_min", &M::metabolic_o2_l_per_min, json::read_f64)
                                 .required("loop_volume_l", &M::loop_volume_l, json::read_f64);
  return reader;
}

const RecordReader<scr_model::ConstantFlow>& scr_constant_flow_reader() {
  using M = scr_model::ConstantFlow;
  static const auto reader = RecordReader<M>("variant ScrModel::ConstantFlow")
                                 .required("flow_l_per_min", &M::flow_l_per_min, json::read_f64)
                                 .required("metabolic_o2_l_per_min", &M::metabolic_o2_l_per_min, json::read_f64);
  return reader;
}

// ---- ScrModelConfig -------------------------------------------------------------

const RecordReader<scr_model_config::MaintainFloor>& scr_config_maintain_floor_reader() {
  using M = scr_model_config::MaintainFloor;
  // The only field has a default, which is why read_scr_model_config reads this variant without
  // the one-field length check. Unlike its ScrModel counterpart, it takes no metabolic rate or
  // loop volume.
  static const auto reader = RecordReader<M>("variant ScrModelConfig::MaintainFloor")
                                 .defaulted("floor_ppo2_bar", &M::floor_ppo2_bar, json::read_f64, 0.4);
  return reader;
}

const RecordReader<scr_model_config::FixedInterval>& scr_config_fixed_interval_reader() {
  using M = scr_model_config::FixedInterval;
  // The field is required, so read_scr_model_config goes through read_one_field_variant to word
  // the error for a lone tag.
  static const auto reader = RecordReader<M>("variant ScrModelConfig::FixedInterval")
                                 .required("interval_min", &M::interval_min, json::read_f64);
  return reader;
}

const RecordReader<scr_model_config::ConstantFlow>& scr_config_constant_flow_reader() {
  using M = scr_model_config::ConstantFlow;
  static const auto reader = RecordReader<M>("variant ScrModelConfig::ConstantFlow")
                                 .required("flow_l_per_min", &M::flow_l_per_min, json::read_f64);
  return reader;
}

const RecordReader<ScrConfig>& scr_config_reader() {
  // A missing model takes the floor that the MaintainFloor type itself initialises, whereas a
  // model given without its floor takes the 0.4 of the reader above. Changing one of the two
  // defaults does not change the other.
  static const auto reader =
      RecordReader<ScrConfig>("ScrConfig")
          .defaulted("model", &ScrConfig::model, read_scr_model_config, ScrModelConfig{scr_model_config::MaintainFloor{}})
          .defaulted("flushLoopVolumes", &ScrConfig::flushLoopVolumes, json::read_f64, 2.0);
  return reader;
}

// ---- LoopMode -----------------------------------------------------------------

const RecordReader<loop_mode::Setpoint>& setpoint_variant_reader() {
  // No fields, so its size is 0 and read_set_aside refuses an array with even one element after
  // the tag.
  static const auto reader = RecordReader<loop_mode::Setpoint>("variant LoopMode::Setpoint");
  return reader;
}

const RecordReader<loop_mode::Manual>& manual_variant_reader() {
  using M = loop_mode::Manual;
  // The fallback is read by read_inert_split, so an over-long array nested here gets the same
  // "elements in sequence" wording.
  static const auto reader = RecordReader<M>("variant LoopMode::Manual")
                                 .required("target_ppo2_bar", &M::target_ppo2_bar, json::read_f64)
                                 .optional("inert_fallback", &M::inert_fallback, read_inert_split);
  return reader;
}

const RecordReader<loop_mode::SemiClosed>& semi_closed_variant_reader() {
  using M = loop_mode::SemiClosed;
  // The model carries a "kind" of its own, which read_scr_model splits off separately from the
  // mode's.
  static const auto reader = RecordReader<M>("variant LoopMode::SemiClosed")
                                 .required("model", &M::model, read_scr_model)
                                 .optional("inert_fallback", &M::inert_fallback, read_inert_split);
  return reader;
}

// ---- ContingencyConfig ----------------------------------------------------------

const RecordReader<ContingencyConfig>& contingency_config_reader() {
  using C = ContingencyConfig;
  // A default-constructed config supplies most of the fallback values below, so those are changed
  // in the struct and not here.
  const C d;
  // Only "enabled" has to be present: a config must say outright whether it applies. Fields marked
  // optional stay empty when absent, so later code can tell "not given" from a number.
  static const auto reader =
      RecordReader<C>("ContingencyConfig")
          .required("enabled", &C::enabled, json::read_bool)
          .defaulted("manualTargetPpo2Bar", &C::manualTargetPpo2Bar, json::read_f64, d.manualTargetPpo2Bar)
          .defaulted("loopGasIndices", &C::loopGasIndices, read_loop_gas_indices, std::vector<uint64_t>{})
          .defaulted("includeCompleteProfile", &C::includeCompleteProfile, json::read_bool, d.includeCompleteProfile)
          .optional("exitTimeMin", &C::exitTimeMin, json::read_f64)
          .optional("semiClosed", &C::semiClosed, read_detail::scr_config)
          .defaulted("loopVolumeL", &C::loopVolumeL, json::read_f64, d.loopVolumeL)
          .defaulted("manualAddWasteFactor", &C::manualAddWasteFactor, json::read_f64, d.manualAddWasteFactor)
          .optional("metabolicO2LPerMin", &C::metabolicO2LPerMin, json::read_f64);
  return reader;
}

}  // namespace

namespace read_detail {

// Fixes the reading discipline, which gives a function of the value alone that json::nullable can
// wrap.
Result<ContingencyConfig> contingency_config(const json::Value& v) {
  return contingency_config_reader()(v, Discipline::Planner);
}

// Serves two callers: the "semiClosed" field of the contingency config and read_scr_config.
Result<ScrConfig> scr_config(const json::Value& v) { return scr_config_reader()(v, Discipline::Planner); }

}  // namespace read_detail

// The tag has to be a string here; a numeric index is refused, unlike in read_scr_model.
Result<LoopMode> read_loop_mode(const json::Value& v) {
  QV_TRY_ASSIGN(tagged, split_tagged(v, kLoopModeType, string_tag(kLoopModeNames)));
  switch (tagged.variant) {
    case 0: {
      QV_TRY_ASSIGN(setpoint, read_set_aside(setpoint_variant_reader(), tagged.rest));
      return LoopMode{setpoint};
    }
    case 1: {
      QV_TRY_ASSIGN(manual, read_set_aside(manual_variant_reader(), tagged.rest));
      return LoopMode{std::move(manual)};
    }
    // Catches every index from 2 up, so a name added to kLoopModeNames without its own case would
    // be read as semi-closed.
    default: {
      QV_TRY_ASSIGN(semi_closed, read_set_aside(semi_closed_variant_reader(), tagged.rest));
      return LoopMode{std::move(semi_closed)};
    }
  }
}

Result<std::optional<ContingencyConfig>> read_contingency_config(const json::Value& v) {
  return json::nullable(read_detail::contingency_config)(v, Discipline::Planner);
}

Result<InertSplit> read_inert_split(const json::Value& v) { return read_set_aside(inert_split_reader(), v); }

// One bad element fails the whole list. The indices are not compared with the plan's gases, which
// this reader does not receive.
Result<std::vector<uint64_t>> read_loop_gas_indices(const json::Value& v) {
  QV_TRY_ASSIGN(indices, json::list_of(json::read_usize)(v, Discipline::Planner));
  // Copied element by element because size_t and uint64_t may be distinct types, and then their
  // vectors do not convert.
  return std::vector<uint64_t>(indices.begin(), indices.end());
}

// Accepts the variant's name or its number, so a tag of 1 selects FixedInterval. The cases follow
// the order of kScrVariantNames, which read_scr_model_config shares; a change to that table
// touches both switches.
Result<ScrModel> read_scr_model(const json::Value& v) {
  QV_TRY_ASSIGN(tagged, split_tagged(v, kScrModelType, string_or_index_tag(kScrVariantNames)));
  switch (tagged.variant) {
    case 0: {
      QV_TRY_ASSIGN(m, read_set_aside(scr_maintain_floor_reader(), tagged.rest));
      return ScrModel{m};
    }
    case 1: {
      QV_TRY_ASSIGN(m, read_set_aside(scr_fixed_interval_reader(), tagged.rest));
      return ScrModel{m};
    }
    default: {
      QV_TRY_ASSIGN(m, read_set_aside(scr_constant_flow_reader(), tagged.rest));
      return ScrModel{m};
    }
  }
}

// Takes the same names as read_scr_model but not their numbers: a tag of 1 is an invalid type
// here.
Result<ScrModelConfig> read_scr_model_config(const json::Value& v) {
  QV_TRY_ASSIGN(tagged, split_tagged(v, kScrModelConfigType, string_tag(kScrVariantNames)));
  switch (tagged.variant) {
    case 0: {
      QV_TRY_ASSIGN(m, read_set_aside(scr_config_maintain_floor_reader(), tagged.rest));
      return ScrModelConfig{m};
    }
    // With an array holding only the tag, the rest is empty and the error names this variant
    // instead of a missing field.
    case 1: {
      QV_TRY_ASSIGN(m, read_one_field_variant(scr_config_fixed_interval_reader(), tagged.rest,
                                              "struct variant ScrModelConfig::FixedInterval with 1 element"));
      return ScrModelConfig{m};
    }
    default: {
      QV_TRY_ASSIGN(m, read_one_field_variant(scr_config_constant_flow_reader(), tagged.rest,
                                              "struct variant ScrModelConfig::ConstantFlow with 1 element"));
      return ScrModelConfig{m};
    }
  }
}

// The optional result keeps a null config apart from one that is present with all its defaults.
Result<std::optional<ScrConfig>> read_scr_config(const json::Value& v) {
  return json::nullable(read_detail::scr_config)(v, Discipline::Planner);
}

}  // namespace quorvane::plan
