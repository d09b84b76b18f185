#pragma once
// The plan entry, written once for every decompression model: the preceding
// dives of a repetitive series are replayed (surface intervals on air between
// them), the dive is planned under the safety-stop rule from the state they
// leave, and the planned dive's row closes the series. Levels planned to the
// no-decompression limit arrive resolved in the plan's context, and finishing
// the plan (checks, ledgers, notes, rounding) is the planner's finish_plan,
// above this layer.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "deco/model.hpp"
#include "deco/scenario_event.hpp"
#include "deco/schedule_planner.hpp"
#include "plan/plan_context.hpp"
#include "plan/plan_input.hpp"
#include "plan/plan_issue.hpp"
#include "plan/plan_note.hpp"
#include "plan/plan_result.hpp"
#include "plan/quantities.hpp"

namespace quorvane::deco {

// At most this many preceding dives are replayed (the most recent ones);
// older dives leave next to nothing in the tissues.
inline constexpr std::size_t kMaxReplayedDives = 32;
// How many of the request's preceding dives a plan replays: none without a
// start time, else the most recent ones up to the cap.
inline std::size_t replayed_dive_count(const plan::PlanInput& input) {
  if (!input.startOffsetMin && !input.surfaceIntervalOverrideMin) return 0;
  return std::min(input.precedingDives.size(), kMaxReplayedDives);
}
// CNS decays on the surface with this half-time.
inline constexpr double kCnsSurfaceHalfTimeMin = 90;

// What the replay of the preceding dives hands the planned dive, for a
// planner whose dive-to-dive state is `State`.
template <class State>
struct SeriesReplay {
  State entry{};
  std::vector<plan::SeriesEntry> rows{};  // one per replayed dive, oldest first
  std::vector<plan::PlanIssue> notes{};
  double entry_max_inert_bar = 0;
  bool has_series = false;
};

template <DecoModel M>
using SeriesState = SeriesReplay<DiveState<M>>;

// What the replay keeps of one replayed dive.
template <class State>
struct ReplayedDive {
  double runtime_min = 0;
  double max_depth_m = 0;
  State exit{};
};

// A plan entry's result and the figures of its schedule.
struct EntryResult {
  plan::PlanResult result;
  ScenarioFigures figures;
};

namespace entry_detail {

// The largest nitrogen + helium tension, never below 0; a sum that is not a
// number is skipped.
template <class State>
double max_inert_tension(const State& s) {
  double best = 0.0;
  for (std::size_t i = 0; i < s.n2.size(); ++i) {
    const double total = s.n2[i] + s.he[i];
    if (total > best) best = total;
  }
  return best;
}

// `minutes` on the surface: tissues off-gas on air and CNS halves every 90
// minutes (OTU stays). An endless interval cannot come from a request and
// changes nothing.
template <DecoModel M>
void surface_interval(const M& model, DiveState<M>& state, double minutes, double plan_surface_bar) {
  if (std::isinf(minutes)) return;
  model.surface_interval(state.tissues, minutes, plan_surface_bar);
  if (minutes > 0.0) state.exposure.cns_percent *= std::exp2(-minutes / kCnsSurfaceHalfTimeMin);
}

// The interval before the planned dive and the notes it raises.
double planned_dive_interval(const plan::PlanInput& input, double previous_end,
                             std::vector<plan::PlanIssue>& notes);

// The planned dive's series row and the series block of the result.
void close_series(const plan::PlanContext& plan, std::vector<plan::SeriesEntry> rows, double entry_max_inert,
                  const OxygenExposure& entry_exposure, EntryResult& entry);

}  // namespace entry_detail

// The model's schedule planner under the safety-stop rule.
template <DecoModel M>
ScheduleOutcome<M> plan_model_with_safety_stop(const M& model, const plan::PlanContext& context,
                                               const ScenarioEvent* event, const DiveState<M>& entry) {
  return plan_with_safety_stop(
      context, [&](const plan::PlanContext& c) { return schedule_planner(model, c, event, entry); });
}

// Replays the preceding dives of the plan from `initial`, the state at the
// surface, for any planner. `planner` knows its state:
//   rest(State&, minutes)       a surface interval (off-gassing, CNS decay);
//   max_inert(const State&)     the entry maximum inert pressure;
//   exposure(const State&)      the oxygen exposure;
//   plan(const PlanContext& dive, const State&) -> ReplayedDive<State>.
// Without preceding dives, or without a time to place them at, the state
// stays `initial` and no series is built.
template <class State, class Planner>
SeriesReplay<State> replay_preceding_dives(const plan::PlanContext& plan, State initial, const Planner& planner) {
  namespace note = plan::note;
  const plan::PlanInput& input = plan.input;
  auto issue = [](auto n) { return plan::make_plan_issue(std::move(n), plan::scope::Primary{}); };

  SeriesReplay<State> series;
  series.entry = std::move(initial);
  const auto& dives = input.precedingDives;
  if (dives.empty()) return series;
  if (!input.startOffsetMin && !input.surfaceIntervalOverrideMin) {
    series.notes.push_back(issue(note::SeriesStartTimeMissing{}));
    return series;
  }

  const std::size_t first = dives.size() - replayed_dive_count(input);
  if (first > 0) series.notes.push_back(issue(note::SeriesTruncated{kMaxReplayedDives, dives.size()}));

  State& state = series.entry;
  const double n0 = plan::surface_saturation_nitrogen_bar(plan.site.plan_surface_bar);
  std::optional<double> previous_end;
  for (std::size_t i = first; i < dives.size(); ++i) {
    const plan::PrecedingDive& dive = dives[i];
    const std::size_t number = i - first + 1;
    std::optional<double> interval;
    if (previous_end) {
      const double d = dive.startOffsetMin - *previous_end;
      if (d < 0.0) series.notes.push_back(issue(note::SeriesNegativeSurfaceInterval{number, -d}));
      interval = std::max(d, 0.0);
      planner.rest(state, *interval);
    }
    plan::SeriesEntry row;
    row.index = number - 1;
    row.startOffsetMin = dive.startOffsetMin;
    row.surfaceIntervalMin = interval;
    row.clockSurfaceIntervalMin = interval;
    row.entryMaxInertBar = planner.max_inert(state);
    row.surfaceEquilibriumInertBar = n0;
    row.entryCnsPercent = planner.exposure(state).cns_percent;
    row.entryOtu = planner.exposure(state).otu;

    // A dive that cannot be planned still leaves its figures and exit state;
    // its failure and issues are not the planned dive's.
    ReplayedDive<State> replayed = planner.plan(plan.preceding_dives[i], state);
    row.runtimeMin = replayed.runtime_min;
    row.maxDepthM = replayed.max_depth_m;
    row.exitCnsPercent = planner.exposure(replayed.exit).cns_percent;
    row.exitOtu = planner.exposure(replayed.exit).otu;
    previous_end = row.startOffsetMin + row.runtimeMin;
    series.rows.push_back(std::move(row));
    state = std::move(replayed.exit);
  }

  planner.rest(state, entry_detail::planned_dive_interval(input, *previous_end, series.notes));
  series.entry_max_inert_bar = planner.max_inert(state);
  series.has_series = true;
  return series;
}

// Replays the preceding dives of the plan on model M, on the surface of the
// planned dive's site.
template <DecoModel M>
SeriesState<M> plan_preceding_dives(const M& model, const plan::PlanContext& plan) {
  const double ps_plan = plan.site.plan_surface_bar;
  struct Replay {
    const M& model;
    double ps_plan;
    void rest(DiveState<M>& s, double minutes) const { entry_detail::surface_interval(model, s, minutes, ps_plan); }
    double max_inert(const DiveState<M>& s) const { return entry_detail::max_inert_tension(s.tissues); }
    const OxygenExposure& exposure(const DiveState<M>& s) const { return s.exposure; }
    ReplayedDive<DiveState<M>> plan(const plan::PlanContext& dive, const DiveState<M>& s) const {
      ScheduleOutcome<M> outcome = plan_model_with_safety_stop(model, dive, nullptr, s);
      return {outcome.result.summary.totalRuntimeMin, outcome.result.summary.maxDepthM, std::move(outcome.exit)};
    }
  };
  DiveState<M> initial{};
  initial.tissues = model.surface_state(ps_plan);
  return replay_preceding_dives(plan, std::move(initial), Replay{model, ps_plan});
}

// One plan on model M, with or without a scenario event, of a request whose
// levels are all in minutes.
template <DecoModel M>
EntryResult plan_entry(const M& model, const plan::PlanContext& plan, const ScenarioEvent* event) {
  SeriesState<M> series = plan_preceding_dives(model, plan);
  ScheduleOutcome<M> outcome = plan_model_with_safety_stop(model, plan, event, series.entry);

  EntryResult entry{std::move(outcome.result), outcome.figures};
  plan::prepend_issues(entry.result.warnings, std::move(series.notes));
  if (series.has_series) {
    entry_detail::close_series(plan, std::move(series.rows), series.entry_max_inert_bar, series.entry.exposure, entry);
  } else {
    entry.result.series.reset();
  }
  return entry;
}

}  // namespace quorvane::deco
