/*
 * Walks the legs of a finished schedule, one per row, and turns the places where the breathed gas
 * leaves its limits into issues. The leg checks share a path: find the leg's gas or loop oxygen
 * pressure, compare it with a threshold, interpolate the moment of crossing, and collect notes
 * that become issues at the end. The public wrappers build the legs for a single check, while
 * append_profile_checks builds them once and shares them. Back-dating adds nothing: it rewrites
 * the times of issues already in the list, so those must be there first. The scrubber notes need
 * no legs, only durations.
 */
#include "planner/profile_checks.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>

#include "plan/breathable_rows.hpp"
#include "plan/quantities.hpp"
#include "plan/schedule_legs.hpp"

using namespace quorvane::plan;

namespace quorvane::planner {
namespace {

constexpr double kLoopHeliumFreeLimitM = 40.0;
constexpr double kOpenHeliumFreeLimitM = 55.0;
// Keeps rounding noise at a limit from raising an issue: 55.0000005 m still counts as 55 m. The
// loop window borrows the same number as a tolerance in minutes.
constexpr double kDepthMarginM = 1e-6;
constexpr double kDensityAdvisoryGl = 5.2;
constexpr double kDensityLimitGl = 6.2;
constexpr double kHpnsDepthM = 150.0;
// The 150 m limit plus the same small margin, used for comparing; the note itself carries the
// plain kHpnsDepthM.
constexpr double kHpnsThresholdM = 150.000001;
constexpr double kAbsolutePpo2Bar = 1.6;
constexpr double kBackdateTimeToleranceMin = 1e-6;

// The ambient pressure the checks judge a gas at: with the site's own surface
// pressure, without the tissue models' clamp, so a check judges the gas the
// diver actually breathes there. Depths above the surface count as the
// surface; a NaN depth as well.
double ambient(const PlanContext& plan, double depth_m) { return plan.ambient_at(std::fmax(depth_m, 0.0)); }

// Open-circuit legs are examined whatever the window says. A loop leg is kept or dropped whole by
// its end time, so one that starts inside the window and ends after it is left out entirely.
bool skipped(const ScheduleLeg& leg, LoopCheckWindow window) {
  return window.skip_late_loop && leg.mode == CircuitMode::CC &&
         leg.end_time_min > window.loop_check_end_time_min + kDepthMarginM;
}

// The plan's gas a row breathes (ScheduleStep::gasIndex); none when the row
// names no gas of the plan, and then no check judges the row's gas.
const PlannerGas* breathed_gas(const PlanContext& plan, std::optional<uint32_t> index) {
  return index && *index < plan.gases.size() ? &plan.gases[*index] : nullptr;
}

// The first of the plan's gases of the mix `gas` is.
const PlannerGas& first_of_mix(const PlanContext& plan, const PlannerGas& gas) {
  // Gives entries of one mix the same fractions to be judged on, whichever of them the row names.
  // A gas that matches no entry stands for itself.
  const auto first = std::find_if(plan.gases.begin(), plan.gases.end(),
                                  [&gas](const PlannerGas& other) { return same_mix(other, gas); });
  return first != plan.gases.end() ? *first : gas;
}

// Wraps notes of one type into the general PlanNote, keeping their order. The notes are moved
// from, hence the parameter by value.
template <class Note>
std::vector<PlanIssue> to_issues(std::vector<Note> notes) {
  std::vector<PlanNote> all;
  all.reserve(notes.size());
  for (Note& n : notes) all.emplace_back(std::move(n));
  return notes_to_issues(std::move(all));
}

// One pending issue per gas label and circuit.
struct GasKey {
  // Borrowed from the leg, so a key must not outlive the legs it was made from; the notes take
  // their own string copies.
  std::string_view gas;
  CircuitMode mode;
  bool operator==(const GasKey&) const = default;
};

}  // namespace

double crossing_time(double t0, double t1, double a, double b, double threshold) {
  double f = 1.0;
  // Works for rising and falling quantities alike, as numerator and denominator change sign
  // together. From 1.2 at minute 2 to 1.6 at minute 4, a threshold of 1.4 gives f = 0.5 and minute
  // 3. Nearly equal ends would divide by almost zero, so they keep f = 1, the end of the leg.
  if (!(std::fabs(b - a) <= 1e-12)) f = std::clamp((threshold - a) / (b - a), 0.0, 1.0);
  return t0 + (t1 - t0) * f;
}

namespace {

// The checks on the schedule's legs (one per row), built once per plan.
std::vector<PlanIssue> hypoxic_floor_on_legs(const PlanContext& plan, std::span<const ScheduleStep> steps,
                                             std::span<const ScheduleLeg> legs) {
  // The small allowance keeps a gas that sits exactly on the floor from being reported.
  const double low = hypoxic_floor_bar(plan) - 1e-9;

  std::vector<note::Ppo2BelowHypoxicFloor> notes;
  // Looks at the label alone, not the circuit: once a gas has a note, later rows with that label
  // are passed over, so the note describes the first offending row.
  const auto reported = [&notes](std::string_view gas) {
    return std::any_of(notes.begin(), notes.end(), [gas](const auto& n) { return n.gas_label == gas; });
  };
  // Row n and leg n describe the same stretch, so the two spans must come from the same schedule
  // and have equal length.
  for (std::size_t n = 0; n < steps.size(); ++n) {
    const ScheduleStep& step = steps[n];
    const ScheduleLeg& leg = legs[n];
    if (reported(step.gas)) continue;
    double value = 0;
    double depth = step.depthM;
    double time = step.timeMin;
    if (step.mode == CircuitMode::CC) {
      // A loop row is judged on its own oxygen pressure; without one there is nothing to compare.
      if (!step.ppo2) continue;
      value = *step.ppo2;
      if (leg.start_ppo2) {
        // These branches only date the note. Whether there is one depends on the pressure at the
        // row itself, so a leg that starts low and recovers by its end is not reported.
        if (*leg.start_ppo2 < low) {
          time = leg.start_time_min;
        } else if (value < low) {
          time = crossing_time(leg.start_time_min, leg.end_time_min, *leg.start_ppo2, value, low);
        }
      }
    } else {
      const PlannerGas* gas = breathed_gas(plan, step.gasIndex);
      if (!gas) continue;
      // The lowest fraction in the gas's range is the cautious choice here; back-dating the upper
      // limits takes the highest.
      const double f_o2 = oxygen_range(plan, *gas).smallest;
      if (n > 0 && step.depthM > steps[n - 1].depthM) {
        // On the way down the thinnest point is where the descent starts.
        const ScheduleStep& prev = steps[n - 1];
        // The gas is this row's, taken at the previous row's depth. With 1 bar at the surface, a
        // 10 % mix starts its descent at 0.1 bar and is reported, although at 20 m it would be
        // well above the floor.
        value = ambient(plan, prev.depthM) * f_o2;
        depth = prev.depthM;
        time = prev.timeMin;
      } else {
        // Level, rising and first rows are judged at their own depth. When the leg already starts
        // below the floor the time is its start, otherwise the interpolated crossing.
        value = ambient(plan, step.depthM) * f_o2;
        const double start = ambient(plan, leg.start_depth_m) * f_o2;
        time = start < low ? leg.start_time_min : crossing_time(leg.start_time_min, leg.end_time_min, start, value, low);
      }
    }
    if (std::isfinite(value) && value < low) {
      notes.push_back(note::Ppo2BelowHypoxicFloor{step.gas, value, std::fmax(depth, 0.0), time});
    }
  }
  return to_issues(std::move(notes));
}

std::vector<PlanIssue> helium_free_depth_on_legs(const PlanContext& plan, std::span<const ScheduleLeg> legs,
                                                 LoopCheckWindow window) {
  // Runs parallel to `pending`: the key at an index belongs to the note at that index, so both
  // must grow together.
  std::vector<GasKey> keys;
  std::vector<note::HeliumFreeGasTooDeep> pending;
  for (const ScheduleLeg& leg : legs) {
    if (skipped(leg, window)) continue;
    const double limit = leg.mode == CircuitMode::CC ? kLoopHeliumFreeLimitM : kOpenHeliumFreeLimitM;
    const double threshold = limit + kDepthMarginM;
    const double deepest = std::fmax(leg.start_depth_m, leg.end_depth_m);
    // fmax ignores a single NaN, so a leg with one usable depth is still judged; the finite test
    // drops the rest.
    if (!(std::isfinite(deepest) && deepest > threshold)) continue;
    const PlannerGas* gas = breathed_gas(plan, leg.gas_index);
    if (!gas || !helium_free(*gas)) continue;
    const GasKey key{leg.gas, leg.mode};
    const auto found = std::find(keys.begin(), keys.end(), key);
    if (found != keys.end()) {
      auto& n = pending[static_cast<std::size_t>(found - keys.begin())];
      // Later legs on the same gas and circuit can only deepen the note; its time stays that of
      // the first crossing.
      n.depth_m = std::fmax(n.depth_m, deepest);
      continue;
    }
    double time = leg.end_time_min;
    if (leg.start_depth_m > threshold) {
      time = leg.start_time_min;
    } else if (std::isfinite(leg.end_depth_m) && leg.end_depth_m > threshold) {
      // Descending on open circuit from 30 m at minute 0 to 60 m at minute 3, the 55 m limit is
      // 25/30 of the way, about minute 2.5.
      time = crossing_time(leg.start_time_min, leg.end_time_min, leg.start_depth_m, leg.end_depth_m, threshold);
    }
    keys.push_back(key);
    pending.push_back(note::HeliumFreeGasTooDeep{std::string(leg.gas), deepest, leg.mode == CircuitMode::CC, time});
  }
  return to_issues(std::move(pending));
}

std::vector<PlanIssue> gas_density_on_legs(const PlanContext& plan, std::span<const ScheduleLeg> legs,
                                           LoopCheckWindow window) {
  // Zero degrees is a real water temperature, so the flag tells it apart from a missing one, for
  // which the 0.0 below merely fills the argument.
  const bool temperature_given = plan.config().waterTemperatureC.has_value();
  const double temperature = plan.config().waterTemperatureC.value_or(0.0);

  // Running result for one gas and circuit: the largest density over its legs, and for each
  // threshold the first time it was passed, empty until then.
  struct Record {
    GasKey key;
    double largest = 0;
    std::optional<double> advisory_time;
    std::optional<double> limit_time;
  };
  std::vector<Record> records;
  for (const ScheduleLeg& leg : legs) {
    if (skipped(leg, window)) continue;
    const PlannerGas* breathed = breathed_gas(plan, leg.gas_index);
    if (!breathed) continue;
    const PlannerGas& gas = first_of_mix(plan, *breathed);
    const auto density = [&](double depth_m) {
      return plan::gas_density(temperature_given, gas.o2_fraction, gas.he_fraction, ambient(plan, depth_m),
                                  temperature)
          .value();
    };
    const double d_start = density(leg.start_depth_m);
    const double d_end = density(leg.end_depth_m);
    const double d_max = std::fmax(d_start, d_end);
    // Written as a negation so that a NaN density is dropped too. A record therefore exists only
    // for a gas that has passed the advisory value.
    if (!(d_max > kDensityAdvisoryGl)) continue;
    const GasKey key{leg.gas, leg.mode};
    auto rec = std::find_if(records.begin(), records.end(), [&key](const Record& r) { return r.key == key; });
    if (rec == records.end()) {
      records.push_back(Record{key, d_max, std::nullopt, std::nullopt});
      // Adding a record may move the vector's storage, so the iterator is taken afresh.
      rec = records.end() - 1;
    }
    rec->largest = std::fmax(rec->largest, d_max);
    // With the density going from 5.0 at minute 10 to 6.4 at minute 24, the advisory 5.2 is
    // reached at minute 12 and the limit 6.2 at minute 22.
    const auto first_reached = [&](double threshold) {
      return d_start > threshold ? leg.start_time_min
                                 : crossing_time(leg.start_time_min, leg.end_time_min, d_start, d_end, threshold);
    };
    // Legs come in schedule order, so the first time stored is kept. The leg that creates a record
    // also sets this one; the limit may follow on a later leg.
    if (!rec->advisory_time) rec->advisory_time = first_reached(kDensityAdvisoryGl);
    if (!rec->limit_time && (d_start > kDensityLimitGl || d_end > kDensityLimitGl)) {
      rec->limit_time = first_reached(kDensityLimitGl);
    }
  }

  std::vector<PlanNote> notes;
  for (const Record& r : records) {
    const std::string label(r.key.gas);
    if (r.advisory_time) {
      notes.emplace_back(note::GasDensityAboveAdvisory{label, r.largest, kDensityAdvisoryGl, *r.advisory_time});
    }
    if (r.limit_time) notes.emplace_back(note::GasDensityAboveLimit{label, r.largest, kDensityLimitGl, *r.limit_time});
  }
  // Records stand in the order their gases first became too dense, but one gas's limit can come
  // after another's advisory, so the notes are sorted together.
  sort_notes_by_time(notes);
  return notes_to_issues(std::move(notes));
}

std::vector<PlanIssue> hpns_on_legs(const PlanContext& plan, std::span<const ScheduleLeg> legs,
                                    LoopCheckWindow window) {
  std::vector<GasKey> raised;
  std::vector<note::HpnsRisk> notes;
  for (const ScheduleLeg& leg : legs) {
    if (skipped(leg, window)) continue;
    const GasKey key{leg.gas, leg.mode};
    // The first leg past the depth settles the matter for its gas and circuit, as the note holds
    // no maximum that later legs could raise.
    if (std::find(raised.begin(), raised.end(), key) != raised.end()) continue;
    const PlannerGas* gas = breathed_gas(plan, leg.gas_index);
    if (!gas || helium_free(*gas)) continue;
    std::optional<double> time;
    if (std::isfinite(leg.start_depth_m) && leg.start_depth_m > kHpnsThresholdM) {
      time = leg.start_time_min;
    } else if (std::isfinite(leg.end_depth_m) && leg.end_depth_m > kHpnsThresholdM) {
      time = crossing_time(leg.start_time_min, leg.end_time_min, leg.start_depth_m, leg.end_depth_m, kHpnsThresholdM);
    }
    if (!time) continue;
    raised.push_back(key);
    notes.push_back(note::HpnsRisk{kHpnsDepthM, std::string(leg.gas), *time});
  }
  return to_issues(std::move(notes));
}

void backdate_ppo2_on_legs(const PlanContext& plan, std::span<const ScheduleLeg> legs,
                           std::vector<PlanIssue>& issues) {
  if (legs.empty()) return;

  for (PlanIssue& issue : issues) {
    double limit = 0;
    if (issue.code == PlanIssueCode::Ppo2BottomExceeded) {
      limit = plan.config().maxPpo2Bottom;
    } else if (issue.code == PlanIssueCode::Ppo2AbsoluteExceeded) {
      limit = kAbsolutePpo2Bar;
    } else {
      continue;
    }
    if (!issue.timeMin) continue;
    const double t = *issue.timeMin;

    // Finds the last leg that ends no later than the issue, give or take the tolerance. If no leg
    // does, the issue keeps its time.
    std::size_t j = legs.size();
    while (j > 0 && !(legs[j - 1].end_time_min <= t + kBackdateTimeToleranceMin)) --j;
    if (j == 0) continue;
    --j;

    std::optional<double> new_time;
    // Walks back from that leg to the first; the decrement inside the condition lets the unsigned
    // index reach 0 without wrapping. A new time is set only just before leaving the loop, so the
    // other exits leave the issue as it was.
    for (std::size_t i = j + 1; i-- > 0;) {
      const ScheduleLeg& leg = legs[i];
      const bool first = i == j;
      double start_value = 0;
      double end_value = 0;
      if (leg.mode == CircuitMode::OC) {
        const PlannerGas* gas = breathed_gas(plan, leg.gas_index);
        if (!gas) break;
        const double f_o2 = oxygen_range(plan, *gas).largest;
        start_value = ambient(plan, leg.start_depth_m) * f_o2;
        end_value = ambient(plan, leg.end_depth_m) * f_o2;
      } else {
        // Without both oxygen pressures the walk cannot tell whether the limit held here, so it
        // stops.
        if (!leg.start_ppo2 || !leg.end_ppo2) break;
        start_value = *leg.start_ppo2;
        end_value = *leg.end_ppo2;
      }
      if (end_value <= limit) {
        // Within the limit here: the exceedance began on the leg after this one.
        if (!first) new_time = leg.end_time_min;
        break;
      }
      // The end of an earlier level bounds the walk: oxygen already too high there does not pull
      // the time back into that level.
      if (end_value > limit && leg.ends_on_level && !first) {
        new_time = leg.end_time_min;
        break;
      }
      // The limit was crossed on this leg, or the schedule begins above it, which dates the issue
      // to the leg's start. If the leg both starts and ends above the limit, the walk goes on to
      // the one before.
      if (end_value > limit && (i == 0 || start_value <= limit)) {
        if (start_value > limit) {
          new_time = leg.start_time_min;
        } else if (std::isfinite(end_value)) {
          new_time = crossing_time(leg.start_time_min, leg.end_time_min, start_value, end_value, limit);
        }
        break;
      }
    }
    if (new_time && std::isfinite(*new_time) && *new_time < t) issue.timeMin = *new_time;
  }
}

}  // namespace

std::vector<PlanIssue> hypoxic_floor_notes(const PlanContext& plan, std::span<const ScheduleStep> steps) {
  return hypoxic_floor_on_legs(plan, steps, schedule_legs(steps));
}

std::vector<PlanIssue> helium_free_depth_notes(const PlanContext& plan, std::span<const ScheduleStep> steps,
                                               LoopCheckWindow window) {
  return helium_free_depth_on_legs(plan, schedule_legs(steps), window);
}

std::vector<PlanIssue> gas_density_notes(const PlanContext& plan, std::span<const ScheduleStep> steps,
                                         LoopCheckWindow window) {
  return gas_density_on_legs(plan, schedule_legs(steps), window);
}

std::vector<PlanIssue> hpns_notes(const PlanContext& plan, std::span<const ScheduleStep> steps,
                                  LoopCheckWindow window) {
  return hpns_on_legs(plan, schedule_legs(steps), window);
}

void backdate_ppo2_issues(const PlanContext& plan, std::span<const ScheduleStep> steps,
                          std::vector<PlanIssue>& issues) {
  backdate_ppo2_on_legs(plan, schedule_legs(steps), issues);
}

std::vector<PlanIssue> scrubber_notes(bool closed_circuit, bool duration_given, double duration_min,
                                      double loop_runtime_min) {
  if (!closed_circuit || !duration_given) return {};
  const double d = duration_min;
  const double t = loop_runtime_min;
  std::vector<PlanNote> notes;
  if (std::isfinite(d) && d > 0.0) {
    // The notes add up. With 180 min rated and 160 on the loop, caution (from minute 120) and
    // critical (from minute 150) are given; at 200 min the third reports 20 min over. For a rating
    // under an hour the caution time is held at 0.
    if (t > d - 60.0) notes.emplace_back(note::ScrubberNearCaution{60.0, d, std::fmax(d - 60.0, 0.0)});
    if (t > d - 30.0) notes.emplace_back(note::ScrubberNearCritical{30.0, d, std::fmax(d - 30.0, 0.0)});
    if (t > d) notes.emplace_back(note::ScrubberDurationExceeded{d, t - d, d});
  } else {
    // Also reached by a NaN or infinite rating, not just by zero or a negative one.
    notes.emplace_back(note::ScrubberDurationNotPositive{d});
  }
  return notes_to_issues(std::move(notes));
}

void append_profile_checks(const PlanContext& plan, std::span<const ScheduleStep> steps,
                           std::vector<PlanIssue>& issues, LoopCheckWindow window) {
  const std::vector<ScheduleLeg> legs = schedule_legs(steps);
  // Takes no window: late loop legs are held to the hypoxic floor even when the other checks skip
  // them.
  append_issues(issues, hypoxic_floor_on_legs(plan, steps, legs));
  append_issues(issues, helium_free_depth_on_legs(plan, legs, window));
  append_issues(issues, gas_density_on_legs(plan, legs, window));
  append_issues(issues, hpns_on_legs(plan, legs, window));
  backdate_ppo2_on_legs(plan, legs, issues);
}

}  // namespace quorvane::planner
