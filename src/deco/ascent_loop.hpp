#pragma once
// The ascent and stop loop: takes the diver from the current depth up to a
// target depth stop by stop, on any decompression model. It decides every stop
// and its length, ascends between stops at the configured rates, switches
// open-circuit gases and loop diluents, applies the decompression setpoint,
// air breaks and the safety stop, and writes one schedule row per stop chunk,
// ascent leg, switch and event. The planner calls it for the final ascent, for
// transits between levels and for the partial ascents of scenarios.
//
// Gradient factors run from gf_low at the first stop linearly to gf_high at
// the surface; a model without gradient factors ignores them.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "deco/counterdiffusion.hpp"
#include "deco/gas_choice.hpp"
#include "deco/inspired_gas.hpp"
#include "deco/model.hpp"
#include "deco/oxygen_exposure.hpp"
#include "deco/plan_run.hpp"
#include "deco/run_caches.hpp"
#include "deco/schedule_steps.hpp"
#include "deco/site.hpp"
#include "deco/zhl16c.hpp"
#include "plan/plan_config.hpp"
#include "plan/plan_note.hpp"
#include "plan/plan_result.hpp"
#include "plan/planner_gas.hpp"

namespace quorvane::deco {

// What one ascent is asked to do.
struct AscentRequest {
  const plan::PlanConfig* config = nullptr;  // the configuration to plan with
  std::span<const plan::PlannerGas> gases;   // the gas list to choose from
  SitePressures site;
  double target_depth_m = 0;  // 0 = surface
  double max_depth_so_far_m = 0;  // the depth depth-triggered setpoints compare with
  bool final_ascent = false;  // the ascent to the surface
  const plan::PlannerGas* plugged_loop_gas = nullptr;
  bool deep_helium_dive = false;
  // The labels of `gases` in their order, formatted once per plan; without
  // them the ascent formats them once for itself.
  std::span<const std::string> labels{};
  // Where the rows' gases stand in the plan's list (ScheduleStep::gasIndex):
  // that list, and the index in it of each of `gases` in their order (empty
  // when `gases` is the plan's list itself).
  std::span<const plan::PlannerGas> plan_gases{};
  std::span<const uint64_t> plan_indices{};
};

namespace ascent_detail {

inline double positive_or(double v, double fallback) { return std::isfinite(v) && v > 0.0 ? v : fallback; }

// A required stop depth on the grid from a ceiling depth: the ceiling itself
// rounded up to the grid; 0 when nothing is required. The ceiling is not
// rounded down first: a diver who left a stop while the ceiling still lay a
// few centimetres below it would surface past the configured GF high.
inline double required_stop_depth(double ceiling_m, double step) {
  if (!(ceiling_m > 0.0) || !std::isfinite(ceiling_m)) return 0.0;
  const double s = std::ceil(ceiling_m / step) * step;
  return std::isfinite(s) ? s : 0.0;
}

inline double grid_floor(double depth, double step) {
  if (!(depth > 0.0)) return 0.0;
  const double s = std::floor((depth + kGridToleranceM) / step) * step;
  return std::isfinite(s) ? s : 0.0;
}

// One ascent of a run, cut into its steps: the open-circuit switch at the
// depth it starts from, the air-break set-up, then pass by pass the safety
// stop, the stop search (the next depth on the grid and whether the tissues
// allow it), a stop chunk or an ascent leg with its gas and diluent switches.
// The request and the configuration are fixed when the ascent starts; the
// members below them are the ascent's own state.
template <DecoModel M>
struct Ascent {
  Ascent(const M& m, PlanRun<M>& r, const AscentRequest& request) : model(m), run(r), rq(request) {}

