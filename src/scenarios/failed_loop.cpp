/*
 * Decides whether a dive can go on with a failed loop fed from one plug gas and, if so, plans it.
 * simulate_contingency drives everything: it fixes the failure depth and pressure, builds a loop
 * model, looks for the depth where that model stops working, places a handoff to open circuit at
 * or below that depth, and only then calls the planner. The helpers are pure functions of gas
 * fraction, surface pressure and bar per metre. A refusal at any step comes back as an error text,
 * and the partly filled result is dropped.
 */
#include "scenarios/failed_loop.hpp"

#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "deco/inspired_gas.hpp"
#include "text/format.hpp"

namespace quorvane::scenarios {
namespace {

using plan::ContingencyContinuation;
namespace scr = plan::scr_model;
namespace scr_config = plan::scr_model_config;

using text::fixed;

// The flush of a loop that is flushed to stay alive must itself be
// breathable, bar.
constexpr double kMaxFlushPpo2Bar = 1.6;
// The hypoxia search looks no deeper than this, metres.
constexpr double kHypoxiaSearchDepthM = 300;
// Sixty halvings shrink the 300 m bracket to about 3e-16 m, and the fixed count means the search
// ends whatever the model returns.
constexpr int kHypoxiaSearchHalvings = 60;
// The alveolar water vapour the crossover subtracts from the ambient pressure, bar.
constexpr double kWaterVapourBar = 0.0627;

Error failure(std::string text) { return make_error(std::move(text)); }

// The failure depth: the failing level's, or for a dive completed on the
// failed loop the deepest level still to come.
double failure_depth(const ContingencyPoint& point, const std::vector<plan::DiveLevel>& levels) {
  // at() throws when the level index is outside the request, so the index must be valid before
  // this call.
  if (point.continuation != ContingencyContinuation::CompleteProfile) return levels.at(point.level_index).depthM;
  // fmax ignores a NaN operand, so the first level replaces this start value. With no level left
  // the NaN survives, and simulate_contingency then takes the surface pressure.
  double deepest = std::numeric_limits<double>::quiet_NaN();
  for (std::size_t i = point.level_index; i < levels.size(); ++i) deepest = std::fmax(deepest, levels[i].depthM);
  return deepest;
}

// Joins the configured model with the diver's metabolic rate and loop volume. Constant flow
// carries no volume, and the final std::get relies on the two tests above having ruled out the
// other alternatives.
plan::ScrModel scr_model_of(const plan::ScrModelConfig& config, double metabolic, double volume) {
  if (const auto* floor = std::get_if<scr_config::MaintainFloor>(&config)) {
    return scr::MaintainFloor{floor->floor_ppo2_bar, metabolic, volume};
  }
  if (const auto* interval = std::get_if<scr_config::FixedInterval>(&config)) {
    return scr::FixedInterval{interval->interval_min, metabolic, volume};
  }
  return scr::ConstantFlow{std::get<scr_config::ConstantFlow>(config).flow_l_per_min, metabolic};
}

// Why the semi-closed model cannot be flown on this gas, if it cannot.
std::optional<std::string> semi_closed_problem(const plan::ScrModel& model, double f_o2, double surface_bar,
                                               double metabolic) {
  // Written as a negated comparison so that NaN is refused along with zero and negative rates.
  if (!(metabolic > 0.0)) return "Metabolic oxygen consumption must be positive";
  if (const auto* interval = std::get_if<scr::FixedInterval>(&model); interval && !(interval->interval_min > 0.0)) {
    return "Flush interval must be positive";
  }
  if (const auto* floor = std::get_if<scr::MaintainFloor>(&model); floor && floor->floor_ppo2_bar < kHypoxicPpo2Bar) {
    return fmt::format("A {} bar semi-closed floor is below the {} bar hypoxia threshold",
                       fixed(floor->floor_ppo2_bar, 2), fixed(kHypoxicPpo2Bar, 2));
  }
  const auto* flow = std::get_if<scr::ConstantFlow>(&model);
  if (!flow) return std::nullopt;
  // No steady state, or no oxygen left in it: the loop model's own reasons.
  const Result<double> at_surface = deco::semi_closed_loop_model_oxygen(model, f_o2, surface_bar);
  if (!at_surface.ok()) return at_surface.error();
  if (at_surface.value() >= kHypoxicPpo2Bar) return std::nullopt;
  // The lowest oxygen fraction that still reaches the hypoxia threshold at surface pressure. At or
  // below it no flow helps, and the division for the needed flow would be by zero or a negative
  // number.
  const double leanest = kHypoxicPpo2Bar / surface_bar;
  if (f_o2 <= leanest) {
    // The text begins with a blank: it follows the "Semi-closed on ...:" lead.
    return fmt::format(" This diluent is leaner than the {} bar surface minimum - no metered flow makes it breathable",
                       fixed(kHypoxicPpo2Bar, 2));
  }
  // Solves (Q * f - M) / (Q - M) = leanest for the flow Q, with f the gas fraction and M the
  // metabolic rate. With leanest 0.16, f 0.32 and M 1 L/min this gives 0.84 / 0.16 = 5.25 L/min.
  const double needed = (1.0 - leanest) * flow->metabolic_o2_l_per_min / (f_o2 - leanest);
  return fmt::format(
      "A {} L/min flow off this diluent gives {} bar at the surface - hypoxic. Holding {} bar needs {} L/min, which "
      "no CCR diluent cylinder can sustain",
      fixed(flow->flow_l_per_min, 1), fixed(at_surface.value(), 3), fixed(kHypoxicPpo2Bar, 2), fixed(needed, 2));
}

// The depth shallower than which the loop is hypoxic; none when it never is.
std::optional<double> hypoxia_depth(const LoopFailureModel& model, double f_o2, double ps, double k) {
  const auto* semi = std::get_if<plan::loop_mode::SemiClosed>(&model);
  // Constant flow needs no search here: semi_closed_problem has already refused any such model
  // that is hypoxic at the surface.
  if (semi && std::holds_alternative<scr::ConstantFlow>(semi->model)) return std::nullopt;
  auto hypoxic_at = [&](double depth) { return failed_loop_ppo2(model, f_o2, ps + k * depth) < kHypoxicPpo2Bar; };
  if (!hypoxic_at(0.0)) return std::nullopt;
  // Still hypoxic at the search limit, so the limit itself is the answer. That depth is then not
  // proven breathable, which the ppO2 check after planning covers.
  if (hypoxic_at(kHypoxiaSearchDepthM)) return kHypoxiaSearchDepthM;
  // Bisection keeps lo hypoxic and hi breathable, which assumes that the loop's ppO2 crosses the
  // threshold once on the way down.
  double lo = 0.0;
  double hi = kHypoxiaSearchDepthM;
  for (int i = 0; i < kHypoxiaSearchHalvings; ++i) {
    const double mid = (lo + hi) * 0.5;
    (hypoxic_at(mid) ? lo : hi) = mid;
  }
  // hi is returned rather than lo because it is the side that tested as breathable.
  return hi;
}

// The depth shallower than which a flushed semi-closed loop cannot be held:
// the flush itself no longer lifts the loop far enough.
std::optional<double> holding_depth(const plan::ScrModel& model, double f_o2, double ps, double k) {
  // Both branches divide by the oxygen fraction, so a gas without oxygen has no holding depth.
  if (!(f_o2 > 0.0)) return std::nullopt;
  std::optional<double> pressure;
  if (const auto* interval = std::get_if<scr::FixedInterval>(&model)) {
    const double r = oxygen_drop_rate(f_o2, interval->metabolic_o2_l_per_min, interval->loop_volume_l);
    // The pressure at which a flush supplies just the oxygen pressure lost over one interval. A
    // drop of 0.1 bar per minute over 5 minutes with a fraction of 0.2 gives 2.5 bar.
    pressure = r * interval->interval_min / f_o2;
  } else if (const auto* floor = std::get_if<scr::MaintainFloor>(&model)) {
    const double r = oxygen_drop_rate(f_o2, floor->metabolic_o2_l_per_min, floor->loop_volume_l);
    // Deep enough that a flush lasts half a minute before the loop is back
    // at the floor.
    pressure = (r > 0.0 ? floor->floor_ppo2_bar + 0.5 * r : floor->floor_ppo2_bar) / f_o2;
  }
  // Constant flow matches neither branch and leaves the pressure empty, since it is not held by
  // flushes.
  if (!pressure) return std::nullopt;
  // Turns pressure into depth: 2.5 bar with 1.0 bar at the surface and 0.1 bar per metre is 15 m.
  // A result at or above the surface becomes zero and is reported as no limit.
  const double depth = std::fmax((*pressure - ps) / k, 0.0);
  if (!(depth > 0.0)) return std::nullopt;
  return depth;
}

// AbortAscend leaves the switch and shares the final return, so a value outside the enumeration
// would also ascend at once.
deco::LoopExitRule exit_rule(ContingencyContinuation continuation) {
  switch (continuation) {
    case ContingencyContinuation::CompleteProfile: return deco::LoopExitRule::CompleteProfile;
    case ContingencyContinuation::ExitThenAscend: return deco::LoopExitRule::HoldAtDepth;
    case ContingencyContinuation::AbortAscend: break;
  }
  return deco::LoopExitRule::AscendAtOnce;
}

}  // namespace

// Cheap refusals come first and the planner runs after them; the last ppO2 check alone follows
// planning. Both gas and level indices are read with at(), so a bad one throws instead of giving
// an error result.
Result<FailedLoopPlan> simulate_contingency(const ContingencyPoint& point, const ContingencyValues& values,
                                            const plan::PlanContext& plan, const ScenarioPlanners& planners) {
  const double ps = values.surface_bar;
  const double k = values.bar_per_metre;
  const plan::PlannerGas& plug = values.gases.at(point.plug_gas_index);

  FailedLoopPlan out;
  out.o2_fraction = plug.o2_fraction;
  out.he_fraction = plug.he_fraction;
  out.gas_label = plan::gas_label(plug.o2_fraction, plug.he_fraction);
  const std::string& label = out.gas_label;
  const double f_o2 = out.o2_fraction;
  out.failure_depth_m = failure_depth(point, plan.input.levels);
  const double d = out.failure_depth_m;
  // A NaN or negative depth counts as the surface, which keeps the pressure finite.
  out.failure_pressure_bar = ps + k * (std::isfinite(d) && d >= 0.0 ? d : 0.0);
  out.flush_ppo2_bar = f_o2 * out.failure_pressure_bar;
  out.manual_target_bar = values.settings.manualTargetPpo2Bar;
  const double target = out.manual_target_bar;

  if (point.mode == FailedLoopMode::SemiClosed) {
    const plan::ScrConfig scr_config = values.settings.semiClosed.value_or(plan::ScrConfig{});
    const plan::ScrModel model = scr_model_of(scr_config.model, values.metabolic_o2_l_per_min, values.loop_volume_l);
    // Constant flow is exempt because it never flushes a full volume. A 0.32 mix at 5.5 bar would
    // flush to 1.76 bar and is refused.
    if (!std::holds_alternative<scr::ConstantFlow>(model) && out.flush_ppo2_bar > kMaxFlushPpo2Bar) {
      return failure(fmt::format(
          "{} cannot be flushed on the loop at {} m - a flush there is {} bar. No semi-closed scenario was planned "
          "for it.",
          label, fixed(d, 0), fixed(out.flush_ppo2_bar, 1)));
    }
    if (auto problem = semi_closed_problem(model, f_o2, ps, values.metabolic_o2_l_per_min)) {
      return failure(fmt::format("Semi-closed on {}: {}", label, *problem));
    }
    out.model = plan::loop_mode::SemiClosed{model, std::nullopt};
    out.holding_depth_m = holding_depth(model, f_o2, ps, k);
  } else {
    out.model = plan::loop_mode::Manual{target, values.diluent_mix};
  }

  // Where the plug gas alone gives the hand-flown target, whichever way the
  // loop is flown.
  if (f_o2 > 0.0) {
    // Solves f * (P - water vapour) = target for P, then converts to depth. Target 1.2 and
    // fraction 0.21 with 1.0 bar at the surface and 0.1 bar per metre give about 47.8 m. Zero
    // means the target is already met at the surface, and the field stays empty.
    const double crossover = std::fmax((target / f_o2 + kWaterVapourBar - ps) / k, 0.0);
    if (crossover > 0.0) out.crossover_depth_m = crossover;
  }

  out.hypoxic_below_m = hypoxia_depth(out.model, f_o2, ps, k);
  if (out.hypoxic_below_m || out.holding_depth_m) {
    // An ascending diver meets the deeper limit first, so that one decides where the loop must be
    // left.
    const double stop = std::fmax(out.hypoxic_below_m.value_or(0.0), out.holding_depth_m.value_or(0.0));
    out.stop_depth_m = stop;
    // The centimetre of slack treats a stop depth practically equal to the failure depth as
    // unusable, since no dive on the loop would remain.
    if (stop >= d - 0.01) {
      return failure(fmt::format(
          "On {} the loop does not work at {} m: it stops holding shallower than {} m, which is at or below the "
          "failure depth. This scenario was not planned.",
          label, fixed(d, 0), fixed(stop, 1)));
    }
    if (values.handoff_gases.empty() || !values.deepest_handoff_depth_m || stop - 0.01 > *values.deepest_handoff_depth_m) {
      return failure(fmt::format(
          "On {} the loop stops working at {} m and no open-circuit gas is breathable there - this scenario has no "
          "way to the surface and was not planned.",
          label, fixed(stop, 1)));
    }
    // The lower bound of 0.1 m keeps a zero or negative stop increment from breaking the division
    // below.
    const double step = std::fmax(plan.config().stopIncrementM, 0.1);
    // Rounds deeper, never shallower, so the loop is left before it fails: 11.4 m on a 3 m grid
    // becomes 12 m. The cap stops the handoff from lying below the failure, as with a failure at
    // 11.7 m.
    out.handoff_depth_m = std::fmin(std::ceil(stop / step) * step, d);
    out.reported_handoff_depth_m = text::tenths_up(out.handoff_depth_m);
    out.handoff_gas_indices = values.handoff_gases;
  }

  deco::LoopFailure failure_spec;
  failure_spec.exit_rule = exit_rule(point.continuation);
  failure_spec.exit_time_min = values.exit_time_min.value_or(0.0);
  failure_spec.loop_mode = loop_mode_of(out.model);
  // Without a stop depth the handoff fields keep their defaults, and the loop is usable up to the
  // surface.
  if (out.stop_depth_m) {
    failure_spec.handoff_gas_indices = out.handoff_gas_indices;
    failure_spec.handoff_depth_m = out.handoff_depth_m;
  }
  failure_spec.plug_gas_index = point.plug_gas_index;
  // Completing the profile flies the level itself on the failed loop, so the failure sits at its
  // start; the other continuations begin once the level is done.
  const BailoutSpec spec{point.continuation == ContingencyContinuation::CompleteProfile
                             ? BailoutPointKind::StartOfLevel
                             : BailoutPointKind::EndOfLevel,
                         point.level_index, std::move(failure_spec)};
  out.planned = bailout_entry(planners, plan.config())(plan, &spec);
  out.planned.plan.gfSolverOutput.reset();

  const auto* semi = std::get_if<plan::loop_mode::SemiClosed>(&out.model);
  if (semi && std::holds_alternative<scr::ConstantFlow>(semi->model)) {
    // Infinity marks that no minimum was computed, so comparisons against a threshold do not trip
    // on it.
    out.min_ppo2_bar = std::numeric_limits<double>::infinity();
  } else {
    // The handoff depth is still 0 when there is no handoff, so this then tests the surface.
    out.min_ppo2_bar = failed_loop_ppo2(out.model, f_o2, ps + k * out.handoff_depth_m);
    if (out.min_ppo2_bar < kHypoxicPpo2Bar) {
      return failure(fmt::format(
          "On {} the loop reaches {} bar at {} m - below the {} bar hypoxia threshold. This scenario was not "
          "planned.",
          label, fixed(out.min_ppo2_bar, 2), fixed(out.handoff_depth_m, 1), fixed(kHypoxicPpo2Bar, 2)));
    }
  }
  if (out.hypoxic_below_m) out.reported_hypoxia_depth_m = text::tenths_up(*out.hypoxic_below_m);
  return out;
}

}  // namespace quorvane::scenarios
