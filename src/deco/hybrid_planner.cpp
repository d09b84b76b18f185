#include "deco/hybrid_planner.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "deco/descent_legs.hpp"
#include "deco/frontier_grid.hpp"
#include "deco/gas_choice.hpp"
#include "deco/gas_use.hpp"
#include "deco/hybrid_breathing.hpp"
#include "deco/inspired_gas.hpp"
#include "deco/oxygen_exposure.hpp"
#include "deco/plan_entry.hpp"
#include "deco/plan_run.hpp"
#include "deco/schedule_planner.hpp"
#include "deco/zhl16c.hpp"
#include "plan/breathable_rows.hpp"
#include "plan/plan_issue.hpp"
#include "plan/plan_note.hpp"
#include "text/format.hpp"

namespace quorvane::deco {
namespace {

using plan::FrontierChoice;
using plan::FrontierLabel;
using plan::HybridOutput;
using plan::PlannerGas;
using plan::ScheduleStep;
using plan::StepType;

constexpr std::string_view kNoGasesConfigured = "no gases configured";
constexpr std::string_view kFrontierFallbackReason =
    "Frontier solver found no feasible schedule; Bühlmann fallback used.";

constexpr double kSubStepMin = 1.0;          // rows of descent, bottom and frontier holds: one a minute at most
constexpr double kSkippedLegMin = 1e-9;      // descent legs this short are not flown
constexpr double kClearanceM = 0.1;          // a ceiling this far below the next stop lets the diver go up
constexpr double kShallowerM = 0.01;         // a frontier target this much shallower is reached by a leg
constexpr double kShortestStopS = 0.1;       // frontier stops this short are not held
constexpr double kMinAscentRateMPerMin = 0.1;
constexpr double kDisagreementNoteM = 6.0;   // the chosen row's disagreement above which the diver is told

void issue(std::vector<plan::PlanIssue>& issues, plan::PlanNote note) {
  issues.push_back(plan::make_plan_issue(std::move(note), plan::scope::Primary{}));
}

// At least 0.1 m/min, 0.1 when not a number.
double usable_ascent_rate(double rate) { return std::isnan(rate) ? kMinAscentRateMPerMin : std::fmax(rate, 0.1); }

// The Bühlmann plan of the same request, preceding dives replayed on
// Bühlmann. Its series notes are left out: the hybrid series replay raises
// the same ones for the dive, and its series record is the hybrid one.
plan::PlanResult plain_buhlmann_plan(const plan::PlanContext& plan) {
  const ZhL16cModel model;
  SeriesState<ZhL16cModel> series = plan_preceding_dives(model, plan);
  plan::PlanResult result = plan_model_with_safety_stop(model, plan, nullptr, series.entry).result;
  result.series.reset();
  return result;
}

// Without a row: the three risks and both disagreement figures 0, both
// fractions 0.5, `Balanced`.
HybridOutput empty_output() {
  HybridOutput out;
  out.fractionBuhlmannControlled = 0.5;
  out.fractionThalmannControlled = 0.5;
  return out;
}

// One dive flown with both models side by side: the descent and bottom both
// planners share, then the ascent of either. Rows and timeline points are
// written here; past the row or runtime limit of every planner the flight
// stops writing and the plan fails as too long.
class HybridFlight {
 public:
  HybridFlight(const plan::PlanContext& plan, const HybridCarryState& entry)
      : plan_(plan),
        cfg_(plan.config()),
        hybrid_(cfg_.hybridConfig.value_or(plan::HybridPlanConfig{})),
        gases_(plan.gases),
        ps_(plan.site.surface_bar),
        k_(plan.site.bar_per_metre),
        cap_(plan::clamp_max_ppo2(cfg_.maxPpo2Deco)),
        cap_bottom_(plan::clamp_max_ppo2(cfg_.maxPpo2Bottom)),
        tissues_(entry.tissues),
        oxygen_(entry.oxygen) {}

