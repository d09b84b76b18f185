#pragma once
// The two records every dive-computer path hands to the front end: the list
// entry of one dive stored on a computer (ManifestEntry) and the downloaded
// dive itself (DiveDocument). Shearwater and Garmin fill them from their own
// data; the JSON forms are the same for both.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"

namespace quorvane::computers {

// One dive listed on a computer. All twelve members are always written.
struct ManifestEntry {
  std::string id;  // key of the dive within its computer
  std::uint64_t dive_number = 0;
  std::uint64_t start_time = 0;
  std::optional<std::uint64_t> end_time;
  std::uint64_t duration = 0;
  std::optional<double> max_depth;  // in depth_units; a value that is not finite is written as null
  std::optional<double> avg_depth;
  std::vector<std::uint8_t> record_address_start;
  std::vector<std::uint8_t> record_address_end;
  std::string depth_units;    // "meters", "feet" or "unknown"
  std::string computer_mode;  // the computer's dive mode text
  std::uint64_t manifest_version = 0;
};

// The entry as a JSON object with its members in the record's order. Written
// as built (json::KeyOrder::AsBuilt) it is the Shearwater listing's member
// order; written with sorted keys it is the Garmin form.
json::Value manifest_entry_value(const ManifestEntry& entry);

// A downloaded or imported dive: header values, samples, end-of-dive values
// and events. Every object in it is an ordered map keyed by text: it is
// written with sorted keys (json::KeyOrder::Sorted) and a key set twice keeps
// its last value, so readers never depend on member order.
struct DiveDocument {
  json::Object opening;
  std::vector<json::Value> samples;  // one object per sample, in dive order
  json::Object closing;
  std::vector<json::Value> events;   // one object per event, in dive order
};

// {"closing", "events", "opening", "samples"}; write it with sorted keys.
json::Value dive_document_value(DiveDocument document);

// Sets `key` in an object used as an ordered map: replaces the member of that
// key, or appends one.
void put(json::Object& map, std::string_view key, json::Value value);

}  // namespace quorvane::computers