  const M& model;
  PlanRun<M>& run;
  const AscentRequest& rq;
  const plan::PlanConfig& cfg = *rq.config;
  const SitePressures& site = rq.site;
  const double ps = site.surface_bar;
  const double k = site.bar_per_metre;
  const double gf_low = clamp_gradient_factor(cfg.gfLow);
  const double gf_high = clamp_gradient_factor(cfg.gfHigh);
  const double cap_bottom = plan::clamp_max_ppo2(cfg.maxPpo2Bottom);
  const double cap_deco = plan::clamp_max_ppo2(cfg.maxPpo2Deco);
  const double stop_step = ascent_detail::positive_or(cfg.stopIncrementM, 3.0);
  const double last_stop = cfg.lastStopDepthM > 0.1 ? cfg.lastStopDepthM : 0.1;
  const double min_stop = cfg.minStopTimeMin;
  const double rate_first = ascent_detail::positive_or(cfg.ascentRates.maxDepthToFirstStop, 10.0);
  const double rate_between = ascent_detail::positive_or(cfg.ascentRates.betweenStops, 10.0);
  const double rate_surface = ascent_detail::positive_or(cfg.ascentRates.lastStopToSurface, 10.0);
  const bool ccr = cfg.ccrMode;
  const plan::CircuitMode mode = ccr ? plan::CircuitMode::CC : plan::CircuitMode::OC;
  const std::optional<plan::LoopModeKind> row_loop_mode = step_loop_mode(cfg.loopMode);
  const bool setpoint_loop = std::holds_alternative<plan::loop_mode::Setpoint>(cfg.loopMode);
  const double max_depth = rq.max_depth_so_far_m;
  const double target = rq.target_depth_m;
  const std::span<const plan::PlannerGas> gases = rq.gases;
  std::vector<std::string> own_labels;
  const std::span<const std::string> labels = gas_labels();
  const double first_stop = first_stop_depth(model, run.tissues, gf_low, site, stop_step);

  double d = run.current_depth;
  const plan::PlannerGas* oc_gas = run.current_oc_gas;
  double time_at_stop = 0;
  bool stops_made = false;
  std::optional<plan::SafetyStopConfig> safety;
  bool safety_pending = false;
  // Air breaks: reported configuration problems switch them off.
  bool breaks_active = false;
  const plan::PlannerGas* break_gas = nullptr;
  bool breaks_started = false;
  bool break_phase = false;  // false: interval, true: break
  double phase_elapsed = 0;
  // What the ascent keeps to spare recomputing it, in the run's caches.
  AscentCaches& kept = fresh_ascent_caches(run);

  // Returns whether at least one stop chunk was made.
  bool ascend() {
    safety = rq.final_ascent && cfg.safetyStop && cfg.safetyStop->depthM > 0.0 &&
                     std::isfinite(cfg.safetyStop->depthM) && cfg.safetyStop->durationMin > 0.0 &&
                     std::isfinite(cfg.safetyStop->durationMin) && cfg.safetyStop->depthM + kSameDepthM < d
                 ? cfg.safetyStop
                 : std::nullopt;
    safety_pending = safety.has_value();
    initial_switch();
    set_up_air_breaks();
    if (d <= target + kSameDepthM) return finish();

    for (int pass = 0;;) {
      // A final ascent that begins shallower than the last stop heads for the
      // surface and holds the diver where they are until it is allowed. When
      // that hold never ends, the last stop setting is what to change, not the
      // gradient factors or the gases.
      const bool held_above_last_stop = rq.final_ascent && d < last_stop - kSameDepthM;
      if (run.row_limit_reached || pass >= kMaxAscentPasses) {
        if (held_above_last_stop) {
          // Any last stop on the grid above the diver lets the ascent go up by stops.
          const double grid_above = std::max(std::floor((d - kGridToleranceM) / stop_step) * stop_step, 0.0);
          run.fail_once(last_stop_below_ascent_failure(cfg.lastStopDepthM, d, grid_above));
        } else if (!run.row_limit_reached) {
          run.issue(plan::note::DecompressionDoesNotClear{d});
          run.fail_once(deco_never_clears_failure(d));
        }
        return finish();  // abandoned as too long or as never clearing: nothing more to plan
      }
      const plan::PlannerGas* diluent = rq.plugged_loop_gas;
      if (ccr && !diluent) diluent = preferred_diluent_at_depth(d, ps, k, gases, false);
      ++pass;
      if (stops_made) safety_pending = false;

      if (safety_pending && std::fabs(d - safety->depthM) <= kSameDepthM) {
        if (!safety_stop(diluent)) return no_gas();
        continue;
      }
      const bool from_last_stop = rq.final_ascent && d <= last_stop + kSameDepthM;
      double n = next_depth(from_last_stop);
      if (must_stay(n)) {
        if (!stop(diluent)) return no_gas();
        if (d <= target + kSameDepthM) return finish();
        continue;
      }
      if (!ascend_to(n, diluent, from_last_stop)) return no_gas();
      if (d <= target + kSameDepthM) return finish();
    }
  }

