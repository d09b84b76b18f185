/*
 * Turns one 32-byte log record into a JSON object, driven by tables of offset, form and key.
 * parse_log_record chooses a path from byte 0: samples, sub-sample groups and closing records have
 * builders of their own, the other known types go through add_fields with their table, and an
 * unknown type keeps its bytes as hex text. field_value turns the bytes of one table entry into a
 * value. A closing record is read with the table of the opening record 16 types lower, then
 * adjusted. Nothing is remembered between records, so they can be parsed in any order.
 */
#include "computers/shearwater/log_record.hpp"

#include <algorithm>
#include <span>
#include <string>
#include <string_view>

#include "computers/dive_document.hpp"
#include "computers/shearwater/framing.hpp"

namespace quorvane::computers::shearwater {
namespace {

// The form fixes how many bytes are read at the offset, one to four, and whether the value comes
// out as a number or as text. A new form needs its own case in field_value; without one the field
// would come out as null.
enum class Form : std::uint8_t {
  U8,
  U16,
  U24,
  U32,
  S16,
  S32,
  Hex3,
  Hex4,
  Name,  // two ISO 8859-1 characters
  ComputerMode,
  BatteryType,
  Language,
  Product,
};

// The offset counts from the start of the span given to add_fields, which is the whole record or,
// for kSubSampleSlot, one slot. Offset plus width must stay inside that span because field_value
// does not check it: in a record, 30 is the highest offset for a U16 and 28 for a U32.
struct Field {
  std::uint8_t offset;
  Form form;
  std::string_view key;
};

using Layout = std::span<const Field>;

// Byte 12 has no entry because sample() splits it into separate booleans.
constexpr Field kSample[] = {
    {1, Form::U16, "depth"},
    {3, Form::U16, "next_stop_depth"},
    {5, Form::U16, "tts"},
    {7, Form::U8, "avg_ppo2"},
    {8, Form::U8, "o2_percent"},
    {9, Form::U8, "he_percent"},
    {10, Form::U8, "next_stop_or_ndl_time"},
    {11, Form::U8, "battery_pct_or_voltage_x10"},
    {13, Form::U8, "o2_sensor_1_mv"},
    {14, Form::U8, "water_temp"},
    {15, Form::U8, "o2_sensor_2_mv"},
    {16, Form::U8, "o2_sensor_3_mv"},
    {17, Form::U16, "battery_voltage_x100"},
    {19, Form::U8, "ppo2_setpoint"},
    {20, Form::U16, "ai_t2_data"},
    {22, Form::U8, "gtr"},
    {23, Form::U8, "cns"},
    {24, Form::U8, "deco_ceiling"},
    {25, Form::U8, "gf99"},
    {26, Form::U16, "at_plus_5"},
    {28, Form::U16, "ai_t1_data"},
    {30, Form::U16, "sac"},
};

// Bits 0 to 5 of sample byte 12, least significant first.
constexpr std::string_view kSampleStatus[] = {
    "status_gas_switch_needed", "status_external_ppo2", "status_high_setpoint",
    "status_sc_mode",           "status_open_circuit",  "status_bailout_ccr",
};
constexpr std::uint8_t kSampleStatusOffset = 12;

// One of the four slots of a sub-sample group, at the slot's offsets.
constexpr Field kSubSampleSlot[] = {
    {1, Form::U16, "depth_mbar"},
    {3, Form::U16, "temp_x10"},
    {5, Form::S16, "ascent_rate_mbar_min"},
    {7, Form::U8, "battery_x10"},
};
// Four slots of 8 bytes fill the 32-byte record exactly, so the loop in sub_samples ends on a slot
// boundary.
constexpr std::size_t kSlotSize = 8;

// Also the base for closing record 32, so a field added here appears there too unless its key is
// put in kClosing32Removed.
constexpr Field kOpening16[] = {
    {2, Form::U16, "dive_number"},
    {4, Form::U8, "gf_low"},
    {5, Form::U8, "gf_high"},
    {6, Form::U16, "surface_time"},
    {8, Form::U8, "depth_units"},
    {9, Form::U8, "battery_voltage_x10"},
    {10, Form::U16, "cns"},
    {12, Form::U32, "dive_start"},
    {16, Form::U8, "o2_status"},
    {17, Form::U8, "ppo2_low_x100"},
    {18, Form::U8, "ppo2_high_x100"},
    {19, Form::U8, "firmware_version"},
    {20, Form::U8, "gas_0_oc_o2"},
    {21, Form::U8, "gas_1_oc_o2"},
    {22, Form::U8, "gas_2_oc_o2"},
    {23, Form::U8, "gas_3_oc_o2"},
    {24, Form::U8, "gas_4_oc_o2"},
    {25, Form::U8, "gas_0_cc_o2"},
    {26, Form::U8, "gas_1_cc_o2"},
    {27, Form::U8, "gas_2_cc_o2"},
    {28, Form::U8, "gas_3_cc_o2"},
    {29, Form::U8, "gas_4_cc_o2"},
    {30, Form::U8, "gas_0_oc_he"},
    {31, Form::U8, "gas_1_oc_he"},
};

// The ten helium values span two records: open-circuit gases 0 and 1 end record 16, and the other
// eight start this one. The gf_low and gf_high keys occur in both records, each read from its own
// bytes.
constexpr Field kOpening17[] = {
    {1, Form::U8, "gas_2_oc_he"},
    {2, Form::U8, "gas_3_oc_he"},
    {3, Form::U8, "gas_4_oc_he"},
    {4, Form::U8, "gas_0_cc_he"},
    {5, Form::U8, "gas_1_cc_he"},
    {6, Form::U8, "gas_2_cc_he"},
    {7, Form::U8, "gas_3_cc_he"},
    {8, Form::U8, "gas_4_cc_he"},
    {9, Form::U8, "ccr_auto_sp_switch_up_lo_hi"},
    {10, Form::U8, "ccr_auto_sp_switch_up_depth"},
    {11, Form::U8, "ccr_auto_sp_switch_up_hi_lo"},
    {12, Form::U8, "ccr_auto_sp_switch_down_depth"},
    {13, Form::U8, "is_single_ppo2_sensor"},
    {14, Form::U8, "gf_low"},
    {15, Form::U8, "gf_high"},
    {16, Form::U16, "surface_pressure_mbars"},
    {18, Form::Hex4, "serial_number"},
};

// Bytes 17 and 27 have no entry, so their content does not reach the JSON.
constexpr Field kOpening18[] = {
    {1, Form::U32, "error_flags_0"},
    {5, Form::U32, "error_flags_1"},
    {9, Form::U32, "error_acks_0"},
    {13, Form::U32, "error_acks_1"},
    {18, Form::U8, "deco_model"},
    {19, Form::U8, "vpm_b_conservatism"},
    {20, Form::U8, "solenoid_depth_compensation"},
    {21, Form::U8, "oc_min_ppo2_x100"},
    {22, Form::U8, "oc_max_ppo2_x100"},
    {23, Form::U8, "oc_deco_ppo2_x100"},
    {24, Form::U8, "cc_min_ppo2_x100"},
    {25, Form::U8, "cc_max_ppo2_x100"},
    {26, Form::U8, "sensor_display"},
    {28, Form::U8, "last_stop_depth"},
    {29, Form::U16, "end_dive_delay"},
    {31, Form::U8, "clock_format"},
};

// The last field ends at byte 23. Closing record 35 relies on that, since its extra fields start
// at byte 24.
constexpr Field kOpening19[] = {
    {1, Form::U8, "title_color"},
    {2, Form::U8, "show_ppo2_in_oc_mode"},
    {3, Form::U16, "salinity"},
    {5, Form::U8, "gfs_value"},
    {6, Form::U8, "calibration_status"},
    {7, Form::U16, "sensor_1_calibration"},
    {9, Form::U16, "sensor_2_calibration"},
    {11, Form::U16, "sensor_3_calibration"},
    {13, Form::U8, "sensor_1_adc_offset"},
    {14, Form::U8, "sensor_2_adc_offset"},
    {15, Form::U8, "sensor_3_adc_offset"},
    {16, Form::U8, "rms_temp_sticks_enabled"},
    {17, Form::U8, "rms_warmup_flags"},
    {18, Form::U8, "rms_ready_flags"},
    {19, Form::U8, "rms_scrubber_rate"},
    {20, Form::U16, "current_rct"},
    {22, Form::U16, "current_rst"},
};

// Bytes 1 and 9 are each read twice, as a name and as the raw number. A value beyond the name
// table shows as "Unknown" in the first member but can still be told apart by its id.
constexpr Field kOpening20[] = {
    {1, Form::ComputerMode, "computer_mode"},
    {1, Form::U8, "computer_mode_id"},
    {2, Form::U8, "revo2_co2_temp_gender"},
    {3, Form::U16, "co2_temp_weight"},
    {5, Form::U16, "battery_voltage_x100"},
    {7, Form::U8, "battery_gauge_available"},
    {8, Form::U8, "battery_percent_remaining"},
    {9, Form::BatteryType, "battery_type"},
    {9, Form::U8, "battery_type_id"},
    {10, Form::U8, "battery_setting"},
    {11, Form::U16, "battery_warning_level_x100"},
    {13, Form::U16, "battery_critical_level_x100"},
    {16, Form::U8, "log_version"},
    {17, Form::U16, "gas_states"},
    {19, Form::U8, "temp_units"},
    {20, Form::U32, "error_flags_2"},
    {24, Form::U32, "error_acks_2"},
    {28, Form::U8, "ai_mode"},
    {29, Form::U8, "gtr_mode"},
    {30, Form::U8, "ai_units"},
};

// timezone_offset is the one signed field in the opening tables: bytes FF FF FF FF give -1, not
// 4294967295.
constexpr Field kOpening21[] = {
    {1, Form::Hex3, "ai_t1_serial"},
    {6, Form::U16, "ai_t1_max_psi"},
    {8, Form::U16, "ai_t1_reserve_psi"},
    {10, Form::Hex3, "ai_t2_serial"},
    {15, Form::U16, "ai_t2_max_psi"},
    {17, Form::U16, "ai_t2_reserve_psi"},
    {23, Form::U16, "log_sample_rate_ms"},
    {25, Form::U8, "expected_log_sample_format"},
    {26, Form::S32, "timezone_offset"},
    {30, Form::U8, "dst"},
    {31, Form::Language, "language"},
};

// The ai_t3 keys are split over two records: the serial and the two psi limits end this one, the
// on flag and the name begin record 23.
constexpr Field kOpening22[] = {
    {1, Form::U16, "total_stack_time"},
    {3, Form::U16, "remaining_stack_time"},
    {5, Form::U8, "sub_mode_oc_rec"},
    {6, Form::U32, "total_on_time"},
    {10, Form::U24, "depth_alert"},
    {13, Form::U24, "time_alert"},
    {16, Form::U24, "low_ndl_alert"},
    {19, Form::U8, "ai_t1_on"},
    {20, Form::Name, "ai_t1_name"},
    {22, Form::U8, "ai_t2_on"},
    {23, Form::Name, "ai_t2_name"},
    {25, Form::Hex3, "ai_t3_serial"},
    {28, Form::U16, "ai_t3_max_psi"},
    {30, Form::U16, "ai_t3_reserve_psi"},
};

constexpr Field kOpening23[] = {
    {1, Form::U8, "ai_t3_on"},
    {2, Form::Name, "ai_t3_name"},
    {4, Form::Hex3, "ai_t4_serial"},
    {7, Form::U16, "ai_t4_max_psi"},
    {9, Form::U16, "ai_t4_reserve_psi"},
    {11, Form::U8, "ai_t4_on"},
    {12, Form::Name, "ai_t4_name"},
    {14, Form::U16, "ai_sidemount_switch_psi"},
    {16, Form::U32, "error_flags_3"},
    {20, Form::U32, "error_acks_3"},
    {24, Form::U8, "extended_dive_samples_in_log"},
};

// Indexed by type minus 16 for opening records and by type minus 32 for closing ones, so the order
// must follow the record types and the length must cover both ranges. Types 23 and 39 both reach
// the last index, 7.
constexpr Layout kOpenings[] = {kOpening16, kOpening17, kOpening18, kOpening19,
                                kOpening20, kOpening21, kOpening22, kOpening23};

// What a closing record changes in the layout of its opening twin.
constexpr std::string_view kClosing32Removed[] = {"gf_low", "gf_high", "depth_units", "dive_start", "surface_time"};
// These reuse bytes that kOpening16 reads differently: 4 and 5 hold gf_low and gf_high there, 6 to
// 8 surface_time and depth_units, 12 to 15 dive_start. The old keys must therefore be in
// kClosing32Removed, or the same bytes would be reported under two meanings.
constexpr Field kClosing32Added[] = {
    {4, Form::U16, "max_depth_x10"},
    {6, Form::U24, "dive_length"},
    {12, Form::U32, "dive_end"},
};
// kOpening17 ends at byte 21, so these fields overlap nothing and no key has to be removed.
constexpr Field kClosing33Added[] = {
    {22, Form::U16, "max_descent_rate"},
    {24, Form::U16, "avg_descent_rate"},
    {26, Form::U16, "max_ascent_rate"},
    {28, Form::U16, "avg_ascent_rate"},
};
constexpr Field kClosing35Added[] = {
    {24, Form::U16, "min_rct"},
    {26, Form::U16, "dive_time_with_min_rct"},
    {28, Form::U16, "min_rst"},
    {30, Form::U16, "dive_time_with_min_rst"},
};
// Fills bytes 19 to 22, the gap that kOpening21 leaves between ai_t2_reserve_psi and
// log_sample_rate_ms.
constexpr Field kClosing37Added[] = {
    {19, Form::U32, "last_avg_sac_x100"},
};

constexpr Field kEvent[] = {
    {1, Form::U8, "event_type"},
    {4, Form::U32, "timestamp"},
};
// Read in addition to kEvent, and only when byte 1 equals kBookmark. For other event types the
// bytes from 8 on are not reported.
constexpr Field kBookmarkEvent[] = {
    {8, Form::U32, "compass_heading"},
    {12, Form::U32, "tag_type"},
};
constexpr std::uint8_t kBookmark = 38;

constexpr Field kSampleExtension[] = {
    {1, Form::U16, "ai_t3_data"},
    {3, Form::U16, "ai_t4_data"},
    {5, Form::U16, "xccr_hp_dil_psi"},
    {7, Form::U16, "xccr_hp_o2_psi"},
};

// The product is null when kProducts has no name for the number, so readers of this object must
// accept a null there.
constexpr Field kFinal[] = {
    {2, Form::Hex4, "serial_number"},
    {9, Form::U8, "checksum"},
    {10, Form::U8, "firmware_version"},
    {12, Form::U8, "log_version"},
    {13, Form::Product, "product"},
};

// An entry's position is the number the computer stores, so entries must not be reordered: 6 is
// "OC Rec". dive_mode_name in the manifest code holds the same list, and a new mode has to be
// added to both to be named in both places.
constexpr std::string_view kComputerModes[] = {"CC/BO", "OC Tec", "Gauge",   "PPO2 Display",
                                               "SC/BO", "CC/BO 2", "OC Rec", "Freedive"};
constexpr std::string_view kBatteryTypes[] = {"Unknown",    "1.5V Alkaline", "1.5V Lithium",
                                              "1.2V NiMH",  "3.6V Saft",     "3.7V Li-Ion"};
constexpr std::string_view kLanguages[] = {"English", "Chinese", "Japanese", "Korean",
                                           "Russian", "French",  "German",   "Spanish",
                                           "Italian", "Traditional Chinese", "Portuguese", "Polish"};
// Empty where the table names no product (1 is not a model).
constexpr std::string_view kProducts[] = {"Pursuit", "",      "Predator", "Petrel",   "Nerd",     "Perdix",
                                          "Perdix AI", "Nerd 2", "Teric",  "Peregrine", "Petrel 3", "Perdix 2"};

// The index comes straight from the record, so it is checked against N, the length the compiler
// deduces from the array. kBatteryTypes has six entries: 5 gives "3.7V Li-Ion" and 6 gives
// "Unknown".
template <std::size_t N>
json::Value table_text(const std::string_view (&table)[N], std::uint8_t index) {
  return index < N ? json::Value(table[index]) : json::Value("Unknown");
}

// Reads big-endian by shifting in one byte at a time: 01 2C gives 0x012C, which is 300. The caller
// must keep offset + size within the span, and size at 8 or less so that no high byte is shifted
// out.
std::uint64_t unsigned_at(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t size) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < size; ++i) v = (v << 8) | bytes[offset + i];
  return v;
}

