#pragma once
// The part of the FIT profile this program knows: the messages and fields a
// dive import reads, with their base types, scales and offsets, the
// enumerations whose value names reach the dive document, and the two
// dynamic sub-fields it needs (garmin_product, dive_alert). Names are those of
// FIT profile 21.222 in snake_case. Messages and fields outside this table
// still decode; they are passed on under their numbers.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quorvane::computers::garmin {

// The low five bits of a field definition's base-type byte.
enum class FitBaseType : std::uint8_t {
  Enum = 0x00,
  Sint8 = 0x01,
  Uint8 = 0x02,
  Sint16 = 0x03,
  Uint16 = 0x04,
  Sint32 = 0x05,
  Uint32 = 0x06,
  String = 0x07,
  Float32 = 0x08,
  Float64 = 0x09,
  Uint8z = 0x0A,
  Uint16z = 0x0B,
  Uint32z = 0x0C,
  Byte = 0x0D,
  Sint64 = 0x0E,
  Uint64 = 0x0F,
  Uint64z = 0x10,
};

struct FitBaseTypeInfo {
  FitBaseType type;
  std::string_view name;  // "uint16", "string", ...
  std::uint8_t size;      // bytes of one value
};

// The base type of a definition's base-type byte (its low five bits), or
// nothing for a number the format does not define.
const FitBaseTypeInfo* fit_base_type(std::uint8_t byte);

struct FitEnumValue {
  std::uint32_t value;
  std::string_view name;
};

struct FitEnumType {
  std::string_view name;                // profile type name
  std::span<const FitEnumValue> values;  // ascending by value
};

// The name of `value`, or nothing when the table does not have it.
std::optional<std::string_view> fit_enum_name(const FitEnumType& type, std::uint64_t value);

// How a field's value is presented.
enum class FitFieldKind : std::uint8_t {
  Number,    // a number; scale and offset applied
  DateTime,  // seconds since the FIT epoch, 1989-12-31 00:00:00 UTC
  Named,     // an enumeration: its value name where `names` has it
  Text,
};

// A field that takes another name (and enumeration) when a reference field of
// the same message holds one of some raw values.
struct FitSubField {
  std::string_view name;
  const FitEnumType* names;
  std::uint8_t reference_field;  // field number within the message
  std::span<const std::uint32_t> reference_values;
};

struct FitFieldInfo {
  std::uint8_t number;
  std::string_view name;
  std::string_view type;  // profile type name ("uint32", "date_time", "sub_sport", ...)
  FitBaseType base;
  FitFieldKind kind;
  double scale = 1.0;
  double offset = 0.0;
  const FitEnumType* names = nullptr;  // kind Named
  std::span<const FitSubField> sub_fields = {};
};

struct FitMessageInfo {
  std::uint16_t number;
  std::string_view name;
  std::span<const FitFieldInfo> fields;
};

// Global message numbers the decoder itself acts on.
inline constexpr std::uint16_t kFitFieldDescription = 206;
inline constexpr std::uint16_t kFitDeveloperDataId = 207;
// The common timestamp field, the same number in every message.
inline constexpr std::uint8_t kFitTimestampField = 253;

std::span<const FitMessageInfo> fit_profile_messages();
const FitMessageInfo* find_fit_message(std::uint16_t number);
const FitFieldInfo* find_fit_field(const FitMessageInfo& message, std::uint8_t number);

}  // namespace quorvane::computers::garmin
