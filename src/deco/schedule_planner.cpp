#include "deco/schedule_planner.hpp"

namespace quorvane::deco::planner_detail {

const planner::PlannerGas* start_gas(std::span<const planner::PlannerGas> gases) {
  using planner::PlannedGasUse;
  for (const planner::PlannerGas& g : gases) {
    if (!g.switchDepthM && (g.useType == PlannedGasUse::BottomGas || g.useType == PlannedGasUse::TravelGas)) return &g;
  }
  for (const planner::PlannerGas& g : gases) {
    if (!g.switchDepthM && g.useType != PlannedGasUse::CcrOxygen) return &g;
  }
  return gases.empty() ? nullptr : &gases.front();
}

void configuration_notes(std::vector<planner::PlanIssue>& issues, const planner::PlanConfig& config) {
  namespace note = planner::note;
  auto add = [&](planner::PlanNote n) {
    issues.push_back(planner::make_plan_issue(std::move(n), planner::scope::Primary{}));
  };
  if (config.waterTemperatureC) {
    const double t = *config.waterTemperatureC;
    if (!std::isfinite(t) || t < -5.0 || t > 50.0) add(note::GasTemperatureOutOfRange{t});
  }
  for (const planner::DescentSegment& s : config.descentSegments) {
    if (s.rateMPerMin > 20.0) add(note::DescentRateHigh{s.rateMPerMin, 20.0});
  }
  const planner::AscentRates& r = config.ascentRates;
  if (r.maxDepthToFirstStop > 10.0) add(note::AscentRateToFirstStopHigh{r.maxDepthToFirstStop, 10.0});
  if (r.betweenStops > 6.0) add(note::AscentRateBetweenStopsHigh{r.betweenStops, 6.0});
  if (r.lastStopToSurface > 3.0) add(note::AscentRateToSurfaceHigh{r.lastStopToSurface, 3.0});
}

double deepest_level_depth(std::span<const planner::DiveLevel> levels) {
  double deepest = 0.0;
  for (const planner::DiveLevel& l : levels) {
    if (!std::isnan(l.depthM) && l.depthM > deepest) deepest = l.depthM;
  }
  return std::isfinite(deepest) ? deepest : 0.0;
}

double next_timed_setpoint(std::span<const planner::CcrSetpoint> setpoints, double time_min) {
  double next = std::numeric_limits<double>::infinity();
  for (const planner::CcrSetpoint& s : setpoints) {
    const double at = s.setpointSwitch.value;
    const bool timed = s.setpointSwitch.kind == planner::SetpointSwitch::Kind::AtTime;
    if (timed && at > time_min + kTimeToleranceMin && at < next) next = at;
  }
  return next;
}

std::size_t first_row_after(std::span<const planner::ScheduleStep> steps, double time_min) {
  const double t = time_min + kTimeToleranceMin;
  const auto it = std::partition_point(steps.begin(), steps.end(),
                                       [t](const planner::ScheduleStep& s) { return s.timeMin <= t; });
  return static_cast<std::size_t>(it - steps.begin());
}

}  // namespace quorvane::deco::planner_detail

namespace quorvane::deco {

BuhlmannDiveState buhlmann_surface_state(const planner::PlanConfig& config) {
  const SitePressures site = site_pressures(config);
  return BuhlmannDiveState{ZhL16cModel{}.surface_state(site.planSurfaceBar), {}};
}

BuhlmannOutcome buhlmann_schedule_planner(const planner::PlanContext& context, const ScenarioEvent* event,
                                          const BuhlmannDiveState& entry) {
  return schedule_planner(ZhL16cModel{}, context, event, entry);
}

BuhlmannOutcome buhlmann_plan_with_safety_stop(const planner::PlanContext& context, const ScenarioEvent* event,
                                               const BuhlmannDiveState& entry) {
  return plan_with_safety_stop(
      context, [&](const planner::PlanContext& c) { return buhlmann_schedule_planner(c, event, entry); });
}

}  // namespace quorvane::deco
