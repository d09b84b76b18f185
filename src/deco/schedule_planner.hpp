#pragma once
// The stop-by-stop schedule planner, written once for every decompression
// model: set-up, the descent and the levels minute by minute, transits
// between levels, the end of the bottom (a hold on a failed loop, a handoff
// or a bailout), the final ascent and the summary of the finished plan.
//
// A plan that cannot be flown is an outcome, not an error: its result carries
// the failure record, no rows and zero figures, and keeps its warnings.
#include <algorithm>
#include <cmath>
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
  planner::PlanResult result;
  ScenarioFigures figures;
  DiveState<M> exit;
};

namespace planner_detail {

// The gas a dive starts on: the first bottom or travel gas without a switch
// depth, else the first gas without one that is not loop oxygen, else the
// first gas.
const planner::PlannerGas* start_gas(std::span<const planner::PlannerGas> gases);

// The configuration notes of a plan (water temperature and rates).
void configuration_notes(std::vector<planner::PlanIssue>& issues, const planner::PlanConfig& config);

// The deepest level depth, never below 0, 0 when not finite.
double deepest_level_depth(std::span<const planner::DiveLevel> levels);

// A level's target depth made safe: not finite or negative becomes 0.
inline double level_target(double depth) { return std::isfinite(depth) && depth > 0.0 ? depth : 0.0; }

// The minute of the first setpoint switched by time that lies more than
// 1e-9 min after `time_min`; infinity when there is none.
double next_timed_setpoint(std::span<const planner::CcrSetpoint> setpoints, double time_min);

// The index of the first row later than `time_min` + 1e-9 (rows in time
// order; a time that is not a number counts as later).
std::size_t first_row_after(std::span<const planner::ScheduleStep> steps, double time_min);

}  // namespace planner_detail