 private:
  static AscentCaches& fresh_ascent_caches(PlanRun<M>& r) {
    r.caches.ascent = AscentCaches{};
    return r.caches.ascent;
  }
  std::span<const std::string> gas_labels() {
    if (rq.labels.size() == gases.size()) return rq.labels;
    own_labels.reserve(gases.size());
    for (const plan::PlannerGas& g : gases) own_labels.push_back(plan::gas_label(g.o2_fraction, g.he_fraction));
    return own_labels;
  }
  // A gas's label: from the list for a gas of the list (the plugged loop gas
  // and the gas the run last breathed can come from the plan's whole list).
  std::string label(const plan::PlannerGas& g) const { return label_in(gases, labels, g); }
  // The factor at depth `x`; a stop asks for it at its depth minute after minute.
  double gf_at(double x) const {
    return kept.factor.of(std::bit_cast<uint64_t>(x),
                          [&](double& gf) { gf = gradient_factor_at(x, first_stop, gf_low, gf_high); });
  }
  // The ceiling of the tissues as they stand, at factor `g`. The last one
  // asked for is kept until the tissues move: a stop minute's row asks for
  // the very ceiling the next pass's stop search starts from.
  double ceiling(double g) const {
    const uint64_t bits = std::bit_cast<uint64_t>(g);
    if (!kept.ceiling || kept.ceiling_factor != bits) {
      kept.ceiling = ceiling_depth(model, run.tissues, g, site);
      kept.ceiling_factor = bits;
    }
    return *kept.ceiling;
  }
  // Every change of the tissues in the ascent goes through these two.
  void advance(double minutes, InertPressures inspired, double ambient) {
    model.advance(run.tissues, minutes, inspired, ambient, run.caches.scratch);
    kept.ceiling.reset();
  }
  void advance_ramp(double minutes, InertPressures start, InertPressures end, double ambient_start,
                    double ambient_end) {
    model.advance_ramp(run.tissues, minutes, start, end, ambient_start, ambient_end, run.caches.scratch);
    kept.ceiling.reset();
  }
  // A gas switch of the ascent counts as made on the decompression ceiling
  // when the ceiling of the tissues (at the factor of the switch depth) lies
  // deeper than 0.1 m.
  std::optional<double> switch_ceiling(double x) const {
    const double c = ceiling(gf_at(x));
    if (c > kSwitchOnCeilingM && std::isfinite(c)) return c;
    return std::nullopt;
  }
  // A row breathing `gas`: the gas's index in the plan's list, and its label for the wire.
  plan::ScheduleStep make_row(plan::StepType type, double depth, double ceiling_m, const plan::PlannerGas& gas,
                                 std::optional<double> ppo2, plan::CircuitMode row_mode) const {
    return run.row(model, site, cfg.includeTissues, row_loop_mode,
                   {.type = type,
                    .time_min = run.runtime_min,
                    .depth_m = depth,
                    .ceiling_m = ceiling_m,
                    .gas = label(gas),
                    .gas_index = plan_gas_index(rq.plan_gases, gases, rq.plan_indices, gas),
                    .ppo2 = ppo2,
                    .mode = row_mode});
  }
  std::optional<plan::GasAtDepth> detail(const InspiredGas& ig, double depth, const plan::PlannerGas& g) const {
    return run.gas_detail(ig.pp_n2, ig.pp_he, site.ambient_at(depth), g.o2_fraction, g.he_fraction, depth, ps, k);
  }
  bool finish() {
    run.current_depth = d;
    run.current_oc_gas = oc_gas;
    return stops_made;
  }
  bool no_gas() {
    run.fail_once(no_breathable_gas_failure());
    return finish();
  }
  // The gas breathed at depth `x` coming from `from`: the bottom gas on an
  // open-circuit ascent that is not the final one, else the best gas there.
  // It depends on nothing else the ascent changes, and a stop asks for it
  // minute after minute with the same two: the last answer is kept.
  const plan::PlannerGas* gas_at(double x, const plan::PlannerGas* from) const {
    const AscentCaches::GasKey key{std::bit_cast<uint64_t>(x), from};
    return kept.gas.of(key, [&](const plan::PlannerGas*& gas) {
      gas = !rq.final_ascent && !ccr ? bottom_gas_at_depth(x, ps, k, cap_bottom, gases) : nullptr;
      if (!gas) gas = select_breathing_gas(x, ps, k, cap_deco, gases, from);
    });
  }
  // What the diver inspires on `gas` (with `diluent` on the loop) at ambient
  // pressure `p`, as inspired_gas gives it at this point of the run. On open
  // circuit that is the gas's own mix at `p` alone, the same minute after
  // minute at a stop: the last one is kept there.
  InspiredGas inspired(const plan::PlannerGas& gas, const plan::PlannerGas* diluent, bool decompression,
                       double p) const {
    if (ccr) return inspired_gas(cfg, gas, diluent, decompression, p, run.runtime_min, max_depth);
    return kept.inspired.of(AscentCaches::InspiredKey{&gas, std::bit_cast<uint64_t>(p)}, [&](InspiredGas& ig) {
      ig = inspired_gas(cfg, gas, diluent, decompression, p, run.runtime_min, max_depth);
    });
  }

