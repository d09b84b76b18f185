#pragma once
// The stop-by-stop schedule planner, written once for every decompression
// model: set-up, the descent and the levels minute by minute, transits
// between levels, the end of the bottom (a hold on a failed loop, a handoff
// or a bailout), the final ascent and the summary of the finished plan.
//
// A plan that cannot be flown is an outcome, not an error: its result carries
// the failure record, no rows and zero figures, and keeps its warnings.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "deco/ascent_loop.hpp"
#include "deco/bailout_gas.hpp"
#include "deco/counterdiffusion.hpp"
#include "deco/descent_legs.hpp"
#include "deco/gas_choice.hpp"
#include "deco/gas_subset.hpp"
#include "deco/gas_use.hpp"
#include "deco/inspired_gas.hpp"
#include "deco/model.hpp"
#include "deco/oxygen_exposure.hpp"
#include "deco/plan_run.hpp"
#include "deco/scenario_event.hpp"
#include "deco/schedule_steps.hpp"
#include "deco/site.hpp"
#include "plan/breathable_rows.hpp"
#include "plan/plan_context.hpp"
#include "plan/plan_input.hpp"
#include "plan/plan_note.hpp"
#include "plan/plan_result.hpp"
#include "plan/planner_gas.hpp"
#include "text/format.hpp"

namespace quorvane::deco {

// The state a dive starts from and ends in.
template <DecoModel M>
struct DiveState {
  typename M::State tissues{};
  OxygenExposure exposure{};
};

template <DecoModel M>
struct ScheduleOutcome {
  plan::PlanResult result;
  ScenarioFigures figures;
  DiveState<M> exit;
};

namespace planner_detail {

// The gas a dive starts on: the first bottom or travel gas without a switch
// depth, else the first gas without one that is not loop oxygen, else the
// first gas.
const plan::PlannerGas* start_gas(std::span<const plan::PlannerGas> gases);

// The configuration notes of a plan (water temperature and rates).
void configuration_notes(std::vector<plan::PlanIssue>& issues, const plan::PlanConfig& config);

// The deepest level depth, never below 0, 0 when not finite.
double deepest_level_depth(std::span<const plan::DiveLevel> levels);

// A level's target depth made safe: not finite or negative becomes 0.
inline double level_target(double depth) { return std::isfinite(depth) && depth > 0.0 ? depth : 0.0; }

// The minute of the first setpoint switched by time that lies more than
// 1e-9 min after `time_min`; infinity when there is none.
double next_timed_setpoint(std::span<const plan::CcrSetpoint> setpoints, double time_min);

// The index of the first row later than `time_min` + 1e-9 (rows in time
// order; a time that is not a number counts as later).
std::size_t first_row_after(std::span<const plan::ScheduleStep> steps, double time_min);

// One run of the schedule planner, cut into the steps of a dive: set-up and
// the surface row, the descent to a level, a transit up to a shallower level,
// the level itself, then the end of the bottom (a hold on a failed loop, a
// hand-off to open circuit or a bailout) with the final ascent, and the
// closing summary. The plan's context and the scenario are fixed when the run
// starts; the members below them are the run's own state, which the steps
// carry from one to the next.
template <DecoModel M>
struct SchedulePlan {
  SchedulePlan(const M& m, const plan::PlanContext& c, const ScenarioEvent* e, const DiveState<M>& en)
      : model(m), context(c), event(e), entry(en) {
    run.caches.scratch = c.scratch;
    if (loop_failure) {
      scenario_config = cfg;
      scenario_config->loopMode = loop_failure->loop_mode;
      if (loop_failure->plug_gas_index < gases.size()) plugged = &gases[loop_failure->plug_gas_index];
      if (event->trigger == ScenarioTrigger::StartOfLevel) switch_level = event->level_index;
    }
  }

  const M& model;
  const plan::PlanContext& context;
  const ScenarioEvent* event;
  const DiveState<M>& entry;
  const plan::PlanInput& input = context.input;
  const plan::PlanConfig& cfg = input.config;
  const SitePressures& site = context.site;
  const double ps = site.surface_bar;
  const double k = site.bar_per_metre;
  const std::vector<plan::PlannerGas>& gases = context.gases;
  const double deepest = deepest_level_depth(input.levels);
  const bool deep_helium = deep_helium_dive(gases, deepest, cfg);
  const double gf_low = clamp_gradient_factor(cfg.gfLow);
  const double cap_bottom = plan::clamp_max_ppo2(cfg.maxPpo2Bottom);
  const double cap_deco = plan::clamp_max_ppo2(cfg.maxPpo2Deco);
  const std::optional<plan::LoopModeKind> plan_loop_mode = step_loop_mode(cfg.loopMode);
  const plan::CircuitMode plan_mode = cfg.ccrMode ? plan::CircuitMode::CC : plan::CircuitMode::OC;

  // The scenario's loop configuration and plugged gas.
  const LoopFailure* loop_failure = event ? std::get_if<LoopFailure>(&event->action) : nullptr;
  const OpenCircuitBailout* bailout = event ? std::get_if<OpenCircuitBailout>(&event->action) : nullptr;
  std::optional<plan::PlanConfig> scenario_config;
  const plan::PlannerGas* plugged = nullptr;
  std::optional<uint64_t> switch_level;

  ScheduleOutcome<M> out;
  PlanRun<M> run;
  const plan::PlannerGas* start = nullptr;
  double max_depth_so_far = 0;
  const plan::PlannerGas* descent_gas = nullptr;
  std::optional<std::pair<double, double>> switch_point;  // depth, time
  bool event_in_effect = false;
  enum class GasUse { Primary, Bailout, LoopFailure } gas_use = GasUse::Primary;
  std::optional<GasSubset> bailout_set;
  double ascent_start_depth = 0;
  // What the minutes of the current level are planned with, chosen when the
  // diver arrives there.
  struct LevelStay {
    std::size_t index = 0;
    double at = 0;
    double p = 0;
    bool failure_here = false;
    const plan::PlannerGas* oc = nullptr;
    const plan::PlannerGas* diluent = nullptr;
    const plan::PlannerGas* breathed = nullptr;
    std::string breathed_label;
    InspiredGas ig{};
  } stay;

