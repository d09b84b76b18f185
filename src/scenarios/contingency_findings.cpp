/*
 * Derives the figures and warnings that accompany an already planned oxygen-failure contingency.
 * annotate_contingency drives it: it copies the simulation's figures into the record, adds the
 * flush or flow figures of a semi-closed loop, and has contingency_issues hold the plan against
 * fixed limits. first_ppo2_crossing_time scans the schedule to date the low-oxygen warnings. The
 * plan is moved into the record last, so whatever reads its steps or summary has to run before
 * that.
 */
#include "scenarios/contingency_findings.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "plan/schedule_legs.hpp"
#include "planner/profile_checks.hpp"
#include "text/format.hpp"

namespace quorvane::scenarios {
namespace {

namespace note = plan::note;
namespace scr = plan::scr_model;

// Loop ppO2 bands below which the diver is warned, bar.
constexpr double kHypoxicWarningBar = 0.18;
constexpr double kNearHypoxicWarningBar = 0.21;
constexpr double kFlushLimitBar = 1.6;
// The contingency is compared with this multiple of the loop plan's runtime.
constexpr double kRuntimeMultipleWarning = 2;
// Depths closer than this are one flush-cadence row.
constexpr double kSameDepthM = 0.05;
// A flush interval shorter than this cannot be flown and is not given.
constexpr double kShortestFlushIntervalMin = 0.5;
// The plan's diluent and the plug gas differ in helium by more than this many
// points before the loop conversion matters.
constexpr double kConversionHeliumPoints = 10;

// Null for any other loop mode. The pointer leads into `model` and is good only as long as that
// lives.
const plan::ScrModel* semi_closed_model(const LoopFailureModel& model) {
  const auto* semi = std::get_if<plan::loop_mode::SemiClosed>(&model);
  return semi ? &semi->model : nullptr;
}

// The mean loop ppO2 over one flush cycle at the failure depth.
std::optional<double> cycle_mean(const plan::ScrModel& model, double f_o2, double flush_ppo2) {
  // The ppO2 is taken to fall in a straight line after a flush, so the mean is the value half an
  // interval later. A flush to 1.4 bar, a drop of 0.05 bar a minute and 4 minutes between flushes
  // give 1.4 - 0.5 * 0.05 * 4 = 1.3 bar.
  if (const auto* interval = std::get_if<scr::FixedInterval>(&model)) {
    const double r = oxygen_drop_rate(f_o2, interval->metabolic_o2_l_per_min, interval->loop_volume_l);
    return std::fmax(flush_ppo2 - 0.5 * r * interval->interval_min, 0.0);
  }
  // Here the cycle lasts until the floor is reached, so the mean lies midway between flush and
  // floor: 1.4 and 1.0 bar give 1.2.
  if (const auto* floor = std::get_if<scr::MaintainFloor>(&model)) {
    const double r = oxygen_drop_rate(f_o2, floor->metabolic_o2_l_per_min, floor->loop_volume_l);
    const double above_floor = flush_ppo2 - floor->floor_ppo2_bar;
    // A flush that does not lift the loop above the floor, or a ppO2 that does not fall, leaves no
    // cycle to average.
    if (above_floor <= 0.0 || r <= 0.0) return std::nullopt;
    const double to_floor_min = above_floor / r;
    return std::fmax(flush_ppo2 - 0.5 * to_floor_min * r, 0.0);
  }
  // A constant flow has no flush cycle, hence no mean.
  return std::nullopt;
}

// How long a floor-held loop may go between flushes at each depth of its
// loop phase, deepest first.
std::vector<plan::FlushCadencePoint> flush_cadence(const scr::MaintainFloor& floor, const FailedLoopPlan& f,
                                                      const ContingencyValues& values) {
  std::vector<double> depths{f.failure_depth_m};
  for (const plan::ScheduleStep& step : f.planned.plan.steps) {
    if (step.stepType != plan::StepType::Stop) continue;
    // The first depth met stands for its near neighbours: a stop at 6.03 m adds no row beside one
    // at 6 m.
    const bool known = std::any_of(depths.begin(), depths.end(),
                                   [&](double d) { return std::fabs(d - step.depthM) <= kSameDepthM; });
    if (!known) depths.push_back(step.depthM);
  }
  std::stable_sort(depths.begin(), depths.end(), std::greater<>());
  // The drop rate does not depend on depth, so one value serves all rows.
  const double r = oxygen_drop_rate(f.o2_fraction, floor.metabolic_o2_l_per_min, floor.loop_volume_l);
  std::vector<plan::FlushCadencePoint> rows;
  for (double d : depths) {
    plan::FlushCadencePoint row{d, std::nullopt};
    // The margin is the ppO2 of fresh plug gas at this depth less the floor. With 32 % oxygen, 4
    // bar and a floor of 0.5 bar it is 0.78 bar.
    const double margin = f.o2_fraction * (values.surface_bar + values.bar_per_metre * d) - floor.floor_ppo2_bar;
    if (r > 0.0 && margin > 0.0) {
      // Rounded down to hundredths so that the interval shown does not outlast the margin: 0.78
      // bar at 0.07 bar a minute is 11.142..., given as 11.14. A depth without a usable interval
      // keeps its row, with the interval left empty.
      const double interval = std::floor(margin / r * 100.0) / 100.0;
      if (interval >= kShortestFlushIntervalMin) row.maxIntervalMin = interval;
    }
    rows.push_back(row);
  }
  return rows;
}

// The contingency's own issues, in the order the diver reads them, before
// the plan's.
std::vector<plan::PlanIssue> contingency_issues(const FailedLoopPlan& f, const ContingencyValues& values,
                                                   const plan::PlanConfig& config, double loop_runtime_min) {
  std::vector<plan::PlanIssue> issues;
  auto add = [&](plan::PlanNote n) { issues.push_back(plan::make_plan_issue(std::move(n), {})); };
  const double at = f.planned.bailout_at_min;
  const double d = f.failure_depth_m;
  const double h = f.handoff_depth_m;
  const std::vector<plan::ScheduleStep>& steps = f.planned.plan.steps;

  const bool manual = std::holds_alternative<plan::loop_mode::Manual>(f.model);
  // The centimetre of slack keeps a crossover that practically coincides with the handoff from
  // being reported.
  if (manual && f.crossover_depth_m && *f.crossover_depth_m > h + 0.01) {
    add(note::ContingencyLoopOpenCircuitBelow{*f.crossover_depth_m, f.manual_target_bar, f.gas_label});
  }
  // Each band includes its lower end and excludes its upper one, so a minimum of exactly 0.18 bar
  // is near-hypoxic and 0.21 bar raises neither note. A minimum below kHypoxicPpo2Bar gets no note
  // here either.
  if (f.min_ppo2_bar >= kHypoxicPpo2Bar && f.min_ppo2_bar < kHypoxicWarningBar) {
    add(note::ContingencyHypoxicLoop{f.min_ppo2_bar, h, f.gas_label,
                                     first_ppo2_crossing_time(steps, at, kHypoxicWarningBar)});
  } else if (f.min_ppo2_bar >= kHypoxicWarningBar && f.min_ppo2_bar < kNearHypoxicWarningBar) {
    add(note::ContingencyNearHypoxicLoop{f.min_ppo2_bar, h, f.gas_label,
                                         first_ppo2_crossing_time(steps, at, kNearHypoxicWarningBar)});
  }
  if (f.flush_ppo2_bar > kFlushLimitBar) {
    add(note::ContingencyFlushPpo2Excessive{f.gas_label, d, f.flush_ppo2_bar, f.manual_target_bar, at});
  }
  // Added whatever the figures are, as is the model scope note below.
  add(note::ContingencyToxicityLowerBound{f.gas_label, d, f.flush_ppo2_bar, at});
  const double plug_he = 100.0 * f.he_fraction;
  // The clamp keeps rounding in the two fractions from producing negative nitrogen. A plug gas of
  // pure oxygen has no inert gas and skips the conversion note.
  const double plug_inert = std::fmax(1.0 - f.o2_fraction - f.he_fraction, 0.0) + f.he_fraction;
  if (values.diluent_mix && plug_inert > 0.0 && std::fabs(values.diluent_mix->hePercent - plug_he) > kConversionHeliumPoints) {
    add(note::ContingencyLoopConversionAssumed{f.gas_label, values.diluent_mix->hePercent, plug_he, at});
  }
  add(note::ContingencyModelScope{at});
  const double runtime = f.planned.plan.summary.totalRuntimeMin;
  // The first test also guards the division. Against a loop plan of 60 minutes, 130 minutes are
  // reported and 120 are not.
  if (loop_runtime_min > 0.0 && runtime > kRuntimeMultipleWarning * loop_runtime_min) {
    add(note::ContingencyRuntimeMultiple{runtime / loop_runtime_min, runtime, loop_runtime_min});
  }
  // The flag tells an unset duration apart from one of 0. The runtime checked is the
  // contingency's, not the loop plan's.
  const auto& scrubber = config.scrubberDurationMin;
  plan::append_issues(issues, planner::scrubber_notes(config.ccrMode, scrubber.has_value(),
                                                         scrubber.value_or(0.0), runtime));
  return issues;
}

}  // namespace

double first_ppo2_crossing_time(std::span<const plan::ScheduleStep> steps, double at_min, double threshold_bar) {
  for (std::size_t n = 0; n < steps.size(); ++n) {
    const plan::ScheduleLeg leg = plan::segment_transition(steps, n);
    // Only loop legs that reach the failure count. The tiny tolerance keeps a leg that ends right
    // at the failure despite rounding.
    if (leg.mode != plan::CircuitMode::CC || leg.end_time_min < at_min - 1e-9 || !leg.start_ppo2) continue;
    const double s = *leg.start_ppo2;
    // Already below at the start of the leg: a leg begun at minute 38 with a failure at minute 40
    // answers 40, since nothing before the failure is of interest.
    if (threshold_bar > s) return std::fmax(at_min, leg.start_time_min);
    if (leg.end_ppo2 && threshold_bar > *leg.end_ppo2) {
      return std::fmax(at_min,
                       planner::crossing_time(leg.start_time_min, leg.end_time_min, s, *leg.end_ppo2, threshold_bar));
    }
  }
  // Callers cannot tell this fallback from a crossing at the failure itself.
  return at_min;
}

void annotate_contingency(plan::CcrBailoutScenario& record, FailedLoopPlan planned,
                          const ContingencyValues& values, const plan::PlanConfig& config,
                          double loop_runtime_min) {
  // An alias of `planned`, not a copy: once the plan is moved out below, its steps and summary
  // must not be read through `f`.
  const FailedLoopPlan& f = planned;
  record.atMin = f.planned.bailout_at_min;
  record.atDepthM = f.planned.bailout_depth_m;

  plan::ContingencyDetail& detail = record.detail;
  if (f.crossover_depth_m) detail.crossoverDepthM = text::tenths_up(*f.crossover_depth_m);
  detail.handoffDepthM = f.reported_handoff_depth_m;
  detail.handoffGasIndices = f.handoff_gas_indices;
  detail.maxFlushPpo2Bar = f.flush_ppo2_bar;
  detail.minPpo2Bar = f.min_ppo2_bar;
  detail.hypoxiaDepthM = f.reported_hypoxia_depth_m;
  if (const plan::ScrModel* model = semi_closed_model(f.model)) {
    detail.cycleMeanPpo2Bar = cycle_mean(*model, f.o2_fraction, f.flush_ppo2_bar);
    if (const auto* floor = std::get_if<scr::MaintainFloor>(model)) detail.flushCadence = flush_cadence(*floor, f, values);
    if (const auto* flow = std::get_if<scr::ConstantFlow>(model)) {
      const double q = flow->flow_l_per_min;
      const double metabolic = flow->metabolic_o2_l_per_min;
      // Steady state: the oxygen fed in less the oxygen metabolised, over the gas that is left to
      // leave the loop. A plug gas of 20 % oxygen at 10 L/min with 1 L/min metabolised settles at
      // (2 - 1) / 9, about 11.1 %.
      const double loop_o2 = (f.o2_fraction * q - metabolic) / (q - metabolic);
      detail.derivedO2Percent = 100.0 * loop_o2;
      const double f_n2 = std::fmax(1.0 - f.o2_fraction - f.he_fraction, 0.0);
      const double inert = std::fmax(1.0 - loop_o2, 0.0);
      const double parts = f_n2 + f.he_fraction;
      // The rest of the loop is shared out in the plug gas's own ratio of nitrogen to helium. In
      // the example above with 40 % of each, the remaining 88.9 % splits into about 44.4 % and
      // 44.4 %. Without inert gas there is no ratio to divide by, so the mix stays at its
      // defaults.
      detail.derivedMix = parts > 0.0 ? plan::DerivedMix{inert * f_n2 / parts * 100.0, inert * f.he_fraction / parts * 100.0}
                                      : plan::DerivedMix{};
    }
  }

  // Has to precede the move of the plan, whose steps and runtime it reads.
  std::vector<plan::PlanIssue> issues = contingency_issues(f, values, config, loop_runtime_min);
  plan::PlanResult plan = std::move(planned.planned.plan);
  plan::prepend_issues(plan.warnings, std::move(issues));
  // Scoping comes after the issues are joined, so the contingency's own are scoped together with
  // the plan's.
  scope_scenario_plan(plan, plan::scope::Contingency{record.id, record.label}, true);
  record.output = std::move(plan);
}

}  // namespace quorvane::scenarios