  // Whether a switch to `gas` at `ppo2` is past the limit: above 1.6 bar, or
  // above the limit the diver set for the cylinder and the plan allows when
  // that is higher (validation keeps both at 1.65 bar at most). Oxygen at
  // 1.616 bar at a 6 m stop, with a 1.62 bar limit the diver chose, is the
  // plan, not an error to click through.
  bool switch_past_limit(const plan::PlannerGas& gas, double ppo2) const {
    return ppo2 > std::max(kSwitchPpo2LimitBar, plan::open_circuit_deco_limit(gas, cap_deco));
  }

  // Initial open-circuit switch at the depth the ascent starts from.
  void initial_switch() {
    if (!oc_gas || ccr) return;
    const plan::PlannerGas* gas = rq.final_ascent ? nullptr : bottom_gas_at_depth(d, ps, k, cap_bottom, gases);
    if (!gas) gas = select_breathing_gas(d, ps, k, cap_deco, gases, oc_gas);
    if (plan::same_mix(*gas, *oc_gas)) return;
    const double p = site.ambient_at(d);
    const InspiredGas ig = inspired(*gas, nullptr, false, p);
    if (switch_past_limit(*gas, ig.pp_o2)) {
      run.issue(plan::note::GasSwitchPpo2Exceeded{label(*gas), d, ig.pp_o2, run.runtime_min});
    }
    if (rq.deep_helium_dive) {
      switch_counterdiffusion_check(run.issues, cfg, SwitchKind::GasSwitch, oc_gas->o2_fraction, oc_gas->he_fraction,
                                    gas->o2_fraction, gas->he_fraction, d, switch_ceiling(d), run.runtime_min);
    }
    advance(1.0, ig.inert(), p);
    accumulate_oxygen_exposure(run.exposure, run.caches.otu_rates, ig.pp_o2, 1.0);
    run.runtime_min += 1.0;
    time_at_stop = 1.0;
    plan::ScheduleStep row =
        make_row(plan::StepType::GasSwitch, d, ceiling(gf_at(d)), *gas, ig.pp_o2, plan::CircuitMode::OC);
    row.gasDetail = detail(ig, d, *gas);
    run.push_row(std::move(row));
    oc_gas = gas;
  }