  // Without it, the run plans the schedule only: the result carries no gas
  // use or ledger (a solver's trial, which reads the rows and figures alone).
  bool assemble = true;
  // How many of the run's notes the request alone raised (its configuration),
  // before anything was planned.
  std::size_t request_notes = 0;

  ScheduleOutcome<M> plan() && {
    if (plan_bottom()) plan_rest();
    return std::move(out);
  }

  // The set-up, the descents, transits and levels; false when there is no
  // gas to plan with (the outcome is then complete).
  bool plan_bottom() {
    if (!set_up()) return false;
    plan_levels(input.levels.size());
    return true;
  }

  // The set-up, the levels before the last one and the descent or transit to
  // the last one, whose minutes plan_last_level plans: plan_bottom cut before
  // the last level's time is read. False when there is no gas to plan with.
  // `shallower` tells whether the last level is reached from deeper.
  bool plan_before_last_level(bool& shallower) {
    if (input.levels.empty() || !set_up()) return false;
    plan_levels(input.levels.size() - 1);
    if (!run.row_limit_reached) shallower = reach_level(input.levels.size() - 1);
    return true;
  }
  void plan_last_level(bool shallower) {
    if (!run.row_limit_reached) stay_at_level(input.levels.size() - 1, shallower);
  }
  // plan_last_level in parts: the level's start, as for a level with time to
  // stay, then its minutes in one or more calls.
  void begin_last_level(bool shallower) {
    if (!run.row_limit_reached) arrive_at_level(input.levels.size() - 1, shallower, true);
  }
  void plan_last_level_minutes(double minutes) { stay_minutes(minutes); }

  // The end of the bottom, the final ascent and the summary.
  void plan_rest() {
    end_bottom();
    close();
  }

  // Takes over the state `bottom` reached at the end of its bottom, planned
  // on a context with the same request but for the factors, safety stop and
  // compartment rows: its gases are this plan's gases at the same places in
  // the list. The rows keep their times and depths; their ceilings are
  // `row_ceilings`, those of the tissues each row was written with at this
  // plan's GF low (the first row, the surface row, stays at 0). The rows go
  // into a spare buffer of the context's scratch.
  void resume_from(const SchedulePlan& bottom, std::span<const double> row_ceilings) {
    const auto rebase = [&](const plan::PlannerGas* g) -> const plan::PlannerGas* {
      return g ? &gases[static_cast<std::size_t>(g - bottom.gases.data())] : nullptr;
    };
    const bool gas_detail = run.with_gas_detail;
    const bool notes = run.notes;
    run.steps = take_row_buffer(context.scratch);
    run = bottom.run;  // the rows copied into the buffer's room
    run.caches.scratch = context.scratch;
    run.with_gas_detail = gas_detail;
    run.notes = notes;
    run.row_tissues = nullptr;
    run.current_oc_gas = rebase(bottom.run.current_oc_gas);
    start = rebase(bottom.start);
    descent_gas = rebase(bottom.descent_gas);
    max_depth_so_far = bottom.max_depth_so_far;
    switch_point = bottom.switch_point;
    event_in_effect = bottom.event_in_effect;
    for (std::size_t r = 1; r < run.steps.size(); ++r) run.steps[r].ceilingM = row_ceilings[r];
  }

  // Whether resume_from gives back this bottom's own rows: no scenario, no
  // transit (its stops depend on both factors), no failure, the surface row
  // first and every later row's ceiling the one its tissues give at GF low.
  bool bottom_shareable(std::span<const typename M::State> row_tissues) const {
    if (event || run.failure || run.row_limit_reached || run.steps.empty() || row_tissues.size() != run.steps.size()) {
      return false;
    }
    double previous = 0.0;
    for (const plan::DiveLevel& level : input.levels) {
      const double target = level_target(level.depthM);
      if (target < previous) return false;
      previous = target;
    }
    if (run.steps.front().timeMin != 0.0 || run.steps.front().ceilingM != 0.0) return false;
    for (std::size_t r = 1; r < run.steps.size(); ++r) {
      if (run.steps[r].ceilingM != ceiling_depth(model, row_tissues[r], gf_low, site)) return false;
    }
    return true;
  }

 private:
  // A gas's label: the context's, formatted once per plan, for a gas of its list.
  std::string label_of(const plan::PlannerGas& g) const { return label_in(gases, context.gas_labels, g); }
  // A gas's index in the context's list, for a gas of that list or of the
  // bailout set.
  std::optional<uint32_t> index_of(const plan::PlannerGas& g) const {
    if (bailout_set) return plan_gas_index(gases, bailout_set->gases, bailout_set->indices, g);
    return plan_gas_index(gases, gases, {}, g);
  }
  // The labels of `list` when it is the context's own gas list.
  std::span<const std::string> labels_of(std::span<const plan::PlannerGas> list) const {
    if (list.data() == gases.data() && context.gas_labels.size() == gases.size()) return context.gas_labels;
    return {};
  }
  double ceiling_now() const { return ceiling_depth(model, run.tissues, gf_low, site); }
  plan::ScheduleStep row(bool with_tissues, std::optional<plan::LoopModeKind> loop_mode, RowSpec spec) const {
    return run.row(model, site, with_tissues, loop_mode, std::move(spec));
  }

