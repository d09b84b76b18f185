/*
 * Builds one dive from the rows gathered from a FIT file, either for one lap or for the whole
 * file. The lap's start and elapsed time, or the first record when there is no lap, set a time
 * window; records and events inside it become samples and events in minutes from its start.
 * Summary figures, positions and gas settings are then filled in from the most specific source
 * that has them. The rows are searched through indices sorted by time, which can be built once and
 * shared between the laps of a file.
 */
#include "computers/garmin/fit_dives.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace quorvane::computers::garmin {
namespace {

// An event can arrive as its profile name or as its number in text form, and both spellings give
// the same kind. Others pass through unchanged.
std::string event_kind(const std::string& event) {
  if (event == "dive_gas_switched" || event == "57") return "diveGasSwitched";
  if (event == "dive_alert" || event == "56") return "diveAlert";
  return event;
}

// The lap's window ends its elapsed time, in whole seconds, after its start.
// A lap that would run past the end of the 32-bit clock ends there.
std::uint32_t window_end(const FitLap& lap) {
  // Elapsed time is kept in minutes, so 45.508 minutes gives 2730.48 and rounds to 2730 seconds.
  // The sum below is made in 64 bits so that it cannot wrap to an end before the start.
  const double seconds = std::round(lap.elapsed_min * 60.0);
  const std::uint64_t end = std::uint64_t{lap.start_time} + clamp_u32(seconds);
  return end > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(end);
}

// The first summary whose reference equals the lap's index wins. A lap without an index or a match
// falls back to the file's summary. The result refers into `context`, which must outlive it.
const FitDiveSummary& summary_for(const FitFileContext& context, const FitLap* lap) {
  if (lap != nullptr && lap->message_index) {
    for (const auto& [reference, summary] : context.lap_summaries) {
      if (reference == *lap->message_index) return summary;
    }
  }
  return context.file_summary;
}

// Returns row positions sorted by time and leaves the rows in place. The stable sort keeps rows
// with equal stamps in file order.
template <class Row>
std::vector<std::uint32_t> by_time(const std::vector<Row>& rows) {
  std::vector<std::uint32_t> order(rows.size());
  std::iota(order.begin(), order.end(), 0U);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return rows[a].timestamp < rows[b].timestamp; });
  return order;
}

// The positions of the rows stamped within [start, end] (no end: from start
// on), in file order.
template <class Row>
std::vector<std::uint32_t> within(const std::vector<Row>& rows, const std::vector<std::uint32_t>& order,
                                  std::uint32_t start, std::optional<std::uint32_t> end) {
  const auto stamp_below = [&](std::uint32_t at, std::uint32_t t) { return rows[at].timestamp < t; };
  const auto first = std::lower_bound(order.begin(), order.end(), start, stamp_below);
  // upper_bound keeps rows stamped exactly at the end, so the window includes both its limits.
  const auto last = end ? std::upper_bound(first, order.end(), *end,
                                           [&](std::uint32_t t, std::uint32_t at) { return t < rows[at].timestamp; })
                        : order.end();
  std::vector<std::uint32_t> picked(first, last);
  // The slice is in time order; sorting the positions themselves brings back file order.
  std::sort(picked.begin(), picked.end());
  return picked;
}

}  // namespace

// The result holds positions in the context's rows, so it is valid only while those vectors stay
// unchanged.
FitTimeOrder fit_time_order(const FitFileContext& context) {
  return FitTimeOrder{by_time(context.records), by_time(context.events)};
}

std::optional<FitDive> read_fit_samples(const FitFileContext& context, const FitLap* lap) {
  return read_fit_samples(context, lap, fit_time_order(context));
}

// Returns nothing when there is no lap and no record, or when a lap's window holds no record.
// Events alone do not make a dive.
std::optional<FitDive> read_fit_samples(const FitFileContext& context, const FitLap* lap, const FitTimeOrder& order) {
  std::uint32_t start = 0;
  std::optional<std::uint32_t> end;
  if (lap != nullptr) {
    start = lap->start_time;
    end = window_end(*lap);
  } else {
    // Every gathered record has a timestamp.
    if (context.records.empty()) return std::nullopt;
    start = context.records.front().timestamp;
  }
  // Both stamps become doubles before the subtraction; as unsigned numbers, an earlier stamp would
  // wrap to a huge time.
  const auto minutes = [&](std::uint32_t t) { return (static_cast<double>(t) - static_cast<double>(start)) / 60.0; };

  FitDive dive;
  dive.start_time = start;
  std::optional<FitPosition> first_position;
  std::optional<FitPosition> last_position;
  for (const std::uint32_t at : within(context.records, order.records, start, end)) {
    const FitRecordRow& r = context.records[at];
    FitSample s;
    s.time_min = minutes(r.timestamp);
    s.depth = r.depth.value_or(0.0);
    s.temperature = r.temperature;
    s.po2 = r.po2;
    s.ndl_min = r.ndl_min;
    s.next_stop_depth = r.next_stop_depth;
    s.next_stop_min = r.next_stop_min;
    s.cns_load = r.cns_load;
    dive.samples.push_back(s);
    if (r.position) {
      if (!first_position) first_position = r.position;
      last_position = r.position;
    }
  }
  if (lap != nullptr && dive.samples.empty()) return std::nullopt;

  for (const std::uint32_t at : within(context.events, order.events, start, end)) {
    const FitEventRow& e = context.events[at];
    FitEvent event;
    event.kind = event_kind(e.event);
    event.detail = e.dive_alert;
    // An explicit gas_switched value comes first. The generic data field counts as a gas index
    // just for gas switch events, since it means something else in others.
    if (e.gas_switched) {
      event.gas_index = clamp_u32(*e.gas_switched);
    } else if (event.kind == "diveGasSwitched" && e.data) {
      event.gas_index = clamp_u32(*e.data);
    }
    event.time_min = minutes(e.timestamp);
    dive.events.push_back(std::move(event));
  }

  const FitDiveSummary& summary = summary_for(context, lap);
  dive.max_depth = summary.max_depth;
  dive.avg_depth = summary.avg_depth;
  dive.surface_interval = summary.surface_interval;
  dive.end_cns = summary.end_cns;
  dive.o2_toxicity = summary.o2_toxicity;
  dive.dive_number = summary.dive_number;

  // A lap's own elapsed time takes precedence, then the recorded bottom time, then the time of the
  // last sample.
  if (lap != nullptr) {
    dive.duration_min = lap->elapsed_min;
  } else if (summary.bottom_time) {
    dive.duration_min = *summary.bottom_time;
  } else if (!dive.samples.empty()) {
    dive.duration_min = dive.samples.back().time_min;
  }

  dive.entry_position = first_position;
  // Without a position in the samples, the lap's start is used, then the session's. The exit has
  // no session fallback, as the session supplies a start position alone.
  if (!dive.entry_position) {
    dive.entry_position = lap != nullptr && lap->start_position ? lap->start_position : context.session_position;
  }
  dive.exit_position = last_position;
  if (!dive.exit_position && lap != nullptr) dive.exit_position = lap->end_position;

  dive.dive_mode = context.dive_mode;
  dive.gf_low = context.gf_low;
  dive.gf_high = context.gf_high;
  dive.gases = context.gases;
  return dive;
}

}  // namespace quorvane::computers::garmin
