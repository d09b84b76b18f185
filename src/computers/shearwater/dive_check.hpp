#pragma once
// Whether the log records a download produced are the dive the computer
// recorded.
//
// The Shearwater protocol carries no checksum, and the log is an XOR chain:
// one bit changed on the way changes that bit in every later record, the
// closing and final records included; a block lost, sent twice or out of
// turn shifts every later record by the difference between two records.
// Such a log still parses. What catches it is that a dive log says most
// things twice:
//  - its record sequence: the opening records first and in order, then the
//    samples and events, then the closing records in order, the final
//    record last;
//  - what cannot change during a dive, written by the opening records and
//    again by the closing and final records: the computer's serial number,
//    firmware and log version, the dive number, the sample interval and
//    format, the surface pressure, the time zone and language;
//  - the closing record's dive length, end and maximum depth against the
//    dive's start, its samples and their interval; the events' times
//    against the dive;
//  - values no dive computer records: depths past any diver's reach, water
//    that is not liquid, more oxygen than the water's pressure holds, gases
//    of more than 100 %, an open-circuit sample on a gas the computer does
//    not hold.
// A log that fails one of them is refused with a text naming what
// disagreed. A change that keeps every one of them (a low bit of a value
// nothing else repeats) cannot be told from a dive.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "json/value.hpp"

namespace quorvane::computers::shearwater {

// Every refusal starts with this.
inline constexpr std::string_view kCorrupted = "Dive download corrupted: ";

class DiveLogCheck {
 public:
  // The next record, as parse_log_record made it, in arrival order. Once a
  // record has shown that the log is not the dive, the rest are not looked at.
  void add(const json::Value& record);
  // The log can no longer be the dive, whatever follows: the refusal.
  const std::optional<std::string>& failure() const { return failure_; }
  // Once every record has come: ok, or the refusal.
  Status finish() const;

 private:
  // Where in its record sequence the log is.
  enum class Part { Start, Opening, Body, Closing, Final };
  struct Gas {
    std::uint64_t o2 = 0;
    std::uint64_t he = 0;
    friend bool operator==(const Gas&, const Gas&) = default;
  };

  void fail(std::string why);
  bool in_sequence(std::uint64_t type);
  void check_sample(const json::Value& sample);
  void check_sub_samples(const json::Value& group);
  std::optional<std::string> whole_dive() const;
  std::optional<std::string> same_throughout() const;
  std::optional<std::string> gases_held(std::vector<Gas>& held) const;
  std::optional<std::string> timing() const;
  // The member `key` of the first opening, closing or final record of
  // `type`; as an unsigned integer, 0 when it has none.
  const json::Value* frame_value(std::uint64_t type, std::string_view key) const;
  std::uint64_t frame_uint(std::uint64_t type, std::string_view key) const;

  Part part_ = Part::Start;
  std::uint64_t last_type_ = 0;
  std::optional<std::string> failure_;
  // The opening, closing and final records, in arrival order.
  std::vector<json::Value> frame_records_;
  // What the opening records say about how samples are written.
  std::optional<std::uint64_t> depth_units_;
  std::optional<std::uint64_t> temp_units_;
  std::uint64_t surface_mbar_ = 0;
  // The samples (type 1), counted; the deepest of them.
  std::size_t samples_ = 0;
  std::uint64_t deepest_ = 0;
  bool sub_samples_ = false;
  // Each open-circuit gas the samples breathed, with the first sample on it.
  std::vector<std::pair<Gas, std::size_t>> breathed_;
  std::size_t events_ = 0;
  std::uint64_t last_event_time_ = 0;
};

}  // namespace quorvane::computers::shearwater