  // The entry state, the starting setpoint, the configuration notes, the
  // start gas and the surface row; false when there is no gas to plan with.
  bool set_up() {
    run.tissues = entry.tissues;
    run.exposure = entry.exposure;
    run.steps = take_row_buffer(context.scratch);
    if (cfg.ccrMode) {
      double sp = 1.0;
      for (const plan::CcrSetpoint& s : cfg.ccrSetpoints) {
        if (s.setpointSwitch.value <= 0.0) sp = s.ppo2Bar;
      }
      run.current_setpoint = clamp_setpoint(sp);
    }
    configuration_notes(run.issues, cfg);
    request_notes = run.issues.size();
    if (gases.empty()) {
      out.result.warnings.push_back(plan::make_plan_issue(plan::note::NoGasConfigured{}, plan::scope::Primary{}));
      out.result.summary.unresolvable = no_breathable_gas_failure();
      out.exit = entry;
      return false;
    }
    start = start_gas(gases);
    if (cfg.ccrMode) {
      if (const plan::PlannerGas* g = preferred_diluent_at_depth(0.0, ps, k, gases, true)) start = g;
    } else if (const plan::PlannerGas* g = bottom_gas_at_depth(0.0, ps, k, cap_bottom, gases)) {
      start = g;
    }
    const double ppo2 = cfg.ccrMode
                            ? loop_inspired_with_diluent(ps, run.current_setpoint, start->o2_fraction, start->he_fraction).pp_o2
                            : start->o2_fraction * ps;
    run.push_row(row(cfg.includeTissues, plan_loop_mode,
                     {.type = plan::StepType::Level,
                      .time_min = 0.0,
                      .depth_m = 0.0,
                      .ceiling_m = 0.0,
                      .gas = label_of(*start),
                      .gas_index = index_of(*start),
                      .ppo2 = ppo2,
                      .mode = plan_mode}));
    return true;
  }

  // The levels before `end`, each reached and stayed at, until the row limit
  // or the end of the scenario's level.
  void plan_levels(std::size_t end) {
    for (std::size_t i = 0; i < end && !run.row_limit_reached; ++i) {
      const bool shallower = reach_level(i);
      if (run.row_limit_reached) break;
      stay_at_level(i, shallower);
      if (event && event->trigger == ScenarioTrigger::EndOfLevel && event->level_index == i) break;
    }
  }

  // The descent or transit to level `i`; whether the level lies shallower
  // than the depth the diver came from.
  bool reach_level(std::size_t i) {
    const double target = level_target(input.levels[i].depthM);
    const double depth_before = run.current_depth;
    if (target > run.current_depth) {
      descend_to(target);
    } else if (target < run.current_depth) {
      transit_to(i, target);
    }
    return target < depth_before - kGridToleranceM;
  }

  // The descent from the current depth to `target`, one row per minute and
  // per descent leg, switching open-circuit gases and loop diluents on the way.
  void descend_to(double target) {
    using plan::PlannerGas;
    const PlannerGas* tier_gas = start_gas(gases);  // the descent's fallback gas
    for (const DescentLeg& leg : descent_legs(cfg.descentSegments, deepest, run.current_depth, target)) {
      double rate = leg.rate_m_per_min;
      // A rate that cannot move the diver at the leg's end depth would never
      // arrive: the default rate stands in for it.
      if (!(leg.to_depth_m + rate > leg.to_depth_m) || !std::isfinite((leg.to_depth_m - leg.from_depth_m) / rate)) {
        rate = kFallbackDescentRateMPerMin;
      }
      double remaining = (leg.to_depth_m - leg.from_depth_m) / rate;
      double from = leg.from_depth_m;
      while (remaining > kTimeToleranceMin && !run.row_limit_reached) {
        double dt = std::min(remaining, 1.0);
        double end = from + rate * dt;
        end = std::isnan(end) ? leg.to_depth_m : std::min(end, leg.to_depth_m);
        if (!cfg.ccrMode) {
          if (const std::optional<double> s = switch_depths_between(gases, from, end, ps, k, cap_bottom)) {
            end = *s;
            dt = (*s - from) / rate;
          }
        }
        const PlannerGas* end_gas;
        const PlannerGas* start_side;
        if (!cfg.ccrMode) {
          end_gas = descent_gas_at(end, ps, k, cap_bottom, gases, descent_gas, tier_gas);
          start_side = end_gas;
          if (descent_gas && !plan::same_mix(*descent_gas, *end_gas)) {
            run.push_row(row(cfg.includeTissues, plan_loop_mode,
                             {.type = plan::StepType::GasSwitch,
                              .time_min = run.runtime_min,
                              .depth_m = from,
                              .ceiling_m = run.steps.empty() ? 0.0 : run.steps.back().ceilingM,
                              .gas = label_of(*end_gas),
                              .gas_index = index_of(*end_gas),
                              .ppo2 = end_gas->o2_fraction * site.ambient_at(from),
                              .mode = plan::CircuitMode::OC}));
          }
          descent_gas = end_gas;
        } else {
          end_gas = preferred_diluent_at_depth(end, ps, k, gases, true);
          if (!end_gas) end_gas = tier_gas;
          start_side = preferred_diluent_at_depth(from, ps, k, gases, true);
          if (!start_side) start_side = end_gas;
        }
        const double p0 = site.ambient_at(from);
        const double p1 = site.ambient_at(end);
        const InspiredGas ig0 = inspired_gas(cfg, *start_side, cfg.ccrMode ? start_side : nullptr, false, p0,
                                             run.runtime_min, std::max(max_depth_so_far, from));
        const InspiredGas ig1 = inspired_gas(cfg, *end_gas, cfg.ccrMode ? end_gas : nullptr, false, p1,
                                             run.runtime_min + dt, std::max(max_depth_so_far, end));
        model.advance_ramp(run.tissues, dt, ig0.inert(), ig1.inert(), p0, p1, run.caches.scratch);
        const double mean_ppo2 = (ig0.pp_o2 + ig1.pp_o2) / 2.0;
        accumulate_oxygen_exposure(run.exposure, run.caches.otu_rates, mean_ppo2, dt);
        run.runtime_min += dt;
        plan::ScheduleStep descent_row =
            row(cfg.includeTissues, plan_loop_mode,
                {.type = plan::StepType::Descent,
                 .time_min = run.runtime_min,
                 .depth_m = end,
                 .ceiling_m = ceiling_now(),
                 .gas = label_of(*end_gas),
                 .gas_index = index_of(*end_gas),
                 .ppo2 = mean_ppo2,
                 .mode = plan_mode});
        descent_row.gasDetail =
            run.gas_detail(ig1.pp_n2, ig1.pp_he, p1, end_gas->o2_fraction, end_gas->he_fraction, end, ps, k);
        if (cfg.ccrMode) {
          const double sp = active_setpoint(cfg, false, run.runtime_min, std::max(max_depth_so_far, end));
          if (std::fabs(sp - run.current_setpoint) > kSetpointToleranceBar) {
            plan::ScheduleStep sp_row = descent_row;
            sp_row.stepType = plan::StepType::SetpointSwitch;
            sp_row.ppo2 = sp;
            sp_row.mode = plan::CircuitMode::CC;
            sp_row.gasDetail.reset();
            run.push_row(std::move(descent_row));
            run.push_row(std::move(sp_row));
            run.current_setpoint = sp;
          } else {
            run.push_row(std::move(descent_row));
          }
        } else {
          run.push_row(std::move(descent_row));
        }
        remaining -= dt;
        from = end;
      }
    }
    run.current_depth = target;
    max_depth_so_far = std::max(max_depth_so_far, target);
  }

