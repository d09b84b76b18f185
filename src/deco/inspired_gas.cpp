/*
 * Turns a breathing mode, a gas and an ambient pressure into inspired nitrogen, helium and oxygen
 * pressures. The dispatcher handles open circuit from the gas alone, sends manual and semi-closed
 * loops through the target-pressure path, and sends the remaining loop mode through setpoint
 * selection and then the diluent correction. The loop paths settle oxygen first, then divide the
 * inert remainder of the alveolar pressure between nitrogen and helium. Nothing is kept between
 * calls, so each result depends on its arguments alone.
 */
#include "deco/inspired_gas.hpp"

#include <cmath>
#include <variant>

#include <fmt/format.h>

#include "plan/quantities.hpp"
#include "text/format.hpp"

namespace quorvane::deco {
namespace {

namespace inv = plan::invariant;
using plan::PartialPressureBar;
using plan::PpO2Bar;

// An ambient pressure below the water vapour pressure gives 0 instead of a negative value, and
// fmax turns a NaN ambient into 0 as well.
double alveolar(double ambient_bar) { return std::fmax(ambient_bar - plan::kWaterVapourPressureBar, 0.0); }

double checked_share(double value) { return PartialPressureBar::make(value).expect(inv::kLoopInertShare).value(); }

// Splits an inert total by two shares; nothing when the shares add up to 0.
InspiredGas split_inert(double inert_bar, double n2_share, double he_share, double ppo2) {
  const double sum = n2_share + he_share;
  // Written as a negation so that a NaN sum also ends here, before the division. Because the
  // shares are divided by their sum, percentages work as well as fractions: 2 bar split 30 to 10
  // gives 1.5 and 0.5.
  if (!(sum > 0.0)) return InspiredGas{0.0, 0.0, ppo2};
  return InspiredGas{checked_share(inert_bar * n2_share / sum), checked_share(inert_bar * he_share / sum), ppo2};
}

}  // namespace

double clamp_setpoint(double setpoint_bar) {
  double sp = kDefaultSetpointBar;
  // An infinite setpoint takes the default 1.0, not the nearer limit; only finite values are
  // clamped.
  if (std::isfinite(setpoint_bar)) {
    sp = setpoint_bar < kMinSetpointBar ? kMinSetpointBar : (setpoint_bar > kMaxSetpointBar ? kMaxSetpointBar : setpoint_bar);
  }
  return plan::CcrSetpointBar::make(sp).expect(inv::kSetpointEnvelope).value();
}

InspiredGas inspired_gas(const plan::PlanConfig& config, const plan::PlannerGas& gas,
                         const plan::PlannerGas* loop_gas, bool decompression, double ambient_bar, double time_min,
                         double setpoint_depth_m) {
  if (!config.ccrMode) return inspired_gas_open_circuit(gas.o2_fraction, gas.he_fraction, ambient_bar);
  const plan::PlannerGas& breathed = loop_gas ? *loop_gas : gas;
  const double f_o2 = breathed.o2_fraction;
  const double f_he = breathed.he_fraction;
  if (const auto* manual = std::get_if<plan::loop_mode::Manual>(&config.loopMode)) {
    return inspired_gas_at_target(manual->inert_fallback, ambient_bar, manual->target_ppo2_bar, f_o2, f_he);
  }
  if (const auto* scr = std::get_if<plan::loop_mode::SemiClosed>(&config.loopMode)) {
    // A model that fails yields a target of 0, which leaves the whole alveolar pressure to the
    // inert gases.
    const double target = semi_closed_loop_oxygen(scr->model, f_o2, ambient_bar);
    return inspired_gas_at_target(scr->inert_fallback, ambient_bar, target, f_o2, f_he);
  }
  // Only this path reads the decompression flag, the run time and the setpoint depth.
  const double sp = active_setpoint(config, decompression, time_min, setpoint_depth_m);
  return loop_inspired_with_diluent(ambient_bar, sp, f_o2, f_he);
}

InspiredGas inspired_gas_open_circuit(double o2_fraction, double he_fraction, double ambient_bar) {
  const double f_n2 = plan::nitrogen_fraction(o2_fraction, he_fraction).value();
  return InspiredGas{plan::alveolar_inert_pressure(f_n2, ambient_bar).value(),
                     plan::alveolar_inert_pressure(he_fraction, ambient_bar).value(),
                     plan::oxygen_partial_pressure(o2_fraction, ambient_bar).value()};
}

double active_setpoint(const plan::PlanConfig& config, bool decompression, double time_min,
                       double setpoint_depth_m) {
  if (decompression && config.ccrDecoSetpointBar) return clamp_setpoint(*config.ccrDecoSetpointBar);
  double sp = kDefaultSetpointBar;
  // List order decides, not the size of the threshold. With 0.7 from 0 min followed by 1.3 from 20
  // m, a depth of 30 m selects 1.3; with the entries swapped it selects 0.7.
  for (const plan::CcrSetpoint& entry : config.ccrSetpoints) {
    const double threshold = entry.setpointSwitch.value;
    const bool reached = entry.setpointSwitch.kind == plan::SetpointSwitch::Kind::AtTime
                             ? threshold <= time_min
                             : threshold <= setpoint_depth_m;
    if (reached) sp = entry.ppo2Bar;
  }
  return clamp_setpoint(sp);
}

InspiredGas inspired_gas_at_setpoint(double ambient_bar, double setpoint_bar, double n2_fraction,
                                     double he_fraction) {
  // The loop cannot hold more oxygen than the ambient pressure: a 1.3 setpoint at 1.0 bar gives
  // 1.0.
  const double ppo2 = PpO2Bar::make(std::isnan(ambient_bar) ? setpoint_bar : std::fmin(setpoint_bar, ambient_bar))
                          .expect(inv::kLoopSetpointPpO2)
                          .value();
  const double inert_fraction = n2_fraction + he_fraction;
  // Without inert gas in the diluent there is nothing to split, and the division below would be by
  // zero.
  if (inert_fraction <= 0.0) return InspiredGas{0.0, 0.0, ppo2};
  // An alveolar pressure of 3.9 bar at setpoint 1.3 leaves 2.6 bar, which equal nitrogen and
  // helium fractions share as 1.3 each.
  const double inert = std::fmax(alveolar(ambient_bar) - ppo2, 0.0);
  return InspiredGas{checked_share(inert * n2_fraction / inert_fraction),
                     checked_share(inert * he_fraction / inert_fraction), ppo2};
}

InspiredGas loop_inspired_with_diluent(double ambient_bar, double setpoint_bar, double o2_fraction,
                                       double he_fraction) {
  const double f_n2 = plan::nitrogen_fraction(o2_fraction, he_fraction).value();
  InspiredGas loop = inspired_gas_at_setpoint(ambient_bar, setpoint_bar, f_n2, he_fraction);
  const double diluent_o2 = o2_fraction * ambient_bar;
  // For example, 50% oxygen at 4 bar gives 2.0, so a 1.3 setpoint loop reports 2.0 while its inert
  // pressures are still those computed from 1.3.
  if (diluent_o2 > loop.pp_o2) {
    loop.pp_o2 = PpO2Bar::make(std::fmin(ambient_bar, diluent_o2)).expect(inv::kLoopDiluentPpO2).value();
  }
  return loop;
}

InspiredGas inspired_gas_at_target(const std::optional<plan::InertSplit>& inert_fallback, double ambient_bar,
                                   double target_ppo2_bar, double o2_fraction, double he_fraction) {
  // The supply gas caps the target: 32% oxygen at 3 bar gives 0.96, so a target of 1.3 becomes
  // 0.96.
  const double from_gas = o2_fraction * ambient_bar;
  const double ppo2 =
      PpO2Bar::make(std::fmax(std::isnan(from_gas) ? target_ppo2_bar : std::fmin(target_ppo2_bar, from_gas), 0.0))
          .expect(inv::kLoopTargetPpO2)
          .value();
  // With 2.9 bar alveolar, 0.96 bar oxygen and an oxygen fraction of 0.32, the candidates below
  // are 1.94 and 1.972, and the larger is kept.
  const double palv = alveolar(ambient_bar);
  // The loop never holds less inert gas than the open-circuit gas would give.
  const double inert = std::fmax(std::fmax(palv - ppo2, palv * (1.0 - o2_fraction)), 0.0);
  const double f_n2 = plan::nitrogen_fraction(o2_fraction, he_fraction).value();
  if (f_n2 + he_fraction > 0.0) return split_inert(inert, f_n2, he_fraction, ppo2);
  // Pure oxygen has no ratio of its own, yet a target below ambient can still leave an inert
  // remainder. The fallback supplies the ratio, with negative percentages counted as 0; without
  // one, both inert pressures are reported as 0.
  if (inert_fallback) {
    return split_inert(inert, std::fmax(inert_fallback->n2Percent, 0.0), std::fmax(inert_fallback->hePercent, 0.0),
                       ppo2);
  }
  return InspiredGas{0.0, 0.0, ppo2};
}

Result<double> semi_closed_loop_model_oxygen(const plan::ScrModel& model, double o2_fraction,
                                             double ambient_bar) {
  namespace scr = plan::scr_model;
  if (const auto* floor = std::get_if<scr::MaintainFloor>(&model)) {
    return std::fmin(floor->floor_ppo2_bar, o2_fraction * ambient_bar);
  }
  if (const auto* interval = std::get_if<scr::FixedInterval>(&model)) {
    // Oxygen falls linearly over the interval. With fraction 0.32, 1 L/min consumed and a 5 L loop
    // the drop is 0.136 bar per minute, so 5 minutes at 4 bar turn 1.28 into 0.60. A volume of 0
    // or less means no drop.
    const double drop_per_min = interval->loop_volume_l > 0.0
                                    ? (1.0 - o2_fraction) * interval->metabolic_o2_l_per_min / interval->loop_volume_l
                                    : 0.0;
    return std::fmax(o2_fraction * ambient_bar - drop_per_min * interval->interval_min, 0.0);
  }
  const auto& flow = std::get<scr::ConstantFlow>(model);
  // This must come before the division below, whose divisor is the difference of the two flows.
  if (flow.flow_l_per_min <= flow.metabolic_o2_l_per_min) {
    return make_error(fmt::format(
        "A {} L/min flow does not exceed the diver's own {} L/min oxygen consumption - the loop has no steady state",
        text::fixed(flow.flow_l_per_min, 1), text::fixed(flow.metabolic_o2_l_per_min, 1)));
  }
  // Oxygen left after consumption over total gas left: 10 L/min at 50% with 1 L/min consumed gives
  // 4 / 9, about 0.44.
  const double loop_fraction = (o2_fraction * flow.flow_l_per_min - flow.metabolic_o2_l_per_min) /
                               (flow.flow_l_per_min - flow.metabolic_o2_l_per_min);
  // Reached when the flow brings in no more oxygen than is consumed, such as 5 L/min at 18%
  // against 1 L/min.
  if (loop_fraction <= 0.0) {
    return make_error(fmt::format("A {} L/min flow off this diluent leaves no oxygen in the loop",
                                  text::fixed(flow.flow_l_per_min, 1)));
  }
  return ambient_bar * loop_fraction;
}

double semi_closed_loop_oxygen(const plan::ScrModel& model, double o2_fraction, double ambient_bar) {
  const Result<double> r = semi_closed_loop_model_oxygen(model, o2_fraction, ambient_bar);
  return r.ok() ? r.value() : 0.0;
}

}  // namespace quorvane::deco