  // The flight both planners share: the opening row, the descents and the
  // bottom of every level in list order.
  void fly_descent_and_bottom() {
    start_ = planner_detail::start_gas(gases_);
    // On open circuit the diver starts, descends and stays at each level on
    // the gases every other planner chooses there.
    if (!loop()) start_ = descent_gas_ = descent_gas_at(0.0, ps_, k_, cap_bottom_, gases_, nullptr, start_);
    const PlannerGas* opening_dil = loop() ? diluent_at(0.0) : nullptr;
    const PlannerGas& opening = opening_dil ? *opening_dil : *start_;
    double ppo2 = start_->o2_fraction * ps_;
    if (loop()) {
      const double sp = active_setpoint(cfg_, false, 0.0, 0.0);
      const double f_n2 = plan::nitrogen_fraction(opening.o2_fraction, opening.he_fraction).value();
      ppo2 = inspired_gas_at_setpoint(ps_, sp, f_n2, opening.he_fraction).pp_o2;
    }
    push_row(StepType::Level, 0.0, 0.0, written(opening), ppo2);

    const double deepest_level = planner_detail::deepest_level_depth(plan_.input.levels);
    const std::vector<plan::DiveLevel>& levels = plan_.input.levels;
    for (std::size_t i = 0; i < levels.size(); ++i) {
      if (too_long_) return;
      const double target = levels[i].depthM;
      if (target > depth_) descend(deepest_level, target);
      // A level not deeper than where the diver is is spent there: the
      // planner never ascends between levels.
      stay(i, levels[i].bottomTimeMin);
    }
    bottomTimeline_ = timeline_.size();
    t0_ = runtime_;
    bottom_ = tissues_;
    bottomOxygen_ = oxygen_;
    startDepth_ = depth_;
  }

  // The Hybrid OC ascent: every pair (d, n) of the stop grid, holding at d
  // while the hybrid ceiling lies more than 0.1 m below n. A hold of a day at
  // one stop ends the plan as one that never clears.
  void fly_grid_ascent() {
    const double last_stop = std::isfinite(cfg_.lastStopDepthM) ? std::fmax(cfg_.lastStopDepthM, 0.0) : 0.0;
    const double increment = std::isnan(cfg_.stopIncrementM)   ? 1.0
                             : std::isinf(cfg_.stopIncrementM) ? 3.0
                                                               : std::fmax(cfg_.stopIncrementM, 1.0);
    const std::vector<double> grid = frontier_stop_depths(startDepth_, gas_switch_depths(gases_), last_stop, increment);
    if (grid.size() < 2) return;
    const double w = std::isnan(cfg_.minStopTimeMin) ? 1.0 / 60.0 : std::fmax(cfg_.minStopTimeMin, 1.0 / 60.0);
    const PlannerGas* breathed = nullptr;
    for (std::size_t i = 0; i + 1 < grid.size() && !too_long_; ++i) {
      const double d = grid[i];
      const double n = grid[i + 1];
      double held = 0.0;
      const PlannerGas* gas = nullptr;
      for (;;) {
        gas = select_breathing_gas(d, ps_, k_, cap_, gases_, breathed);
        const double b = ceiling();
        if (!(std::isnan(b) || b > n + kClearanceM)) break;
        if (held >= kMaxHybridHoldMin) {
          // The combined ceiling never lets the diver leave this stop.
          issue(issues_, plan::note::DecompressionDoesNotClear{d, true});
          failure_ = hybrid_deco_never_clears_failure(d);
          return;
        }
        const PlannerGas* dil = loop() ? diluent_at(d) : nullptr;
        const InspiredGas ig = inspire(*gas, dil, true, d);
        hybrid_hold(tissues_, w, ig.inert(), ambient(d), plan_.scratch);
        accumulate_oxygen_exposure(oxygen_, otuRates_, ig.pp_o2, w);
        runtime_ += w;
        held += w;
        if (!push_row(StepType::Stop, d, ceiling(), written(row_gas(*gas, dil)), ig.pp_o2)) return;
        push_point(d);
      }
      const bool surface_rate = n == 0.0 || (d <= last_stop + kClearanceM && n < d);
      const double rate = usable_ascent_rate(surface_rate ? cfg_.ascentRates.lastStopToSurface
                                                          : cfg_.ascentRates.betweenStops);
      const PlannerGas* next_gas = select_breathing_gas(n, ps_, k_, cap_, gases_, gas);
      ascend(d, n, rate, *gas, loop() ? diluent_at(d) : nullptr, *next_gas, loop() ? diluent_at(n) : nullptr);
      breathed = next_gas;
    }
  }