  // Up from level `i - 1` to level `i` at `target`, with any stops the
  // tissues need on the way.
  void transit_to(std::size_t i, double target) {
    const AscentRequest transit{&cfg, gases, site, target, max_depth_so_far, false, nullptr, deep_helium,
                                labels_of(gases), gases};
    if (ascent_stop_loop(model, run, transit)) {
      run.issue(plan::note::TransitRequiredDecoStops{input.levels[i - 1].depthM, target, run.runtime_min});
    }
  }

  // Level `i` at the current depth, reached from deeper when `shallower`: its
  // gas, its notes and one row per started minute.
  void stay_at_level(std::size_t i, bool shallower) {
    const double minutes = std::isnan(input.levels[i].bottomTimeMin) ? 0.0 : input.levels[i].bottomTimeMin;
    arrive_at_level(i, shallower, minutes > 0.0);
    stay_minutes(minutes);
  }

  // The configuration level `stay.index` is planned with.
  const plan::PlanConfig& level_config() const { return stay.failure_here ? *scenario_config : cfg; }
  // Setpoints switched by time take effect at their minute, inside a level
  // as anywhere else: the level is split there, a SetpointSwitch row marks
  // the minute and the rest of the level breathes the new setpoint. The
  // schedule is read on the run time snapped to 1e-9 min, so a level that
  // starts a rounding error before a switch's minute still sees it.
  double level_now() const { return text::snap_minutes(run.runtime_min); }
  plan::ScheduleStep level_row(plan::StepType type, double ppo2, plan::CircuitMode mode) const {
    const plan::PlanConfig& eff = level_config();
    return row(eff.includeTissues, step_loop_mode(eff.loopMode),
               {.type = type,
                .time_min = run.runtime_min,
                .depth_m = stay.at,
                .ceiling_m = ceiling_now(),
                .gas = stay.breathed_label,
                .gas_index = index_of(*stay.breathed),
                .ppo2 = ppo2,
                .mode = mode});
  }
  bool switch_level_setpoint() {
    const plan::PlanConfig& eff = level_config();
    if (!eff.ccrMode) return false;
    const double sp = active_setpoint(eff, false, level_now(), max_depth_so_far);
    if (std::fabs(sp - run.current_setpoint) <= kSetpointToleranceBar) return false;
    run.push_row(level_row(plan::StepType::SetpointSwitch, sp, plan::CircuitMode::CC));
    run.current_setpoint = sp;
    return true;
  }
  void level_notes() {
    namespace note = plan::note;
    const plan::PlanConfig& eff = level_config();
    const InspiredGas& ig = stay.ig;
    for (plan::PlanNote& n : level_oxygen_notes(ig.pp_o2, cfg.maxPpo2Bottom, stay.at, stay.index + 1, run.runtime_min)) {
      run.issue(std::move(n));
    }
    if (eff.ccrMode && std::holds_alternative<plan::loop_mode::Setpoint>(eff.loopMode)) {
      const double sp = active_setpoint(eff, false, level_now(), max_depth_so_far);
      const plan::PlannerGas& lg = stay.diluent ? *stay.diluent : *stay.oc;
      const InspiredGas loop = loop_inspired_with_diluent(stay.p, sp, lg.o2_fraction, lg.he_fraction);
      if (loop.pp_o2 > std::min(sp, stay.p) + kPpo2ToleranceBar) {
        plan::push_issue_once(run.issues,
                                 note::DiluentPpo2AboveSetpoint{loop.pp_o2, stay.at, sp, label_of(lg), run.runtime_min});
      }
    }
  }

  // Level `i` begins at the current depth: its gases, a setpoint that fell due
  // before it (when it has time to stay), its notes.
  void arrive_at_level(std::size_t i, bool shallower, bool has_time) {
    using plan::PlannerGas;
    stay.index = i;
    stay.at = run.current_depth;
    stay.p = site.ambient_at(stay.at);
    stay.failure_here = loop_failure && switch_level && i >= *switch_level;
    const plan::PlanConfig& eff = level_config();
    stay.oc = level_gas_at(stay.at, ps, k, cap_bottom, cap_deco, gases, cfg.ccrMode,
                           shallower ? run.current_oc_gas : nullptr);
    stay.diluent =
        stay.failure_here && plugged ? plugged : preferred_diluent_at_depth(stay.at, ps, k, gases, !shallower);
    stay.breathed = eff.ccrMode ? (stay.diluent ? stay.diluent : stay.oc) : stay.oc;
    stay.breathed_label = label_of(*stay.breathed);
    if (has_time) switch_level_setpoint();
    stay.ig = inspired_gas(eff, *stay.oc, stay.diluent, false, stay.p, level_now(), max_depth_so_far);
    level_notes();
    run.current_oc_gas = stay.oc;
    if (!cfg.ccrMode) descent_gas = stay.oc;
    if (stay.failure_here && !event_in_effect) {
      event_in_effect = true;
      switch_point = {stay.at, run.runtime_min};
    }
  }

