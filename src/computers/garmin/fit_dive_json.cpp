/*
 * Turns one dive into the dive document, either as a tree of JSON values or as text appended to a
 * string. Both ways go through the same builders for the opening, closing, samples and events, so
 * a change to a builder reaches both. Samples carry no gas of their own: a lookup built from the
 * dive's gases and gas switches supplies the oxygen and helium share for each sample's time.
 */
#include "computers/garmin/fit_dive_json.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "json/write.hpp"

namespace quorvane::computers::garmin {
namespace {

// Whole numbers, halves away from zero.
double nearest(double x) { return std::round(x); }

// Scales first and rounds after, so 1.304 with factor 100 gives 130. A missing value stays null
// and is not turned into 0.
json::Value nearest_or_null(const std::optional<double>& x, double factor) {
  return x ? json::Value(nearest(*x * factor)) : json::Value();
}

// Only the gap between the first two samples counts. Times of 0 and 1/6 min give 10000 ms, the
// rounding taking up the error of the fraction. Fewer than two samples, or a gap that is zero or
// negative, give 1000.
std::uint64_t sample_rate_ms(const std::vector<FitSample>& samples) {
  constexpr std::uint64_t kDefault = 1000;
  if (samples.size() < 2) return kDefault;
  const double ms = nearest((samples[1].time_min - samples[0].time_min) * 60000.0);
  return ms > 0.0 ? clamp_u64(ms) : kDefault;
}

// Any status other than exactly "disabled" counts as in use.
bool enabled(const FitGas& gas) { return gas.status != "disabled"; }

// Which gas was breathed at each moment of the dive: the last switch at or
// before it, else the first gas in use.
class GasAtTime {
 public:
  // Keeps a reference to the dive's gases, so the dive must outlive this object. The switches are
  // copied.
  explicit GasAtTime(const FitDive& dive) : gases_(dive.gases) {
    for (const FitEvent& e : dive.events) {
      if (e.gas_index) switches_.emplace_back(e.time_min, *e.gas_index);
    }
    // The search in at() needs this order. A stable sort keeps switches of equal time in event
    // order, so the later event wins.
    std::stable_sort(switches_.begin(), switches_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }

  // With switches at 10 and 25 min, a time of 25 takes the second, 12 the first, and 9.9 comes
  // before both and takes the first enabled gas.
  std::pair<double, double> at(double time_min) const {
    const auto after = std::upper_bound(switches_.begin(), switches_.end(), time_min,
                                        [](double t, const auto& s) { return t < s.first; });
    std::optional<std::uint32_t> wanted;
    if (after != switches_.begin()) {
      wanted = std::prev(after)->second;
    } else if (const FitGas* first = first_enabled()) {
      wanted = first->message_index;
    }
    if (wanted) {
      // Gases are matched by message_index, not by their place in the list. An index that no gas
      // has falls through to the first enabled gas, then to the first gas of all, then to 21%
      // oxygen without helium.
      for (const FitGas& g : gases_) {
        if (g.message_index == *wanted) return {g.oxygen, g.helium};
      }
    }
    if (const FitGas* first = first_enabled()) return {first->oxygen, first->helium};
    if (!gases_.empty()) return {gases_.front().oxygen, gases_.front().helium};
    return {21.0, 0.0};
  }

 private:
  const FitGas* first_enabled() const {
    const auto it = std::find_if(gases_.begin(), gases_.end(), enabled);
    return it == gases_.end() ? nullptr : &*it;
  }

  const std::vector<FitGas>& gases_;
  std::vector<std::pair<double, std::uint32_t>> switches_;
};

json::Object opening_of(const FitDive& dive) {
  json::Object m;
  put(m, "dive_number", std::uint64_t{dive.dive_number.value_or(0)});
  put(m, "dive_start", std::uint64_t{dive.start_time});
  put(m, "depth_units", std::uint64_t{0});
  put(m, "log_sample_rate_ms", sample_rate_ms(dive.samples));
  put(m, "computer_mode", computer_mode_for(dive.dive_mode));
  put(m, "gf_low", json::or_null(dive.gf_low));
  put(m, "gf_high", json::or_null(dive.gf_high));
  // Counts disabled gases too. The keys below carry message_index, which need not run from 0 to
  // the count less one.
  put(m, "gas_count", std::uint64_t{dive.gases.size()});
  for (const FitGas& gas : dive.gases) {
    const bool diluent = gas.mode == "closedCircuitDiluent";
    const std::string_view circuit = diluent ? "cc" : "oc";
    // A diluent with index 1 gets four keys, gas_1_cc_o2, gas_1_cc_he and the same two with oc;
    // any other gas gets only the oc pair.
    put(m, fmt::format("gas_{}_{}_o2", gas.message_index, circuit), gas.oxygen);
    put(m, fmt::format("gas_{}_{}_he", gas.message_index, circuit), gas.helium);
    if (diluent) {
      // A diluent can be breathed open circuit too (bailout on the diluent).
      put(m, fmt::format("gas_{}_oc_o2", gas.message_index), gas.oxygen);
      put(m, fmt::format("gas_{}_oc_he", gas.message_index), gas.helium);
    }
  }
  return m;
}

json::Value sample_of(const FitSample& s, std::pair<double, double> gas) {
  json::Object m;
  put(m, "depth", nearest(s.depth * 10.0));
  // A missing stop depth is written as 0 here, not as null.
  put(m, "deco_ceiling", s.next_stop_depth ? nearest(*s.next_stop_depth) : 0.0);
  // One key holds two readings: the stop's time while a stop deeper than 0 is ahead, otherwise the
  // no-decompression time. A stop without a time gives null and does not fall back to the other.
  const bool stop_ahead = s.next_stop_depth && *s.next_stop_depth > 0.0;
  put(m, "next_stop_or_ndl_time", stop_ahead ? nearest_or_null(s.next_stop_min, 1.0) : nearest_or_null(s.ndl_min, 1.0));
  put(m, "water_temp", json::or_null(s.temperature));
  put(m, "avg_ppo2", nearest_or_null(s.po2, 100.0));
  put(m, "o2_percent", gas.first);
  put(m, "he_percent", gas.second);
  put(m, "cns", json::or_null(s.cns_load));
  return m;
}

json::Value text_or_null(const std::optional<std::string>& text) { return text ? json::Value(*text) : json::Value(); }

json::Object closing_of(const FitDive& dive, const std::optional<std::string>& serial_number,
                        const std::optional<std::string>& product, const std::optional<std::string>& firmware_version) {
  json::Object m;
  put(m, "max_depth_x10", nearest_or_null(dive.max_depth, 10.0));
  put(m, "avg_depth_x10", nearest_or_null(dive.avg_depth, 10.0));
  put(m, "dive_length", nearest(dive.duration_min * 60.0));
  // The start is in Unix seconds, so this is a moment, while dive_length is a span: 45.5 min gives
  // a length of 2730 and an end 2730 after the start.
  put(m, "dive_end", nearest(dive.duration_min * 60.0 + dive.start_time));
  put(m, "cns", json::or_null(dive.end_cns));
  put(m, "serial_number", text_or_null(serial_number));
  put(m, "product", text_or_null(product));
  put(m, "firmware_version", text_or_null(firmware_version));
  put(m, "surface_interval_min", json::or_null(dive.surface_interval));
  put(m, "otu", json::or_null(dive.o2_toxicity));
  const auto& entry = dive.entry_position;
  const auto& exit = dive.exit_position;
  put(m, "entry_lat", entry ? json::Value(entry->lat) : json::Value());
  put(m, "entry_lon", entry ? json::Value(entry->lon) : json::Value());
  put(m, "exit_lat", exit ? json::Value(exit->lat) : json::Value());
  put(m, "exit_lon", exit ? json::Value(exit->lon) : json::Value());
  return m;
}

json::Value event_of(const FitEvent& e) {
  json::Object m;
  put(m, "timestamp", nearest(e.time_min * 60.0));
  put(m, "event_type", e.kind);
  put(m, "detail", text_or_null(e.detail));
  return m;
}

}  // namespace

// The match is exact and case-sensitive; every other mode, an empty one included, gives "OC".
std::string computer_mode_for(std::string_view dive_mode) {
  if (dive_mode == "apneaHunting" || dive_mode == "apnea") return "Freedive";
  if (dive_mode == "gauge") return "Gauge";
  if (dive_mode == "ccr") return "CC";
  return "OC";
}

// The outer keys are written by hand, and KeyOrder::Sorted orders only the values inside them, so
// a new member has to go in at its alphabetical place.
void write_fit_dive(std::string& out, const FitDive& dive, const std::optional<std::string>& serial_number,
                    const std::optional<std::string>& product, const std::optional<std::string>& firmware_version) {
  // The document's members in ascending order of their keys.
  const auto write_all = [&out](const auto& items, auto value_of) {
    // Each element's value is built, written and dropped before the next; an empty list gives
    // "[]".
    out += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i > 0) out += ',';
      json::write_to(out, value_of(items[i]), json::KeyOrder::Sorted);
    }
    out += ']';
  };
  out += R"({"closing":)";
  json::write_to(out, json::Value(closing_of(dive, serial_number, product, firmware_version)), json::KeyOrder::Sorted);
  out += R"(,"events":)";
  write_all(dive.events, event_of);
  out += R"(,"opening":)";
  json::write_to(out, json::Value(opening_of(dive)), json::KeyOrder::Sorted);
  out += R"(,"samples":)";
  // Made once per dive, so that the switches are gathered and sorted once and not for every
  // sample.
  const GasAtTime gas(dive);
  write_all(dive.samples, [&gas](const FitSample& s) { return sample_of(s, gas.at(s.time_min)); });
  out += '}';
}

DiveDocument fit_dive_to_json(const FitDive& dive, const std::optional<std::string>& serial_number,
                              const std::optional<std::string>& product,
                              const std::optional<std::string>& firmware_version) {
  DiveDocument doc;
  doc.opening = opening_of(dive);
  const GasAtTime gas(dive);
  doc.samples.reserve(dive.samples.size());
  for (const FitSample& s : dive.samples) doc.samples.push_back(sample_of(s, gas.at(s.time_min)));
  doc.closing = closing_of(dive, serial_number, product, firmware_version);
  doc.events.reserve(dive.events.size());
  for (const FitEvent& e : dive.events) doc.events.push_back(event_of(e));
  return doc;
}

}  // namespace quorvane::computers::garmin