  // The Hybrid Frontier ascent: the chosen row's stops, then the surface.
  // The legs pass the depths of the search's grid as the search did, and the
  // diver leaves a depth only when the ceiling lets him reach the next depth of
  // that grid: where a row would have him go up sooner, he stops there first
  // (the search plans no such row; a row handed in from elsewhere may be one).
  void fly_row(const FrontierLabel& row) {
    breathing_.emplace(cfg_, gases_, ps_, k_, deepest_);
    grid_ = frontier_search_depths(cfg_, gases_, startDepth_);
    std::vector<plan::FrontierStop> targets = row.stops;
    targets.push_back(plan::FrontierStop{});
    for (const plan::FrontierStop& target : targets) {
      const double s = target.depthM;
      while (!stopped() && s < depth_ - kShallowerM) {
        if (clear_to_leave()) fly_leg(s);
      }
      if (stopped()) return;
      if (target.durationS > kShortestStopS) hold_stop(s, target.durationS / 60.0);
    }
  }

  FrontierSearchResult search(const HybridSearchOptions& options) const {
    if (!options.search) return {};
    // The search starts on what the flight breathes when it leaves the bottom.
    const HybridBreathing breathing(cfg_, gases_, ps_, k_, deepest_);
    const std::size_t start_gas = breathing.gas_at(startDepth_, nullptr);
    return run_frontier_search(bottom_, gases_, start_gas, cfg_, std::fmax(t0_, 0.0) * 60.0, startDepth_,
                               hybrid_.frontierConfig, ps_, k_, options.execution);
  }

  // The planner's result: steps, oxygen notes and summary; or, past a limit or
  // on a stop that never clears, the failure with the notes so far.
  plan::PlanResult result() {
    plan::PlanResult r;
    const bool given_up = too_long_ && !failure_;
    // A flight given up that has already put the diver on a gas too thin to
    // breathe fails for that: the safety reason comes first.
    if (given_up || failure_) {
      if (std::optional<plan::UnresolvablePlan> hypoxic = plan::unbreathable_row_failure(plan_, steps_)) {
        failure_ = std::move(*hypoxic);
      }
    }
    if (given_up) {
      // A refusal says only what is true of the request and of its verdict,
      // nothing of the flight it abandoned.
      issues_.clear();
    } else {
      oxygen_exposure_issues(issues_, oxygen_.cns_percent, oxygen_.otu);
    }
    r.warnings = std::move(issues_);
    plan::PlanSummary& sum = r.summary;
    sum.maxDepthM = deepest_;
    sum.totalRuntimeMin = text::whole_minutes_up(runtime_);
    sum.ttsMin = text::whole_minutes_up(runtime_ - t0_);
    for (const ScheduleStep& step : steps_) {
      if (step.stepType == StepType::Stop) {
        sum.firstStopDepthM = step.depthM;
        break;
      }
    }
    sum.cnsPercent = oxygen_.cns_percent;
    sum.otu = oxygen_.otu;
    if (!failure_ && too_long_) failure_ = schedule_too_long_failure();
    if (!failure_) sum.gasConsumption = summarize_gas_use(steps_, gases_, cfg_, ps_, k_);
    r.steps = std::move(steps_);
    if (failure_) plan::set_plan_failure(r, std::move(*failure_));
    return r;
  }

  const plan::HybridPlanConfig& hybrid() const { return hybrid_; }
  bool failed() const { return failure_.has_value() || too_long_; }
  double t0() const { return t0_; }
  HybridCarryState bottom_state() const { return {bottom_, bottomOxygen_}; }
  HybridCarryState state() const { return {tissues_, oxygen_}; }
  // The descent-and-bottom points, then the ascent's.
  std::vector<plan::HybridTimelinePoint> timeline() const { return timeline_; }
  std::vector<plan::HybridTimelinePoint> bottom_timeline() const {
    return {timeline_.begin(), timeline_.begin() + static_cast<std::ptrdiff_t>(bottomTimeline_)};
  }