  // `remaining` minutes more of the level begun by arrive_at_level, one row
  // per started minute. Without a setpoint switched by time (open circuit)
  // every step is a whole minute, so whole minutes planned in several calls
  // give what one call for their sum gives.
  void stay_minutes(double remaining) {
    const plan::PlanConfig& eff = level_config();
    const plan::PlannerGas& breathed = *stay.breathed;
    while (remaining > 0.0 && !run.row_limit_reached) {
      double dt = std::min(remaining, 1.0);
      const double next_switch =
          eff.ccrMode ? next_timed_setpoint(eff.ccrSetpoints, level_now()) : std::numeric_limits<double>::infinity();
      const bool ends_on_switch = next_switch - run.runtime_min < dt;
      if (ends_on_switch) dt = next_switch - run.runtime_min;
      model.advance(run.tissues, dt, stay.ig.inert(), stay.p, run.caches.scratch);
      accumulate_oxygen_exposure(run.exposure, run.caches.otu_rates, stay.ig.pp_o2, dt);
      run.runtime_min = ends_on_switch ? next_switch : run.runtime_min + dt;
      plan::ScheduleStep minute = level_row(plan::StepType::Level, stay.ig.pp_o2,
                                               eff.ccrMode ? plan::CircuitMode::CC : plan::CircuitMode::OC);
      minute.gasDetail = run.gas_detail(stay.ig.pp_n2, stay.ig.pp_he, stay.p, breathed.o2_fraction, breathed.he_fraction,
                                        stay.at, ps, k);
      run.push_row(std::move(minute));
      remaining -= dt;
      if (switch_level_setpoint() && remaining > 0.0) {
        stay.ig = inspired_gas(eff, *stay.oc, stay.diluent, false, stay.p, level_now(), max_depth_so_far);
        level_notes();
      }
    }
  }

  // The end of the bottom: the hold on a failed loop, then the hand-off, the
  // bailout or the plain final ascent.
  void end_bottom() {
    if (!run.row_limit_reached) hold_on_failed_loop();
    if (!switch_point) switch_point = {run.current_depth, run.runtime_min};
    out.figures.ascent_start_min = run.runtime_min;
    ascent_start_depth = run.current_depth;
    if (run.row_limit_reached) {
      // Abandoned: nothing more is planned.
    } else if (loop_failure && plugged) {
      hand_off();
    } else if (bailout) {
      bail_out();
    } else {
      final_ascent(cfg, gases, nullptr);
    }
  }

  // Whether a handoff or bailout switch happens on the decompression ceiling
  // is the model's own judgement.
  void switch_check(SwitchKind kind, const plan::PlannerGas& from, const plan::PlannerGas& to) {
    const std::optional<double> ceiling = model.switch_ceiling(run.tissues, gf_low, site);
    switch_counterdiffusion_check(run.issues, cfg, kind, from.o2_fraction, from.he_fraction, to.o2_fraction,
                                  to.he_fraction, run.current_depth, ceiling, run.runtime_min);
  }

  // On `g`, the plan's list or a subset of it whose gases stand at `g_indices`
  // of the plan's list.
  void final_ascent(const plan::PlanConfig& c, std::span<const plan::PlannerGas> g,
                    const plan::PlannerGas* plug, std::span<const uint64_t> g_indices = {}) {
    const AscentRequest rq{&c, g, site, 0.0, max_depth_so_far, true, plug, deep_helium, labels_of(g), gases, g_indices};
    ascent_stop_loop(model, run, rq);
  }

  // The diver stays on the failed loop, breathing the plugged gas, for the
  // scenario's exit time.
  void hold_on_failed_loop() {
    if (!(loop_failure && plugged && loop_failure->exit_rule == LoopExitRule::HoldAtDepth &&
          loop_failure->exit_time_min > 0.0)) {
      return;
    }
    if (!switch_point) switch_point = {run.current_depth, run.runtime_min};
    const double at = run.current_depth;
    const double p = site.ambient_at(at);
    const plan::PlannerGas* ref = select_breathing_gas(at, ps, k, cap_deco, gases, run.current_oc_gas);
    const InspiredGas ig =
        inspired_gas(*scenario_config, ref ? *ref : *plugged, plugged, false, p, run.runtime_min, max_depth_so_far);
    const std::string label = label_of(*plugged);
    double remaining = loop_failure->exit_time_min;
    while (remaining > 0.0 && !run.row_limit_reached) {
      const double dt = std::min(remaining, 1.0);
      model.advance(run.tissues, dt, ig.inert(), p, run.caches.scratch);
      accumulate_oxygen_exposure(run.exposure, run.caches.otu_rates, ig.pp_o2, dt);
      plan::ScheduleStep minute = row(scenario_config->includeTissues, step_loop_mode(scenario_config->loopMode),
                                         {.type = plan::StepType::Level,
                                          .time_min = run.runtime_min + dt,
                                          .depth_m = at,
                                          .ceiling_m = ceiling_now(),
                                          .gas = label,
                                          .gas_index = index_of(*plugged),
                                          .ppo2 = ig.pp_o2,
                                          .mode = plan::CircuitMode::CC});
      minute.gasDetail =
          run.gas_detail(ig.pp_n2, ig.pp_he, p, plugged->o2_fraction, plugged->he_fraction, at, ps, k);
      run.push_row(std::move(minute));
      run.runtime_min += dt;
      remaining -= dt;
    }
    event_in_effect = true;
  }

  // A failed loop: up on it to the hand-off depth, then the final ascent on
  // the hand-off gases; without a hand-off, the final ascent on the loop.
  void hand_off() {
    gas_use = GasUse::LoopFailure;
    if (!(loop_failure->handoff_gas_indices && loop_failure->handoff_depth_m)) {
      final_ascent(*scenario_config, gases, plugged);
      return;
    }
    const GasSubset handoff = gas_subset_for_scenario(cfg, gases, ps, k, cap_deco, *loop_failure->handoff_gas_indices);
    if (handoff.gases.empty()) {
      run.fail_once(no_breathable_gas_failure());
      return;
    }
    double h = std::isnan(*loop_failure->handoff_depth_m) ? run.current_depth
                                                         : std::min(*loop_failure->handoff_depth_m, run.current_depth);
    h = std::max(h, 0.0);
    if (run.current_depth > h + kSameDepthM) {
      run.issue(plan::note::LoopHandoffToOpenCircuit{h, run.runtime_min});
      const AscentRequest rq{&*scenario_config, gases, site, h, max_depth_so_far, false, plugged, deep_helium,
                             labels_of(gases), gases};
      ascent_stop_loop(model, run, rq);
    }
    if (deep_helium) {
      if (const plan::PlannerGas* to =
              select_breathing_gas(run.current_depth, ps, k, cap_deco, handoff.gases, nullptr)) {
        switch_check(SwitchKind::HandoffSwitch, *plugged, *to);
      }
    }
    run.current_oc_gas = nullptr;
    final_ascent(handoff.config, handoff.gases, nullptr, handoff.indices);
  }

