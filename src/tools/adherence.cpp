#include "tools/adherence.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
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

// The planned profile's depth at any time: the first planned step at or after
// the time, interpolated from the step before it. The steps are taken in the
// order given, sorted or not; the latest time among the steps up to each one
// finds that step by bisection, so a dive's thousands of samples cost no
// more than a pass over the plan each.
class PlannedDepth {
 public:
  explicit PlannedDepth(const std::vector<PlannedStep>& planned) : planned_(planned) {
    latest_.reserve(planned.size());
    double latest = -std::numeric_limits<double>::infinity();
    for (const PlannedStep& p : planned) {
      latest = std::fmax(latest, p.time);  // a time that is not a number is never at or after any
      latest_.push_back(latest);
    }
  }

  double at(double t) const {
    if (planned_.empty()) return 0.0;
    if (t <= planned_.front().time) return planned_.front().depth;
    if (t >= planned_.back().time || std::isnan(t)) return planned_.back().depth;
    // The first step after the first whose time is t or later: where the
    // latest time so far first reaches t.
    const auto first = std::lower_bound(latest_.begin() + 1, latest_.end(), t);
    if (first == latest_.end()) return planned_.back().depth;
    const std::size_t i = static_cast<std::size_t>(first - latest_.begin());
    const PlannedStep& a = planned_[i - 1];
    const PlannedStep& b = planned_[i];
    const double span = b.time - a.time;
    if (span <= 0.0) return b.depth;
    return a.depth + (t - a.time) / span * (b.depth - a.depth);
  }

 private:
  const std::vector<PlannedStep>& planned_;
  std::vector<double> latest_;
};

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

bool is_short(const StopComparison& s) { return s.plannedMin >= 1.0 && s.actualMin < s.plannedMin - 1.0; }

std::vector<StopComparison> planned_stops(const std::vector<PlannedStep>& planned) {
  std::vector<StopComparison> stops;
  for (std::size_t i = 1; i < planned.size(); ++i) {
    const PlannedStep& step = planned[i];
    if (step.type != "stop") continue;
    const double duration = step.time - planned[i - 1].time;
    auto same = std::find_if(stops.begin(), stops.end(),
                             [&](const StopComparison& s) { return std::fabs(s.depthM - step.depth) <= kSameStopM; });
    if (same != stops.end()) {
      same->plannedMin += duration;
    } else {
      stops.push_back(StopComparison{step.depth, duration, 0.0});
    }
  }
  std::stable_sort(stops.begin(), stops.end(),
                   [](const StopComparison& a, const StopComparison& b) { return a.depthM > b.depthM; });
  return stops;
}

// The planned ppO₂ at a time: that of the last step in list order with a
// ppO₂ and a time no later. The earliest time among the steps from each one
// on finds that step by bisection, whatever the steps' order.
class PlannedPpo2 {
 public:
  explicit PlannedPpo2(const std::vector<PlannedStep>& planned) {
    for (const PlannedStep& p : planned) {
      if (p.ppO2) steps_.push_back({p.time, *p.ppO2});
    }
    earliest_.resize(steps_.size());
    double earliest = std::numeric_limits<double>::infinity();
    for (std::size_t k = steps_.size(); k-- > 0;) {
      earliest = std::fmin(earliest, steps_[k].time);  // a time that is not a number is never at or before any
      earliest_[k] = earliest;
    }
  }

  std::optional<double> at(double t) const {
    // The last step from which on some time is at or before t: its own is.
    const auto after = std::upper_bound(earliest_.begin(), earliest_.end(), t,
                                        [](double time, double earliest) { return !(earliest <= time); });
    if (after == earliest_.begin()) return std::nullopt;
    return steps_[static_cast<std::size_t>(after - earliest_.begin()) - 1].ppo2;
  }

 private:
  struct Step {
    double time;
    double ppo2;
  };
  std::vector<Step> steps_;
  std::vector<double> earliest_;
};

void grade_setpoint(const std::vector<PlannedStep>& planned, const std::vector<ActualSample>& actual,
                    AdherenceReport& r) {
  std::size_t carrying = 0;
  std::size_t used = 0;
  double sum = 0.0;
  const PlannedPpo2 planned_ppo2(planned);
  for (std::size_t i = 0; i < actual.size(); ++i) {
    const ActualSample& s = actual[i];
    if (!s.ppo2Bar) continue;
    ++carrying;
    const std::optional<double> target = planned_ppo2.at(s.timeMin);
    if (!target) continue;
    if (i > 0) {
      const ActualSample& prev = actual[i - 1];
      const double dt = s.timeMin - prev.timeMin;
      if (prev.timeMin < s.timeMin && std::fabs(s.depthM - prev.depthM) / dt > kSetpointSteadyRateMpm) continue;
    }
    sum += std::fabs(*s.ppo2Bar - *target);
    ++used;
  }
  if (used > 0 && static_cast<double>(used) >= static_cast<double>(carrying) / 2.0) {
    const double mean = sum / static_cast<double>(used);
    r.meanSetpointDeviationBar = mean;
    r.setpointStabilityOrdinal = ordinal(mean, kSetpointBounds);
  }
}

