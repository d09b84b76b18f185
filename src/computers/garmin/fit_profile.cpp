/*
 * Holds the compile-time tables that turn the numbers in a FIT file into names, base types and
 * scales, and the lookups over them. A decoder goes from a global message number to its message
 * entry, from there to a field entry by field number, and from the field to its enumeration or
 * sub-fields. The tables refer to one another by pointer and span, so each is defined before the
 * tables that use it and lives as long as the program. A lookup that finds nothing returns null or
 * an empty optional, which leaves the caller with the raw number.
 */
#include "computers/garmin/fit_profile.hpp"

#include <algorithm>
#include <array>

namespace quorvane::computers::garmin {
namespace {

using enum FitBaseType;
using enum FitFieldKind;

// An entry's position is its base-type number, because fit_base_type indexes this array directly.
// The order must therefore follow the values of FitBaseType: Uint16 is 0x04 and stands at index 4.
// Inserting or moving a row would give the rows after it the wrong name and size.
constexpr std::array<FitBaseTypeInfo, 17> kBaseTypes = {{
    {Enum, "enum", 1},     {Sint8, "sint8", 1},     {Uint8, "uint8", 1},     {Sint16, "sint16", 2},
    {Uint16, "uint16", 2}, {Sint32, "sint32", 4},   {Uint32, "uint32", 4},   {String, "string", 1},
    {Float32, "float32", 4}, {Float64, "float64", 8}, {Uint8z, "uint8z", 1}, {Uint16z, "uint16z", 2},
    {Uint32z, "uint32z", 4}, {Byte, "byte", 1},     {Sint64, "sint64", 8},   {Uint64, "uint64", 8},
    {Uint64z, "uint64z", 8},
}};

// ---- Enumerations ---------------------------------------------------------
// event, dive_alert, dive_gas_status and dive_gas_mode in full: their names
// reach the dive document. sub_sport only where it says how a dive was
// dived, garmin_product only for the Descent dive computers; other values
// stay numbers.

constexpr FitEnumValue kEventNames[] = {
    {0, "timer"},
    {3, "workout"},
    {4, "workout_step"},
    {5, "power_down"},
    {6, "power_up"},
    {7, "off_course"},
    {8, "session"},
    {9, "lap"},
    {10, "course_point"},
    {11, "battery"},
    {12, "virtual_partner_pace"},
    {13, "hr_high_alert"},
    {14, "hr_low_alert"},
    {15, "speed_high_alert"},
    {16, "speed_low_alert"},
    {17, "cad_high_alert"},
    {18, "cad_low_alert"},
    {19, "power_high_alert"},
    {20, "power_low_alert"},
    {21, "recovery_hr"},
    {22, "battery_low"},
    {23, "time_duration_alert"},
    {24, "distance_duration_alert"},
    {25, "calorie_duration_alert"},
    {26, "activity"},
    {27, "fitness_equipment"},
    {28, "length"},
    {32, "user_marker"},
    {33, "sport_point"},
    {36, "calibration"},
    {42, "front_gear_change"},
    {43, "rear_gear_change"},
    {44, "rider_position_change"},
    {45, "elev_high_alert"},
    {46, "elev_low_alert"},
    {47, "comm_timeout"},
    {54, "auto_activity_detect"},
    {56, "dive_alert"},
    {57, "dive_gas_switched"},
    {71, "tank_pressure_reserve"},
    {72, "tank_pressure_critical"},
    {73, "tank_lost"},
    {75, "radar_threat_alert"},
    {76, "tank_battery_low"},
    {81, "tank_pod_connected"},
    {82, "tank_pod_disconnected"},
};
// The numbers have gaps, here at 31, so a value cannot serve as an index. Rows must stay in
// ascending order because fit_enum_name searches them by halving.
constexpr FitEnumValue kDiveAlertNames[] = {
    {0, "ndl_reached"},
    {1, "gas_switch_prompted"},
    {2, "near_surface"},
    {3, "approaching_ndl"},
    {4, "po2_warn"},
    {5, "po2_crit_high"},
    {6, "po2_crit_low"},
    {7, "time_alert"},
    {8, "depth_alert"},
    {9, "deco_ceiling_broken"},
    {10, "deco_complete"},
    {11, "safety_stop_broken"},
    {12, "safety_stop_complete"},
    {13, "cns_warning"},
    {14, "cns_critical"},
    {15, "otu_warning"},
    {16, "otu_critical"},
    {17, "ascent_critical"},
    {18, "alert_dismissed_by_key"},
    {19, "alert_dismissed_by_timeout"},
    {20, "battery_low"},
    {21, "battery_critical"},
    {22, "safety_stop_started"},
    {23, "approaching_first_deco_stop"},
    {24, "setpoint_switch_auto_low"},
    {25, "setpoint_switch_auto_high"},
    {26, "setpoint_switch_manual_low"},
    {27, "setpoint_switch_manual_high"},
    {28, "auto_setpoint_switch_ignored"},
    {29, "switched_to_open_circuit"},
    {30, "switched_to_closed_circuit"},
    {32, "tank_battery_low"},
    {33, "po2_ccr_dil_low"},
    {34, "deco_stop_cleared"},
    {35, "apnea_neutral_buoyancy"},
    {36, "apnea_target_depth"},
    {37, "apnea_surface"},
    {38, "apnea_high_speed"},
    {39, "apnea_low_speed"},
};
constexpr FitEnumValue kDiveGasStatusNames[] = {
    {0, "disabled"},
    {1, "enabled"},
    {2, "backup_only"},
};
constexpr FitEnumValue kDiveGasModeNames[] = {
    {0, "open_circuit"},
    {1, "closed_circuit_diluent"},
};
// A sport outside this list has no name here, so fit_enum_name returns nothing for it and the
// number has to stand for itself.
constexpr FitEnumValue kSubSportNames[] = {
    {0, "generic"},
    {53, "single_gas_diving"},
    {54, "multi_gas_diving"},
    {55, "gauge_diving"},
    {56, "apnea_diving"},
    {57, "apnea_hunting"},
    {63, "ccr_diving"},
    {121, "dynamic_apnea"},
};
constexpr FitEnumValue kGarminProductNames[] = {
    {2859, "descent"},
    {3143, "descent_t1"},
    {3258, "descent_mk2"},
    {3542, "descent_mk2s"},
    {3702, "descent_mk2_asia"},
    {3930, "descent_mk2s_asia"},
    {4005, "descent_g1"},
    {4132, "descent_g1_asia"},
    {4222, "descent_mk3"},
    {4223, "descent_mk3i"},
    {4442, "descent_t2"},
    {4588, "descent_g2"},
    {5026, "descent_x10"},
};

// Each of these pairs a type name with a view of its value table. Field and sub-field entries keep
// their address, so they must stay objects of static lifetime and not become temporaries.
constexpr FitEnumType kEvent{"event", kEventNames};
constexpr FitEnumType kDiveAlert{"dive_alert", kDiveAlertNames};
constexpr FitEnumType kDiveGasStatus{"dive_gas_status", kDiveGasStatusNames};
constexpr FitEnumType kDiveGasMode{"dive_gas_mode", kDiveGasModeNames};
constexpr FitEnumType kSubSport{"sub_sport", kSubSportNames};
constexpr FitEnumType kGarminProduct{"garmin_product", kGarminProductNames};

// ---- Sub-fields --------------------------------------------------------------

// Manufacturers whose products are numbered in garmin_product.
constexpr std::uint32_t kGarminManufacturers[] = {1, 15, 13, 89};
// This is the raw event number, the one kEventNames calls dive_alert. Reference values are
// compared as raw numbers, so a change to the name table does not affect them.
constexpr std::uint32_t kDiveAlertEvent[] = {56};

// The third member is the number of the field that decides, within the same message. In file_id
// the manufacturer is field 1, so a product of 4222 reads as garmin_product "descent_mk3" when
// field 1 holds one of the listed manufacturers.
constexpr FitSubField kFileIdProduct[] = {{"garmin_product", &kGarminProduct, 1, kGarminManufacturers}};
// The same rule as for file_id, but device_info carries its manufacturer in field 2. The two
// messages need separate entries for that reason.
constexpr FitSubField kDeviceInfoProduct[] = {{"garmin_product", &kGarminProduct, 2, kGarminManufacturers}};
// The data field of an event takes the dive_alert meaning when field 0, the event itself, is 56.
// With data 9 the name is then "deco_ceiling_broken"; for other events data keeps its own name and
// number.
constexpr FitSubField kEventData[] = {{"dive_alert", &kDiveAlert, 0, kDiveAlertEvent}};

// ---- Messages ------------------------------------------------------------------

constexpr FitFieldInfo number(std::uint8_t n, std::string_view name, std::string_view type, FitBaseType base,
                              double scale = 1.0) {
  // A scale of 1 and an offset of 0 leave the stored number as it is. Sub-fields start empty and
  // are added by with_sub_fields where needed.
  return FitFieldInfo{n, name, type, base, Number, scale, 0.0, nullptr, {}};
}
// The type name is taken from the enumeration, so the two cannot disagree. The entry stores the
// address of `names`, which must therefore outlive the table.
constexpr FitFieldInfo named(std::uint8_t n, std::string_view name, const FitEnumType& names) {
  return FitFieldInfo{n, name, names.name, Enum, Named, 1.0, 0.0, &names, {}};
}
// Date fields are unscaled 32-bit seconds; the DateTime kind is what sets them apart from plain
// uint32 numbers.
constexpr FitFieldInfo date_time(std::uint8_t n, std::string_view name) {
  return FitFieldInfo{n, name, "date_time", Uint32, DateTime, 1.0, 0.0, nullptr, {}};
}
constexpr FitFieldInfo text(std::uint8_t n, std::string_view name) {
  return FitFieldInfo{n, name, "string", String, Text, 1.0, 0.0, nullptr, {}};
}
// Works on its own copy of the field, so it can wrap any of the builders above inside a constant
// table. The span is not copied deeply: the sub-field array has to be static.
constexpr FitFieldInfo with_sub_fields(FitFieldInfo field, std::span<const FitSubField> sub_fields) {
  field.sub_fields = sub_fields;
  return field;
}

// The number equals kFitTimestampField, and the same entry is reused in the messages that carry a
// timestamp.
constexpr FitFieldInfo timestamp = date_time(253, "timestamp");
constexpr FitFieldInfo message_index = number(254, "message_index", "message_index", Uint16);

// Fields in ascending number.
constexpr FitFieldInfo kFileId[] = {
    number(1, "manufacturer", "manufacturer", Uint16),
    with_sub_fields(number(2, "product", "uint16", Uint16), kFileIdProduct),
    number(3, "serial_number", "uint32z", Uint32z),
    text(8, "product_name"),
};
constexpr FitFieldInfo kSession[] = {
    date_time(2, "start_time"),
    number(3, "start_position_lat", "sint32", Sint32),
    number(4, "start_position_long", "sint32", Sint32),
    named(6, "sub_sport", kSubSport),
    timestamp,
};
// total_elapsed_time is stored in thousandths of a second: a raw 2700000 becomes 2700 seconds,
// which the summary code then divides by 60 to get 45 minutes. message_index is what a
// dive_summary refers to when it belongs to one lap.
constexpr FitFieldInfo kLap[] = {
    date_time(2, "start_time"),
    number(3, "start_position_lat", "sint32", Sint32),
    number(4, "start_position_long", "sint32", Sint32),
    number(5, "end_position_lat", "sint32", Sint32),
    number(6, "end_position_long", "sint32", Sint32),
    number(7, "total_elapsed_time", "uint32", Uint32, 1000.0),
    timestamp,
    message_index,
};
// Scales differ from field to field. A raw depth of 18250 is 18.25 and a raw po2 of 121 is 1.21,
// while ndl_time and next_stop_time are whole seconds with no scale. A wrong scale here would
// shift each sample without raising an error.
constexpr FitFieldInfo kRecord[] = {
    number(0, "position_lat", "sint32", Sint32),
    number(1, "position_long", "sint32", Sint32),
    number(13, "temperature", "sint8", Sint8),
    number(92, "depth", "uint32", Uint32, 1000.0),
    number(93, "next_stop_depth", "uint32", Uint32, 1000.0),
    number(94, "next_stop_time", "uint32", Uint32),
    number(96, "ndl_time", "uint32", Uint32),
    number(97, "cns_load", "uint8", Uint8),
    number(129, "po2", "uint8", Uint8, 100.0),
    timestamp,
};
constexpr FitFieldInfo kEventFields[] = {
    named(0, "event", kEvent),
    with_sub_fields(number(3, "data", "uint32", Uint32), kEventData),
    timestamp,
};
// A raw software_version of 1250 reads as 12.5 through its scale of 100.
constexpr FitFieldInfo kDeviceInfo[] = {
    number(2, "manufacturer", "manufacturer", Uint16),
    number(3, "serial_number", "uint32z", Uint32z),
    with_sub_fields(number(4, "product", "uint16", Uint16), kDeviceInfoProduct),
    number(5, "software_version", "uint16", Uint16, 100.0),
    text(27, "product_name"),
    timestamp,
};
constexpr FitFieldInfo kFieldDescription[] = {
    number(0, "developer_data_index", "uint8", Uint8),
    number(1, "field_definition_number", "uint8", Uint8),
    number(2, "fit_base_type_id", "fit_base_type", Uint8),
    text(3, "field_name"),
};
constexpr FitFieldInfo kDeveloperDataId[] = {
    number(3, "developer_data_index", "uint8", Uint8),
};
constexpr FitFieldInfo kDiveSettings[] = {
    number(2, "gf_low", "uint8", Uint8),
    number(3, "gf_high", "uint8", Uint8),
    timestamp,
};
constexpr FitFieldInfo kDiveGas[] = {
    number(0, "helium_content", "uint8", Uint8),
    number(1, "oxygen_content", "uint8", Uint8),
    named(2, "status", kDiveGasStatus),
    named(3, "mode", kDiveGasMode),
    message_index,
};
// reference_index names the lap that a summary describes, by its message_index. bottom_time has a
// scale of 1000 but surface_interval does not; both are seconds once the scale is applied.
constexpr FitFieldInfo kDiveSummary[] = {
    number(0, "reference_mesg", "mesg_num", Uint16),
    number(1, "reference_index", "message_index", Uint16),
    number(2, "avg_depth", "uint32", Uint32, 1000.0),
    number(3, "max_depth", "uint32", Uint32, 1000.0),
    number(4, "surface_interval", "uint32", Uint32),
    number(6, "end_cns", "uint8", Uint8),
    number(9, "o2_toxicity", "uint16", Uint16),
    number(10, "dive_number", "uint32", Uint32),
    number(11, "bottom_time", "uint32", Uint32, 1000.0),
    timestamp,
};

// Messages in ascending number.
constexpr FitMessageInfo kMessages[] = {
    {0, "file_id", kFileId},
    {18, "session", kSession},
    {19, "lap", kLap},
    {20, "record", kRecord},
    {21, "event", kEventFields},
    {23, "device_info", kDeviceInfo},
    {kFitFieldDescription, "field_description", kFieldDescription},
    {kFitDeveloperDataId, "developer_data_id", kDeveloperDataId},
    {258, "dive_settings", kDiveSettings},
    {259, "dive_gas", kDiveGas},
    {268, "dive_summary", kDiveSummary},
};

}  // namespace

// The upper three bits are masked off before the lookup, so 0x8C gives 12, uint32z. Five bits
// reach 31 but the table ends at 16, so 0x11 to 0x1F return null and callers must check.
const FitBaseTypeInfo* fit_base_type(std::uint8_t byte) {
  const std::size_t number = byte & 0x1F;
  return number < kBaseTypes.size() ? &kBaseTypes[number] : nullptr;
}

// Finds the first row not below `value`, then checks that it is an exact match. For event 31 the
// search stops at 32 and the result is empty. The comparison is done in 64 bits, so a value of
// 4294967296 is not cut down to 0 and mistaken for "timer".
std::optional<std::string_view> fit_enum_name(const FitEnumType& type, std::uint64_t value) {
  const auto it = std::lower_bound(type.values.begin(), type.values.end(), value,
                                   [](const FitEnumValue& v, std::uint64_t x) { return v.value < x; });
  if (it == type.values.end() || it->value != value) return std::nullopt;
  return it->name;
}

// The span views the static table and stays valid for the life of the program.
std::span<const FitMessageInfo> fit_profile_messages() { return kMessages; }

// A linear scan is enough for so short a table and does not depend on the order of its rows. The
// pointer refers to the static table; null means the message has no entry.
const FitMessageInfo* find_fit_message(std::uint16_t number) {
  for (const FitMessageInfo& m : kMessages) {
    if (m.number == number) return &m;
  }
  return nullptr;
}

// Field numbers have meaning only within their message: 3 is serial_number in file_id but
// max_depth in dive_summary. The returned pointer goes into the array behind `message.fields` and
// is null for a field without an entry.
const FitFieldInfo* find_fit_field(const FitMessageInfo& message, std::uint8_t number) {
  for (const FitFieldInfo& f : message.fields) {
    if (f.number == number) return &f;
  }
  return nullptr;
}

}  // namespace quorvane::computers::garmin