 private:
  // A row's gas: its index in the plan's list, and its label for the wire.
  struct WrittenGas {
    std::optional<uint32_t> index;
    std::string label;
  };
  bool loop() const { return cfg_.ccrMode; }
  bool stopped() const { return too_long_ || failure_.has_value(); }

  // The depth of the search's grid after `depth_m` on the way up; 0 past the
  // last one.
  double next_grid_depth(double depth_m) const {
    for (double g : grid_) {
      if (g < depth_m - kShallowerM) return g;
    }
    return 0.0;
  }

  // Whether the ceiling lets the diver go up from `depth_m`.
  bool may_leave(double depth_m) const {
    const double c = ceiling();
    return !(std::isnan(c) || c > next_grid_depth(depth_m) + kClearanceM);
  }

  // The open-circuit gas, or the loop's diluent, of a stop at `depth_m`: the
  // diver takes what that depth allows and keeps it until the next stop.
  void take_gas_at(double depth_m) {
    breathed_ = breathing_->gas_at(depth_m, breathed_ ? &*breathed_ : nullptr);
    diluent_ = loop() ? breathing_->diluent_at(depth_m) : 0;
  }

  WrittenGas named_gas() const { return written(gases_[breathing_->named(*breathed_, diluent_)]); }

  // `minutes` at depth `s` in rows of a minute at most, the inspired gas taken
  // at the start; the gas of the stop is taken first.
  void hold_stop(double s, double minutes) {
    take_gas_at(s);
    const InspiredGas ig = breathing_->inspired(*breathed_, diluent_, s, runtime_);
    const WrittenGas gas = named_gas();
    for (double remaining = minutes; remaining > kSkippedLegMin && !too_long_;) {
      const double dt = std::min(remaining, kSubStepMin);
      hybrid_hold(tissues_, dt, ig.inert(), ambient(s), plan_.scratch);
      accumulate_oxygen_exposure(oxygen_, otuRates_, ig.pp_o2, dt);
      runtime_ += dt;
      remaining -= dt;
      if (push_row(StepType::Stop, s, ceiling(), gas, ig.pp_o2)) push_point(s);
    }
  }

  // True when the diver may go up from where he is; else he stops there, a
  // minute at a time, until he may. A stop that has not cleared after a day
  // ends the plan as one that never clears.
  bool clear_to_leave() {
    double held = 0.0;
    while (!stopped() && !may_leave(depth_)) {
      if (held >= kMaxHybridHoldMin) {
        issue(issues_, plan::note::DecompressionDoesNotClear{depth_, true});
        failure_ = hybrid_deco_never_clears_failure(depth_);
        return false;
      }
      hold_stop(depth_, kSubStepMin);
      held += kSubStepMin;
    }
    return !stopped();
  }

  // One leg up towards `s` on the gas of its start depth (the loop's diluent
  // there), through the grid depths between, ending early at a grid depth the
  // ceiling does not let the diver pass. The leg is written as Ascent rows,
  // each its ppO₂ the mean of its two ends: a row ends at the last grid depth
  // the ceiling where it began allows, so no row goes up past the ceiling the
  // diver had when he set off on it (the grid depths it passes were each
  // cleared when he reached them).
  void fly_leg(double s) {
    const bool surface_rate = s == 0.0 && depth_ <= cfg_.lastStopDepthM + kShallowerM;
    const double rate =
        usable_ascent_rate(surface_rate ? cfg_.ascentRates.lastStopToSurface : cfg_.ascentRates.betweenStops);
    take_gas_at(depth_);
    const double from = depth_;
    const double leg_start = runtime_;
    InspiredGas at = breathing_->inspired(*breathed_, diluent_, from, runtime_);
    double row_start = runtime_;
    InspiredGas row_first = at;
    double row_ceiling = ceiling();
    for (std::size_t i = 0; i <= grid_.size() && !stopped(); ++i) {
      const double y = i < grid_.size() ? grid_[i] : s;
      if (i < grid_.size() && !(y < depth_ - kShallowerM && y > s + kShallowerM)) continue;
      if (depth_ < from - kShallowerM && (std::isnan(row_ceiling) || row_ceiling > y + kClearanceM)) {
        // The ceiling the row began under lies deeper than y: the row ends
        // where the diver is, and the next begins under the ceiling there.
        end_ascent_row(row_first, at, row_start);
        row_start = runtime_;
        row_first = at;
        row_ceiling = ceiling();
      }
      const double minutes = std::fmax(depth_ - y, 0.0) / rate;
      const double arrival = leg_start + std::fmax(from - y, 0.0) / rate;
      const InspiredGas next = breathing_->inspired(*breathed_, diluent_, y, arrival);
      hybrid_ramp(tissues_, minutes, at.inert(), next.inert(), ambient(depth_), ambient(y), plan_.scratch);
      runtime_ = arrival;
      depth_ = y;
      at = next;
      if (y == s || !may_leave(y)) break;
    }
    if (!stopped()) end_ascent_row(row_first, at, row_start);
  }

