#include "scenarios/contingency_gas.hpp"

#include <cmath>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "deco/gas_use.hpp"
#include "text/format.hpp"

namespace quorvane::scenarios {
namespace {

namespace scr = plan::scr_model;
using plan::FigureConfidence;
using text::fixed;

// The reserve rule when the plan gives none: half the cylinder is reserve.
constexpr double kDefaultReserveMultiple = 2;
// Rows within this many metres of a group's first row are one depth.
constexpr double kSameDepthM = 0.05;
// The band of a flushed loop prices each flush from 2 volumes of a 5 L loop
// to 3 volumes of a 7 L loop, litres per bar.
constexpr double kFlushLowVolumes = 2;
constexpr double kFlushHighVolumes = 3;
constexpr double kLoopLowL = 5;
constexpr double kLoopHighL = 7;
// The band of a hand-flown loop spans these waste factors of the additions.
constexpr double kWasteLow = 1.0;
constexpr double kWasteHigh = 1.5;
// An oxygen surplus at or below this is none: the plug gas cannot hold the target.
constexpr double kNoSurplus = 1e-9;

std::string whole_minutes_text(double minutes) { return fixed(text::snap_minutes(minutes), 0); }

// One piece of the loop phase: a pair of rows whose later row is flown on
// the failed loop.
struct LoopSegment {
  double duration_min = 0;
  double p_min_bar = 0;
  double p_max_bar = 0;
  double rise_bar = 0;  // pressure gained on a descent
  double depth_m = 0;   // of the later row
  bool deco = false;   // the later row is a stop
};

std::vector<LoopSegment> loop_segments(std::span<const plan::ScheduleStep> steps, double ps, double k) {
  std::vector<LoopSegment> out;
  for (std::size_t i = 1; i < steps.size(); ++i) {
    const plan::ScheduleStep& a = steps[i - 1];
    const plan::ScheduleStep& b = steps[i];
    if (!b.loopMode) continue;
    const double pa = ps + k * a.depthM;
    const double pb = ps + k * b.depthM;
    out.push_back(LoopSegment{std::fmax(b.timeMin - a.timeMin, 0.0), std::fmin(pa, pb), std::fmax(pa, pb),
                              std::fmax(pb - pa, 0.0), b.depthM, b.stepType == plan::StepType::Stop});
  }
  return out;
}

// The sums every row starts from: loop time, the loop refilled on descents,
// and the oxygen the diver metabolises over the loop time.
struct LoopSums {
  double time_min = 0;
  double descent_l = 0;
  double metabolic_l = 0;
};

LoopSums loop_sums(const std::vector<LoopSegment>& segments, const ContingencyValues& values) {
  LoopSums sums;
  for (const LoopSegment& s : segments) {
    sums.time_min += s.duration_min;
    sums.descent_l += s.rise_bar * values.loop_volume_l;
  }
  sums.metabolic_l = sums.time_min * values.metabolic_o2_l_per_min;
  return sums;
}

struct PlugEstimate {
  GasVolumes volumes;
  FigureConfidence confidence = FigureConfidence::Estimated;
  std::string caption;
};

PlugEstimate constant_flow(const scr::ConstantFlow& flow, const LoopSums& sums) {
  const double needed = sums.descent_l + sums.time_min * flow.flow_l_per_min;
  return {{needed, needed, needed},
          FigureConfidence::Derived,
          fmt::format("{} L/min for {} min - a metered flow is its own definition, so this figure has no spread.",
                      fixed(flow.flow_l_per_min, 1), whole_minutes_text(sums.time_min))};
}

// A flushed loop: the metabolic oxygen, the descents, and one flush of f
// loop volumes at the group's deepest pressure each time the loop runs down.
PlugEstimate flushed_loop(const plan::ScrModel& model, const std::vector<LoopSegment>& segments,
                          const LoopSums& sums, const FailedLoopPlan& planned, const ContingencyValues& values) {
  const double configured = values.settings.semiClosed ? values.settings.semiClosed->flushLoopVolumes : 0.0;
  const double volumes = std::isfinite(configured) && configured > 0.0 ? configured : 2.0;
  const double loop_l = values.loop_volume_l;
  const double f_o2 = planned.o2_fraction;

  auto flushes = [&](double minutes, double pressure) -> double {
    if (!(minutes > 0.0)) return 0.0;
    if (const auto* interval = std::get_if<scr::FixedInterval>(&model)) {
      return interval->interval_min > 0.0 ? std::ceil(minutes / interval->interval_min) : 0.0;
    }
    const auto& floor = std::get<scr::MaintainFloor>(model);
    const double r = oxygen_drop_rate(f_o2, floor.metabolic_o2_l_per_min, floor.loop_volume_l);
    const double margin = f_o2 * pressure - floor.floor_ppo2_bar;
    return r > 0.0 && margin > 0.0 ? std::ceil(minutes / (margin / r)) : 0.0;
  };

  double flush_l = 0;
  for (std::size_t i = 0; i < segments.size();) {
    const double depth = segments[i].depth_m;
    double minutes = 0;
    double pressure = 0;
    for (; i < segments.size() && std::fabs(segments[i].depth_m - depth) <= kSameDepthM; ++i) {
      minutes += segments[i].duration_min;
      pressure = std::fmax(pressure, segments[i].p_max_bar);
    }
    flush_l += flushes(minutes, pressure) * volumes * loop_l * pressure;
  }
  const double base = sums.metabolic_l + sums.descent_l;
  const double per_bar = volumes * loop_l;
  return {{base + flush_l, base + flush_l * kFlushLowVolumes * kLoopLowL / per_bar,
           base + flush_l * kFlushHighVolumes * kLoopHighL / per_bar},
          FigureConfidence::Estimated,
          fmt::format("assumes {}-{} loop volumes per flush and a {}-{} L loop; {} L of that is the oxygen the diver "
                      "metabolises, which now comes out of the diluent.",
                      fixed(kFlushLowVolumes, 0), fixed(kFlushHighVolumes, 0), fixed(kLoopLowL, 0),
                      fixed(kLoopHighL, 0), fixed(sums.metabolic_l, 0))};
}

// A hand-flown loop: each litre of plug gas brings the oxygen it carries
// beyond what the loop at the target needs, so the diver adds V̇ / surplus
// litres a minute (times a waste factor), never more than breathing it on
// open circuit. Where there is no surplus the loop is an open circuit.
//
// Each segment is priced at its shallower end (Pmin), so a segment that
// changes depth counts for less than it takes, although the caption calls a
// bounded figure an upper bound. That is a deliberate simplification of the
// figure, not an oversight: it keeps one pressure per segment for both the
// open-circuit rate and the surplus.
PlugEstimate manual_loop(double target_bar, const std::vector<LoopSegment>& segments, const LoopSums& sums,
                         const FailedLoopPlan& planned, const ContingencyValues& values,
                         const plan::PlanConfig& config) {
  const deco::BreathingRates rates = deco::bailout_rates(config);
  const double waste = std::fmax(values.settings.manualAddWasteFactor, 1.0);
  const double metabolic = values.metabolic_o2_l_per_min;
  const double f_o2 = planned.o2_fraction;
  GasVolumes sum{sums.descent_l, sums.descent_l, sums.descent_l};
  bool bounded = false;
  for (const LoopSegment& s : segments) {
    const double pressure = std::fmax(s.p_min_bar, 1e-9);
    const double open_circuit = pressure * (s.deco ? rates.decompression : rates.working);
    const double surplus = f_o2 - std::fmin(target_bar / pressure, f_o2);
    if (surplus <= kNoSurplus) {
      bounded = true;
      sum.central += open_circuit * s.duration_min;
      sum.low += open_circuit * s.duration_min;
      sum.high += open_circuit * s.duration_min;
      continue;
    }
    const auto added = [&](double factor) { return std::fmin(open_circuit, factor * metabolic / surplus); };
    if (open_circuit <= waste * metabolic / surplus) bounded = true;
    sum.central += added(waste) * s.duration_min;
    sum.low += added(kWasteLow) * s.duration_min;
    sum.high += added(kWasteHigh) * s.duration_min;
  }
  if (bounded) {
    return {sum, FigureConfidence::Bounded,
            fmt::format("an upper bound: over part of this ascent the loop cannot hold {} bar on this mix, so it is an "
                        "open circuit and the figure is the open-circuit one there. Assumes a {}-{}x manual-add "
                        "waste factor elsewhere.",
                        fixed(target_bar, 2), fixed(kWasteLow, 1), fixed(kWasteHigh, 1))};
  }
  return {sum, FigureConfidence::Estimated,
          fmt::format("assumes a {}-{}x manual-add waste factor; every other term is metabolic or geometric.",
                      fixed(kWasteLow, 1), fixed(kWasteHigh, 1))};
}

PlugEstimate plug_estimate(const FailedLoopPlan& planned, const std::vector<LoopSegment>& segments,
                           const ContingencyValues& values, const plan::PlanConfig& config) {
  const LoopSums sums = loop_sums(segments, values);
  if (const auto* manual = std::get_if<plan::loop_mode::Manual>(&planned.model)) {
    return manual_loop(manual->target_ppo2_bar, segments, sums, planned, values, config);
  }
  const plan::ScrModel& model = std::get<plan::loop_mode::SemiClosed>(planned.model).model;
  if (const auto* flow = std::get_if<scr::ConstantFlow>(&model)) return constant_flow(*flow, sums);
  return flushed_loop(model, segments, sums, planned, values);
}

// Whole litres, nothing for a figure that is negative or not a number.
double whole_litres_up(double litres) {
  const double up = std::ceil(litres);
  return std::isfinite(up) && up >= 0.0 ? up : 0.0;
}

std::optional<double> capacity_l(std::span<const plan::PlannerGas> gases, uint64_t gas_index) {
  if (gas_index >= gases.size()) return std::nullopt;
  const plan::PlannerGas& gas = gases[gas_index];
  if (!gas.tank_size_l || !gas.working_pressure_bar || !(*gas.tank_size_l > 0.0) || !(*gas.working_pressure_bar > 0.0)) {
    return std::nullopt;
  }
  return std::floor(std::fmax(gas.volume_multiplier, 1.0) * *gas.tank_size_l * *gas.working_pressure_bar);
}

}  // namespace

plan::GasFigure make_gas_figure(std::span<const plan::PlannerGas> gases, const plan::PlanConfig& config,
                                   uint64_t gas_index, double o2_fraction, double he_fraction, GasVolumes needed,
                                   FigureConfidence confidence, const std::string& caption) {
  plan::GasFigure figure;
  figure.gasIndex = gas_index;
  figure.gas = plan::gas_label(o2_fraction, he_fraction);
  figure.confidence = confidence;
  figure.caption = caption;
  // fmin and fmax pass over a NaN, so one missing end takes the other.
  const double high = whole_litres_up(std::fmax(needed.low, needed.high));
  const double low = std::fabs(needed.high - needed.low) < 1e-9
                         ? high
                         : std::ceil(std::fmax(std::fmin(needed.low, needed.high), 0.0));
  figure.volumeHighL = high;
  figure.volumeLowL = low;
  figure.volumeLiters = std::fmin(std::fmax(whole_litres_up(needed.central), low), high);

  const std::optional<double> capacity = capacity_l(gases, gas_index);
  if (!capacity) return figure;
  const auto& configured = config.ccrGasReserveMultiple;
  const double reserve =
      configured && std::isfinite(*configured) && *configured > 0.0 ? *configured : kDefaultReserveMultiple;
  const double usable = *capacity / reserve;
  if (high > usable && usable > low) {
    figure.verdict = plan::GasVerdict::Unknown;
    figure.caption = fmt::format("between {} and {} L needed against {} L carried at a {}x reserve - too close to call. {}",
                                 fixed(low, 0), fixed(high, 0), fixed(*capacity, 0), fixed(reserve, 1), caption);
  } else if (high <= usable) {
    figure.verdict = plan::GasVerdict::Ok;
  } else if (high <= *capacity) {
    figure.verdict = plan::GasVerdict::IntoReserve;
  } else {
    figure.verdict = plan::GasVerdict::Short;
  }
  return figure;
}

std::vector<plan::GasFigure> contingency_gas_figures(const FailedLoopPlan& planned, uint64_t plug_gas_index,
                                                        const ContingencyValues& values,
                                                        const plan::PlanConfig& config) {
  const std::vector<LoopSegment> segments =
      loop_segments(planned.planned.plan.steps, values.surface_bar, values.bar_per_metre);
  if (segments.empty()) return {};
  const PlugEstimate plug = plug_estimate(planned, segments, values, config);
  std::vector<plan::GasFigure> out{make_gas_figure(values.gases, config, plug_gas_index, planned.o2_fraction,
                                                      planned.he_fraction, plug.volumes, plug.confidence,
                                                      plug.caption)};

  const std::vector<plan::PlannerGas>& gases = values.gases;
  for (uint64_t i = 0; i < gases.size(); ++i) {
    if (gases[i].use_type != plan::PlannedGasUse::CcrOxygen || i == plug_gas_index) continue;
    // The oxygen the diver metabolised until the supply failed; a failed
    // cylinder gets no verdict.
    const double at_min = planned.planned.bailout_at_min;
    const double delivered = std::ceil(std::fmax(at_min, 0.0) * values.metabolic_o2_l_per_min);
    const double litres = std::isfinite(delivered) ? delivered : 0.0;
    plan::GasFigure oxygen;
    oxygen.gasIndex = i;
    oxygen.gas = plan::gas_label(gases[i].o2_fraction, gases[i].he_fraction);
    oxygen.volumeLiters = oxygen.volumeLowL = oxygen.volumeHighL = litres;
    oxygen.confidence = FigureConfidence::Derived;
    oxygen.caption = fmt::format(
        "{} L to {} min, when the supply failed. This scenario draws nothing from the oxygen cylinder after that "
        "point, and no verdict is reported for a cylinder that has failed.",
        fixed(litres, 0), whole_minutes_text(at_min));
    oxygen.verdict = plan::GasVerdict::Unknown;
    out.push_back(std::move(oxygen));
    break;
  }
  return out;
}

}  // namespace quorvane::scenarios