  void set_up_air_breaks() {
    namespace note = plan::note;
    if (!(cfg.airBreaks && cfg.airBreaks->enabled)) return;
    const plan::AirBreakConfig& ab = *cfg.airBreaks;
    const bool durations_ok = ab.decoIntervalMin > 0.0 && ab.breakDurationMin > 0.0;
    if (!ab.breakGasIndex) {
      if (!durations_ok) {
        run.issue(note::AirBreakDurationsNotPositive{});
      } else if (!ccr) {
        run.issue(note::AirBreakNeedsBreakGas{});
      }
      breaks_active = durations_ok;
    } else if (*ab.breakGasIndex < gases.size()) {
      if (!durations_ok) run.issue(note::AirBreakDurationsNotPositive{});
      breaks_active = durations_ok;
      break_gas = &gases[*ab.breakGasIndex];
    } else {
      run.issue(note::AirBreakGasIndexOutOfRange{*ab.breakGasIndex, gases.size()});
    }
  }

  // The safety stop at the current depth; false when no gas is left.
  bool safety_stop(const plan::PlannerGas* diluent) {
    const double p_here = site.ambient_at(d);
    const plan::PlannerGas* gas = select_breathing_gas(d, ps, k, cap_deco, gases, oc_gas);
    if (!gas) return false;
    const plan::PlannerGas& row_gas = ccr && diluent ? *diluent : *gas;
    const InspiredGas ig = inspired(*gas, diluent, stops_made, p_here);
    advance(safety->durationMin, ig.inert(), p_here);
    accumulate_oxygen_exposure(run.exposure, run.caches.otu_rates, ig.pp_o2, safety->durationMin);
    run.runtime_min += safety->durationMin;
    plan::ScheduleStep row = make_row(plan::StepType::SafetyStop, d, ceiling(gf_at(d)), row_gas, ig.pp_o2, mode);
    row.gasDetail = detail(ig, d, row_gas);
    run.push_row(std::move(row));
    oc_gas = gas;
    safety_pending = false;
    return true;
  }

  // The stop search, first half: the next depth on the grid above the
  // current one, held at the last stop, the target and a pending safety stop.
  double next_depth(bool from_last_stop) const {
    double n;
    if (from_last_stop) {
      n = 0.0;
    } else {
      n = d <= 0.0 ? 0.0 : std::floor((d - kGridToleranceM) / stop_step) * stop_step;
      if (!std::isfinite(n) || n < 0.0) n = 0.0;
      if (rq.final_ascent && n < last_stop - kSameDepthM) {
        n = last_stop;
      } else {
        n = std::isnan(target) ? n : std::max(n, target);
      }
    }
    if (safety_pending && d > safety->depthM + kSameDepthM && n < safety->depthM - kSameDepthM) n = safety->depthM;
    return n;
  }

  // The stop search, second half: whether the diver stays at the current
  // depth instead of going up to `n` (the tissues' ceiling lies below it, a
  // stop's minimum time is not yet served, or the first stop is still ahead).
  bool must_stay(double n) const {
    const double g_test = n < kSameDepthM ? gf_high : gf_at(d);
    const double required = ascent_detail::required_stop_depth(ceiling(g_test), stop_step);
    const bool no_first_stop_hold =
        required <= kSameDepthM || cfg.firstStopPolicy == plan::FirstStopPolicy::Continuous || stops_made;
    const double limit = no_first_stop_hold ? -kSameDepthM : first_stop - kSameDepthM;
    return n < required - kSameDepthM || (stops_made && time_at_stop < min_stop) || n < limit;
  }

