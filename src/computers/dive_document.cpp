/*
 * Builds the JSON trees for listing entries and downloaded dives, and offers the keyed set that
 * lets a plain member list serve as a map. Nothing is turned into text here, so the key order is
 * settled by whoever writes the value.
 */
#include "computers/dive_document.hpp"

#include <utility>

#include "json/write.hpp"

namespace quorvane::computers {
namespace {

// Widens each byte to an integer, so {0x05, 0x01} is written as [5, 1].
json::Value byte_list(const std::vector<std::uint8_t>& bytes) {
  json::Array out;
  out.reserve(bytes.size());
  for (std::uint8_t b : bytes) out.emplace_back(static_cast<std::uint64_t>(b));
  return out;
}

}  // namespace

json::Value manifest_entry_value(const ManifestEntry& entry) {
  json::Value out = json::Value::object();
  out.push("id", entry.id);
  out.push("dive_number", entry.dive_number);
  out.push("start_time", entry.start_time);
  out.push("end_time", json::or_null(entry.end_time));
  out.push("duration", entry.duration);
  out.push("max_depth", json::or_null(entry.max_depth));
  out.push("avg_depth", json::or_null(entry.avg_depth));
  out.push("record_address_start", byte_list(entry.record_address_start));
  out.push("record_address_end", byte_list(entry.record_address_end));
  out.push("depth_units", entry.depth_units);
  out.push("computer_mode", entry.computer_mode);
  out.push("manifest_version", entry.manifest_version);
  return out;
}

// Taken by value so that a caller can move a long sample list in and no sample is copied on the
// way.
json::Value dive_document_value(DiveDocument document) {
  json::Value out = json::Value::object();
  out.push("closing", json::Value(std::move(document.closing)));
  out.push("events", json::Value(json::Array(std::move(document.events))));
  out.push("opening", json::Value(std::move(document.opening)));
  out.push("samples", json::Value(json::Array(std::move(document.samples))));
  return out;
}

// A linear search, so each call costs more as the object grows; a replaced member keeps its
// position.
void put(json::Object& map, std::string_view key, json::Value value) {
  for (json::Member& member : map) {
    if (member.key == key) {
      member.value = std::move(value);
      return;
    }
  }
  map.push_back(json::Member{std::string(key), std::move(value)});
}

}  // namespace quorvane::computers