  // The Ascent row of one stretch of a leg from `row_start` to now, breathing
  // from `first` to `last`.
  void end_ascent_row(const InspiredGas& first, const InspiredGas& last, double row_start) {
    const double mean = (first.pp_o2 + last.pp_o2) / 2.0;
    accumulate_oxygen_exposure(oxygen_, otuRates_, mean, runtime_ - row_start);
    if (push_row(StepType::Ascent, depth_, ceiling(), named_gas(), mean)) push_point(depth_);
  }

  double ambient(double depth_m) const { return plan_.ambient_at(std::isnan(depth_m) ? 0.0 : std::fmax(depth_m, 0.0)); }
  double ceiling() const { return hybrid_ceiling_depth(tissues_, hybrid_, cfg_.gfLow, ps_, k_); }
  WrittenGas written(const PlannerGas& g) const {
    return {plan_gas_index(gases_, gases_, {}, g), plan::gas_label(g.o2_fraction, g.he_fraction)};
  }
  // The gas a row names: the diluent on a loop.
  static const PlannerGas& row_gas(const PlannerGas& gas, const PlannerGas* diluent) {
    return diluent ? *diluent : gas;
  }

  // The loop's diluent at a depth, with the loop diluent preferred to a
  // bailout diluent; the start gas when no diluent is usable there.
  const PlannerGas* diluent_at(double depth_m) const {
    const PlannerGas* d = preferred_diluent_at_depth(depth_m, ps_, k_, gases_, true);
    return d ? d : start_;
  }

  InspiredGas inspire(const PlannerGas& gas, const PlannerGas* diluent, bool ascent, double depth_m) const {
    return inspired_gas(cfg_, gas, loop() ? diluent : nullptr, ascent, ambient(depth_m), runtime_, deepest_);
  }

  void descend(double deepest_level, double target) {
    for (const DescentLeg& leg : descent_legs(cfg_.descentSegments, deepest_level, depth_, target)) {
      const double rate = leg.rate_m_per_min;
      double remaining = (leg.to_depth_m - leg.from_depth_m) / rate;
      if (!(remaining > kSkippedLegMin)) continue;
      double from = leg.from_depth_m;
      while (remaining > kSkippedLegMin && !too_long_) {
        double dt = std::min(remaining, kSubStepMin);
        double to = std::min(from + rate * dt, leg.to_depth_m);
        if (!loop()) {
          // The gas changes where the bottom or travel gas does, as on
          // every other planner's descent.
          if (const std::optional<double> s = switch_depths_between(gases_, from, to, ps_, k_, cap_bottom_)) {
            to = *s;
            dt = (*s - from) / rate;
          }
          descent_gas_ = descent_gas_at(to, ps_, k_, cap_bottom_, gases_, descent_gas_, start_);
        }
        const PlannerGas& g0 = loop() ? *diluent_at(from) : *descent_gas_;
        const PlannerGas& g1 = loop() ? *diluent_at(to) : *descent_gas_;
        const InspiredGas ig0 = inspire(g0, &g0, false, from);
        const InspiredGas ig1 = inspired_gas(cfg_, g1, loop() ? &g1 : nullptr, false, ambient(to), runtime_ + dt,
                                             std::fmax(deepest_, to));
        hybrid_ramp(tissues_, dt, ig0.inert(), ig1.inert(), ambient(from), ambient(to), plan_.scratch);
        const double mean = (ig0.pp_o2 + ig1.pp_o2) / 2.0;
        accumulate_oxygen_exposure(oxygen_, otuRates_, mean, dt);
        runtime_ += dt;
        remaining -= dt;
        depth_ = to;
        deepest_ = std::fmax(deepest_, to);
        if (push_row(StepType::Descent, to, ceiling(), written(g1), mean)) push_point(to);
        from = to;
      }
    }
    depth_ = target;
    deepest_ = std::fmax(deepest_, target);
  }