  // One chunk of a stop at the current depth, split into air-break phases;
  // false when no gas is left.
  bool stop(const plan::PlannerGas* diluent) {
    using plan::PlannerGas;
    using plan::StepType;
    namespace note = plan::note;
    const double p_here = site.ambient_at(d);
    const PlannerGas* gas = gas_at(d, oc_gas);
    if (!gas) return false;
    oc_gas = gas;
    const PlannerGas& loop_gas = diluent ? *diluent : *gas;
    const PlannerGas& row_gas = ccr ? loop_gas : *gas;

    if (ccr) {
      const double sp = clamp_setpoint(active_setpoint(cfg, true, run.runtime_min, max_depth));
      if (std::fabs(sp - run.current_setpoint) > kSetpointToleranceBar) {
        run.push_row(make_row(StepType::SetpointSwitch, d, ceiling(gf_at(d)), loop_gas, sp, plan::CircuitMode::CC));
        run.current_setpoint = sp;
      }
    }

    const double chunk = time_at_stop < min_stop ? std::max(min_stop - time_at_stop, 0.0) : min_stop;
    const InspiredGas stop_ig = inspired(*gas, diluent, true, p_here);
    if (chunk > kTimeToleranceMin) {
      double sp_now = 0;
      if (ccr && setpoint_loop) {
        sp_now = active_setpoint(cfg, true, run.runtime_min, max_depth);
        const InspiredGas loop = loop_inspired_with_diluent(p_here, sp_now, loop_gas.o2_fraction, loop_gas.he_fraction);
        if (std::min(p_here, sp_now) + kPpo2ToleranceBar < loop.pp_o2) {
          plan::push_issue_once(
              run.issues, note::DiluentPpo2AboveSetpoint{loop.pp_o2, d, sp_now,
                                                         label(loop_gas),
                                                         run.runtime_min});
        }
      }
      // Air breaks start once a trigger is reached and stay on for the call.
      if (breaks_active && !breaks_started) {
        const plan::AirBreakConfig& ab = *cfg.airBreaks;
        if ((ab.cnsTriggerPercent && run.exposure.cns_percent >= *ab.cnsTriggerPercent) ||
            (ab.runtimeTriggerMin && run.runtime_min >= *ab.runtimeTriggerMin)) {
          breaks_started = true;
          break_phase = false;
          phase_elapsed = 0;
        }
      }
      // The gas of a break phase.
      InspiredGas break_ig = stop_ig;
      plan::CircuitMode break_mode = mode;
      const PlannerGas* break_breathed = &row_gas;
      if (breaks_started) {
        if (break_gas) {
          break_ig = inspired_gas_open_circuit(break_gas->o2_fraction, break_gas->he_fraction, p_here);
          break_mode = plan::CircuitMode::OC;
          break_breathed = break_gas;
        } else if (ccr) {
          const plan::AirBreakConfig& ab = *cfg.airBreaks;
          const double sp_break = ab.breakSetpointBar
                                      ? clamp_setpoint(*ab.breakSetpointBar)
                                      : clamp_setpoint(active_setpoint(cfg, false, run.runtime_min, max_depth));
          break_ig = loop_inspired_with_diluent(p_here, sp_break, loop_gas.o2_fraction, loop_gas.he_fraction);
          break_mode = plan::CircuitMode::CC;
        }
      }
      double remaining = chunk;
      while (remaining > kTimeToleranceMin) {
        double segment = remaining;
        bool on_break = false;
        if (breaks_started && !run.row_limit_reached) {
          const plan::AirBreakConfig& ab = *cfg.airBreaks;
          double phase_len = std::max(break_phase ? ab.breakDurationMin : ab.decoIntervalMin, kTimeToleranceMin);
          if (phase_len <= phase_elapsed + kTimeToleranceMin) {
            break_phase = !break_phase;
            phase_elapsed = 0;
            phase_len = std::max(break_phase ? ab.breakDurationMin : ab.decoIntervalMin, kTimeToleranceMin);
          }
          segment = std::min(std::max(phase_len - phase_elapsed, kTimeToleranceMin), remaining);
          on_break = break_phase;
        }
        const InspiredGas& ig = on_break ? break_ig : stop_ig;
        advance(segment, ig.inert(), p_here);
        accumulate_oxygen_exposure(run.exposure, run.caches.otu_rates, ig.pp_o2, segment);
        run.runtime_min += segment;
        const PlannerGas& breathed = on_break ? *break_breathed : row_gas;
        plan::ScheduleStep row =
            make_row(StepType::Stop, d, ceiling(gf_at(d)), breathed, ig.pp_o2, on_break ? break_mode : mode);
        row.gasDetail = detail(ig, d, breathed);
        run.push_row(std::move(row));
        phase_elapsed += segment;
        remaining -= segment;
      }
    }
    time_at_stop += chunk;
    stops_made = true;
    return true;
  }

