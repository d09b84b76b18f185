#include "computers/shearwater/dive_check.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include <fmt/format.h>

#include "computers/shearwater/log_record.hpp"
#include "json/write.hpp"

namespace quorvane::computers::shearwater {
namespace {

constexpr std::string_view kMissingClosing =
    "Dive download incomplete: the dive's opening or closing records are missing";

// Depths are written in tenths of the dive's unit, 0 metres and 1 feet; a
// unit the computer does not name gets the looser bound of the two.
constexpr std::uint64_t kMetres = 0;
constexpr std::uint64_t kFeet = 1;
constexpr double kMetresPerFoot = 0.3048;

// No diver, nor any dive computer's depth sensor, goes past 400 m.
constexpr double kDeepestMetres = 400;
// Sea water weighs at most about 0.103 bar a metre; with the highest surface
// pressure on earth, the deepest dive's pressure in mbar.
constexpr double kBarPerMetre = 0.104;
constexpr double kHighestSurfaceMbar = 1100;
constexpr auto kDeepestMbar =
    static_cast<std::uint64_t>(kHighestSurfaceMbar + kDeepestMetres * kBarPerMetre * 1000);

// The computer's thermometer: water is liquid between about -2 and 40 degrees,
// and a computer brought from a hot car or frozen air may read past that in
// its first samples, but never below -30 or above 70 (in degrees Celsius).
constexpr int kColdestC = -30;
constexpr int kHottestC = 70;
constexpr int kColdestF = -22;
constexpr int kHottestF = 158;
constexpr std::uint64_t kCelsius = 0;
constexpr std::uint64_t kFahrenheit = 1;

// Oxygen cannot press harder than the water around the diver (pure oxygen);
// a sensor may read a quarter high, and 0.1 bar more, before a computer
// votes it out.
constexpr double kSensorOverRead = 1.25;
constexpr double kSensorOffsetBar = 0.1;

// How far the deepest point can lie from the deepest sample: a diver moves
// at most 3 m a second, so no deeper than that for a sample interval on the
// way down and back (and past the first or last sample for one interval).
constexpr double kFastestMetresPerSecond = 3;
// The longest sample interval a computer logs, for a log that names none.
constexpr std::uint64_t kLongestIntervalMs = 60000;
// Depth and maximum depth are rounded each to its own tenth; a computer may
// filter the maximum differently from the samples: one unit of slack.
constexpr std::uint64_t kMaxDepthSlackTenths = 10;

// Gas fractions are whole percentages.
constexpr std::uint64_t kWhole = 100;
constexpr int kGasSlots = 5;

// The dive modes whose samples breathe the gases programmed in the opening
// and closing records; gauge, ppO2-display and freedive samples carry no
// programmed gas.
constexpr std::uint64_t kGaugeMode = 2;
constexpr std::uint64_t kPpo2DisplayMode = 3;
constexpr std::uint64_t kFreediveMode = 7;

// What the opening records write and the closing and final records write
// again, none of which can change during a dive, with the words the
// refusal uses.
struct Constant {
  std::string_view key;
  std::string_view name;
};
constexpr Constant kConstants[] = {
    {"dive_number", "dive number"},
    {"serial_number", "serial number"},
    {"firmware_version", "firmware version"},
    {"log_version", "log version"},
    {"log_sample_rate_ms", "sample interval"},
    {"expected_log_sample_format", "sample format"},
    {"surface_pressure_mbars", "surface pressure"},
    {"timezone_offset", "time zone"},
    {"dst", "daylight saving time"},
    {"language", "language"},
};

std::optional<std::uint64_t> uint_of(const json::Value& record, std::string_view key) {
  const json::Value* v = record.is_object() ? record.find(key) : nullptr;
  if (v == nullptr || v->kind() != json::Kind::UInt) return std::nullopt;
  return v->as_uint();
}

std::uint64_t uint_or(const json::Value& record, std::string_view key, std::uint64_t otherwise) {
  return uint_of(record, key).value_or(otherwise);
}

// 8 and 16-bit temperatures are stored as unsigned bytes; below zero they
// wrap around.
int as_signed(std::uint64_t value, int bits) {
  const auto v = static_cast<std::int64_t>(value);
  return static_cast<int>(v >= (std::int64_t{1} << (bits - 1)) ? v - (std::int64_t{1} << bits) : v);
}

// Tenths of the dive's unit as metres; a unit the computer does not name as
// metres, the deeper reading.
double tenths_to_metres(std::uint64_t tenths, std::optional<std::uint64_t> units) {
  return static_cast<double>(tenths) / 10 * (units == kFeet ? kMetresPerFoot : 1.0);
}

// The deepest depth a computer can write, in tenths of the dive's unit.
std::uint64_t deepest_tenths(std::optional<std::uint64_t> units) {
  const double metres_per_unit = units == kMetres ? 1.0 : kMetresPerFoot;
  return static_cast<std::uint64_t>(kDeepestMetres / metres_per_unit * 10);
}

std::string depth_text(std::uint64_t tenths, std::optional<std::uint64_t> units) {
  const char* unit = units == kFeet ? "ft" : units == kMetres ? "m" : "units";
  return fmt::format("{:.1f} {}", static_cast<double>(tenths) / 10, unit);
}

// A temperature in tenths of a degree of the dive's unit; a unit the
// computer does not name gets the wider range of the two.
bool thermometer_reads(int tenths, std::optional<std::uint64_t> units) {
  const int coldest = units == kFahrenheit ? kColdestF : kColdestC;
  const int hottest = units == kCelsius ? kHottestC : kHottestF;
  return tenths >= coldest * 10 && tenths <= hottest * 10;
}

std::string kind_of_frame_record(std::uint64_t type) {
  if (type == kFinalRecord) return "final record";
  if (type >= kFirstClosingRecord && type <= kLastClosingRecord) {
    return fmt::format("closing record {}", type - kFirstClosingRecord);
  }
  return fmt::format("opening record {}", type - kFirstOpeningRecord);
}

bool is_opening(std::uint64_t type) { return type >= kFirstOpeningRecord && type <= kLastOpeningRecord; }
bool is_closing(std::uint64_t type) { return type >= kFirstClosingRecord && type <= kLastClosingRecord; }

}  // namespace

void DiveLogCheck::fail(std::string why) {
  if (!failure_) failure_ = fmt::format("{}{}", kCorrupted, why);
}

// Opening records 0 to 7 open the log, in order, each once; samples, events
// and records of kinds this program does not read follow; then the closing
// records in order, each once; the final record ends it.
bool DiveLogCheck::in_sequence(std::uint64_t type) {
  const bool opening = is_opening(type);
  const bool closing = is_closing(type);
  const auto out_of_order = [&] {
    fail(fmt::format("a record of type {} comes out of the order of a dive log", type));
    return false;
  };
  switch (part_) {
    case Part::Start:
      if (type != kFirstOpeningRecord) {
        fail("the dive does not begin with its opening record");
        return false;
      }
      part_ = Part::Opening;
      break;
    case Part::Opening:
      if (opening) {
        if (type <= last_type_) return out_of_order();
      } else if (closing) {
        part_ = Part::Closing;
      } else if (type == kFinalRecord) {
        return out_of_order();
      } else {
        part_ = Part::Body;
      }
      break;
    case Part::Body:
      if (opening || type == kFinalRecord) return out_of_order();
      if (closing) part_ = Part::Closing;
      break;
    case Part::Closing:
      if (type == kFinalRecord) {
        part_ = Part::Final;
      } else if (!closing || type <= last_type_) {
        return out_of_order();
      }
      break;
    case Part::Final:
      fail("records follow the dive's final record");
      return false;
  }
  // An extension adds to the sample before it.
  if (type == kSampleExtensionRecord && samples_ == 0 && !sub_samples_) return out_of_order();
  if (opening || closing) last_type_ = type;
  return true;
}

void DiveLogCheck::add(const json::Value& record) {
  if (failure_) return;
  const auto type = uint_of(record, "log_type");
  if (!type || !in_sequence(*type)) return;
  if (*type == kSampleRecord) {
    check_sample(record);
  } else if (*type == kSubSampleRecord) {
    check_sub_samples(record);
  } else if (*type == kEventRecord) {
    ++events_;
    const std::uint64_t time = uint_or(record, "timestamp", 0);
    if (events_ > 1 && time < last_event_time_) {
      fail(fmt::format("event {} is dated before the event before it", events_));
    }
    last_event_time_ = time;
  } else if (is_opening(*type) || is_closing(*type) || *type == kFinalRecord) {
    if (is_opening(*type)) {
      if (const auto units = uint_of(record, "depth_units")) depth_units_ = units;
      if (const auto units = uint_of(record, "temp_units")) temp_units_ = units;
      if (const auto mbar = uint_of(record, "surface_pressure_mbars")) surface_mbar_ = *mbar;
    }
    frame_records_.push_back(record);
  }
}

void DiveLogCheck::check_sample(const json::Value& sample) {
  const std::size_t n = ++samples_;
  const std::uint64_t depth = uint_or(sample, "depth", 0);
  if (depth > deepest_tenths(depth_units_)) {
    return fail(fmt::format("sample {} reads a depth of {}, deeper than any dive computer measures", n,
                            depth_text(depth, depth_units_)));
  }
  deepest_ = std::max(deepest_, depth);

  const Gas gas{uint_or(sample, "o2_percent", 0), uint_or(sample, "he_percent", 0)};
  if (gas.o2 > kWhole || gas.he > kWhole || gas.o2 + gas.he > kWhole) {
    return fail(fmt::format("sample {} breathes {} % oxygen and {} % helium, more than a whole gas", n, gas.o2,
                            gas.he));
  }
  const json::Value* open_circuit = sample.find("status_open_circuit");
  if (open_circuit != nullptr && open_circuit->is_bool() && open_circuit->as_bool() &&
      std::none_of(breathed_.begin(), breathed_.end(), [&](const auto& b) { return b.first == gas; })) {
    breathed_.emplace_back(gas, n);
  }

  const int temp = as_signed(uint_or(sample, "water_temp", 0), 8);
  if (!thermometer_reads(temp * 10, temp_units_)) {
    return fail(fmt::format("sample {} reads a water temperature of {} degrees, which no water has", n, temp));
  }

  // The most oxygen the water's pressure at this depth allows, in hundredths
  // of a bar; with no surface pressure written, the highest there is.
  const double surface_bar = (surface_mbar_ > 0 ? static_cast<double>(surface_mbar_) : kHighestSurfaceMbar) / 1000;
  const double ambient_bar = surface_bar + tenths_to_metres(depth, depth_units_) * kBarPerMetre;
  const std::uint64_t ppo2 = uint_or(sample, "avg_ppo2", 0);
  if (static_cast<double>(ppo2) > (ambient_bar * kSensorOverRead + kSensorOffsetBar) * 100) {
    return fail(fmt::format("sample {} reads a ppO2 of {:.2f} bar at {}, more than the water's pressure there", n,
                            static_cast<double>(ppo2) / 100, depth_text(depth, depth_units_)));
  }
}

void DiveLogCheck::check_sub_samples(const json::Value& group) {
  const json::Value* slots = group.find("sub_samples");
  if (slots == nullptr || !slots->is_array()) return;
  for (const json::Value& slot : slots->as_array()) {
    sub_samples_ = true;
    const std::uint64_t mbar = uint_or(slot, "depth_mbar", 0);
    if (mbar > kDeepestMbar) {
      return fail(
          fmt::format("a sub-sample reads a pressure of {} mbar, deeper than any dive computer measures", mbar));
    }
    const int temp = as_signed(uint_or(slot, "temp_x10", 0), 16);
    if (!thermometer_reads(temp, temp_units_)) {
      return fail(fmt::format("a sub-sample reads a water temperature of {:.1f} degrees, which no water has",
                              static_cast<double>(temp) / 10));
    }
  }
}

Status DiveLogCheck::finish() const {
  if (failure_) return make_error(*failure_, ErrorKind::Protocol);
  if (auto why = whole_dive()) return make_error(std::move(*why), ErrorKind::Protocol);
  return ok_status();
}

const json::Value* DiveLogCheck::frame_value(std::uint64_t type, std::string_view key) const {
  for (const json::Value& record : frame_records_) {
    if (uint_of(record, "log_type") == type) return record.find(key);
  }
  return nullptr;
}

std::uint64_t DiveLogCheck::frame_uint(std::uint64_t type, std::string_view key) const {
  const json::Value* v = frame_value(type, key);
  return v != nullptr && v->kind() == json::Kind::UInt ? v->as_uint() : 0;
}

std::optional<std::string> DiveLogCheck::whole_dive() const {
  const auto has = [&](std::uint64_t type) {
    return std::any_of(frame_records_.begin(), frame_records_.end(),
                       [&](const json::Value& r) { return uint_of(r, "log_type") == type; });
  };
  if (!has(kFirstOpeningRecord) || !has(kFirstClosingRecord)) return std::string(kMissingClosing);
  if (auto why = same_throughout()) return why;
  std::vector<Gas> held;
  if (auto why = gases_held(held)) return why;

  const json::Value* mode = frame_value(kFirstOpeningRecord + 4, "computer_mode_id");
  const bool programmed_gases = mode != nullptr && mode->kind() == json::Kind::UInt &&
                                mode->as_uint() != kGaugeMode && mode->as_uint() != kPpo2DisplayMode &&
                                mode->as_uint() != kFreediveMode;
  if (programmed_gases) {
    for (const auto& [gas, first] : breathed_) {
      // 0/0 is no gas written at all.
      if (gas == Gas{} || std::find(held.begin(), held.end(), gas) != held.end()) continue;
      return fmt::format("{}sample {} breathes {}/{} on open circuit, a gas the computer does not hold", kCorrupted,
                         first, gas.o2, gas.he);
    }
  }
  return timing();
}

std::optional<std::string> DiveLogCheck::same_throughout() const {
  for (const Constant& c : kConstants) {
    const json::Value* first = nullptr;
    for (const json::Value& record : frame_records_) {
      const json::Value* v = record.find(c.key);
      if (v == nullptr) continue;
      if (first == nullptr) {
        first = v;
      } else if (!(*v == *first)) {
        return fmt::format("{}the {}'s {} ({}) differs from the opening records' ({})", kCorrupted,
                           kind_of_frame_record(uint_or(record, "log_type", 0)), c.name, json::write(*v),
                           json::write(*first));
      }
    }
  }
  return std::nullopt;
}

// The ten gases of the opening records and the ten of the closing ones:
// none holds more than a whole gas. `held` gets them all.
std::optional<std::string> DiveLogCheck::gases_held(std::vector<Gas>& held) const {
  for (const auto& [first_record, which] :
       {std::pair{kFirstOpeningRecord, "opening"}, {kFirstClosingRecord, "closing"}}) {
    const auto first = first_record;  // a lambda may not capture a structured binding (clang 14)
    // A slot's oxygen is in the first record of the two, its helium in
    // either; an absent value is 0.
    const auto value = [&](const std::string& key) {
      return std::max(frame_uint(first, key), frame_uint(first + 1U, key));
    };
    for (std::string_view circuit : {"oc", "cc"}) {
      for (int slot = 0; slot < kGasSlots; ++slot) {
        const Gas gas{value(fmt::format("gas_{}_{}_o2", slot, circuit)),
                      value(fmt::format("gas_{}_{}_he", slot, circuit))};
        if (gas.o2 > kWhole || gas.he > kWhole || gas.o2 + gas.he > kWhole) {
          return fmt::format("{}the {} records' {} gas {} holds {} % oxygen and {} % helium, more than a whole gas",
                             kCorrupted, which, circuit == "oc" ? "open-circuit" : "diluent", slot + 1, gas.o2,
                             gas.he);
        }
        held.push_back(gas);
      }
    }
  }
  return std::nullopt;
}

// The closing record's length, end and maximum depth against the dive's
// start and its samples.
std::optional<std::string> DiveLogCheck::timing() const {
  const auto length = static_cast<std::int64_t>(frame_uint(kFirstClosingRecord, "dive_length"));
  const auto start = static_cast<std::int64_t>(frame_uint(kFirstOpeningRecord, "dive_start"));
  const auto end = static_cast<std::int64_t>(frame_uint(kFirstClosingRecord, "dive_end"));
  // The computer ends a dive this long after the diver surfaced; its end may
  // be counted from either moment.
  const auto end_delay = static_cast<std::int64_t>(frame_uint(kFirstOpeningRecord + 2, "end_dive_delay"));
  // Both are whole seconds: one second of rounding.
  const std::int64_t span = end - start;
  if (span - length < -1 || span - length > end_delay + 1) {
    return fmt::format("{}the closing record's dive end lies {} s after the dive's start, which does not fit its "
                       "dive length of {} s",
                       kCorrupted, span, length);
  }

  const std::uint64_t max_depth = frame_uint(kFirstClosingRecord, "max_depth_x10");
  if (max_depth > deepest_tenths(depth_units_)) {
    return fmt::format("{}the closing record's maximum depth of {} is deeper than any dive computer measures",
                       kCorrupted, depth_text(max_depth, depth_units_));
  }
  // A freedive log writes its samples as sub-samples only.
  if (samples_ == 0 && sub_samples_) return std::nullopt;

  const auto interval_ms = static_cast<std::int64_t>(frame_uint(kFirstOpeningRecord + 5, "log_sample_rate_ms"));
  if (interval_ms > 0) {
    // Samples come one an interval from the dive's start; the last within an
    // interval of its end, or two for a first sample one interval in; none
    // after the end.
    const std::int64_t last = (static_cast<std::int64_t>(samples_) - 1) * interval_ms;
    if (last < length * 1000 - 2 * interval_ms || last > span * 1000 + 1000) {
      return fmt::format("{}the closing record's dive length of {} s does not fit {} samples {:g} s apart",
                         kCorrupted, length, samples_, static_cast<double>(interval_ms) / 1000);
    }
  }
  if (samples_ == 0) return std::nullopt;
  const double interval_s =
      static_cast<double>(interval_ms > 0 ? static_cast<std::uint64_t>(interval_ms) : kLongestIntervalMs) / 1000;
  const double units_per_metre = depth_units_ == kMetres ? 1.0 : 1 / kMetresPerFoot;
  const double reach_tenths = kFastestMetresPerSecond * interval_s * units_per_metre * 10;
  if (deepest_ > max_depth + kMaxDepthSlackTenths ||
      static_cast<double>(max_depth) > static_cast<double>(deepest_) + reach_tenths) {
    return fmt::format("{}the closing record's maximum depth of {} disagrees with the deepest sample, {}", kCorrupted,
                       depth_text(max_depth, depth_units_), depth_text(deepest_, depth_units_));
  }
  return std::nullopt;
}

}  // namespace quorvane::computers::shearwater
