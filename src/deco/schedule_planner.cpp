/*
 * Holds the parts of the schedule planner that do not depend on the decompression model, and
 * compiles the planner for ZH-L16C. The helpers choose a starting gas, raise notes on the request
 * and search setpoints and finished rows; SchedulePlan calls them as it works through a dive. The
 * Bühlmann functions give a surface state to enter a dive with and run the planner from it, with
 * or without the safety-stop rule. Nothing here keeps state between calls.
 */
#include "deco/schedule_planner.hpp"

namespace quorvane::deco::planner_detail {

const plan::PlannerGas* start_gas(std::span<const plan::PlannerGas> gases) {
  using plan::PlannedGasUse;
  for (const plan::PlannerGas& g : gases) {
    if (!g.switch_depth_m && (g.use_type == PlannedGasUse::BottomGas || g.use_type == PlannedGasUse::TravelGas)) return &g;
  }
  for (const plan::PlannerGas& g : gases) {
    if (!g.switch_depth_m && g.use_type != PlannedGasUse::CcrOxygen) return &g;
  }
  // Null comes back only for an empty list, which set_up refuses before it calls this.
  return gases.empty() ? nullptr : &gases.front();
}

void configuration_notes(std::vector<plan::PlanIssue>& issues, const plan::PlanConfig& config) {
  namespace note = plan::note;
  auto add = [&](plan::PlanNote n) {
    issues.push_back(plan::make_plan_issue(std::move(n), plan::scope::Primary{}));
  };
  if (config.waterTemperatureC) {
    const double t = *config.waterTemperatureC;
    // NaN would pass both range comparisons, so the finite test is what gets it reported.
    if (!std::isfinite(t) || t < -5.0 || t > 50.0) add(note::GasTemperatureOutOfRange{t});
  }
  for (const plan::DescentSegment& s : config.descentSegments) {
    if (s.rateMPerMin > 20.0) add(note::DescentRateHigh{s.rateMPerMin, 20.0});
  }
  const plan::AscentRates& r = config.ascentRates;
  if (r.maxDepthToFirstStop > 10.0) add(note::AscentRateToFirstStopHigh{r.maxDepthToFirstStop, 10.0});
  if (r.betweenStops > 6.0) add(note::AscentRateBetweenStopsHigh{r.betweenStops, 6.0});
  if (r.lastStopToSurface > 3.0) add(note::AscentRateToSurfaceHigh{r.lastStopToSurface, 3.0});
}

double deepest_level_depth(std::span<const plan::DiveLevel> levels) {
  double deepest = 0.0;
  for (const plan::DiveLevel& l : levels) {
    // Infinity is let through here, so levels of 30 m and infinity give 0 in the end, not 30.
    if (!std::isnan(l.depthM) && l.depthM > deepest) deepest = l.depthM;
  }
  return std::isfinite(deepest) ? deepest : 0.0;
}

double next_timed_setpoint(std::span<const plan::CcrSetpoint> setpoints, double time_min) {
  double next = std::numeric_limits<double>::infinity();
  for (const plan::CcrSetpoint& s : setpoints) {
    const double at = s.setpointSwitch.value;
    const bool timed = s.setpointSwitch.kind == plan::SetpointSwitch::Kind::AtTime;
    // The tolerance skips a switch due right now, which would otherwise cut a level step of no
    // length in stay_minutes. With switches at 10 and 20, minute 10 gives 20.
    if (timed && at > time_min + kTimeToleranceMin && at < next) next = at;
  }
  return next;
}

std::size_t first_row_after(std::span<const plan::ScheduleStep> steps, double time_min) {
  const double t = time_min + kTimeToleranceMin;
  // The binary search needs the rows in time order: times 0, 1, 1, 2 and minute 1 give index 3.
  const auto it = std::partition_point(steps.begin(), steps.end(),
                                       [t](const plan::ScheduleStep& s) { return s.timeMin <= t; });
  return static_cast<std::size_t>(it - steps.begin());
}

}  // namespace quorvane::deco::planner_detail

namespace quorvane::deco {

BuhlmannDiveState buhlmann_surface_state(const plan::PlanConfig& config) {
  const SitePressures site = site_pressures(config);
  return BuhlmannDiveState{ZhL16cModel{}.surface_state(site.plan_surface_bar), {}};
}

BuhlmannOutcome buhlmann_schedule_planner(const plan::PlanContext& context, const ScenarioEvent* event,
                                          const BuhlmannDiveState& entry) {
  return schedule_planner(ZhL16cModel{}, context, event, entry);
}

BuhlmannOutcome buhlmann_plan_with_safety_stop(const plan::PlanContext& context, const ScenarioEvent* event,
                                               const BuhlmannDiveState& entry) {
  // The rule may plan twice under different contexts; the scenario and entry state stay the same
  // for both.
  return plan_with_safety_stop(
      context, [&](const plan::PlanContext& c) { return buhlmann_schedule_planner(c, event, entry); });
}

}  // namespace quorvane::deco

namespace quorvane::deco {

// The one compiled ZH-L16C planner and level-time trials (see the header).
template ScheduleOutcome<ZhL16cModel> schedule_planner<ZhL16cModel>(const ZhL16cModel&, const plan::PlanContext&,
                                                                    const ScenarioEvent*,
                                                                    const DiveState<ZhL16cModel>&);
// Matches the extern declaration in the header; without it, files that use these trials would not
// link.
template class LevelTimeTrials<ZhL16cModel>;

}  // namespace quorvane::deco
