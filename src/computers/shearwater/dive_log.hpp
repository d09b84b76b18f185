#pragma once
// A downloaded Shearwater dive log as a dive document: the parsed records
// sorted into opening values, samples, closing values and events, with the
// mean depth and, when the computer recorded none, the ascent and descent
// rates worked out from the samples.
#include <cstdint>
#include <vector>

#include "computers/dive_document.hpp"
#include "json/value.hpp"

namespace quorvane::computers::shearwater {

// The records as parse_log_record made them, in the order they arrived.
// Never fails; records of a kind the document has no place for are dropped.
DiveDocument assemble_dive_log(const std::vector<json::Value>& records);

struct DiveRates {
  std::uint32_t max_descent = 0;
  std::uint32_t avg_descent = 0;
  std::uint32_t max_ascent = 0;
  std::uint32_t avg_ascent = 0;
};

// Rates between consecutive samples, in `depth` units per minute, for
// samples `interval_ms` apart. All zero for an interval of 0 or fewer than
// two samples.
DiveRates dive_rates(const std::vector<json::Value>& samples, std::uint32_t interval_ms);

}  // namespace quorvane::computers::shearwater