  // A bailout to open circuit where the bottom ends: the final ascent on the
  // bailout gases.
  void bail_out() {
    gas_use = GasUse::Bailout;
    bailout_set = gas_subset_for_scenario(cfg, gases, ps, k, cap_deco, bailout->bailout_gas_indices);
    if (bailout_set->gases.empty()) {
      // An empty bailout set leaves nothing to ascend on.
      run.fail_once(no_breathable_gas_failure());
      return;
    }
    // A bailout starts where the loop is left. When no gas of the set may be
    // breathed there (the set gives every gas that carries oxygen the depth
    // limit of its ppO2), the scenario has no way to the surface: flying on
    // up on the loop it is meant to replace would be no bailout. A gas of the
    // set without a depth limit has no oxygen, and is no gas to bail out onto.
    std::optional<double> deepest_switch;
    for (const plan::PlannerGas& g : bailout_set->gases) {
      if (g.switch_depth_m && !std::isnan(*g.switch_depth_m) && (!deepest_switch || *g.switch_depth_m > *deepest_switch)) {
        deepest_switch = g.switch_depth_m;
      }
    }
    if (deepest_switch && run.current_depth > *deepest_switch + kSameDepthM) {
      run.fail_once(no_bailout_gas_at_bail_depth_failure(run.current_depth, *deepest_switch));
      return;
    }
    // Nor is one whose gas there is too thin to breathe: the richest gas the
    // set allows at the bail depth is the one the ascent starts on.
    if (const plan::PlannerGas* first =
            select_breathing_gas(run.current_depth, ps, k, cap_deco, bailout_set->gases, nullptr)) {
      const double ppo2 = site.ambient_at(run.current_depth) * plan::oxygen_range(context, *first).smallest;
      const double floor = plan::hypoxic_floor_bar(context);
      if (ppo2 < floor - kPpo2ToleranceBar) {
        run.fail_once(hypoxic_bailout_gas_failure(label_of(*first), run.current_depth, ppo2, floor));
        return;
      }
    }
    if (deep_helium) {
      if (const plan::PlannerGas* dil = preferred_diluent_at_depth(run.current_depth, ps, k, gases, true)) {
        if (const plan::PlannerGas* to =
                select_breathing_gas(run.current_depth, ps, k, cap_deco, bailout_set->gases, nullptr)) {
          switch_check(SwitchKind::BailoutSwitch, *dil, *to);
        }
      }
    }
    run.current_oc_gas = nullptr;
    if (!run.row_limit_reached) final_ascent(bailout_set->config, bailout_set->gases, nullptr, bailout_set->indices);
  }