  // The bottom time of level `index` at the current depth, on the gas every
  // other planner breathes there; the inspired gas is taken once, at its
  // start, and its oxygen noted as every planner notes a level's.
  void stay(std::size_t index, double minutes) {
    const PlannerGas* gas = level_gas_at(depth_, ps_, k_, cap_bottom_, cap_, gases_, loop(), nullptr);
    if (!loop()) descent_gas_ = gas;
    const PlannerGas* dil = loop() ? diluent_at(depth_) : nullptr;
    const InspiredGas ig = inspire(*gas, dil, false, depth_);
    for (plan::PlanNote& n : level_oxygen_notes(ig.pp_o2, cfg_.maxPpo2Bottom, depth_, index + 1, runtime_)) {
      issue(issues_, std::move(n));
    }
    const WrittenGas written_gas = written(row_gas(*gas, dil));
    const double p = ambient(depth_);
    for (double remaining = minutes; remaining > 0.0 && !too_long_;) {
      const double dt = std::min(remaining, kSubStepMin);
      hybrid_hold(tissues_, dt, ig.inert(), p, plan_.scratch);
      accumulate_oxygen_exposure(oxygen_, otuRates_, ig.pp_o2, dt);
      runtime_ += dt;
      remaining -= dt;
      if (push_row(StepType::Level, depth_, ceiling(), written_gas, ig.pp_o2)) push_point(depth_);
    }
  }

  // One ascent leg from d to n at `rate`, breathing `from_gas` at d and
  // `to_gas` at n (their diluents on a loop).
  void ascend(double d, double n, double rate, const PlannerGas& from_gas, const PlannerGas* from_dil,
              const PlannerGas& to_gas, const PlannerGas* to_dil) {
    const double t = std::fmax(d - n, 0.0) / rate;
    const InspiredGas ig0 = inspire(from_gas, from_dil, true, d);
    const InspiredGas ig1 =
        inspired_gas(cfg_, to_gas, loop() ? to_dil : nullptr, true, ambient(n), runtime_ + t, deepest_);
    runtime_ += t;
    hybrid_ramp(tissues_, t, ig0.inert(), ig1.inert(), ambient(d), ambient(n), plan_.scratch);
    const double mean = (ig0.pp_o2 + ig1.pp_o2) / 2.0;
    accumulate_oxygen_exposure(oxygen_, otuRates_, mean, t);
    depth_ = n;
    if (push_row(StepType::Ascent, n, ceiling(), written(row_gas(to_gas, to_dil)), mean)) push_point(n);
  }

  bool push_row(StepType type, double depth_m, double ceiling_m, const WrittenGas& gas, double ppo2) {
    if (steps_.size() >= kMaxScheduleRows || !(runtime_ <= kMaxPlanRuntimeMin) || (budget_ && !budget_->charge())) {
      too_long_ = true;
      return false;
    }
    ScheduleStep r;
    r.timeMin = runtime_;
    r.depthM = depth_m;
    r.ceilingM = ceiling_m;
    r.gas = gas.label;
    r.gasIndex = gas.index;
    r.ppo2 = ppo2;
    r.mode = loop() ? plan::CircuitMode::CC : plan::CircuitMode::OC;
    r.stepType = type;
    r.cnsPercent = oxygen_.cns_percent;
    r.otu = oxygen_.otu;
    steps_.push_back(std::move(r));
    return true;
  }

