#include "tools/adherence.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <string_view>
#include <system_error>

#include "json/write.hpp"
#include "text/format.hpp"
#include "json/members.hpp"

namespace quorvane::tools {
namespace {

// A sample this close to the planned depth counts as on plan.
constexpr double kWithinPlanM = 3.0;
// A planned point this deep relative to the plan's deepest marks working depth.
constexpr double kWorkingDepthShare = 0.9;
// Samples this close to a stop's depth count as time at that stop.
constexpr double kStopBandM = 1.5;
// Two planned stops closer than this are the same stop.
constexpr double kSameStopM = 1e-6;
// Depth changes smaller than this are breathing, buoyancy and sensor noise,
// not a reversal of the profile.
constexpr double kReversalM = 4.0;
constexpr std::size_t kMinSawtoothSamples = 20;
constexpr double kMinSawtoothDepthM = 10.0;
// Samples taken while moving faster than this compare a loop that is still
// catching up with a depth change: they say nothing about setpoint control.
constexpr double kSetpointSteadyRateMpm = 5.0;
constexpr double kPpo2LimitBar = 1.6;
constexpr double kAscentRateLimitMpm = 10.0;

// Largest value, NaNs passed over, 0 for none.
template <class It, class F>
double max_or_zero(It begin, It end, F get) {
  double m = 0.0;
  for (It it = begin; it != end; ++it) m = std::fmax(m, get(*it));
  return m;
}

double planned_depth_at(const std::vector<PlannedStep>& planned, double t) {
  if (planned.empty()) return 0.0;
  if (t <= planned.front().time) return planned.front().depth;
  if (t >= planned.back().time) return planned.back().depth;
  for (std::size_t i = 0; i + 1 < planned.size(); ++i) {
    const PlannedStep& a = planned[i];
    const PlannedStep& b = planned[i + 1];
    if (t <= b.time) {
      const double span = b.time - a.time;
      if (span <= 0.0) return b.depth;
      return a.depth + (t - a.time) / span * (b.depth - a.depth);
    }
  }
  return planned.back().depth;
}

enum class Heading : uint8_t { Undecided, Deeper, Shallower };

// Direction changes of a depth sequence with hysteresis, less the one turn
// every dive has at the bottom.
uint32_t reversals(const std::vector<double>& depths) {
  if (depths.empty()) return 0;
  Heading heading = Heading::Undecided;
  double reference = depths.front();
  uint32_t changes = 0;
  for (double d : depths) {
    if (heading != Heading::Shallower && d < reference - kReversalM) {
      if (heading != Heading::Undecided) ++changes;
      heading = Heading::Shallower;
      reference = d;
    } else if (heading != Heading::Deeper && d > reference + kReversalM) {
      if (heading != Heading::Undecided) ++changes;
      heading = Heading::Deeper;
      reference = d;
    } else if (heading == Heading::Deeper) {
      reference = std::fmax(reference, d);
    } else if (heading == Heading::Shallower) {
      reference = std::fmin(reference, d);
    }
  }
  return changes == 0 ? 0 : changes - 1;
}

// Grade of `value` against ascending inclusive upper bounds; above the last is
// the highest grade.
template <std::size_t N>
uint8_t ordinal(double value, const double (&bounds)[N]) {
  for (std::size_t i = 0; i < N; ++i) {
    if (value <= bounds[i]) return static_cast<uint8_t>(i);
  }
  return static_cast<uint8_t>(N);
}

constexpr double kAscentRateBounds[] = {10, 12, 15, 18};
constexpr double kShortfallBounds[] = {0.05, 0.15, 0.3, 0.5};
constexpr double kStopShapeBounds[] = {0.05, 0.12, 0.2, 0.3};
constexpr double kSetpointBounds[] = {0.05, 0.1, 0.2, 0.3};

std::string_view severity_name(DifferenceSeverity s) {
  switch (s) {
    case DifferenceSeverity::Note: return "note";
    case DifferenceSeverity::Warn: return "warn";
    case DifferenceSeverity::Info: break;
  }
  return "info";
}

// A figure placed in a text, to the tenth: depth gauges and dive-computer
// clocks give no more, and sums and differences of times would otherwise read
// "1.8999999999999986" where the diver recorded 1.9. Whole values keep no
// ".0". The report's numeric members keep the full values.
std::string tenths(double value) {
  const double snapped = std::round(value * 10.0) / 10.0 + 0.0;  // + 0.0: no "-0"
  // Past 1e307 the tenfold overflows; such a value is whole anyway.
  return text::shortest(std::isfinite(snapped) ? snapped : value);
}

bool is_short(const StopComparison& s) { return s.planned_min >= 1.0 && s.actual_min < s.planned_min - 1.0; }

std::vector<StopComparison> planned_stops(const std::vector<PlannedStep>& planned) {
  std::vector<StopComparison> stops;
  for (std::size_t i = 1; i < planned.size(); ++i) {
    const PlannedStep& step = planned[i];
    if (step.type != "stop") continue;
    const double duration = step.time - planned[i - 1].time;
    auto same = std::find_if(stops.begin(), stops.end(),
                             [&](const StopComparison& s) { return std::fabs(s.depth_m - step.depth) <= kSameStopM; });
    if (same != stops.end()) {
      same->planned_min += duration;
    } else {
      stops.push_back(StopComparison{step.depth, duration, 0.0});
    }
  }
  std::stable_sort(stops.begin(), stops.end(),
                   [](const StopComparison& a, const StopComparison& b) { return a.depth_m > b.depth_m; });
  return stops;
}

void grade_setpoint(const std::vector<PlannedStep>& planned, const std::vector<ActualSample>& actual,
                    AdherenceReport& r) {
  std::size_t carrying = 0;
  std::size_t used = 0;
  double sum = 0.0;
  for (std::size_t i = 0; i < actual.size(); ++i) {
    const ActualSample& s = actual[i];
    if (!s.ppo2_bar) continue;
    ++carrying;
    std::optional<double> target;
    for (const PlannedStep& p : planned) {
      if (p.time <= s.time_min && p.ppo2) target = p.ppo2;
    }
    if (!target) continue;
    if (i > 0) {
      const ActualSample& prev = actual[i - 1];
      const double dt = s.time_min - prev.time_min;
      if (prev.time_min < s.time_min && std::fabs(s.depth_m - prev.depth_m) / dt > kSetpointSteadyRateMpm) continue;
    }
    sum += std::fabs(*s.ppo2_bar - *target);
    ++used;
  }
  if (used > 0 && static_cast<double>(used) >= static_cast<double>(carrying) / 2.0) {
    const double mean = sum / static_cast<double>(used);
    r.mean_setpoint_deviation_bar = mean;
    r.setpoint_stability_ordinal = ordinal(mean, kSetpointBounds);
  }
}

void add_differences(const AdherenceReport& r, double max_planned, double max_actual, double last_planned_time,
                     std::vector<AdherenceDifference>& out) {
  using text::fixed;
  using text::shortest;
  const auto add = [&](std::string id, DifferenceSeverity severity, std::string title, std::string detail) {
    out.push_back(AdherenceDifference{std::move(id), severity, std::move(title), std::move(detail)});
  };
  if (r.descent_delay_min >= 1.5) {
    add("descent_late", DifferenceSeverity::Note, "Reached depth later than planned",
        fmt::format("You arrived at working depth about {} min later than the plan - a slower descent shortens "
                    "usable bottom time and shifts the whole schedule.",
                    fixed(r.descent_delay_min, 1)));
  } else if (r.descent_delay_min <= -1.5) {
    add("descent_fast", DifferenceSeverity::Info, "Descended faster than planned",
        fmt::format("You reached working depth about {} min earlier than planned - extra time deep adds inert-gas "
                    "loading.",
                    fixed(std::fabs(r.descent_delay_min), 1)));
  }
  if (r.max_depth_delta_m >= 2.0) {
    add("depth_exceeded", DifferenceSeverity::Warn, "Went deeper than planned",
        fmt::format("Your maximum depth was {} m past the plan ({} m vs {} m planned), increasing decompression "
                    "obligation.",
                    fixed(r.max_depth_delta_m, 1), tenths(max_actual), shortest(max_planned)));
  }
  if (r.peak_ascent_rate_mpm > kAscentRateLimitMpm) {
    add("ascent_fast", DifferenceSeverity::Warn, "Ascent was fast in places",
        fmt::format("Your ascent peaked near {} m/min. Keeping ascents to ~9-10 m/min gives tissues time to off-gas.",
                    tenths(r.peak_ascent_rate_mpm)));
  }
  if (r.within_plan_fraction < 0.8) {
    add("off_plan", DifferenceSeverity::Note, "Time spent off the planned depth",
        fmt::format("About {}% of the dive was more than {} m off the planned depth (mean {} m).",
                    text::whole_half_away((1.0 - r.within_plan_fraction) * 100.0), shortest(kWithinPlanM),
                    fixed(r.mean_depth_deviation_m, 1)));
  }
  if (last_planned_time > 0.0 && r.runtime_delta_min <= -2.0) {
    add("runtime_short", DifferenceSeverity::Warn, "Surfaced earlier than the plan",
        fmt::format("The dive was {} min shorter than planned - check that no decompression was cut.",
                    tenths(std::fabs(r.runtime_delta_min))));
  }
  for (const StopComparison& s : r.stops) {
    if (!is_short(s)) continue;
    const std::string depth = shortest(s.depth_m);
    add("stop_short_" + depth, DifferenceSeverity::Warn, depth + " m stop was short",
        fmt::format("Planned {} min at {} m, but about {} min was recorded there.", tenths(s.planned_min), depth,
                    tenths(s.actual_min)));
  }
  if (out.empty()) {
    add("on_plan", DifferenceSeverity::Info, "Actual dive tracked the plan closely",
        "Depth, timing, and ascent all stayed close to the planned profile. Nicely flown.");
  }
  std::stable_sort(out.begin(), out.end(), [](const AdherenceDifference& a, const AdherenceDifference& b) {
    return a.severity > b.severity;
  });
}

// Byte length of the Unicode white space character that `s` starts (or ends,
// with `from_end`) with; 0 when there is none.
std::size_t white_space_length(std::string_view s, bool from_end) {
  static constexpr std::string_view kMultiByte[] = {
      "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
      "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000",
  };
  if (s.empty()) return 0;
  const char c = from_end ? s.back() : s.front();
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  for (std::string_view w : kMultiByte) {
    if (from_end ? s.ends_with(w) : s.starts_with(w)) return w.size();
  }
  return 0;
}

std::optional<double> number_in_text(std::string_view text) {
  while (std::size_t n = white_space_length(text, false)) text.remove_prefix(n);
  while (std::size_t n = white_space_length(text, true)) text.remove_suffix(n);
  if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

Result<std::optional<double>> read_lenient_positive_number(const json::Value& v) {
  std::optional<double> value;
  if (v.is_number()) {
    value = v.as_double();
  } else if (v.is_string()) {
    value = number_in_text(v.as_string());
  }
  if (value && std::isfinite(*value) && *value > 0.0) return value;
  return std::optional<double>();
}

const json::RecordReader<PlannedStep>& planned_step_reader() {
  static const auto reader =
      json::RecordReader<PlannedStep>("PlannedStep")
          .required("time", &PlannedStep::time, json::read_f64)
          .required("depth", &PlannedStep::depth, json::read_f64)
          .optional("type", &PlannedStep::type, json::read_string)
          .defaulted("ppO2", &PlannedStep::ppo2, read_lenient_positive_number, std::optional<double>());
  return reader;
}

const json::RecordReader<ActualSample>& actual_sample_reader() {
  static const auto reader = json::RecordReader<ActualSample>("ActualSample")
                                 .required("timeMin", &ActualSample::time_min, json::read_f64)
                                 .required("depthM", &ActualSample::depth_m, json::read_f64)
                                 .optional("ppo2Bar", &ActualSample::ppo2_bar, json::read_f64)
                                 .optional("tempC", &ActualSample::temp_c, json::read_f64);
  return reader;
}

AdherenceReport adherence_report(const std::vector<PlannedStep>& planned, const std::vector<ActualSample>& actual) {
  AdherenceReport r;
  r.sawtooth_reversal_m = kReversalM;
  r.ppo2_limit_bar = kPpo2LimitBar;

  const double max_planned = max_or_zero(planned.begin(), planned.end(), [](const PlannedStep& p) { return p.depth; });
  const double max_actual = max_or_zero(actual.begin(), actual.end(), [](const ActualSample& s) { return s.depth_m; });
  const double last_planned_time = planned.empty() ? 0.0 : planned.back().time;
  const double last_actual_time = actual.empty() ? 0.0 : actual.back().time_min;
  r.max_depth_delta_m = max_actual - max_planned;

  // Arrival at working depth.
  const double threshold = kWorkingDepthShare * max_planned;
  const auto planned_arrival = std::find_if(planned.begin(), planned.end(),
                                            [&](const PlannedStep& p) { return p.depth >= threshold; });
  const auto actual_arrival = std::find_if(actual.begin(), actual.end(),
                                           [&](const ActualSample& s) { return s.depth_m >= threshold; });
  if (planned_arrival != planned.end() && actual_arrival != actual.end()) {
    r.descent_delay_min = actual_arrival->time_min - planned_arrival->time;
  }
  const double arrival_time = actual_arrival != actual.end() ? actual_arrival->time_min : 0.0;

  // Depth deviation over the time both profiles cover.
  if (!actual.empty()) {
    const double limit = std::min(last_planned_time, last_actual_time);
    double sum = 0.0;
    std::size_t count = 0;
    std::size_t within = 0;
    for (const ActualSample& s : actual) {
      if (s.time_min > limit) break;
      const double deviation = std::fabs(s.depth_m - planned_depth_at(planned, s.time_min));
      sum += deviation;
      ++count;
      if (deviation <= kWithinPlanM) ++within;
    }
    if (count > 0) {
      r.mean_depth_deviation_m = sum / static_cast<double>(count);
      r.within_plan_fraction = static_cast<double>(within) / static_cast<double>(count);
    }
  }

  r.runtime_delta_min = last_actual_time - last_planned_time;

  for (std::size_t i = 0; i + 1 < actual.size(); ++i) {
    const double dt = actual[i + 1].time_min - actual[i].time_min;
    if (dt > 0.0) r.peak_ascent_rate_mpm = std::fmax(r.peak_ascent_rate_mpm, (actual[i].depth_m - actual[i + 1].depth_m) / dt);
  }

  // Planned stops and the time recorded at each after reaching working depth.
  r.stops = planned_stops(planned);
  double shortfall = 0.0;
  double actual_stop_total = 0.0;
  for (StopComparison& stop : r.stops) {
    for (std::size_t i = 0; i + 1 < actual.size(); ++i) {
      const ActualSample& next = actual[i + 1];
      if (next.time_min >= arrival_time && std::fabs(next.depth_m - stop.depth_m) <= kStopBandM) {
        stop.actual_min += next.time_min - actual[i].time_min;
      }
    }
    r.stop_planned_min += stop.planned_min;
    shortfall += std::fmax(stop.planned_min - stop.actual_min, 0.0);
    actual_stop_total += stop.actual_min;
  }
  r.stop_held_min = r.stop_planned_min - shortfall;

  add_differences(r, max_planned, max_actual, last_planned_time, r.differences);

  // Score: each kind of departure costs points up to its own cap; arriving
  // early costs nothing.
  double score = 100.0;
  score -= std::fmin(4.0 * std::fmax(r.mean_depth_deviation_m, 0.0), 30.0);
  score -= std::fmin(3.0 * std::fmax(r.descent_delay_min, 0.0), 20.0);
  score -= std::fmin(4.0 * std::fmax(r.max_depth_delta_m, 0.0), 20.0);
  if (r.peak_ascent_rate_mpm > kAscentRateLimitMpm) {
    score -= std::fmin(2.0 * (r.peak_ascent_rate_mpm - kAscentRateLimitMpm), 20.0);
  }
  for (const StopComparison& s : r.stops) {
    if (is_short(s)) score -= std::fmin(3.0 * (s.planned_min - s.actual_min), 15.0);
  }
  r.adherence_score = std::round(std::fmax(score, 0.0));

  if (r.peak_ascent_rate_mpm != 0.0) r.ascent_rate_ordinal = ordinal(r.peak_ascent_rate_mpm, kAscentRateBounds);

  const double shortfall_share = r.stop_planned_min > 0.0 ? shortfall / r.stop_planned_min : 0.0;
  if (!r.stops.empty() && r.stop_planned_min >= 1.0) {
    r.stop_shortfall_ordinal = ordinal(shortfall_share, kShortfallBounds);
  }

  // Stop shape: has recorded stop time moved towards the deeper stops?
  if (r.stops.size() >= 3 && shortfall_share <= 0.15 && r.stop_planned_min > 0.0 && actual_stop_total > 0.0) {
    const double mid = (r.stops.front().depth_m + r.stops.back().depth_m) / 2.0;
    double planned_deep = 0.0;
    double actual_deep = 0.0;
    for (const StopComparison& s : r.stops) {
      if (s.depth_m > mid) {
        planned_deep += s.planned_min;
        actual_deep += s.actual_min;
      }
    }
    const double planned_share = planned_deep / r.stop_planned_min;
    const double actual_share = actual_deep / actual_stop_total;
    r.planned_deep_stop_percent = 100.0 * planned_share;
    r.actual_deep_stop_percent = 100.0 * actual_share;
    r.stop_shape_ordinal = ordinal(std::fmax(actual_share - planned_share, 0.0), kStopShapeBounds);
  }

  if (actual.size() >= kMinSawtoothSamples && max_actual >= kMinSawtoothDepthM) {
    std::vector<double> depths;
    depths.reserve(std::max(actual.size(), planned.size()));
    for (const ActualSample& s : actual) depths.push_back(s.depth_m);
    const uint32_t flown = reversals(depths);
    depths.clear();
    for (const PlannedStep& p : planned) depths.push_back(p.depth);
    const uint32_t plan = reversals(depths);
    const uint32_t extra = flown > plan ? flown - plan : 0;
    r.sawtooth_oscillations = extra;
    r.sawtooth_profile = extra > 2;
  }

  grade_setpoint(planned, actual, r);

  for (const ActualSample& s : actual) {
    if (s.ppo2_bar) r.peak_ppo2_bar = r.peak_ppo2_bar ? std::fmax(*r.peak_ppo2_bar, *s.ppo2_bar) : *s.ppo2_bar;
  }
  for (const PlannedStep& p : planned) {
    if (p.ppo2) r.planned_peak_ppo2_bar = r.planned_peak_ppo2_bar ? std::fmax(*r.planned_peak_ppo2_bar, *p.ppo2) : *p.ppo2;
  }
  if (r.peak_ppo2_bar) {
    r.ppo2_exceeded = *r.peak_ppo2_bar > kPpo2LimitBar;
  } else if (r.planned_peak_ppo2_bar) {
    r.ppo2_exceeded = *r.planned_peak_ppo2_bar > kPpo2LimitBar;
  }
  return r;
}

// The members in the order this answer has always listed them.
json::Value adherence_report_json(const AdherenceReport& r) {
  constexpr auto stop_members = [](auto& o, const StopComparison& s) {
    o.put("depthM", s.depth_m);
    o.put("plannedMin", s.planned_min);
    o.put("actualMin", s.actual_min);
  };
  constexpr auto difference_members = [](auto& o, const AdherenceDifference& d) {
    o.put("id", d.id);
    o.put("severity", severity_name(d.severity));
    o.put("title", d.title);
    o.put("detail", d.detail);
  };
  constexpr auto members = [=](auto& o, const AdherenceReport& a) {
    o.put("adherenceScore", a.adherence_score);
    o.put("descentDelayMin", a.descent_delay_min);
    o.put("maxDepthDeltaM", a.max_depth_delta_m);
    o.put("meanDepthDeviationM", a.mean_depth_deviation_m);
    o.put("withinPlanFraction", a.within_plan_fraction);
    o.put("runtimeDeltaMin", a.runtime_delta_min);
    o.put("peakAscentRateMpm", a.peak_ascent_rate_mpm);
    o.objects("stops", a.stops, stop_members);
    o.objects("differences", a.differences, difference_members);
    o.put("ascentRateOrdinal", a.ascent_rate_ordinal);
    o.put("stopPlannedMin", a.stop_planned_min);
    o.put("stopHeldMin", a.stop_held_min);
    o.put("stopShortfallOrdinal", a.stop_shortfall_ordinal);
    o.put("stopShapeOrdinal", a.stop_shape_ordinal);
    o.put("plannedDeepStopPercent", a.planned_deep_stop_percent);
    o.put("actualDeepStopPercent", a.actual_deep_stop_percent);
    o.put("sawtoothOscillations", a.sawtooth_oscillations);
    o.put("sawtoothProfile", a.sawtooth_profile);
    o.put("sawtoothReversalM", a.sawtooth_reversal_m);
    o.put("meanSetpointDeviationBar", a.mean_setpoint_deviation_bar);
    o.put("setpointStabilityOrdinal", a.setpoint_stability_ordinal);
    o.put("peakPpo2Bar", a.peak_ppo2_bar);
    o.put("plannedPeakPpo2Bar", a.planned_peak_ppo2_bar);
    o.put("ppo2LimitBar", a.ppo2_limit_bar);
    o.put("ppo2Exceeded", a.ppo2_exceeded);
  };
  return json::tree_object(r, members, json::KeyOrder::AsBuilt);
}

}  // namespace quorvane::tools