  // The summary of the finished plan, its gas use, its failure if any, the
  // scenario's figures and the state the dive ends in.
  void close() {
    using plan::ScheduleStep;
    ScenarioFigures& fig = out.figures;
    oxygen_exposure_issues(run.issues, run.exposure.cns_percent, run.exposure.otu);
    plan::PlanResult& result = out.result;
    plan::PlanSummary& summary = result.summary;
    for (const ScheduleStep& step : run.steps) {
      if (step.stepType == plan::StepType::Stop) {
        summary.firstStopDepthM = step.depthM;
        break;
      }
    }
    summary.maxDepthM = max_depth_so_far;
    summary.totalRuntimeMin = text::whole_minutes_up(run.runtime_min);
    summary.ttsMin = text::whole_minutes_up(run.runtime_min - fig.ascent_start_min);
    summary.cnsPercent = run.exposure.cns_percent;
    summary.otu = run.exposure.otu;
    if (assemble && !run.failure && !run.row_limit_reached) {
      if (gas_use == GasUse::Primary) {
        summary.gasConsumption = summarize_gas_use(run.steps, gases, cfg, ps, k);
      } else if (gas_use == GasUse::Bailout && bailout_set) {
        std::size_t split = first_row_after(run.steps, fig.ascent_start_min);
        for (std::size_t r = run.steps.size(); r-- > 0;) {
          if (run.steps[r].mode == plan::CircuitMode::CC) {
            split = std::max(split, r + 1);
            break;
          }
        }
        const std::span<const ScheduleStep> before(run.steps.data(), std::min(split, run.steps.size()));
        const GasRunSummaries loop_use = gas_run_summaries(before, gases, cfg, ps, k);
        summary.gasConsumption = gas_consumption_by_segment(run.steps, fig.ascent_start_min, bailout_set->gases,
                                                            bailout_set->indices, cfg, ps, k, loop_use);
        summary.gasLedger =
            bailout_gas_ledger(context, run.steps, bailout_set->gases, fig.ascent_start_min, bailout_set->indices);
      }
    }
    result.steps = std::move(run.steps);
    if (!run.notes) run.issues.clear();  // the notes written straight into the list
    const bool given_up = run.row_limit_reached && !run.failure;
    // A run given up (too long, or on a stop that never clears) that has
    // already put the diver on a gas too thin to breathe fails for that: the
    // safety reason comes first.
    if (run.failure ? run.failure->reason != plan::UnresolvableReason::NoBreathableGas : given_up) {
      if (std::optional<plan::UnresolvablePlan> hypoxic = plan::unbreathable_row_failure(context, result.steps)) {
        run.failure = std::move(*hypoxic);
      }
    }
    if (given_up) {
      if (!run.failure) {
        run.failure = run.tissue_limit_reached ? tissue_report_too_long_failure() : schedule_too_long_failure();
      }
      // A run given up says only what is true of the request and of its
      // verdict: what the abandoned run noted on the way (the oxygen dose of
      // a dive never flown, for one) goes with it.
      run.issues.erase(run.issues.begin() + static_cast<std::ptrdiff_t>(std::min(run.issues.size(), request_notes)),
                       run.issues.end());
    }
    result.warnings = std::move(run.issues);
    if (run.failure) plan::set_plan_failure(result, std::move(*run.failure));

    fig.ascent_start_depth_m = text::tenths_up(ascent_start_depth);
    fig.switch_at_min = switch_point->second;
    fig.switch_point_depth_m = text::tenths_up(switch_point->first);
    fig.cns_percent = run.exposure.cns_percent;
    fig.otu = run.exposure.otu;
    out.exit.tissues = std::move(run.tissues);
    out.exit.exposure = run.exposure;
  }
};

}  // namespace planner_detail

template <DecoModel M>
ScheduleOutcome<M> schedule_planner(const M& model, const plan::PlanContext& context, const ScenarioEvent* event,
                                    const DiveState<M>& entry) {
  return planner_detail::SchedulePlan<M>(model, context, event, entry).plan();
}

// Whether a schedule cannot be planned or has a decompression stop.
inline bool failed_or_stops(const plan::PlanResult& r) {
  if (r.summary.unresolvable) return true;
  return std::any_of(r.steps.begin(), r.steps.end(),
                     [](const plan::ScheduleStep& s) { return s.stepType == plan::StepType::Stop; });
}

// Plans with the configured safety stop only when the dive needs no
// decompression stop, with or without it: the plan without the safety stop is
// kept when it failed or has a stop, or when adding the safety stop makes a
// stop appear or the plan fail. `plan(context)` runs the model's schedule
// planner on a plan (the scenario and entry state bound in).
template <class Plan>
auto plan_with_safety_stop(const plan::PlanContext& context, Plan&& plan) {
  if (!context.config().safetyStop) return plan(context);
  plan::PlanConfig without = context.config();
  without.safetyStop.reset();
  auto first = plan(context.with_config(std::move(without)));
  if (failed_or_stops(first.result)) return first;
  auto second = plan(context);
  if (failed_or_stops(second.result)) return first;
  return second;
}

// Whether the model's schedule of `context` from `entry`, under the
// safety-stop rule, has a decompression stop or cannot be planned: what a
// whole plan would answer, found without planning on past the first stop and
// without gas use or ledger.
template <DecoModel M>
bool schedule_needs_stop(const M& model, const plan::PlanContext& context, const DiveState<M>& entry) {
  const ScheduleOutcome<M> outcome = plan_with_safety_stop(context, [&](const plan::PlanContext& c) {
    planner_detail::SchedulePlan<M> p(model, c, nullptr, entry);
    p.assemble = false;
    p.run.end_at_first_stop = true;
    p.run.with_gas_detail = false;
    p.run.notes = false;
    return std::move(p).plan();
  });
  // A run ended at its first stop is abandoned, so it carries a failure too.
  return failed_or_stops(outcome.result);
}

// schedule_needs_stop for dives that differ only in the time of their last
// level, as the no-decompression search plans them: the set-up, the earlier
// levels and the way to the last level are planned once, and each trial plans
// from there the level's minutes and the ascent up to its first stop. On open
// circuit the level's minutes go on from the longest time planned so far that
// needed no stop, when the trial is longer. A dive with a safety stop (two
// plans a trial), or one that fails or stops before its last level, is
// planned whole for every trial.
template <DecoModel M>
class LevelTimeTrials {
 public:
  LevelTimeTrials(const M& model, plan::PlanContext context, const DiveState<M>& entry);
  LevelTimeTrials(const LevelTimeTrials&) = delete;
  LevelTimeTrials& operator=(const LevelTimeTrials&) = delete;

  // Whether the dive with its last level planned for `minutes` needs a stop.
  bool needs_stop(uint32_t minutes);

 private:
  // A trial reads nothing of the rows and notes planned before it (the notes
  // are cleared where a run is kept): it only
  // asks whether a stop row comes, and there is none yet (the first would
  // have ended the run). They are dropped rather than copied into every
  // trial; the rows a trial may still write stay what the whole plan could.
  static void drop_rows(planner_detail::SchedulePlan<M>& plan) {
    plan.run.row_limit -= plan.run.steps.size();
    plan.run.steps.clear();
  }

  // Plans the rest of a trial (the end of the bottom and the ascent) and
  // tells whether it stops; the trial's rows are written into one of the
  // scratch's spare buffers and handed back, so trials do not grow a fresh
  // vector each.
  static bool rest_stops(planner_detail::SchedulePlan<M>& trial) {
    trial.plan_rest();
    const bool stops = failed_or_stops(trial.out.result);
    give_back_row_buffer(trial.context.scratch, std::move(trial.out.result.steps));
    return stops;
  }