  void push_point(double depth_m) { push_timeline_point(timeline_, tissues_, runtime_, depth_m, cfg_.gfLow, ps_, k_); }

  const plan::PlanContext& plan_;
  const plan::PlanConfig& cfg_;
  plan::HybridPlanConfig hybrid_;
  const std::vector<PlannerGas>& gases_;
  double ps_;
  double k_;
  double cap_;
  double cap_bottom_;
  const PlannerGas* start_ = nullptr;
  // The open-circuit gas of the descent, as the diver goes down.
  const PlannerGas* descent_gas_ = nullptr;

  HybridTissueState tissues_;
  OxygenExposure oxygen_;
  OtuRates otuRates_;  // this flight's, kept while it runs
  double runtime_ = 0;
  double depth_ = 0;
  double deepest_ = 0;
  std::vector<ScheduleStep> steps_;
  std::vector<plan::HybridTimelinePoint> timeline_;
  std::vector<plan::PlanIssue> issues_;
  std::optional<plan::UnresolvablePlan> failure_;
  bool too_long_ = false;
  // The request's budget this flight's rows count against, if any.
  RequestBudget* budget_ = current_request_budget();

  // The Hybrid Frontier ascent: its breathing rules, the search's grid and
  // what the diver is on.
  std::optional<HybridBreathing> breathing_;
  std::vector<double> grid_;
  std::optional<std::size_t> breathed_;
  std::size_t diluent_ = 0;