  // The ascent leg from the current depth to `n`, with the gas or diluent
  // switch where it ends; false when no gas is left.
  bool ascend_to(double n, const plan::PlannerGas* diluent, bool from_last_stop) {
    using plan::PlannerGas;
    using plan::StepType;
    // On the loop, the leg ends at the grid depth at or just above the depth
    // where the preferred diluent changes, and the diluent is switched there.
    bool diluent_switch = false;
    if (ccr && !rq.plugged_loop_gas && n > 0.0) {
      if (const std::optional<double> c = diluent_switch_points(d, std::isfinite(n) ? n : 0.0, ps, k, gases)) {
        diluent_switch = true;
        const double s = std::max(ascent_detail::grid_floor(*c, stop_step), n);
        if (std::fabs(s - n) > kSameDepthM) n = s;
      }
    }
    double rate = from_last_stop                                             ? rate_surface
                  : stops_made || (first_stop > 0.0 && d <= first_stop + kSameDepthM) ? rate_between
                                                                               : rate_first;
    double travel = (d - n) / rate;
    if (!std::isfinite(travel)) {
      rate = kFallbackAscentRateMPerMin;
      travel = (d - n) / rate;
    }

    const PlannerGas* prev = gas_at(d, oc_gas);
    if (!prev) return false;
    // Reaching the surface, the gas is chosen as on every other leg (a final
    // or closed-circuit ascent keeps to select_breathing_gas), so a diver on a
    // decompression gas is not put back on the bottom gas at 0 m.
    const PlannerGas* next = gas_at(n <= 0.0 ? (std::isfinite(target) && target > 0.0 ? target : 0.0) : n, prev);
    if (!next) next = prev;
    bool gas_switch = false;
    if (!ccr && n > 0.0 && prev != next && !plan::same_mix(*prev, *next)) {
      gas_switch = true;
      const InspiredGas ig = inspired(*next, diluent, stops_made, site.ambient_at(n));
      if (switch_past_limit(*next, ig.pp_o2)) {
        run.issue(plan::note::GasSwitchPpo2Exceeded{label(*next), n, ig.pp_o2, run.runtime_min + travel});
      }
    }

    if (travel >= kTimeToleranceMin && std::isfinite(travel)) {
      const double p0 = site.ambient_at(d);
      const double p1 = site.ambient_at(n);
      const InspiredGas start = inspired(*prev, diluent, stops_made, p0);
      run.runtime_min += travel;
      const InspiredGas end = inspired(*prev, diluent, stops_made, p1);
      advance_ramp(travel, start.inert(), end.inert(), p0, p1);
      const double mean_ppo2 = (start.pp_o2 + end.pp_o2) / 2.0;
      accumulate_oxygen_exposure(run.exposure, run.caches.otu_rates, mean_ppo2, travel);
      const PlannerGas& row_gas = ccr && diluent ? *diluent : *prev;
      plan::ScheduleStep row = make_row(StepType::Ascent, n, ceiling(gf_at(n)), row_gas, mean_ppo2, mode);
      row.gasDetail = detail(end, n, row_gas);
      run.push_row(std::move(row));
      // A setpoint switched by time during the leg is announced where the leg
      // ends, not at the next stop.
      if (ccr) {
        const double sp = active_setpoint(cfg, stops_made, run.runtime_min, max_depth);
        if (std::fabs(sp - run.current_setpoint) > kSetpointToleranceBar) {
          run.push_row(make_row(StepType::SetpointSwitch, n, ceiling(gf_at(n)), row_gas, sp, plan::CircuitMode::CC));
          run.current_setpoint = sp;
        }
      }
    }
    // Travel after the first stop counts towards the next stop's minimum.
    time_at_stop = stops_made ? travel : 0.0;

    if (gas_switch) {
      const double p1 = site.ambient_at(n);
      if (rq.deep_helium_dive) {
        switch_counterdiffusion_check(run.issues, cfg, SwitchKind::GasSwitch, prev->o2_fraction, prev->he_fraction,
                                      next->o2_fraction, next->he_fraction, n, switch_ceiling(n), run.runtime_min);
      }
      if (stops_made) {
        const InspiredGas ig = inspired(*next, diluent, true, p1);
        run.push_row(make_row(StepType::GasSwitch, n, ceiling(gf_at(n)), *next, ig.pp_o2, mode));
      } else {
        const InspiredGas ig = inspired(*next, diluent, false, p1);
        advance(1.0, ig.inert(), p1);
        accumulate_oxygen_exposure(run.exposure, run.caches.otu_rates, ig.pp_o2, 1.0);
        run.runtime_min += 1.0;
        plan::ScheduleStep row = make_row(StepType::GasSwitch, n, ceiling(gf_at(n)), *next, ig.pp_o2, mode);
        row.gasDetail = detail(ig, n, *next);
        run.push_row(std::move(row));
        time_at_stop = 1.0;
      }
    }
    if (diluent_switch) {
      if (const PlannerGas* new_diluent = preferred_diluent_at_depth(n, ps, k, gases, false)) {
        const double p1 = site.ambient_at(n);
        const PlannerGas* oc_here = select_breathing_gas(n, ps, k, cap_deco, gases, next);
        const InspiredGas ig = inspired_gas(cfg, oc_here ? *oc_here : *new_diluent, new_diluent, stops_made, p1,
                                            run.runtime_min, max_depth);
        advance(1.0, ig.inert(), p1);
        accumulate_oxygen_exposure(run.exposure, run.caches.otu_rates, ig.pp_o2, 1.0);
        run.runtime_min += 1.0;
        time_at_stop += 1.0;
        plan::ScheduleStep row =
            make_row(StepType::GasSwitch, n, ceiling(gf_at(n)), *new_diluent, ig.pp_o2, plan::CircuitMode::CC);
        row.gasDetail = detail(ig, n, *new_diluent);
        run.push_row(std::move(row));
      }
    }
    oc_gas = next;
    d = std::isfinite(n) && n > 0.0 ? n : 0.0;
    return true;
  }
};

}  // namespace ascent_detail

// Returns whether at least one stop chunk was made. `run` holds the tissues,
// exposure, schedule, issues, run time, current depth, setpoint and open-circuit
// gas, all updated in place, and the failure slot.
template <DecoModel M>
bool ascent_stop_loop(const M& model, PlanRun<M>& run, const AscentRequest& rq) {
  if (run.row_limit_reached) return false;  // the run is abandoned already
  return ascent_detail::Ascent<M>(model, run, rq).ascend();
}

}  // namespace quorvane::deco
