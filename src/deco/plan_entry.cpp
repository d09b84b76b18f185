#include "deco/plan_entry.hpp"

namespace quorvane::deco::entry_detail {

double planned_dive_interval(const planner::PlanInput& input, double previous_end,
                             std::vector<planner::PlanIssue>& notes) {
  namespace note = planner::note;
  auto issue = [](auto n) { return planner::make_plan_issue(std::move(n), planner::scope::Primary{}); };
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
  if (d < 0.0) notes.push_back(issue(note::SeriesNegativeSurfaceInterval{std::nullopt, -d}));
  return std::max(d, 0.0);
}

void close_series(const planner::PlanContext& plan, std::vector<planner::SeriesEntry> rows, double entry_max_inert,
                  const OxygenExposure& entry_exposure, EntryResult& entry) {
  const planner::PlanInput& input = plan.input;
  const planner::SeriesEntry& last = rows.back();
  const double last_end = last.startOffsetMin + last.runtimeMin;
  const double planned_start = input.surfaceIntervalOverrideMin
                                   ? last_end + std::fmax(*input.surfaceIntervalOverrideMin, 0.0)
                                   : input.startOffsetMin.value_or(0.0);

  planner::SeriesEntry row;
  row.index = rows.size();
  row.isPlannedDive = true;
  row.startOffsetMin = planned_start;
  row.runtimeMin = entry.result.summary.totalRuntimeMin;
  row.maxDepthM = entry.result.summary.maxDepthM;
  row.surfaceIntervalMin = std::max(planned_start - last_end, 0.0);
  if (input.startOffsetMin) row.clockSurfaceIntervalMin = std::max(*input.startOffsetMin - last_end, 0.0);
  row.entryMaxInertBar = entry_max_inert;
  row.surfaceEquilibriumInertBar = planner::surface_saturation_nitrogen_bar(plan.site.planSurfaceBar);
  row.entryCnsPercent = entry_exposure.cnsPercent;
  row.entryOtu = entry_exposure.otu;
  row.exitCnsPercent = entry.figures.cnsPercent;
  row.exitOtu = entry.figures.otu;
  rows.push_back(row);

  planner::DiveSeries series;
  for (const planner::SeriesEntry& r : rows) {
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
