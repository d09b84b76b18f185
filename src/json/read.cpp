/*
 * Turns parsed JSON values into C++ scalars, lists and enum positions, checking the kind before
 * taking the value out and returning an error result on a mismatch. The unsigned readers share one
 * range-checked template, while the optional and list readers wrap a scalar reader in a combinator
 * from the header. Only the enum reader acts on the discipline it is given.
 */
#include "json/read.hpp"

#include <limits>

namespace quorvane::json {
namespace {

template <class U>
Result<U> read_unsigned(const Value& v, std::string_view type) {
  switch (v.kind()) {
    case Kind::UInt:
      // Compared at full 64-bit width before the cast narrows it: for uint8_t, 255 passes and 256
      // is refused instead of wrapping to 0.
      if (v.as_uint() > std::numeric_limits<U>::max()) return invalid_value(v, type);
      return static_cast<U>(v.as_uint());
    case Kind::Int:  // always negative
      return invalid_value(v, type);
    default:
      return invalid_type(v, type);
  }
}

}  // namespace

Result<double> read_f64(const Value& v) {
  if (!v.is_number()) return invalid_type(v, "f64");
  return v.as_double();
}

Result<std::optional<double>> read_optional_f64(const Value& v) {
  // The discipline only satisfies the combinator's signature; read_f64 takes none, so the choice
  // has no effect.
  return nullable(read_f64)(v, Discipline::Planner);
}

Result<uint8_t> read_u8(const Value& v) { return read_unsigned<uint8_t>(v, "u8"); }
Result<uint32_t> read_u32(const Value& v) { return read_unsigned<uint32_t>(v, "u32"); }
Result<uint64_t> read_u64(const Value& v) { return read_unsigned<uint64_t>(v, "u64"); }
Result<std::size_t> read_usize(const Value& v) { return read_unsigned<std::size_t>(v, "usize"); }

Result<bool> read_bool(const Value& v) {
  if (!v.is_bool()) return invalid_type(v, "a boolean");
  return v.as_bool();
}

Result<std::string> read_string(const Value& v) {
  if (!v.is_string()) return invalid_type(v, "a string");
  return v.as_string();
}

Result<std::vector<uint8_t>> read_byte_list(const Value& v) { return list_of(read_u8)(v, Discipline::Planner); }

Result<std::vector<std::string>> read_string_list(const Value& v) {
  return list_of(read_string)(v, Discipline::Planner);
}

Result<std::size_t> read_enum_value(const Value& v, std::span<const std::string_view> names,
                                    Discipline discipline) {
  const Value* unit = nullptr;
  const std::string* name = nullptr;
  if (v.is_string()) {
    name = &v.as_string();
  } else if (v.is_object()) {
    const Object& members = v.as_object();
    if (discipline == Discipline::Planner) {
      // Repeated keys merge before the count, so {"a":1,"a":null} is one key holding null here,
      // but two members and an error under Command.
      const auto canonical = canonical_members(members);
      if (canonical.size() != 1) return invalid_value(v, "map with a single key");
      name = &canonical.front()->key;
      unit = &canonical.front()->value;
    } else {
      if (members.size() != 1) return invalid_value(v, "map with a single key");
      name = &members.front().key;
      unit = &members.front().value;
    }
  } else {
    return invalid_type(v, "string or map");
  }
  // The name is matched before the value under it is looked at.
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == *name) {
      // unit stays null for the string form, so "a" and {"a":null} give the same position, while
      // {"a":1} is refused with the error describing the 1.
      if (unit != nullptr && !unit->is_null()) return invalid_type(*unit, "unit");
      return i;
    }
  }
  return unknown_variant(*name, names);
}

}  // namespace quorvane::json