template <DecoModel M>
ScheduleOutcome<M> schedule_planner(const M& model, const planner::PlanContext& context, const ScenarioEvent* event,
                                    const DiveState<M>& entry) {
  using planner::PlannerGas;
  using planner::ScheduleStep;
  using planner::StepType;
  namespace note = planner::note;
  using text::tenths_up;

  const planner::PlanInput& input = context.input;
  const planner::PlanConfig& cfg = input.config;
  const SitePressures& site = context.site;
  const double ps = site.surfaceBar;
  const double k = site.barPerMetre;

  const std::vector<PlannerGas>& gases = context.gases;
  const double deepest = planner_detail::deepest_level_depth(input.levels);
  const bool deep_helium = deep_helium_dive(gases, deepest, cfg);

  // The scenario's loop configuration and plugged gas.
  const LoopFailure* loop_failure = event ? std::get_if<LoopFailure>(&event->action) : nullptr;
  const OpenCircuitBailout* bailout = event ? std::get_if<OpenCircuitBailout>(&event->action) : nullptr;
  std::optional<planner::PlanConfig> scenario_config;
  const PlannerGas* plugged = nullptr;
  std::optional<uint64_t> switch_level;
  if (loop_failure) {
    scenario_config = cfg;
    scenario_config->loopMode = loop_failure->loopMode;
    if (loop_failure->plugGasIndex < gases.size()) plugged = &gases[loop_failure->plugGasIndex];
    if (event->trigger == ScenarioTrigger::StartOfLevel) switch_level = event->levelIndex;
  }

  const double gf_low = clamp_gradient_factor(cfg.gfLow);
  const double cap_bottom = planner::clamp_max_ppo2(cfg.maxPpo2Bottom);
  const double cap_deco = planner::clamp_max_ppo2(cfg.maxPpo2Deco);

  ScheduleOutcome<M> out;
  PlanRun<M> run;
  run.tissues = entry.tissues;
  run.exposure = entry.exposure;
  run.steps.reserve(64);

  if (cfg.ccrMode) {
    double sp = 1.0;
    for (const planner::CcrSetpoint& s : cfg.ccrSetpoints) {
      if (s.setpointSwitch.value <= 0.0) sp = s.ppo2Bar;
    }
    run.currentSetpoint = clamp_setpoint(sp);
  }

  planner_detail::configuration_notes(run.issues, cfg);

  if (gases.empty()) {
    out.result.warnings.push_back(planner::make_plan_issue(note::NoGasConfigured{}, planner::scope::Primary{}));
    out.result.summary.unresolvable = no_breathable_gas_failure();
    out.exit = entry;
    return out;
  }

  const auto plan_loop_mode = step_loop_mode(cfg.loopMode);
  const planner::CircuitMode plan_mode = cfg.ccrMode ? planner::CircuitMode::CC : planner::CircuitMode::OC;
  auto label_of = [](const PlannerGas& g) { return planner::gas_label(g.o2Fraction, g.heFraction); };
  auto ceiling_now = [&] { return ceiling_depth(model, run.tissues, gf_low, site); };
  auto report = [&](bool include, double depth) {
    return include ? std::optional(model.compartment_report(run.tissues, site.ambient_at(depth), site))
                   : std::nullopt;
  };

  // Start gas and the surface row.
  const PlannerGas* start = planner_detail::start_gas(gases);
  if (cfg.ccrMode) {
    if (const PlannerGas* g = preferred_diluent_at_depth(0.0, ps, k, gases, true)) start = g;
  } else if (const PlannerGas* g = bottom_gas_at_depth(0.0, ps, k, cap_bottom, gases)) {
    start = g;
  }
  {
    ScheduleStep row;
    row.ppo2 = cfg.ccrMode ? loop_inspired_with_diluent(ps, run.currentSetpoint, start->o2Fraction, start->heFraction).ppO2
                           : start->o2Fraction * ps;
    row.gas = label_of(*start);
    row.mode = plan_mode;
    row.stepType = StepType::Level;
    row.cnsPercent = run.exposure.cnsPercent;
    row.otu = run.exposure.otu;
    row.tissues = report(cfg.includeTissues, 0.0);
    row.loopMode = plan_loop_mode;
    run.push_row(std::move(row));
  }

  double max_depth_so_far = 0;
  const PlannerGas* descent_gas = nullptr;
  std::optional<std::pair<double, double>> switch_point;  // depth, time
  bool event_in_effect = false;

  // ---- Profile ----
  for (std::size_t i = 0; i < input.levels.size() && !run.rowLimitReached; ++i) {
    const planner::DiveLevel& level = input.levels[i];
    const double target = planner_detail::level_target(level.depthM);
    const double depth_before = run.currentDepth;

    if (target > run.currentDepth) {
      const PlannerGas* tier_gas = start;  // the descent's fallback gas
      tier_gas = planner_detail::start_gas(gases);
      for (const DescentLeg& leg : descent_legs(cfg.descentSegments, deepest, run.currentDepth, target)) {
        double rate = leg.rateMPerMin;
        // A rate that cannot move the diver at the leg's end depth would never
        // arrive: the default rate stands in for it.
        if (!(leg.toDepthM + rate > leg.toDepthM) || !std::isfinite((leg.toDepthM - leg.fromDepthM) / rate)) {
          rate = kFallbackDescentRateMPerMin;
        }
        double remaining = (leg.toDepthM - leg.fromDepthM) / rate;
        double from = leg.fromDepthM;
        while (remaining > 1e-9 && !run.rowLimitReached) {
          double dt = std::min(remaining, 1.0);
          double end = from + rate * dt;
          end = std::isnan(end) ? leg.toDepthM : std::min(end, leg.toDepthM);
          if (!cfg.ccrMode) {
            if (const std::optional<double> s = switch_depths_between(gases, from, end, ps, k, cap_bottom)) {
              end = *s;
              dt = (*s - from) / rate;
            }
          }
          const PlannerGas* end_gas;
          const PlannerGas* start_side;
          if (!cfg.ccrMode) {
            end_gas = bottom_gas_at_depth(end, ps, k, cap_bottom, gases);
            if (!end_gas) end_gas = descent_gas ? descent_gas : tier_gas;
            start_side = end_gas;
            if (descent_gas && label_of(*descent_gas) != label_of(*end_gas)) {
              ScheduleStep row;
              row.timeMin = run.runtimeMin;
              row.depthM = from;
              row.ceilingM = run.steps.empty() ? 0.0 : run.steps.back().ceilingM;
              row.ppo2 = end_gas->o2Fraction * site.ambient_at(from);
              row.gas = label_of(*end_gas);
              row.mode = planner::CircuitMode::OC;
              row.stepType = StepType::GasSwitch;
              row.cnsPercent = run.exposure.cnsPercent;
              row.otu = run.exposure.otu;
              row.tissues = report(cfg.includeTissues, from);
              row.loopMode = plan_loop_mode;
              run.push_row(std::move(row));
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
                                               run.runtimeMin, std::max(max_depth_so_far, from));
          const InspiredGas ig1 = inspired_gas(cfg, *end_gas, cfg.ccrMode ? end_gas : nullptr, false, p1,
                                               run.runtimeMin + dt, std::max(max_depth_so_far, end));
          model.advance_ramp(run.tissues, dt, ig0.inert(), ig1.inert(), p0, p1);
          const double mean_ppo2 = (ig0.ppO2 + ig1.ppO2) / 2.0;
          accumulate_oxygen_exposure(run.exposure, mean_ppo2, dt);
          run.runtimeMin += dt;
          ScheduleStep row;
          row.timeMin = run.runtimeMin;
          row.depthM = end;
          row.ceilingM = ceiling_now();
          row.ppo2 = mean_ppo2;
          row.gas = label_of(*end_gas);
          row.mode = plan_mode;
          row.stepType = StepType::Descent;
          row.cnsPercent = run.exposure.cnsPercent;
          row.otu = run.exposure.otu;
          row.tissues = report(cfg.includeTissues, end);
          row.gasDetail = gas_at_depth_metrics(ig1.ppN2, ig1.ppHe, p1, end_gas->o2Fraction, end_gas->heFraction, end,
                                               ps, k);
          row.loopMode = plan_loop_mode;
          if (cfg.ccrMode) {
            const double sp = active_setpoint(cfg, false, run.runtimeMin, std::max(max_depth_so_far, end));
            if (std::fabs(sp - run.currentSetpoint) > 1e-6) {
              ScheduleStep sp_row = row;
              sp_row.stepType = StepType::SetpointSwitch;
              sp_row.ppo2 = sp;
              sp_row.mode = planner::CircuitMode::CC;
              sp_row.gasDetail.reset();
              run.push_row(std::move(row));
              run.push_row(std::move(sp_row));
              run.currentSetpoint = sp;
            } else {
              run.push_row(std::move(row));
            }
          } else {
            run.push_row(std::move(row));
          }
          remaining -= dt;
          from = end;
        }
      }
      run.currentDepth = target;
      max_depth_so_far = std::max(max_depth_so_far, target);
    } else if (target < run.currentDepth) {
      const AscentRequest transit{&cfg, gases, site, target, max_depth_so_far, false, nullptr, deep_helium};
      if (ascent_stop_loop(model, run, transit)) {
        run.issue(note::TransitRequiredDecoStops{input.levels[i - 1].depthM, target, run.runtimeMin});
      }
    }
    if (run.rowLimitReached) break;

    // The level.
    const double at = run.currentDepth;
    const double p = site.ambient_at(at);
    const bool shallower = target < depth_before - 1e-9;
    const bool failure_here = loop_failure && switch_level && i >= *switch_level;
    const planner::PlanConfig& eff = failure_here ? *scenario_config : cfg;
    const PlannerGas* oc = cfg.ccrMode ? nullptr : bottom_gas_at_depth(at, ps, k, cap_bottom, gases);
    if (!oc) oc = select_breathing_gas(at, ps, k, cap_deco, gases, shallower ? run.currentOcGas : nullptr);
    const PlannerGas* diluent =
        failure_here && plugged ? plugged : preferred_diluent_at_depth(at, ps, k, gases, !shallower);
    const PlannerGas& breathed = eff.ccrMode ? (diluent ? *diluent : *oc) : *oc;
    const std::string breathed_label = label_of(breathed);
    const auto eff_loop_mode = step_loop_mode(eff.loopMode);
    // Setpoints switched by time take effect at their minute, inside a level
    // as anywhere else: the level is split there, a SetpointSwitch row marks
    // the minute and the rest of the level breathes the new setpoint. The
    // schedule is read on the run time snapped to 1e-9 min, so a level that
    // starts a rounding error before a switch's minute still sees it.
    auto now = [&] { return text::snap_minutes(run.runtimeMin); };
    auto level_row = [&](StepType type, double ppo2, planner::CircuitMode mode) {
      ScheduleStep row;
      row.timeMin = run.runtimeMin;
      row.depthM = at;
      row.ceilingM = ceiling_now();
      row.ppo2 = ppo2;
      row.gas = breathed_label;
      row.mode = mode;
      row.stepType = type;
      row.cnsPercent = run.exposure.cnsPercent;
      row.otu = run.exposure.otu;
      row.tissues = report(eff.includeTissues, at);
      row.loopMode = eff_loop_mode;
      return row;
    };
    auto switch_setpoint = [&] {
      if (!eff.ccrMode) return false;
      const double sp = active_setpoint(eff, false, now(), max_depth_so_far);
      if (std::fabs(sp - run.currentSetpoint) <= 1e-6) return false;
      run.push_row(level_row(StepType::SetpointSwitch, sp, planner::CircuitMode::CC));
      run.currentSetpoint = sp;
      return true;
    };
    auto level_notes = [&](const InspiredGas& ig) {
      if (ig.ppO2 > cfg.maxPpo2Bottom) {
        run.issue(note::Ppo2BottomExceeded{ig.ppO2, cfg.maxPpo2Bottom, at, i + 1, run.runtimeMin});
      }
      if (ig.ppO2 > 1.6) run.issue(note::Ppo2AbsoluteExceeded{ig.ppO2, run.runtimeMin});
      if (eff.ccrMode && std::holds_alternative<planner::loop_mode::Setpoint>(eff.loopMode)) {
        const double sp = active_setpoint(eff, false, now(), max_depth_so_far);
        const PlannerGas& lg = diluent ? *diluent : *oc;
        const InspiredGas loop = loop_inspired_with_diluent(p, sp, lg.o2Fraction, lg.heFraction);
        if (loop.ppO2 > std::min(sp, p) + 1e-9) {
          planner::push_issue_once(run.issues,
                                   note::DiluentPpo2AboveSetpoint{loop.ppO2, at, sp, label_of(lg), run.runtimeMin});
        }
      }
    };
    double remaining = std::isnan(level.bottomTimeMin) ? 0.0 : level.bottomTimeMin;
    if (remaining > 0.0) switch_setpoint();  // one that fell due before the level began
    InspiredGas ig = inspired_gas(eff, *oc, diluent, false, p, now(), max_depth_so_far);
    level_notes(ig);
    run.currentOcGas = oc;
    if (!cfg.ccrMode) descent_gas = oc;
    if (failure_here && !event_in_effect) {
      event_in_effect = true;
      switch_point = {at, run.runtimeMin};
    }
    while (remaining > 0.0 && !run.rowLimitReached) {
      double dt = std::min(remaining, 1.0);
      const double next_switch = eff.ccrMode ? planner_detail::next_timed_setpoint(eff.ccrSetpoints, now())
                                             : std::numeric_limits<double>::infinity();
      const bool ends_on_switch = next_switch - run.runtimeMin < dt;
      if (ends_on_switch) dt = next_switch - run.runtimeMin;
      model.advance(run.tissues, dt, ig.inert(), p);
      accumulate_oxygen_exposure(run.exposure, ig.ppO2, dt);
      run.runtimeMin = ends_on_switch ? next_switch : run.runtimeMin + dt;
      ScheduleStep row =
          level_row(StepType::Level, ig.ppO2, eff.ccrMode ? planner::CircuitMode::CC : planner::CircuitMode::OC);
      row.gasDetail = gas_at_depth_metrics(ig.ppN2, ig.ppHe, p, breathed.o2Fraction, breathed.heFraction, at, ps, k);
      run.push_row(std::move(row));
      remaining -= dt;
      if (switch_setpoint() && remaining > 0.0) {
        ig = inspired_gas(eff, *oc, diluent, false, p, now(), max_depth_so_far);
        level_notes(ig);
      }
    }
    if (event && event->trigger == ScenarioTrigger::EndOfLevel && event->levelIndex == i) break;
  }

  // ---- End of the bottom and the final ascent ----
  ScenarioFigures& fig = out.figures;
  enum class GasUse { Primary, Bailout, LoopFailure } gas_use = GasUse::Primary;
  std::optional<GasSubset> bailout_set;

  // Whether a handoff or bailout switch happens on the decompression ceiling
  // is the model's own judgement.
  auto switch_check = [&](SwitchKind kind, const PlannerGas& from, const PlannerGas& to) {
    const std::optional<double> ceiling = model.switch_ceiling(run.tissues, gf_low, site);
    switch_counterdiffusion_check(run.issues, cfg, kind, from.o2Fraction, from.heFraction, to.o2Fraction,
                                  to.heFraction, run.currentDepth, ceiling, run.runtimeMin);
  };
  auto final_ascent = [&](const planner::PlanConfig& c, std::span<const PlannerGas> g, const PlannerGas* plug) {
    const AscentRequest rq{&c, g, site, 0.0, max_depth_so_far, true, plug, deep_helium};
    ascent_stop_loop(model, run, rq);
  };

  if (!run.rowLimitReached) {
    // Hold on the failed loop.
    if (loop_failure && plugged && loop_failure->exitRule == LoopExitRule::HoldAtDepth &&
        loop_failure->exitTimeMin > 0.0) {
      if (!switch_point) switch_point = {run.currentDepth, run.runtimeMin};
      const double at = run.currentDepth;
      const double p = site.ambient_at(at);
      const PlannerGas* ref = select_breathing_gas(at, ps, k, cap_deco, gases, run.currentOcGas);
      const InspiredGas ig =
          inspired_gas(*scenario_config, ref ? *ref : *plugged, plugged, false, p, run.runtimeMin, max_depth_so_far);
      const std::string label = label_of(*plugged);
      double remaining = loop_failure->exitTimeMin;
      while (remaining > 0.0 && !run.rowLimitReached) {
        const double dt = std::min(remaining, 1.0);
        model.advance(run.tissues, dt, ig.inert(), p);
        accumulate_oxygen_exposure(run.exposure, ig.ppO2, dt);
        ScheduleStep row;
        row.timeMin = run.runtimeMin + dt;
        row.depthM = at;
        row.ceilingM = ceiling_now();
        row.ppo2 = ig.ppO2;
        row.gas = label;
        row.mode = planner::CircuitMode::CC;
        row.stepType = StepType::Level;
        row.cnsPercent = run.exposure.cnsPercent;
        row.otu = run.exposure.otu;
        row.tissues = report(scenario_config->includeTissues, at);
        row.gasDetail =
            gas_at_depth_metrics(ig.ppN2, ig.ppHe, p, plugged->o2Fraction, plugged->heFraction, at, ps, k);
        row.loopMode = step_loop_mode(scenario_config->loopMode);
        run.push_row(std::move(row));
        run.runtimeMin += dt;
        remaining -= dt;
      }
      event_in_effect = true;
    }
  }
  if (!switch_point) switch_point = {run.currentDepth, run.runtimeMin};
  fig.ascentStartMin = run.runtimeMin;
  const double ascent_start_depth = run.currentDepth;

  if (run.rowLimitReached) {
    // Abandoned: nothing more is planned.
  } else if (loop_failure && plugged) {
    gas_use = GasUse::LoopFailure;
    if (loop_failure->handoffGasIndices && loop_failure->handoffDepthM) {
      const GasSubset handoff = gas_subset_for_scenario(cfg, gases, ps, k, cap_deco, *loop_failure->handoffGasIndices);
      if (handoff.gases.empty()) {
        run.fail_once(no_breathable_gas_failure());
      } else {
        double h = std::isnan(*loop_failure->handoffDepthM) ? run.currentDepth
                                                             : std::min(*loop_failure->handoffDepthM, run.currentDepth);
        h = std::max(h, 0.0);
        if (run.currentDepth > h + 0.01) {
          run.issue(note::LoopHandoffToOpenCircuit{h, run.runtimeMin});
          const AscentRequest rq{&*scenario_config, gases, site, h, max_depth_so_far, false, plugged, deep_helium};
          ascent_stop_loop(model, run, rq);
        }
        if (deep_helium) {
          if (const PlannerGas* to = select_breathing_gas(run.currentDepth, ps, k, cap_deco, handoff.gases, nullptr)) {
            switch_check(SwitchKind::HandoffSwitch, *plugged, *to);
          }
        }
        run.currentOcGas = nullptr;
        final_ascent(handoff.config, handoff.gases, nullptr);
      }
    } else {
      final_ascent(*scenario_config, gases, plugged);
    }
  } else if (bailout) {
    gas_use = GasUse::Bailout;
    bailout_set = gas_subset_for_scenario(cfg, gases, ps, k, cap_deco, bailout->bailoutGasIndices);
    if (bailout_set->gases.empty()) {
      // An empty bailout set leaves nothing to ascend on.
      run.fail_once(no_breathable_gas_failure());
    } else {
      // The diver stays on the loop until the deepest depth limit of the
      // bailout gases. A gas of the set without a depth limit does not end the
      // hold: the set gives every gas that carries oxygen the limit of its
      // ppO2, so only a gas without oxygen has none, and that is no gas to
      // bail out onto.
      std::optional<double> deepest_switch;
      for (const PlannerGas& g : bailout_set->gases) {
        if (g.switchDepthM && !std::isnan(*g.switchDepthM) && (!deepest_switch || *g.switchDepthM > *deepest_switch)) {
          deepest_switch = g.switchDepthM;
        }
      }
      bool held = false;
      if (deepest_switch && run.currentDepth > *deepest_switch + 0.01) {
        held = true;
        const double s = *deepest_switch;
        const double bail_depth = run.currentDepth;
        run.issue(note::BailoutGasNotBreathableBelow{s, bail_depth, run.runtimeMin});
        push_schedule_step(model, run.steps, run.tissues, cfg.loopMode, cfg.includeTissues, nullptr, site,
                           run.exposure.cnsPercent, run.exposure.otu, fig.ascentStartMin, ascent_start_depth);
        const double to = std::isfinite(s) && s >= 0.0 ? s : 0.0;
        const AscentRequest rq{&cfg, gases, site, to, max_depth_so_far, false, nullptr, deep_helium};
        ascent_stop_loop(model, run, rq);
        fig.loopHeldToSwitch = 1;
        fig.loopHeldToDepthM = tenths_up(run.currentDepth);
        const PlannerGas* bail_gas =
            select_breathing_gas(run.currentDepth, ps, k, cap_deco, bailout_set->gases, nullptr);
        push_schedule_step(model, run.steps, run.tissues, bailout_set->config.loopMode,
                           bailout_set->config.includeTissues, bail_gas, site, run.exposure.cnsPercent,
                           run.exposure.otu, run.runtimeMin, run.currentDepth);
      }
      if (deep_helium) {
        if (const PlannerGas* dil = preferred_diluent_at_depth(run.currentDepth, ps, k, gases, !held)) {
          if (const PlannerGas* to =
                  select_breathing_gas(run.currentDepth, ps, k, cap_deco, bailout_set->gases, nullptr)) {
            switch_check(SwitchKind::BailoutSwitch, *dil, *to);
          }
        }
      }
      run.currentOcGas = nullptr;
      if (!run.rowLimitReached) final_ascent(bailout_set->config, bailout_set->gases, nullptr);
    }
  } else {
    final_ascent(cfg, gases, nullptr);
  }

  // ---- Closing the plan ----
  oxygen_exposure_issues(run.issues, run.exposure.cnsPercent, run.exposure.otu);
  planner::PlanResult& result = out.result;
  planner::PlanSummary& summary = result.summary;
  for (const ScheduleStep& row : run.steps) {
    if (row.stepType == StepType::Stop) {
      summary.firstStopDepthM = row.depthM;
      break;
    }
  }
  summary.maxDepthM = max_depth_so_far;
  summary.totalRuntimeMin = text::whole_minutes(run.runtimeMin);
  summary.ttsMin = text::whole_minutes(run.runtimeMin - fig.ascentStartMin);
  summary.cnsPercent = run.exposure.cnsPercent;
  summary.otu = run.exposure.otu;
  if (!run.failure && !run.rowLimitReached) {
    if (gas_use == GasUse::Primary) {
      summary.gasConsumption = summarize_gas_use(run.steps, gases, cfg, ps, k);
    } else if (gas_use == GasUse::Bailout && bailout_set) {
      std::size_t split = planner_detail::first_row_after(run.steps, fig.ascentStartMin);
      for (std::size_t r = run.steps.size(); r-- > 0;) {
        if (run.steps[r].mode == planner::CircuitMode::CC) {
          split = std::max(split, r + 1);
          break;
        }
      }
      const std::span<const ScheduleStep> before(run.steps.data(), std::min(split, run.steps.size()));
      const GasRunSummaries loop_use = gas_run_summaries(before, gases, cfg, ps, k);
      summary.gasConsumption = gas_consumption_by_segment(run.steps, fig.ascentStartMin, bailout_set->gases,
                                                          bailout_set->indices, cfg, ps, k, loop_use);
      summary.gasLedger =
          bailout_gas_ledger(context, run.steps, bailout_set->gases, fig.ascentStartMin, bailout_set->indices);
    }
  }
  result.steps = std::move(run.steps);
  result.warnings = std::move(run.issues);
  if (!run.failure && run.rowLimitReached) run.failure = schedule_too_long_failure();
  if (run.failure) planner::set_plan_failure(result, std::move(*run.failure));

  fig.ascentStartDepthM = tenths_up(ascent_start_depth);
  fig.switchAtMin = switch_point->second;
  fig.switchPointDepthM = tenths_up(switch_point->first);
  fig.cnsPercent = run.exposure.cnsPercent;
  fig.otu = run.exposure.otu;
  out.exit.tissues = std::move(run.tissues);
  out.exit.exposure = run.exposure;
  return out;
}

// Plans with the configured safety stop only when the dive needs no
// decompression stop, with or without it: the plan without the safety stop is
// kept when it failed or has a stop, or when adding the safety stop makes a
// stop appear or the plan fail. `plan(context)` runs the model's schedule
// planner on a plan (the scenario and entry state bound in).
template <class Plan>
auto plan_with_safety_stop(const planner::PlanContext& context, Plan&& plan) {
  auto failed_or_stops = [](const planner::PlanResult& r) {
    if (r.summary.unresolvable) return true;
    return std::any_of(r.steps.begin(), r.steps.end(),
                       [](const planner::ScheduleStep& s) { return s.stepType == planner::StepType::Stop; });
  };
  if (!context.config().safetyStop) return plan(context);
  planner::PlanConfig without = context.config();
  without.safetyStop.reset();
  auto first = plan(context.with_config(std::move(without)));
  if (failed_or_stops(first.result)) return first;
  auto second = plan(context);
  if (failed_or_stops(second.result)) return first;
  return second;
}

}  // namespace quorvane::deco

#include "deco/zhl16c.hpp"

namespace quorvane::deco {

// The planner bound to ZH-L16C with gradient factors.
using BuhlmannOutcome = ScheduleOutcome<ZhL16cModel>;
using BuhlmannDiveState = DiveState<ZhL16cModel>;

// A first dive of the day: tissues saturated with the plan site's surface air.
BuhlmannDiveState buhlmann_surface_state(const planner::PlanConfig& config);

BuhlmannOutcome buhlmann_schedule_planner(const planner::PlanContext& context, const ScenarioEvent* event,
                                          const BuhlmannDiveState& entry);

// The safety-stop rule around the Bühlmann planner.
BuhlmannOutcome buhlmann_plan_with_safety_stop(const planner::PlanContext& context, const ScenarioEvent* event,
                                               const BuhlmannDiveState& entry);

}  // namespace quorvane::deco