void add_differences(const AdherenceReport& r, double max_planned, double max_actual, double last_planned_time,
                     std::vector<AdherenceDifference>& out) {
  using text::fixed;
  using text::shortest;
  const auto add = [&](std::string id, DifferenceSeverity severity, std::string title, std::string detail) {
    out.push_back(AdherenceDifference{std::move(id), severity, std::move(title), std::move(detail)});
  };
  if (r.descentDelayMin >= 1.5) {
    add("descent_late", DifferenceSeverity::Note, "Reached depth later than planned",
        fmt::format("You arrived at working depth about {} min later than the plan - a slower descent shortens "
                    "usable bottom time and shifts the whole schedule.",
                    fixed(r.descentDelayMin, 1)));
  } else if (r.descentDelayMin <= -1.5) {
    add("descent_fast", DifferenceSeverity::Info, "Descended faster than planned",
        fmt::format("You reached working depth about {} min earlier than planned - extra time deep adds inert-gas "
                    "loading.",
                    fixed(std::fabs(r.descentDelayMin), 1)));
  }
  if (r.maxDepthDeltaM >= 2.0) {
    add("depth_exceeded", DifferenceSeverity::Warn, "Went deeper than planned",
        fmt::format("Your maximum depth was {} m past the plan ({} m vs {} m planned), increasing decompression "
                    "obligation.",
                    fixed(r.maxDepthDeltaM, 1), tenths(max_actual), shortest(max_planned)));
  }
  if (r.peakAscentRateMpm > kAscentRateLimitMpm) {
    add("ascent_fast", DifferenceSeverity::Warn, "Ascent was fast in places",
        fmt::format("Your ascent peaked near {} m/min. Keeping ascents to ~9-10 m/min gives tissues time to off-gas.",
                    tenths(r.peakAscentRateMpm)));
  }
  if (r.withinPlanFraction < 0.8) {
    add("off_plan", DifferenceSeverity::Note, "Time spent off the planned depth",
        fmt::format("About {}% of the dive was more than {} m off the planned depth (mean {} m).",
                    text::whole_half_away((1.0 - r.withinPlanFraction) * 100.0), shortest(kWithinPlanM),
                    fixed(r.meanDepthDeviationM, 1)));
  }
  if (last_planned_time > 0.0 && r.runtimeDeltaMin <= -2.0) {
    add("runtime_short", DifferenceSeverity::Warn, "Surfaced earlier than the plan",
        fmt::format("The dive was {} min shorter than planned - check that no decompression was cut.",
                    tenths(std::fabs(r.runtimeDeltaMin))));
  }
  for (const StopComparison& s : r.stops) {
    if (!is_short(s)) continue;
    const std::string depth = shortest(s.depthM);
    add("stop_short_" + depth, DifferenceSeverity::Warn, depth + " m stop was short",
        fmt::format("Planned {} min at {} m, but about {} min was recorded there.", tenths(s.plannedMin), depth,
                    tenths(s.actualMin)));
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
          .defaulted("ppO2", &PlannedStep::ppO2, read_lenient_positive_number, std::optional<double>());
  return reader;
}

const json::RecordReader<ActualSample>& actual_sample_reader() {
  static const auto reader = json::RecordReader<ActualSample>("ActualSample")
                                 .required("timeMin", &ActualSample::timeMin, json::read_f64)
                                 .required("depthM", &ActualSample::depthM, json::read_f64)
                                 .optional("ppo2Bar", &ActualSample::ppo2Bar, json::read_f64)
                                 .optional("tempC", &ActualSample::tempC, json::read_f64);
  return reader;
}

AdherenceReport adherence_report(const std::vector<PlannedStep>& planned, const std::vector<ActualSample>& actual) {
  AdherenceReport r;
  r.sawtoothReversalM = kReversalM;
  r.ppo2LimitBar = kPpo2LimitBar;

  const double max_planned = max_or_zero(planned.begin(), planned.end(), [](const PlannedStep& p) { return p.depth; });
  const double max_actual = max_or_zero(actual.begin(), actual.end(), [](const ActualSample& s) { return s.depthM; });
  const double last_planned_time = planned.empty() ? 0.0 : planned.back().time;
  const double last_actual_time = actual.empty() ? 0.0 : actual.back().timeMin;
  r.maxDepthDeltaM = max_actual - max_planned;

  // Arrival at working depth.
  const double threshold = kWorkingDepthShare * max_planned;
  const auto planned_arrival = std::find_if(planned.begin(), planned.end(),
                                            [&](const PlannedStep& p) { return p.depth >= threshold; });
  const auto actual_arrival = std::find_if(actual.begin(), actual.end(),
                                           [&](const ActualSample& s) { return s.depthM >= threshold; });
  if (planned_arrival != planned.end() && actual_arrival != actual.end()) {
    r.descentDelayMin = actual_arrival->timeMin - planned_arrival->time;
  }
  const double arrival_time = actual_arrival != actual.end() ? actual_arrival->timeMin : 0.0;

  // Depth deviation over the time both profiles cover.
  if (!actual.empty()) {
    const double limit = std::min(last_planned_time, last_actual_time);
    double sum = 0.0;
    std::size_t count = 0;
    std::size_t within = 0;
    const PlannedDepth planned_depth(planned);
    for (const ActualSample& s : actual) {
      if (s.timeMin > limit) break;
      const double deviation = std::fabs(s.depthM - planned_depth.at(s.timeMin));
      sum += deviation;
      ++count;
      if (deviation <= kWithinPlanM) ++within;
    }
    if (count > 0) {
      r.meanDepthDeviationM = sum / static_cast<double>(count);
      r.withinPlanFraction = static_cast<double>(within) / static_cast<double>(count);
    }
  }

  r.runtimeDeltaMin = last_actual_time - last_planned_time;

  for (std::size_t i = 0; i + 1 < actual.size(); ++i) {
    const double dt = actual[i + 1].timeMin - actual[i].timeMin;
    if (dt > 0.0) r.peakAscentRateMpm = std::fmax(r.peakAscentRateMpm, (actual[i].depthM - actual[i + 1].depthM) / dt);
  }

  // Planned stops and the time recorded at each after reaching working depth.
  r.stops = planned_stops(planned);
  double shortfall = 0.0;
  double actual_stop_total = 0.0;
  for (StopComparison& stop : r.stops) {
    for (std::size_t i = 0; i + 1 < actual.size(); ++i) {
      const ActualSample& next = actual[i + 1];
      if (next.timeMin >= arrival_time && std::fabs(next.depthM - stop.depthM) <= kStopBandM) {
        stop.actualMin += next.timeMin - actual[i].timeMin;
      }
    }
    r.stopPlannedMin += stop.plannedMin;
    shortfall += std::fmax(stop.plannedMin - stop.actualMin, 0.0);
    actual_stop_total += stop.actualMin;
  }
  r.stopHeldMin = r.stopPlannedMin - shortfall;

  add_differences(r, max_planned, max_actual, last_planned_time, r.differences);

  // Score: each kind of departure costs points up to its own cap; arriving
  // early costs nothing.
  double score = 100.0;
  score -= std::fmin(4.0 * std::fmax(r.meanDepthDeviationM, 0.0), 30.0);
  score -= std::fmin(3.0 * std::fmax(r.descentDelayMin, 0.0), 20.0);
  score -= std::fmin(4.0 * std::fmax(r.maxDepthDeltaM, 0.0), 20.0);
  if (r.peakAscentRateMpm > kAscentRateLimitMpm) {
    score -= std::fmin(2.0 * (r.peakAscentRateMpm - kAscentRateLimitMpm), 20.0);
  }
  for (const StopComparison& s : r.stops) {
    if (is_short(s)) score -= std::fmin(3.0 * (s.plannedMin - s.actualMin), 15.0);
  }
  r.adherenceScore = std::round(std::fmax(score, 0.0));

  if (r.peakAscentRateMpm != 0.0) r.ascentRateOrdinal = ordinal(r.peakAscentRateMpm, kAscentRateBounds);

  const double shortfall_share = r.stopPlannedMin > 0.0 ? shortfall / r.stopPlannedMin : 0.0;
  if (!r.stops.empty() && r.stopPlannedMin >= 1.0) {
    r.stopShortfallOrdinal = ordinal(shortfall_share, kShortfallBounds);
  }

  // Stop shape: has recorded stop time moved towards the deeper stops?
  if (r.stops.size() >= 3 && shortfall_share <= 0.15 && r.stopPlannedMin > 0.0 && actual_stop_total > 0.0) {
    const double mid = (r.stops.front().depthM + r.stops.back().depthM) / 2.0;
    double planned_deep = 0.0;
    double actual_deep = 0.0;
    for (const StopComparison& s : r.stops) {
      if (s.depthM > mid) {
        planned_deep += s.plannedMin;
        actual_deep += s.actualMin;
      }
    }
    const double planned_share = planned_deep / r.stopPlannedMin;
    const double actual_share = actual_deep / actual_stop_total;
    r.plannedDeepStopPercent = 100.0 * planned_share;
    r.actualDeepStopPercent = 100.0 * actual_share;
    r.stopShapeOrdinal = ordinal(std::fmax(actual_share - planned_share, 0.0), kStopShapeBounds);
  }

  if (actual.size() >= kMinSawtoothSamples && max_actual >= kMinSawtoothDepthM) {
    std::vector<double> depths;
    depths.reserve(std::max(actual.size(), planned.size()));
    for (const ActualSample& s : actual) depths.push_back(s.depthM);
    const uint32_t flown = reversals(depths);
    depths.clear();
    for (const PlannedStep& p : planned) depths.push_back(p.depth);
    const uint32_t plan = reversals(depths);
    const uint32_t extra = flown > plan ? flown - plan : 0;
    r.sawtoothOscillations = extra;
    r.sawtoothProfile = extra > 2;
  }

  grade_setpoint(planned, actual, r);

  for (const ActualSample& s : actual) {
    if (s.ppo2Bar) r.peakPpo2Bar = r.peakPpo2Bar ? std::fmax(*r.peakPpo2Bar, *s.ppo2Bar) : *s.ppo2Bar;
  }
  for (const PlannedStep& p : planned) {
    if (p.ppO2) r.plannedPeakPpo2Bar = r.plannedPeakPpo2Bar ? std::fmax(*r.plannedPeakPpo2Bar, *p.ppO2) : *p.ppO2;
  }
  if (r.peakPpo2Bar) {
    r.ppo2Exceeded = *r.peakPpo2Bar > kPpo2LimitBar;
  } else if (r.plannedPeakPpo2Bar) {
    r.ppo2Exceeded = *r.plannedPeakPpo2Bar > kPpo2LimitBar;
  }
  return r;
}

// The members in the order this answer has always listed them.
json::Value adherence_report_json(const AdherenceReport& r) {
  constexpr auto stop_members = [](auto& o, const StopComparison& s) {
    o.put("depthM", s.depthM);
    o.put("plannedMin", s.plannedMin);
    o.put("actualMin", s.actualMin);
  };
  constexpr auto difference_members = [](auto& o, const AdherenceDifference& d) {
    o.put("id", d.id);
    o.put("severity", severity_name(d.severity));
    o.put("title", d.title);
    o.put("detail", d.detail);
  };
  constexpr auto members = [=](auto& o, const AdherenceReport& a) {
    o.put("adherenceScore", a.adherenceScore);
    o.put("descentDelayMin", a.descentDelayMin);
    o.put("maxDepthDeltaM", a.maxDepthDeltaM);
    o.put("meanDepthDeviationM", a.meanDepthDeviationM);
    o.put("withinPlanFraction", a.withinPlanFraction);
    o.put("runtimeDeltaMin", a.runtimeDeltaMin);
    o.put("peakAscentRateMpm", a.peakAscentRateMpm);
    o.objects("stops", a.stops, stop_members);
    o.objects("differences", a.differences, difference_members);
    o.put("ascentRateOrdinal", a.ascentRateOrdinal);
    o.put("stopPlannedMin", a.stopPlannedMin);
    o.put("stopHeldMin", a.stopHeldMin);
    o.put("stopShortfallOrdinal", a.stopShortfallOrdinal);
    o.put("stopShapeOrdinal", a.stopShapeOrdinal);
    o.put("plannedDeepStopPercent", a.plannedDeepStopPercent);
    o.put("actualDeepStopPercent", a.actualDeepStopPercent);
    o.put("sawtoothOscillations", a.sawtoothOscillations);
    o.put("sawtoothProfile", a.sawtoothProfile);
    o.put("sawtoothReversalM", a.sawtoothReversalM);
    o.put("meanSetpointDeviationBar", a.meanSetpointDeviationBar);
    o.put("setpointStabilityOrdinal", a.setpointStabilityOrdinal);
    o.put("peakPpo2Bar", a.peakPpo2Bar);
    o.put("plannedPeakPpo2Bar", a.plannedPeakPpo2Bar);
    o.put("ppo2LimitBar", a.ppo2LimitBar);
    o.put("ppo2Exceeded", a.ppo2Exceeded);
  };
  return json::tree_object(r, members, json::KeyOrder::AsBuilt);
}

}  // namespace quorvane::tools