// ISO 8859-1 maps each byte to the code point of the same number.
std::string latin1_to_utf8(std::span<const std::uint8_t> bytes) {
  std::string out;
  for (std::uint8_t b : bytes) {
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else {
      // Code points 80 to FF need two UTF-8 bytes, the top two bits in the first and the low six
      // in the second: E9 becomes C3 A9.
      out.push_back(static_cast<char>(0xC0 | (b >> 6)));
      out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

// Trusts the table entry to fit the span, for both the direct reads and the subspan calls, so
// layouts and spans have to be matched by the caller.
json::Value field_value(std::span<const std::uint8_t> bytes, const Field& f) {
  const std::size_t at = f.offset;
  switch (f.form) {
    case Form::U8: return unsigned_at(bytes, at, 1);
    case Form::U16: return unsigned_at(bytes, at, 2);
    case Form::U24: return unsigned_at(bytes, at, 3);
    case Form::U32: return unsigned_at(bytes, at, 4);
    // Narrowing to 16 bits first restores the sign: FF F6 is read as 65526 and becomes -10.
    // Widening the unsigned value directly would leave it at 65526.
    case Form::S16: return static_cast<std::int64_t>(static_cast<std::int16_t>(unsigned_at(bytes, at, 2)));
    case Form::S32: return static_cast<std::int64_t>(static_cast<std::int32_t>(unsigned_at(bytes, at, 4)));
    case Form::Hex3: return hex_text(bytes.subspan(at, 3));
    case Form::Hex4: return hex_text(bytes.subspan(at, 4));
    case Form::Name: return latin1_to_utf8(bytes.subspan(at, 2));
    case Form::ComputerMode: return table_text(kComputerModes, bytes[at]);
    case Form::BatteryType: return table_text(kBatteryTypes, bytes[at]);
    case Form::Language: return table_text(kLanguages, bytes[at]);
    case Form::Product: {
      const std::uint8_t model = bytes[at];
      // A number without a name gives null here, not the text "Unknown" that table_text returns
      // for the other tables.
      if (model >= std::size(kProducts) || kProducts[model].empty()) return nullptr;
      return kProducts[model];
    }
  }
  return nullptr;
}

// Works through the layout in table order. A second call on the same object adds another table's
// fields, which is how closing() and bookmark events extend a base layout.
void add_fields(json::Object& object, std::span<const std::uint8_t> bytes, Layout layout) {
  for (const Field& f : layout) put(object, f.key, field_value(bytes, f));
}

// Puts log_type in before any field, so it is the first member of the object.
json::Object with_type(std::uint8_t type) {
  json::Object object;
  object.push_back(json::Member{"log_type", json::Value(static_cast<std::uint64_t>(type))});
  return object;
}

json::Value sample(const LogRecord& r) {
  json::Object object = with_type(kSampleRecord);
  add_fields(object, r, kSample);
  const std::uint8_t status = r[kSampleStatusOffset];
  // Shifting brings each flag down to bit 0. A status of 0x14 has bits 2 and 4 set, so
  // status_high_setpoint and status_open_circuit are true and the other four false; bits 6 and 7
  // are ignored.
  for (std::size_t bit = 0; bit < std::size(kSampleStatus); ++bit) {
    put(object, kSampleStatus[bit], json::Value(((status >> bit) & 1U) != 0));
  }
  return object;
}

// The first slot includes the record's type byte. The slot table starts at offset 1, so the same
// offsets work for all four slots: the second slot's depth is at record byte 9.
json::Value sub_samples(const LogRecord& r) {
  json::Array slots;
  for (std::size_t at = 0; at < kLogRecordSize; at += kSlotSize) {
    const auto slot = std::span<const std::uint8_t>(r).subspan(at, kSlotSize);
    // A zero depth ends the group, and any slots after it are dropped whatever they hold. If the
    // first slot is zero, the result still has sub_samples, as an empty array.
    if (unsigned_at(slot, 1, 2) == 0) break;
    json::Object object = with_type(kSubSampleRecord);
    add_fields(object, slot, kSubSampleSlot);
    slots.emplace_back(std::move(object));
  }
  json::Object object = with_type(kSubSampleRecord);
  object.push_back(json::Member{"sub_samples", json::Value(std::move(slots))});
  return object;
}

// The type must be from 32 to 39, which parse_log_record checks first; other values would index
// outside kOpenings.
json::Value closing(const LogRecord& r, std::uint8_t type) {
  json::Object object = with_type(type);
  add_fields(object, r, kOpenings[type - kFirstClosingRecord]);
  switch (type) {
    case 32:
      std::erase_if(object, [](const json::Member& m) {
        return std::find(std::begin(kClosing32Removed), std::end(kClosing32Removed), m.key) !=
               std::end(kClosing32Removed);
      });
      add_fields(object, r, kClosing32Added);
      break;
    case 33: add_fields(object, r, kClosing33Added); break;
    case 35: add_fields(object, r, kClosing35Added); break;
    case 37: add_fields(object, r, kClosing37Added); break;
    // Types 34, 36, 38 and 39 use the layout of their opening twin unchanged.
    default: break;
  }
  return object;
}

}  // namespace

// The closing range is tested before the subtraction inside closing(), and the opening range
// likewise before the index below, so a type between the ranges, such as 24 or 40, reaches the raw
// branch and never touches kOpenings.
json::Value parse_log_record(const LogRecord& record) {
  const std::uint8_t type = record[0];
  if (type == kSampleRecord) return sample(record);
  if (type == kSubSampleRecord) return sub_samples(record);
  if (type >= kFirstClosingRecord && type <= kLastClosingRecord) return closing(record, type);

  json::Object object = with_type(type);
  if (type >= kFirstOpeningRecord && type <= kLastOpeningRecord) {
    add_fields(object, record, kOpenings[type - kFirstOpeningRecord]);
  } else if (type == kEventRecord) {
    add_fields(object, record, kEvent);
    if (record[1] == kBookmark) add_fields(object, record, kBookmarkEvent);
  } else if (type == kSampleExtensionRecord) {
    add_fields(object, record, kSampleExtension);
  } else if (type == kFinalRecord) {
    add_fields(object, record, kFinal);
  } else {
    // The hex text covers the whole record, type byte included, so nothing is lost for a type
    // without a table.
    put(object, "raw", hex_text(record));
  }
  return object;
}

}  // namespace quorvane::computers::shearwater
