#include "computers/garmin/fit_dives.hpp"

#include <cmath>

namespace quorvane::computers::garmin {
namespace {

std::string event_kind(const std::string& event) {
  if (event == "dive_gas_switched" || event == "57") return "diveGasSwitched";
  if (event == "dive_alert" || event == "56") return "diveAlert";
  return event;
}

// The lap's window ends its elapsed time, in whole seconds, after its start.
// A lap that would run past the end of the 32-bit clock ends there.
std::uint32_t window_end(const FitLap& lap) {
  const double seconds = std::round(lap.elapsed_min * 60.0);
  const std::uint64_t end = std::uint64_t{lap.start_time} + clamp_u32(seconds);
  return end > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(end);
}

const FitDiveSummary& summary_for(const FitFileContext& context, const FitLap* lap) {
  if (lap != nullptr && lap->message_index) {
    for (const auto& [reference, summary] : context.lap_summaries) {
      if (reference == *lap->message_index) return summary;
    }
  }
  return context.file_summary;
}

}  // namespace

std::optional<FitDive> read_fit_samples(const FitFileContext& context, const FitLap* lap) {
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
  const auto inside = [&](std::uint32_t t) { return start <= t && (!end || t <= *end); };
  const auto minutes = [&](std::uint32_t t) { return (static_cast<double>(t) - static_cast<double>(start)) / 60.0; };

  FitDive dive;
  dive.start_time = start;
  std::optional<FitPosition> first_position;
  std::optional<FitPosition> last_position;
  for (const FitRecordRow& r : context.records) {
    if (!inside(r.timestamp)) continue;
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

  for (const FitEventRow& e : context.events) {
    if (!inside(e.timestamp)) continue;
    FitEvent event;
    event.kind = event_kind(e.event);
    event.detail = e.dive_alert;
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

  if (lap != nullptr) {
    dive.duration_min = lap->elapsed_min;
  } else if (summary.bottom_time) {
    dive.duration_min = *summary.bottom_time;
  } else if (!dive.samples.empty()) {
    dive.duration_min = dive.samples.back().time_min;
  }

  dive.entry_position = first_position;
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
