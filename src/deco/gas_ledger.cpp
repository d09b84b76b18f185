/*
 * Turns a finished schedule into one account per gas label. Neighbouring rows are read as a
 * stretch, and the later row names its gas and kind. gas_accounting_context fixes the rates and
 * the ascent start once, segment_gas prices a stretch from them, and both the ledger phases and
 * the need from a level onward sum those prices, so the two agree. GasLedgerIteration runs each
 * label through gas_group into build_gas_ledger_entry, which asks level_gas_figures for the turn
 * figures of level phases. The level ranges have to be computed from the same steps beforehand.
 */
#include "deco/gas_ledger.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "deco/gas_use.hpp"
#include "plan/quantities.hpp"
#include "plan/schedule_legs.hpp"
#include "text/format.hpp"

namespace quorvane::deco {
namespace {

using text::tenths_up;
using text::whole_or_tenth;

// Slack in minutes for comparing schedule times, so that rounding does not move a row across a
// boundary.
constexpr double kTimeToleranceMin = 1e-9;
constexpr double kDefaultStressMultiplier = 1.5;

// The gas one stretch (row k to row k + 1) takes.
struct SegmentGas {
  // False when the stretch ends by count_from_min; litres and sac are filled in all the same, so
  // callers have to test this first.
  bool counts = false;
  double litres = 0;
  double sac = 0;  // L/min at the surface
};

// Splits the stretch at the ascent start and charges each part at its own rate. With rows at 10
// and 14 min, an ascent start at 11 and rates of 20 and 15 L/min, working is 1 min and deco 3 min:
// volume_rate is 20 + 45 = 65 surface litres and sac is 65 / 4 = 16.25. Row k + 1 must exist.
SegmentGas segment_gas(std::span<const plan::ScheduleStep> steps, std::size_t k, const GasAccountingContext& c) {
  const plan::ScheduleStep& a = steps[k];
  const plan::ScheduleStep& b = steps[k + 1];
  SegmentGas seg;
  // Rows that run backwards in time give a stretch of no length instead of negative gas.
  const double duration = std::fmax(b.timeMin - a.timeMin, 0.0);
  double working = duration;
  double deco = 0.0;
  if (c.ascent_start_found) {
    // The inner minimum ends the working part with the stretch; the maximum with 0 covers an
    // ascent start before the stretch, which is then charged wholly as decompression.
    working = std::fmin(std::fmax(std::fmin(c.ascent_start_min, b.timeMin) - a.timeMin, 0.0), duration);
    deco = duration - working;
  }
  const double volume_rate = deco * c.deco_sac_l_per_min + working * c.working_sac_l_per_min;
  if (duration > 0.0) {
    seg.sac = volume_rate / duration;
  } else {
    // A stretch without length takes no gas and cannot be divided by its duration, so its rate
    // follows from the side of the ascent start it lies on.
    const bool after_ascent_start = c.ascent_start_found && c.ascent_start_min <= a.timeMin + kTimeToleranceMin;
    seg.sac = after_ascent_start ? c.deco_sac_l_per_min : c.working_sac_l_per_min;
  }
  // The mean of the two depths stands for the whole stretch: 30 m to 10 m at 0.1 bar per metre and
  // 1 bar at the surface averages 3 bar, which turns 65 L into 195 L.
  seg.litres = ((a.depthM + b.depthM) / 2.0 * c.bar_per_metre + c.surface_bar) * volume_rate;
  // Only the end time decides, so a stretch that begins before count_from_min and ends after it
  // counts in full.
  seg.counts = !(b.timeMin <= c.count_from_min + kTimeToleranceMin);
  return seg;
}

// The use is looked at before the switch depth, so a DecoGas keeps its role with or without one.
ReserveRole reserve_role_of(const plan::PlannerGas& gas) {
  switch (gas.use_type) {
    case plan::PlannedGasUse::DecoGas: return ReserveRole::DecoGas;
    case plan::PlannedGasUse::OcBailout:
    case plan::PlannedGasUse::DiluentBailout: return gas.switch_depth_m ? ReserveRole::BailoutStage : ReserveRole::Bailout;
    default: return gas.switch_depth_m ? ReserveRole::StageGas : ReserveRole::BackGas;
  }
}

// A missing team size and a team of 0 both mean one diver.
uint32_t team_of(const plan::GasReserveRule& rule) {
  if (!rule.teamDivers) return 1;
  return *rule.teamDivers == 0 ? 1 : *rule.teamDivers;
}

// A finite multiplier below 1 is raised to 1, and a missing or non-finite one takes the default.
// With team_of at 1 or more, the factor team × stress - 1 in reserve_pressure cannot go negative.
double stress_of(const plan::GasReserveRule& rule) {
  if (rule.stressSacMultiplier && std::isfinite(*rule.stressSacMultiplier)) {
    return std::fmax(*rule.stressSacMultiplier, 1.0);
  }
  return kDefaultStressMultiplier;
}

double fixed_of(const plan::GasReserveRule& rule) { return rule.fixedBar ? std::fmax(*rule.fixedBar, 0.0) : 0.0; }

bool positive_finite(double v) { return std::isfinite(v) && v > 0.0; }

plan::GasReserveRule rule_for_group(const GasAccountingContext& c, const GasGroup& group) {
  return reserve_rule_for_role(c.reserve_policy, group.role, c.closed_circuit_roles);
}

// `level` counts from 0 and is shown from 1; `gas` appears only in the label of a gas switch.
std::string phase_label(plan::StepType kind, std::optional<uint64_t> level, double end_depth_m, std::string_view gas) {
  const std::string x = whole_or_tenth(end_depth_m);
  switch (kind) {
    case plan::StepType::Descent: return fmt::format("Descend to {} m", x);
    case plan::StepType::Level:
      if (level) return fmt::format("Level {} at {} m", *level + 1, x);
      return fmt::format("Level at {} m", x);
    case plan::StepType::Stop: return fmt::format("Stop at {} m", x);
    case plan::StepType::Ascent: return fmt::format("Ascend to {} m", x);
    case plan::StepType::GasSwitch: return fmt::format("Switch to {} at {} m", gas, x);
    case plan::StepType::SetpointSwitch: return fmt::format("Setpoint change at {} m", x);
    case plan::StepType::SafetyStop: return fmt::format("Safety stop at {} m", x);
  }
  return {};
}

}  // namespace

GasAccountingContext gas_accounting_context(const plan::PlanContext& plan,
                                            std::span<const plan::ScheduleStep> steps) {
  const plan::PlanConfig& config = plan.config();
  GasAccountingContext c;
  c.surface_bar = plan.site.surface_bar;
  c.bar_per_metre = plan.site.bar_per_metre;
  c.gases = plan.gases;

  const std::optional<double> before_first_stop = deco::decompression_start(steps);
  c.ascent_start_found = before_first_stop.has_value();
  deco::BreathingRates rates;
  if (config.ccrMode) {
    // A diver bailing out works the bail-out for a while before the
    // decompression breathing rate applies.
    c.ascent_start_min = deco::bailout_decompression_delay(config) + before_first_stop.value_or(0.0);
    rates = deco::bailout_rates(config);
  } else {
    // The fallback never reaches the split, because segment_gas reads the ascent start only when
    // ascent_start_found is set.
    c.ascent_start_min = before_first_stop.value_or(kTimeToleranceMin);
    rates = deco::open_circuit_rates(config);
  }
  c.working_sac_l_per_min = rates.working;
  c.deco_sac_l_per_min = rates.decompression;
  c.reserve_policy = config.gasReserve;
  c.count_from_min = 0;
  c.closed_circuit_roles = config.ccrMode;
  c.every_segment_counts = config.ccrMode;
  return c;
}

// The group points into `gases`, so that vector must outlive it and stay unchanged. Id,
// percentages and role come from the first match in list order, even when later cylinders of the
// label have another use.
std::optional<GasGroup> gas_group(const std::vector<plan::NumberedPlannerGas>& gases, std::string_view label) {
  GasGroup group;
  group.label = std::string(label);
  double weighted_fill = 0;
  std::vector<std::string> cylinders;
  for (const plan::NumberedPlannerGas& g : gases) {
    if (plan::gas_label(g.gas.o2_fraction, g.gas.he_fraction) != label) continue;
    group.gases.push_back(&g);
    group.gas_indices.push_back(g.index);
    // A gas without a size or a fill stays in the group but adds no capacity, which is how a group
    // can exist with volume_known() false.
    if (!g.gas.tank_size_l || !g.gas.working_pressure_bar) continue;
    const double size = *g.gas.tank_size_l;
    const double multiplier = g.gas.volume_multiplier;
    group.capacity_l += size * multiplier;
    // Weighting by volume preserves the total gas: 12 L at 200 bar and 6 L at 230 bar hold 2400 +
    // 1380 = 3780 L, and over 18 L that is 210 bar.
    weighted_fill += *g.gas.working_pressure_bar * size * multiplier;
    cylinders.push_back(multiplier > 1.0 ? fmt::format("{} L × {}", whole_or_tenth(size), whole_or_tenth(multiplier))
                                         : fmt::format("{} L", whole_or_tenth(size)));
  }
  if (group.gases.empty()) return std::nullopt;
  // Without capacity this quotient is not a number, so the fill pressure means something only when
  // volume_known() holds.
  group.fill_pressure_bar = weighted_fill / group.capacity_l;
  group.cylinder_label = fmt::format("{}", fmt::join(cylinders, " + "));
  const plan::PlannerGas& first = group.gases.front()->gas;
  group.gas_id = first.id;
  group.o2_percent = std::round(first.o2_fraction * 100.0);
  group.he_percent = std::round(first.he_fraction * 100.0);
  group.role = reserve_role_of(first);
  return group;
}

// `first` and `last` are rows, so the stretches summed are first to last - 1. An empty range, or
// one reaching past the last row, gives 0.
double gas_used_between(std::span<const plan::ScheduleStep> steps, std::size_t first, std::size_t last,
                        std::optional<std::string_view> label, const GasAccountingContext& context) {
  if (first >= last || last >= steps.size()) return 0.0;
  double litres = 0;
  for (std::size_t k = first; k < last; ++k) {
    if (label && steps[k + 1].gas != *label) continue;
    const SegmentGas seg = segment_gas(steps, k, context);
    if (seg.counts) litres += seg.litres;
  }
  return litres;
}

plan::GasReserveRule reserve_rule_for_role(const std::optional<plan::GasReservePolicy>& policy, ReserveRole role,
                                     bool closed_circuit) {
  if (closed_circuit) {
    // A loop plan uses two roles only: both bailout roles become BailoutStage, and everything
    // else, decompression gas included, falls under the stage rule.
    role = (role == ReserveRole::Bailout || role == ReserveRole::BailoutStage) ? ReserveRole::BailoutStage
                                                                               : ReserveRole::StageGas;
  }
  std::optional<plan::GasReserveRule> rule;
  if (policy) {
    switch (role) {
      case ReserveRole::BackGas: rule = policy->backGas; break;
      case ReserveRole::StageGas: rule = policy->stageGas; break;
      case ReserveRole::DecoGas: rule = policy->decoGas; break;
      // Without a bailout rule, a bailout stage takes the stage rule and a plain bailout takes the
      // back gas rule.
      case ReserveRole::BailoutStage: rule = policy->bailoutGas ? policy->bailoutGas : policy->stageGas; break;
      case ReserveRole::Bailout: rule = policy->bailoutGas ? policy->bailoutGas : policy->backGas; break;
    }
  }
  return rule ? *rule : plan::GasReserveRule{};
}

std::string reserve_rule_text(const plan::GasReserveRule& rule) {
  switch (rule.kind) {
    case plan::GasReserveKind::Thirds: return "Rule of thirds";
    case plan::GasReserveKind::Halves: return "Rule of halves";
    case plan::GasReserveKind::RockBottom: {
      const uint32_t team = team_of(rule);
      if (team <= 1) return fmt::format("Minimum gas ({}× SAC)", whole_or_tenth(stress_of(rule)));
      return fmt::format("Minimum gas (team of {}, {}× SAC)", team, whole_or_tenth(stress_of(rule)));
    }
    case plan::GasReserveKind::FixedBar: return fmt::format("Fixed {} bar", whole_or_tenth(fixed_of(rule)));
    case plan::GasReserveKind::None: return "No reserve";
  }
  return {};
}

double reserve_pressure(const plan::GasReserveRule& rule, double fill_bar, double basis_bar) {
  if (!positive_finite(fill_bar)) return 0.0;
  double value = 0;
  switch (rule.kind) {
    case plan::GasReserveKind::Thirds: value = fill_bar / 3.0; break;
    case plan::GasReserveKind::Halves: value = 0.5 * fill_bar; break;
    case plan::GasReserveKind::RockBottom:
      // The need already covers one diver at the normal rate, hence the - 1. A need of 40 bar for
      // a team of 2 at 1.5× keeps back 40 × (3 - 1) = 80 bar, so need and reserve together make
      // 120 bar.
      value = std::fmax(basis_bar, 0.0) * (static_cast<double>(team_of(rule)) * stress_of(rule) - 1.0);
      break;
    case plan::GasReserveKind::FixedBar: value = fixed_of(rule); break;
    case plan::GasReserveKind::None: value = 0.0; break;
  }
  if (!positive_finite(value)) return 0.0;
  // The cap has to follow the rounding, which can pass the fill: a fixed 180.01 bar rounds up to
  // 180.1 and is cut to a fill of 180.05.
  return std::fmin(tenths_up(value), fill_bar);
}

// Divides by the capacity, so the group's volume must be known. The reserve is worked out from the
// need that remains after end_step, not from the whole dive, so a minimum-gas reserve shrinks as
// the dive goes on.
LevelGasFigures level_gas_figures(const GasAccountingContext& context, std::span<const plan::ScheduleStep> steps,
                                  std::size_t end_step, std::size_t segment_count, const GasGroup& group) {
  std::optional<std::string_view> label;
  // With no label set, the need covers all remaining stretches, whatever gas the schedule shows
  // for them.
  if (!context.every_segment_counts) label = group.label;
  LevelGasFigures f;
  f.need_l = gas_used_between(steps, end_step, segment_count, label, context);
  f.need_bar = f.need_l / group.capacity_l;
  f.reserve_bar = reserve_pressure(rule_for_group(context, group), group.fill_pressure_bar, f.need_bar);
  f.minimum_bar = f.need_bar + f.reserve_bar;
  return f;
}

// Gives one entry per level in the order of `levels`, empty where no rows fit, so that a position
// in the result is also the level's index.
std::vector<LevelStepRange> level_step_ranges(const std::vector<plan::DiveLevel>& levels,
                                              std::span<const plan::ScheduleStep> steps) {
  std::vector<LevelStepRange> ranges;
  ranges.reserve(levels.size());
  // Starts at 1 because the row before a Level row supplies the level's start time.
  std::size_t cursor = 1;
  for (const plan::DiveLevel& level : levels) {
    const double minutes = level.bottomTimeMin;
    if (!(minutes > 0.0)) {
      ranges.emplace_back(std::nullopt);
      continue;
    }
    // The schedule writes one Level row per started minute of a level, and
    // one more where a setpoint switched by time splits a minute (its
    // SetpointSwitch row sits among them): the level's rows are the Level rows
    // from its first one to the end of its time.
    while (cursor < steps.size() && steps[cursor].stepType != plan::StepType::Level) ++cursor;
    if (cursor >= steps.size()) {
      ranges.emplace_back(std::nullopt);
      continue;
    }
    // After a descent that ends at 2 min, a bottom time of 20 min gives 22, and the Level rows up
    // to 22 min belong to this level.
    const double end_min = steps[cursor - 1].timeMin + minutes;
    std::optional<std::size_t> last;
    for (std::size_t s = cursor; s < steps.size() && steps[s].timeMin <= end_min + 1e-9; ++s) {
      if (steps[s].stepType == plan::StepType::Level) {
        last = s;
      } else if (steps[s].stepType != plan::StepType::SetpointSwitch) {
        break;
      }
    }
    // Rows that stop short of the level's time give no range. The cursor then stays where it is,
    // so the next level is matched from the same row.
    if (!last || steps[*last].timeMin < end_min - 1e-9) {
      ranges.emplace_back(std::nullopt);
      continue;
    }
    ranges.emplace_back(std::make_pair(cursor, *last));
    cursor = *last + 1;
  }
  return ranges;
}

// Works in two passes: the first keeps the stretches this gas is charged for, the second merges
// neighbours into phases while `used` runs on. `levels` is matched by position, and an entry
// without known volume still gets its phases and required litres, but no pressures or balances.
plan::GasLedgerEntry build_gas_ledger_entry(const GasAccountingContext& context, std::span<const plan::ScheduleStep> steps,
                                      std::span<const LevelStepRange> levels, std::size_t segment_count,
                                      const GasGroup& group) {
  const bool known = group.volume_known();
  const double capacity = group.capacity_l;
  const double opening = capacity * group.fill_pressure_bar;

  struct Kept {
    std::size_t end;  // row the stretch ends at
    double litres;
    double sac;
    plan::StepType kind;
    std::optional<uint64_t> level;
  };
  const std::size_t last_segment = std::min(segment_count, steps.empty() ? 0 : steps.size() - 1);
  std::vector<Kept> kept;
  kept.reserve(last_segment);
  for (std::size_t k = 0; k < last_segment; ++k) {
    const SegmentGas seg = segment_gas(steps, k, context);
    if (!seg.counts || !(seg.litres > 0.0)) continue;
    // On a loop plan this test is skipped, so each group is charged with the whole dive.
    if (!context.every_segment_counts && steps[k + 1].gas != group.label) continue;
    std::optional<uint64_t> level;
    for (std::size_t l = 0; l < levels.size(); ++l) {
      // Row k + 1 must lie within the level's rows: a range of 3 to 5 takes k = 2, 3 and 4, which
      // includes the stretch leading into the first Level row.
      if (levels[l] && levels[l]->first <= k + 1 && k < levels[l]->second) {
        level = l;
        break;
      }
    }
    kept.push_back(Kept{k + 1, seg.litres, seg.sac, steps[k + 1].stepType, level});
  }

  plan::GasLedgerEntry entry;
  entry.gasId = group.gas_id;
  entry.gasIndices = group.gas_indices;
  entry.gasName = group.label;
  entry.o2Percent = group.o2_percent;
  entry.hePercent = group.he_percent;
  entry.cylinderLabel = group.cylinder_label;

  const plan::GasReserveRule rule = rule_for_group(context, group);
  double used = 0;  // cumulative over the phases
  bool exhausted_marked = false;
  for (std::size_t i = 0; i < kept.size();) {
    std::size_t j = i + 1;
    // The rows must follow on directly, so a stretch dropped above, such as one on another gas,
    // ends the phase even if kind and level match again later.
    while (j < kept.size() && kept[j].end == kept[j - 1].end + 1 && kept[j].kind == kept[i].kind &&
           kept[j].level == kept[i].level) {
      ++j;
    }
    const plan::ScheduleStep& from = steps[kept[i].end - 1];
    const plan::ScheduleStep& to = steps[kept[j - 1].end];
    plan::GasLedgerPhase phase;
    phase.kind = kept[i].kind;
    phase.levelIndex = kept[i].level;
    phase.startDepthM = tenths_up(from.depthM);
    phase.endDepthM = tenths_up(to.depthM);
    phase.label = phase_label(phase.kind, phase.levelIndex, phase.endDepthM, group.label);
    phase.startTimeMin = from.timeMin;
    phase.endTimeMin = to.timeMin;
    phase.durationMin = phase.endTimeMin - phase.startTimeMin;
    double minutes_at_sac = 0;
    for (std::size_t s = i; s < j; ++s) {
      phase.usedL += kept[s].litres;
      // Litres divided by the surface rate leave minutes × pressure. One minute at 20 L/min and 3
      // bar plus one at 15 L/min and 2 bar give 90 L over 3 + 2 = 5, a phase rate of 18 L/min.
      if (kept[s].sac > 0.0) minutes_at_sac += kept[s].litres / kept[s].sac;
    }
    phase.sacLPerMin = j - i == 1 ? kept[i].sac : phase.usedL / minutes_at_sac;
    used += phase.usedL;
    if (known) {
      phase.usedBar = phase.usedL / capacity;
      // The balance stops at 0 while `used` keeps growing, so the shortfall below still shows the
      // full excess.
      phase.balanceL = std::fmax(opening - used, 0.0);
      phase.balanceBar = *phase.balanceL / capacity;
      // Marks only the first phase in which the running total passes the opening volume.
      if (!exhausted_marked && used > opening) {
        phase.exhausted = true;
        exhausted_marked = true;
      }
      if (phase.levelIndex) {
        // Taken from the phase's last row, so a level split into several phases gets separate
        // figures for each of them.
        const LevelGasFigures f = level_gas_figures(context, steps, kept[j - 1].end, segment_count, group);
        phase.gasToNextSwitchL = f.need_l;
        phase.gasToNextSwitchBar = f.need_bar;
        phase.minimumGasBar = f.minimum_bar;
        phase.turnPressureBar = f.minimum_bar;
        phase.minimumGasL = f.minimum_bar * capacity;
        phase.turnVolumeL = f.minimum_bar * capacity;
        phase.belowTurnPressure = f.minimum_bar > *phase.balanceBar;
      }
    }
    entry.phases.push_back(std::move(phase));
    i = j;
  }

  const double required = used;
  entry.requiredL = required;
  if (known) {
    entry.effectiveSizeL = capacity;
    entry.fillPressureBar = group.fill_pressure_bar;
    entry.openingVolumeL = opening;
    entry.deliveredL = std::fmax(std::fmin(required, opening), 0.0);
    entry.closingVolumeL = std::fmax(opening - required, 0.0);
    entry.closingPressureBar = *entry.closingVolumeL / capacity;
    if (required > opening) {
      entry.shortfallL = required - opening;
      entry.shortfallBar = *entry.shortfallL / capacity;
    }
    // Here the basis is the need of the whole dive, unlike the per-level figures above.
    const double reserve = reserve_pressure(rule, group.fill_pressure_bar, std::fmax(required / capacity, 0.0));
    entry.reservePressureBar = reserve;
    entry.reserveVolumeL = reserve * capacity;
    // With 12 L at 200 bar, 1500 L required and the rule of thirds, 900 L are left, 66.7 × 12 =
    // 800.4 L are kept back, and the margin is 99.6 L.
    entry.marginL = *entry.closingVolumeL - *entry.reserveVolumeL;
    entry.marginBar = *entry.closingPressureBar - *entry.reservePressureBar;
  }
  entry.reserveRule = reserve_rule_text(rule);
  if (!known) {
    entry.verdict = plan::GasVerdict::Unknown;
  } else if (entry.shortfallL) {
    entry.verdict = plan::GasVerdict::Short;
  } else {
    entry.verdict = *entry.marginL < 0.0 ? plan::GasVerdict::IntoReserve : plan::GasVerdict::Ok;
  }
  if (!kept.empty()) {
    // The first breath is at the start of the first kept stretch, one row before its end. It stays
    // unset for a gas with no kept stretch, which sort_ledger_by_first_breath relies on.
    const plan::ScheduleStep& first = steps[kept.front().end - 1];
    entry.firstBreathedAtMin = first.timeMin;
    entry.firstBreathedDepthM = tenths_up(first.depthM);
  }
  return entry;
}

GasLedgerIteration::GasLedgerIteration(std::vector<std::string> labels, std::vector<plan::NumberedPlannerGas> gases,
                                       const GasAccountingContext& context, std::span<const plan::ScheduleStep> steps,
                                       std::span<const LevelStepRange> levels)
    : labels_(std::move(labels)), gases_(std::move(gases)), context_(context), steps_(steps), levels_(levels) {}

// Advances the cursor before looking the label up, so a label without gases is not tried again.
// The group points into gases_ and lives only for this call.
std::optional<plan::GasLedgerEntry> GasLedgerIteration::next_gas_ledger_entry() {
  while (cursor_ < labels_.size()) {
    const std::string& label = labels_[cursor_++];
    const std::optional<GasGroup> group = gas_group(gases_, label);
    if (!group) continue;
    const std::size_t segments = steps_.empty() ? 0 : steps_.size() - 1;
    return build_gas_ledger_entry(context_, steps_, levels_, segments, *group);
  }
  return std::nullopt;
}

void sort_ledger_by_first_breath(std::vector<plan::GasLedgerEntry>& entries) {
  // Never breathed sorts as +infinity; a NaN time (not expected from a
  // schedule) sorts after it, so the order stays a strict weak order.
  const auto key = [](const plan::GasLedgerEntry& e) {
    const double t = e.firstBreathedAtMin.value_or(std::numeric_limits<double>::infinity());
    return std::make_pair(std::isnan(t), std::isnan(t) ? 0.0 : t);
  };
  std::stable_sort(entries.begin(), entries.end(),
                   [&key](const plan::GasLedgerEntry& a, const plan::GasLedgerEntry& b) { return key(a) < key(b); });
}

}  // namespace quorvane::deco