  std::size_t bottomTimeline_ = 0;
  double t0_ = 0;
  double startDepth_ = 0;
  HybridTissueState bottom_{};
  OxygenExposure bottomOxygen_{};
};

// The Hybrid Frontier ascent along `row` after the flight's bottom, and the
// result with the search's rows.
HybridOutcome fly_chosen_row(HybridFlight& flight, FrontierSearchResult found, const FrontierLabel& row) {
  flight.fly_row(row);
  HybridCarryState exit = flight.state();
  plan::PlanResult result = flight.result();
  if (result.summary.unresolvable) return {std::move(result), exit};
  if (flight.hybrid().exposeModelDisagreement && row.maxModelDisagreementM > kDisagreementNoteM) {
    issue(result.warnings, plan::note::HybridModelDisagreement{row.maxModelDisagreementM});
  }
  if (found.clock_stopped) issue(result.warnings, plan::note::FrontierSearchClockGuard{});
  HybridOutput out = empty_output();
  set_chosen_row(out, &row);
  out.frontier = std::move(found.rows);
  out.solverStats = found.stats;
  out.timeline = flight.timeline();
  result.hybridOutput = std::move(out);
  return {std::move(result), exit};
}

}  // namespace

const FrontierLabel* chosen_frontier_row(const std::vector<FrontierLabel>& rows) {
  if (rows.empty()) return nullptr;
  for (const FrontierLabel& row : rows) {
    if (row.label == FrontierChoice::Balanced) return &row;
  }
  return &rows.front();
}

void set_chosen_row(HybridOutput& out, const FrontierLabel* chosen) {
  out.fractionBuhlmannControlled = 0.5;
  out.fractionThalmannControlled = 0.5;
  if (!chosen) return;
  out.selectedLabel = chosen->label;
  out.buhlmannFinalRisk = chosen->buhlmannRisk;
  out.thalmannFinalRisk = chosen->thalmannRisk;
  out.hybridFinalRisk = chosen->hybridRisk;
  out.maxModelDisagreementM = chosen->maxModelDisagreementM;
  double total = 0, weighted = 0, buhlmann = 0, thalmann = 0;
  for (const plan::FrontierStop& stop : chosen->stops) {
    const double s = stop.durationS;
    total += s;
    weighted += std::fabs(stop.buhlmannCeilingBeforeM - stop.thalmannCeilingBeforeM) * s;
    switch (stop.controllingModel) {
      case plan::ControllingModel::Buhlmann: buhlmann += s; break;
      case plan::ControllingModel::Thalmann: thalmann += s; break;
      case plan::ControllingModel::Equal:
        buhlmann += s / 2.0;
        thalmann += s / 2.0;
        break;
    }
  }
  if (!(total > 0.0)) return;
  out.meanModelDisagreementM = weighted / total;
  out.fractionBuhlmannControlled = buhlmann / total;
  out.fractionThalmannControlled = thalmann / total;
}

plan::PlanResult hybrid_no_gas_fallback(const plan::PlanContext& plan, std::string_view label) {
  plan::PlanResult result = plain_buhlmann_plan(plan);
  issue(result.warnings, plan::note::HybridFallback{std::string(label), std::string(kNoGasesConfigured)});
  HybridOutput out = empty_output();
  out.fallbackUsed = true;
  out.fallbackReason = std::string(kNoGasesConfigured);
  result.hybridOutput = std::move(out);
  return result;
}

HybridOutcome hybrid_oc_planner(const plan::PlanContext& plan, const HybridCarryState& entry,
                                const HybridSearchOptions& options) {
  if (plan.gases.empty()) return {hybrid_no_gas_fallback(plan, "Hybrid OC"), entry};
  HybridFlight flight(plan, entry);
  flight.fly_descent_and_bottom();
  if (!flight.failed()) flight.fly_grid_ascent();
  // On a stop that never clears the tissues as they were when the planner
  // gave up go on.
  HybridCarryState exit = flight.state();
  plan::PlanResult result = flight.result();
  if (result.summary.unresolvable) return {std::move(result), exit};

  // The schedule never depends on the rows: they are reported beside it, and
  // an empty frontier is no fallback here.
  FrontierSearchResult found = flight.search(options);
  if (found.clock_stopped) issue(result.warnings, plan::note::FrontierSearchClockGuard{});
  HybridOutput out = empty_output();
  set_chosen_row(out, chosen_frontier_row(found.rows));
  out.frontier = std::move(found.rows);
  out.solverStats = found.stats;
  out.timeline = flight.timeline();
  result.hybridOutput = std::move(out);
  return {std::move(result), exit};
}

HybridOutcome hybrid_frontier_planner(const plan::PlanContext& plan, const HybridCarryState& entry,
                                      const HybridSearchOptions& options) {
  if (plan.gases.empty()) return {hybrid_no_gas_fallback(plan, "Hybrid Frontier"), entry};
  HybridFlight flight(plan, entry);
  flight.fly_descent_and_bottom();
  if (flight.failed()) return {flight.result(), flight.state()};

  FrontierSearchResult found = flight.search(options);
  const FrontierLabel* chosen = chosen_frontier_row(found.rows);
  if (!chosen) {
    // The dive is planned on plain Bühlmann; what it hands on is the state
    // at the end of the bottom, as the note tells the diver.
    plan::PlanResult result = plain_buhlmann_plan(plan);
    HybridOutput out = empty_output();
    out.fallbackUsed = true;
    out.fallbackReason = std::string(kFrontierFallbackReason);
    out.solverStats = found.stats;
    out.timeline = flight.bottom_timeline();
    result.hybridOutput = std::move(out);
    issue(result.warnings, plan::note::FrontierNoFeasibleSchedule{flight.t0()});
    if (found.clock_stopped) issue(result.warnings, plan::note::FrontierSearchClockGuard{});
    const plan::PlanInput& input = plan.input;
    if (input.startOffsetMin || !input.precedingDives.empty()) {
      issue(result.warnings, plan::note::FrontierFallbackSeriesApproximate{flight.t0()});
    }
    return {std::move(result), flight.bottom_state()};
  }

  // A copy of the chosen row: the rows leave in the result.
  const FrontierLabel row = *chosen;
  return fly_chosen_row(flight, std::move(found), row);
}

HybridOutcome fly_frontier_row(const plan::PlanContext& plan, const HybridCarryState& entry,
                               const FrontierLabel& row) {
  HybridFlight flight(plan, entry);
  flight.fly_descent_and_bottom();
  if (flight.failed()) return {flight.result(), flight.state()};
  return fly_chosen_row(flight, {}, row);
}

}  // namespace quorvane::deco