  const M& model_;
  plan::PlanContext context_;
  const DiveState<M> entry_;
  planner_detail::SchedulePlan<M> before_;
  // Open circuit: the run `in_level_minutes_` whole minutes into the last
  // level, a time that needed no stop (0 at first).
  std::optional<planner_detail::SchedulePlan<M>> in_level_;
  uint32_t in_level_minutes_ = 0;
  bool shallower_ = false;
  bool shared_ = false;
};

// Defined outside the class, so that the extern declarations below keep the
// trials (and the planner they run) out of the files that only call them.
template <DecoModel M>
LevelTimeTrials<M>::LevelTimeTrials(const M& model, plan::PlanContext context, const DiveState<M>& entry)
    : model_(model), context_(std::move(context)), entry_(entry), before_(model, context_, nullptr, entry_) {
  before_.assemble = false;
  before_.run.end_at_first_stop = true;
  // A trial is read for a stop row or a failure only: neither depends on a
  // row's gas detail or on the notes.
  before_.run.with_gas_detail = false;
  before_.run.notes = false;
  shared_ = !context_.config().safetyStop && before_.plan_before_last_level(shallower_) &&
            !before_.run.row_limit_reached && !before_.run.failure;
  if (!shared_) return;
  drop_rows(before_);
  before_.run.issues.clear();
  if (!context_.config().ccrMode) {
    in_level_.emplace(before_);
    in_level_->begin_last_level(shallower_);
    drop_rows(*in_level_);
    in_level_->run.issues.clear();
  }
}

template <DecoModel M>
bool LevelTimeTrials<M>::needs_stop(uint32_t minutes) {
  context_.input.levels.back().bottomTimeMin = minutes;
  if (!shared_) return schedule_needs_stop(model_, context_, entry_);
  if (!in_level_ || minutes <= in_level_minutes_) {
    planner_detail::SchedulePlan<M> trial = before_;
    trial.run.steps = take_row_buffer(context_.scratch);
    trial.plan_last_level(shallower_);
    return rest_stops(trial);
  }
  planner_detail::SchedulePlan<M> trial = *in_level_;
  trial.plan_last_level_minutes(minutes - in_level_minutes_);
  drop_rows(trial);
  planner_detail::SchedulePlan<M> ascent = trial;
  ascent.run.steps = take_row_buffer(context_.scratch);
  const bool stops = rest_stops(ascent);
  if (!stops) {
    in_level_.reset();
    in_level_.emplace(std::move(trial));
    in_level_minutes_ = minutes;
  }
  return stops;
}

// Trial schedules of one dive that differ only in their gradient factors
// (and safety stop), as a solver plans them: the descent and the levels are
// planned once and every trial plans the end of the bottom and the ascent
// from there. A bottom that depends on the factors (a transit's stops) is
// planned again for every trial. Trials plan the schedule only: no gas use,
// no ledger, no notes and no gas detail in the rows. A caller done with a
// trial's rows may hand them back (give_back_row_buffer, to the context's
// scratch) for the next trial to write into.
// Not for use by several threads at once.
template <DecoModel M>
class FactorTrials {
 public:
  FactorTrials(const M& model, plan::PlanContext context, const DiveState<M>& entry)
      : model_(model), context_(std::move(context)), entry_(entry), bottom_(model, context_, nullptr, entry_) {
    bottom_.run.row_tissues = &row_tissues_;
    bottom_.run.with_gas_detail = false;
    bottom_.run.notes = false;
    shared_ = bottom_.plan_bottom() && bottom_.bottom_shareable(row_tissues_);
    bottom_.run.row_tissues = nullptr;
  }
  FactorTrials(const FactorTrials&) = delete;
  FactorTrials& operator=(const FactorTrials&) = delete;

  // The schedule of `trial`, the request this was made with under other
  // gradient factors, under the safety-stop rule.
  ScheduleOutcome<M> plan(const plan::PlanContext& trial) {
    return plan_with_safety_stop(trial, [&](const plan::PlanContext& c) {
      planner_detail::SchedulePlan<M> p(model_, c, nullptr, entry_);
      p.assemble = false;
      p.run.with_gas_detail = false;
      p.run.notes = false;
      if (!shared_) return std::move(p).plan();
      p.resume_from(bottom_, bottom_ceilings(p.gf_low));
      p.plan_rest();
      return std::move(p.out);
    });
  }

 private:
  // The shared rows' ceilings at GF low `gf_low`, read once per GF low: a
  // search tries many pairs with the same GF low.
  std::span<const double> bottom_ceilings(double gf_low) {
    const uint64_t bits = std::bit_cast<uint64_t>(gf_low);
    for (const BottomCeilings& c : ceilings_) {
      if (c.gf_low_bits == bits) return c.ceilings;
    }
    BottomCeilings c{bits, std::vector<double>(row_tissues_.size(), 0.0)};
    for (std::size_t r = 1; r < row_tissues_.size(); ++r) {
      c.ceilings[r] = ceiling_depth(model_, row_tissues_[r], gf_low, context_.site);
    }
    ceilings_.push_back(std::move(c));
    return ceilings_.back().ceilings;
  }

  struct BottomCeilings {
    uint64_t gf_low_bits;
    std::vector<double> ceilings;
  };

  const M& model_;
  const plan::PlanContext context_;
  const DiveState<M>& entry_;
  std::vector<typename M::State> row_tissues_;
  planner_detail::SchedulePlan<M> bottom_;
  bool shared_ = false;
  std::vector<BottomCeilings> ceilings_;
};

}  // namespace quorvane::deco

#include "deco/thalmann_model.hpp"
#include "deco/zhl16c.hpp"

namespace quorvane::deco {

// The planner bound to ZH-L16C with gradient factors.
using BuhlmannOutcome = ScheduleOutcome<ZhL16cModel>;
using BuhlmannDiveState = DiveState<ZhL16cModel>;

// A first dive of the day: tissues saturated with the plan site's surface air.
BuhlmannDiveState buhlmann_surface_state(const plan::PlanConfig& config);

BuhlmannOutcome buhlmann_schedule_planner(const plan::PlanContext& context, const ScenarioEvent* event,
                                          const BuhlmannDiveState& entry);

// The safety-stop rule around the Bühlmann planner.
BuhlmannOutcome buhlmann_plan_with_safety_stop(const plan::PlanContext& context, const ScenarioEvent* event,
                                               const BuhlmannDiveState& entry);

// Each model's planner and its level-time trials are compiled once, in
// schedule_planner.cpp (ZH-L16C) and schedule_planner_thalmann.cpp (the
// Thalmann sets), not in every file that plans a dive: the planner is by far
// the largest code of the build, and a call per plan or trial costs nothing
// beside the schedule it plans.
#define QV_SCHEDULE_PLANNER_EXTERN(M)                                                            \
  extern template ScheduleOutcome<M> schedule_planner<M>(const M&, const plan::PlanContext&,    \
                                                          const ScenarioEvent*, const DiveState<M>&); \
  extern template class LevelTimeTrials<M>
QV_SCHEDULE_PLANNER_EXTERN(ZhL16cModel);
QV_SCHEDULE_PLANNER_EXTERN(VVal79Model);
QV_SCHEDULE_PLANNER_EXTERN(XValHe8023Model);
QV_SCHEDULE_PLANNER_EXTERN(XValHe9023Model);
QV_SCHEDULE_PLANNER_EXTERN(XValHe8040Model);
QV_SCHEDULE_PLANNER_EXTERN(XValHe9040Model);
QV_SCHEDULE_PLANNER_EXTERN(XValHe8050Model);
QV_SCHEDULE_PLANNER_EXTERN(XValHe9050Model);
#undef QV_SCHEDULE_PLANNER_EXTERN

}  // namespace quorvane::deco
