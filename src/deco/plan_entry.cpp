/*
 * Settles the surface interval before the planned dive and, once that dive has a schedule, adds
 * its row to the replayed ones and builds the series block of the result. The replay asks for the
 * interval with the end of the last replayed dive; the closing step reads the finished totals and
 * figures, so it has to run after planning.
 */
#include "deco/plan_entry.hpp"

namespace quorvane::deco::entry_detail {

double planned_dive_interval(const plan::PlanInput& input, double previous_end,
                             std::vector<plan::PlanIssue>& notes) {
  namespace note = plan::note;
  auto issue = [](auto n) { return plan::make_plan_issue(std::move(n), plan::scope::Primary{}); };
  if (const std::optional<double>& set = input.surfaceIntervalOverrideMin) {
    const double m = *set;
    if (std::isnan(m)) return 0.0;
    if (m < 0.0) {
      notes.push_back(issue(note::SurfaceIntervalManualNegative{m}));
      return 0.0;
    }
    // A hand-set interval longer than the start times allow shortens the
    // schedule: the diver is told which interval was assumed.
    const double implied = std::max(input.startOffsetMin.value_or(0.0) - previous_end, 0.0);
    if (m > implied) notes.push_back(issue(note::SurfaceIntervalManualExceedsDerived{m, implied}));
    return m;
  }
  const double d = input.startOffsetMin.value_or(0.0) - previous_end;
  // Overlapping dives get no rest: a previous end at 130 and a start at 120 give d = -10, a note
  // of 10 minutes and an interval of 0.
  if (d < 0.0) notes.push_back(issue(note::SeriesNegativeSurfaceInterval{std::nullopt, -d}));
  return std::max(d, 0.0);
}

void close_series(const plan::PlanContext& plan, std::vector<plan::SeriesEntry> rows, double entry_max_inert,
                  const OxygenExposure& entry_exposure, EntryResult& entry) {
  const plan::PlanInput& input = plan.input;
  // Needs at least one replayed row. The push_back below may reallocate and leave this reference
  // dangling, so the end time is copied out first.
  const plan::SeriesEntry& last = rows.back();
  const double last_end = last.startOffsetMin + last.runtimeMin;
  // fmax turns a NaN or negative setting into 0, matching what planned_dive_interval returned for
  // it.
  const double planned_start = input.surfaceIntervalOverrideMin
                                   ? last_end + std::fmax(*input.surfaceIntervalOverrideMin, 0.0)
                                   : input.startOffsetMin.value_or(0.0);

  plan::SeriesEntry row;
  row.index = rows.size();
  row.isPlannedDive = true;
  row.startOffsetMin = planned_start;
  row.runtimeMin = entry.result.summary.totalRuntimeMin;
  row.maxDepthM = entry.result.summary.maxDepthM;
  row.surfaceIntervalMin = std::max(planned_start - last_end, 0.0);
  // With 90 minutes set by hand where the start times leave 60, the row above says 90 and this one
  // 60.
  if (input.startOffsetMin) row.clockSurfaceIntervalMin = std::max(*input.startOffsetMin - last_end, 0.0);
  row.entryMaxInertBar = entry_max_inert;
  row.surfaceEquilibriumInertBar = plan::surface_saturation_nitrogen_bar(plan.site.plan_surface_bar);
  row.entryCnsPercent = entry_exposure.cns_percent;
  row.entryOtu = entry_exposure.otu;
  row.exitCnsPercent = entry.figures.cns_percent;
  row.exitOtu = entry.figures.otu;
  rows.push_back(row);

  plan::DiveSeries series;
  for (const plan::SeriesEntry& r : rows) {
    // The first replayed dive has no interval. A NaN taken as the longest would stay, since no
    // comparison with it is true.
    if (!r.surfaceIntervalMin || std::isnan(*r.surfaceIntervalMin)) continue;
    if (!series.longestSurfaceIntervalMin || *r.surfaceIntervalMin > *series.longestSurfaceIntervalMin) {
      series.longestSurfaceIntervalMin = *r.surfaceIntervalMin;
    }
  }
  series.seriesOtu = row.exitOtu;
  series.legs = std::move(rows);
  entry.result.series = std::move(series);
}

}  // namespace quorvane::deco::entry_detail
