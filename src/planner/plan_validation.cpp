/*
 * Refuses a plan request that the planner could not work with, before any scheduling starts.
 * validate_plan_input runs the checks in a fixed order and returns the first failure as a finished
 * sentence for the diver, or an empty optional when the request passes. List lengths come first,
 * so the later loops over levels, gases and overrun rows run on bounded lists. Small helpers share
 * one shape: an empty optional means "fine", so callers chain them and pass a refusal straight up.
 * The request itself is only read, never corrected.
 */
#include "planner/plan_validation.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "deco/model_descriptor.hpp"
#include "gas/gas_mix.hpp"
#include "plan/quantities.hpp"
#include "planner/no_deco_levels.hpp"
#include "text/format.hpp"

using namespace quorvane::plan;

namespace quorvane::planner {
namespace {

// A refused number is quoted as given, briefly: text::as_typed() for a
// value, text::percent_as_typed() for a fraction shown as a percent. Either
// reads back to the value, so it never rounds onto the limit it breaks.

UnresolvablePlan invalid(std::string detail) {
  // Every refusal in these checks is built here, so they all carry the reason InvalidRequest and
  // differ only in their sentence. The last member stays empty.
  return UnresolvablePlan{UnresolvableReason::InvalidRequest, std::move(detail), std::nullopt};
}

// Gradient factors are stored as fractions but shown as percent: 0.85 passes, while 1.2 is refused
// and quoted as 120 %. Both ends, 0.01 and 1.0, are allowed.
std::optional<UnresolvablePlan> check_gf(const char* name, double gf) {
  // The finite test covers NaN and the infinities; the message below repeats it to choose between
  // a percent figure and "not a number".
  if (std::isfinite(gf) && gf >= 0.01 && gf <= 1.0) return std::nullopt;
  return invalid(fmt::format("{} must be between 1 and 100 %. It is {}. Set it in range and plan again.", name,
                             std::isfinite(gf) ? text::percent_as_typed(gf + 0.0) + " %"
                                               : std::string("not a number")));
}

// "A plan" for the planned dive, "Dive 2" for the second earlier dive.
std::string dive_subject(bool preceding, std::size_t dive_number) {
  // `dive_number` counts from 1 and is ignored for the planned dive, which is why callers pass 0
  // there.
  return preceding ? fmt::format("Dive {}", dive_number) : std::string("A plan");
}

// A count equal to `most` still passes. `remedy` starts the closing sentence, so it must be a
// capitalised instruction that reads on into "and plan again", such as "Remove levels".
std::optional<UnresolvablePlan> check_count(const std::string& subject, std::size_t count, std::size_t most,
                                            const char* what, const char* remedy) {
  if (count <= most) return std::nullopt;
  return invalid(fmt::format("{} can have at most {} {}. It has {}. {} and plan again.", subject, most, what, count,
                             remedy));
}

// The lists of one dive's request whose length sets how much a plan of it
// costs.
std::optional<UnresolvablePlan> check_dive_size(const std::vector<DiveLevel>& levels,
                                                const std::vector<PlannedGas>& gases, const PlanConfig* config,
                                                bool preceding, std::size_t dive_number) {
  const std::string subject = dive_subject(preceding, dive_number);
  if (auto bad = check_count(subject, levels.size(), kMaxLevels, "levels", "Remove levels")) return bad;
  if (auto bad = check_count(subject, gases.size(), kMaxGases, "gases", "Remove gases")) return bad;
  // An earlier dive may come without settings of its own. It then has no setpoints, descent legs
  // or contingency gases to count, and its levels and gases are already checked above.
  if (config == nullptr) return std::nullopt;
  if (auto bad = check_count(subject, config->ccrSetpoints.size(), kMaxSetpoints, "setpoints", "Remove setpoints")) {
    return bad;
  }
  if (auto bad = check_count(subject, config->descentSegments.size(), kMaxDescentLegs, "descent legs",
                             "Remove descent legs")) {
    return bad;
  }
  // The loop gas list holds indices rather than gases, so its length isn't covered by the gas
  // count above and needs its own test. It shares the same cap, kMaxGases.
  if (config->contingencyConfig && config->contingencyConfig->loopGasIndices.size() > kMaxGases) {
    return invalid(fmt::format("Contingency loop gases can name at most {} gases. {} names {}. Remove some and plan "
                               "again.",
                               kMaxGases, preceding ? subject : std::string("The plan"),
                               config->contingencyConfig->loopGasIndices.size()));
  }
  return std::nullopt;
}

// How big the whole request is: checked before anything else, so that a
// request of millions of levels is refused at once.
std::optional<UnresolvablePlan> check_request_size(const PlanInput& input) {
  // Must come before the loop over the earlier dives below, which is then sure to run at most
  // kMaxPrecedingDives times.
  if (input.precedingDives.size() > kMaxPrecedingDives) {
    return invalid(fmt::format("A plan can follow at most {} earlier dives. It follows {}. Leave out the oldest and "
                               "plan again.",
                               kMaxPrecedingDives, input.precedingDives.size()));
  }
  if (auto bad = check_dive_size(input.levels, input.gases, &input.config, false, 0)) return bad;
  for (std::size_t k = 0; k < input.precedingDives.size(); ++k) {
    const PrecedingDive& dive = input.precedingDives[k];
    // A null pointer stands for "no settings of its own". The index is shifted by one so that the
    // first earlier dive reads as "Dive 1".
    if (auto bad = check_dive_size(dive.levels, dive.gases, dive.config ? &*dive.config : nullptr, true, k + 1)) {
      return bad;
    }
  }
  const auto no_deco_in = [](const std::vector<DiveLevel>& levels) {
    return static_cast<std::size_t>(std::count_if(levels.begin(), levels.end(), [](const DiveLevel& l) {
      return l.timeMode == LevelTimeMode::NoDeco;
    }));
  };
  // The cap holds for the request as a whole, not for each dive: two such levels in the planned
  // dive and one in each of two earlier dives count as four. The sum is taken after the size
  // checks, so the lists walked here are already bounded.
  std::size_t no_deco = no_deco_in(input.levels);
  for (const PrecedingDive& dive : input.precedingDives) no_deco += no_deco_in(dive.levels);
  if (no_deco > kMaxNoDecoLevels) {
    return invalid(fmt::format("At most {} levels can run until the no-decompression limit. This plan has {}. Give "
                               "the others a time in minutes and plan again.",
                               kMaxNoDecoLevels, no_deco));
  }
  // Overrun rows are planned only when they are switched on.
  if (const auto& overruns = input.config.overrunConfig; overruns && overruns->enabled) {
    // The row count is tested before the rows are read, which keeps the loop below short even for
    // a huge list.
    if (auto bad = check_count("A plan", overruns->rows.size(), kMaxOverrunRows, "overrun rows", "Remove rows")) {
      return bad;
    }
    for (std::size_t i = 0; i < overruns->rows.size(); ++i) {
      const OverrunRow& row = overruns->rows[i];
      // Not a number and below zero count as no overrun.
      if (row.extraTimeMin > kMaxOverrunTimeMin) {
        return invalid(fmt::format("Overrun {} time must be at most {} min. It is {} min. Set it in range and plan "
                                   "again.",
                                   i + 1, text::shortest(kMaxOverrunTimeMin), text::as_typed(row.extraTimeMin)));
      }
      // As with the time, NaN compares false and a negative depth is below the limit, so neither
      // is refused here. This bounds the extra depth alone; check_overrun_reach later tests what
      // it adds up to with the level.
      if (row.extraDepthM > kMaxOverrunDepthM) {
        return invalid(fmt::format("Overrun {} depth must be at most {} m. It is {} m. Set it in range and plan "
                                   "again.",
                                   i + 1, text::shortest(kMaxOverrunDepthM), text::as_typed(row.extraDepthM)));
      }
    }
  }
  return std::nullopt;
}

// "12 m", "0.5 min", "1e+308 m", or "not a number"; a negative zero reads 0.
std::string value_text(double v, const char* unit) {
  // Infinities read as "not a number" too. Adding 0.0 below turns -0.0 into 0.0 and changes no
  // other value, so no message shows "-0". An empty unit leaves out the space as well.
  if (!std::isfinite(v)) return "not a number";
  const std::string shown = text::as_typed(v + 0.0);
  return *unit == '\0' ? shown : shown + " " + unit;
}

// `label` is "Level 3" or "Dive 2, level 1".
std::optional<UnresolvablePlan> check_levels(const std::vector<DiveLevel>& levels, bool preceding,
                                             std::size_t dive_number) {
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const DiveLevel& level = levels[i];
    const std::string label = level_label(preceding, dive_number, i + 1);
    const double d = level.depthM;
    // Written as a negated "is valid" so that anything which fails a comparison is refused. Zero
    // depth is out, and exactly kMaxLevelDepthM is in.
    if (!(std::isfinite(d) && d > 0.0 && d <= kMaxLevelDepthM)) {
      return invalid(fmt::format("{} depth must be more than 0 m and at most {} m. It is {}.", label,
                                 text::fixed(kMaxLevelDepthM, 0), value_text(d, "m")));
    }
    // The bottom time is checked only where the level is planned in minutes. A level that runs to
    // the no-decompression limit may hold any number there without being refused.
    if (level.timeMode != LevelTimeMode::Minutes) continue;
    const double t = level.bottomTimeMin;
    // Zero minutes is accepted on purpose: plan_request turns such a level into a LevelTimeZero
    // note instead of a refusal.
    if (!std::isfinite(t) || t < 0.0) {
      return invalid(fmt::format("{} time must be zero or more minutes. It is {}. Set a time and plan again.", label,
                                 value_text(t, "min")));
    }
    // The time is known to be finite and not negative here, so it can be quoted directly with
    // as_typed and needs no "not a number" case.
    if (t > kMaxLevelTimeMin) {
      return invalid(fmt::format("{} time must be zero or more minutes and at most {} min. It is {} min.", label,
                                 text::fixed(kMaxLevelTimeMin, 0), text::as_typed(t)));
    }
  }
  return std::nullopt;
}

// Every gas of a dive: "Gas 2", or "Dive 1, gas 2" for an earlier dive's.
std::optional<UnresolvablePlan> check_gases(const std::vector<PlannedGas>& gases, bool preceding,
                                            std::size_t dive_number) {
  for (std::size_t i = 0; i < gases.size(); ++i) {
    const std::string subject =
        preceding ? fmt::format("Dive {}, gas {}", dive_number, i + 1) : fmt::format("Gas {}", i + 1);
    if (auto bad = check_gas_values(gases[i], subject)) return bad;
  }
  return std::nullopt;
}

// The stop settings the ascent cannot work with at all.
std::optional<UnresolvablePlan> check_stop_settings(const PlanConfig& cfg) {
  // The minimum stop time has a lower bound only, so the finite test is what keeps an infinite
  // value out.
  const double min_stop = cfg.minStopTimeMin;
  if (!(std::isfinite(min_stop) && min_stop >= kMinStopTimeMin)) {
    return invalid(fmt::format("Minimum stop time must be at least {} min. It is {}. Set it in range and plan again.",
                               text::shortest(kMinStopTimeMin), value_text(min_stop, "min")));
  }
  const double step = cfg.stopIncrementM;
  // No separate finite test is needed: NaN fails both comparisons and an infinity fails one of
  // them, so the negation refuses all three.
  if (!(step >= kMinStopIncrementM && step <= kMaxStopIncrementM)) {
    return invalid(fmt::format("Stop increment must be between {} and {} m. It is {}. Set it in range and plan again.",
                               text::shortest(kMinStopIncrementM), text::shortest(kMaxStopIncrementM),
                               value_text(step, "m")));
  }
  return std::nullopt;
}

// A breathing rate below zero would plan negative gas volumes.
std::optional<UnresolvablePlan> check_rate(const char* name, std::optional<double> litres_per_min) {
  // An unset rate passes, and so does a rate of zero. Only a value that was given and is negative
  // or not finite is refused.
  if (!litres_per_min || (std::isfinite(*litres_per_min) && *litres_per_min >= 0.0)) return std::nullopt;
  return invalid(fmt::format("{} must be zero or more litres per minute. It is {}. Set a rate and plan again.", name,
                             value_text(*litres_per_min, "L/min")));
}

// Asks the model descriptor instead of comparing algorithm names, so a new hybrid algorithm is
// picked up here once its descriptor says it is one.
bool is_hybrid(DecoAlgorithm a) { return deco::describe(a).hybrid(); }

// `key` is quoted exactly as the setting is spelled in the configuration. `range` has to fit after
// "must be", and `value` brings its own unit, if it has one.
std::optional<UnresolvablePlan> frontier_setting(const char* key, const std::string& range, const std::string& value) {
  return invalid(fmt::format("Frontier setting {} must be {}. It is {}. Set it in range and plan again.", key, range,
                             value));
}

// Frontier numbers have no unit, so this leaves it out; infinities and NaN both read "not a
// number".
std::string number_text(double v) { return std::isfinite(v) ? text::as_typed(v) : std::string("not a number"); }

// Both ends count as valid, so a weight of 0 or of 1 is allowed.
bool is_fraction(double v) { return std::isfinite(v) && v >= 0.0 && v <= 1.0; }

// The frontier search runs once per lambda value, holds up to the longest
// dwell at every stop and keeps up to the label cap per depth; past these
// bounds one plan could run for hours or exhaust memory.
std::optional<UnresolvablePlan> check_frontier_config(const PlanConfig& cfg) {
  // Without a hybrid or frontier block there is nothing to bound, and the plan passes this check.
  if (!cfg.hybridConfig || !cfg.hybridConfig->frontierConfig) return std::nullopt;
  const FrontierConfig& f = *cfg.hybridConfig->frontierConfig;
  const std::string fraction = "a number from 0 to 1";
  const std::string lambdas = fmt::format("at most {} numbers of 0 or more", kMaxFrontierLambdaValues);
  if (f.maxDwellPerStopS > kMaxFrontierDwellS) {
    return frontier_setting("maxDwellPerStopS", fmt::format("at most {} s", kMaxFrontierDwellS),
                            std::to_string(f.maxDwellPerStopS) + " s");
  }
  if (f.maxLabelsPerDepth > kMaxFrontierLabelsPerDepth) {
    return frontier_setting("maxLabelsPerDepth", fmt::format("at most {}", kMaxFrontierLabelsPerDepth),
                            std::to_string(f.maxLabelsPerDepth));
  }
  if (!is_fraction(f.dominanceEpsilon)) {
    return frontier_setting("dominanceEpsilon", fraction, number_text(f.dominanceEpsilon));
  }
  if (f.maxRuntimeMs > kMaxFrontierRuntimeMs) {
    return frontier_setting("maxRuntimeMs", fmt::format("at most {} ms", kMaxFrontierRuntimeMs),
                            std::to_string(f.maxRuntimeMs) + " ms");
  }
  // The length is tested before the values, so the loop below reads at most
  // kMaxFrontierLambdaValues entries. Both failures share the same range text; what differs is the
  // value shown, either the count of numbers or the one number that is out.
  if (f.lambdaValues.size() > kMaxFrontierLambdaValues) {
    return frontier_setting("lambdaValues", lambdas, std::to_string(f.lambdaValues.size()) + " numbers");
  }
  for (double lambda : f.lambdaValues) {
    if (!(std::isfinite(lambda) && lambda >= 0.0)) {
      return frontier_setting("lambdaValues", lambdas, number_text(lambda));
    }
  }
  if (!is_fraction(f.buhlmannWeight)) {
    return frontier_setting("buhlmannWeight", fraction, number_text(f.buhlmannWeight));
  }
  if (!is_fraction(f.thalmannWeight)) {
    return frontier_setting("thalmannWeight", fraction, number_text(f.thalmannWeight));
  }
  return std::nullopt;
}

// ---- Values no dive can have ----------------------------------------------
// A number outside what a dive can have is refused in the sentence form of
// the checks above: the field, its range and the value as given.

std::string capitalised(std::string text) {
  // Changes a leading ASCII letter only. A name that starts with a prefix such as "Dive 2, " is
  // already capitalised and stays as it is, so the field after it keeps its small letter.
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

// "{name} must be between {lo} and {hi} {unit}" (or "more than {lo} and at
// most {hi}" when `lo` itself is out), then the value.
std::optional<UnresolvablePlan> check_range(const std::string& name, double v, double lo, double hi, bool lo_open,
                                            const char* unit) {
  // NaN fails whichever lower comparison is chosen and so is refused without a test of its own.
  // `lo_open` decides whether `lo` itself is allowed; `hi` is always allowed.
  if ((lo_open ? v > lo : v >= lo) && v <= hi) return std::nullopt;
  const std::string sep = *unit == '\0' ? "" : " ";
  // With 0 and 100 and the unit "%" this gives "between 0 and 100 %", or "more than 0 and at most
  // 100 %" when `lo_open` is set. An empty unit drops its space too.
  const std::string range = fmt::format("{} {} and {}{}{}{}", lo_open ? "more than" : "between", text::shortest(lo),
                                        lo_open ? "at most " : "", text::shortest(hi), sep, unit);
  return invalid(fmt::format("{} must be {}. It is {}. Set it in range and plan again.", capitalised(name), range,
                             value_text(v, unit)));
}

// An unset limit passes: there is no value to hold against the range.
std::optional<UnresolvablePlan> check_ppo2_limit(const std::string& name, std::optional<double> limit) {
  if (!limit) return std::nullopt;
  return check_range(name, *limit, kMinPpo2LimitBar, kMaxPpo2LimitBar, false, "bar");
}

// Depth 0 is allowed, and the upper end is the deepest a level may be. The descent legs' end
// depths go through this check as well.
std::optional<UnresolvablePlan> check_switch_depth(const std::string& name, std::optional<double> depth) {
  if (!depth) return std::nullopt;
  return check_range(name, *depth, 0, kMaxLevelDepthM, false, "m");
}

// The settings of one dive's configuration that the planner takes as given;
// `prefix` is "" for the planned dive, "Dive 2, " for an earlier one.
std::optional<UnresolvablePlan> check_config_values(const PlanConfig& cfg, const std::string& prefix) {
  // Puts the dive's prefix before a field name. An empty prefix gives "descent leg 1 rate", which
  // check_range capitalises; for an earlier dive it gives "Dive 2, descent leg 1 rate".
  const auto name = [&prefix](const std::string& field) { return prefix + field; };
  for (std::size_t i = 0; i < cfg.descentSegments.size(); ++i) {
    const DescentSegment& leg = cfg.descentSegments[i];
    const std::string subject = fmt::format("descent leg {}", i + 1);
    // The open lower end refuses a rate of exactly zero, with which a leg would never reach its
    // depth.
    if (auto bad = check_range(name(subject + " rate"), leg.rateMPerMin, 0, kMaxRateMPerMin, true, "m/min")) {
      return bad;
    }
    if (auto bad = check_switch_depth(name(subject + " end depth"), leg.toDepthM)) return bad;
  }
  const AscentRates& up = cfg.ascentRates;
  // The three ascent rates share one rule, so they are walked as pairs of message name and value.
  // The order of the pairs decides which one is reported when several are out of range.
  for (const auto& [field, rate] : {std::pair{"ascent rate to the first stop", up.maxDepthToFirstStop},
                                    std::pair{"ascent rate between stops", up.betweenStops},
                                    std::pair{"ascent rate to the surface", up.lastStopToSurface}}) {
    if (auto bad = check_range(name(field), rate, 0, kMaxRateMPerMin, true, "m/min")) return bad;
  }
  // A plan without a safety stop skips both checks. One that has it needs a depth and a duration
  // above zero.
  if (cfg.safetyStop) {
    if (auto bad = check_range(name("safety stop depth"), cfg.safetyStop->depthM, 0, kMaxSafetyStopDepthM, true,
                               "m")) {
      return bad;
    }
    if (auto bad = check_range(name("safety stop time"), cfg.safetyStop->durationMin, 0, kMaxSafetyStopMin, true,
                               "min")) {
      return bad;
    }
  }
  if (auto bad = check_ppo2_limit(name("bottom ppO\u2082 limit"), cfg.maxPpo2Bottom)) return bad;
  if (auto bad = check_ppo2_limit(name("deco ppO\u2082 limit"), cfg.maxPpo2Deco)) return bad;
  // The last check's result is the function's result: an empty optional here means that everything
  // above passed too.
  return check_range(name("last stop depth"), cfg.lastStopDepthM, 0, kMaxLevelDepthM, false, "m");
}

}  // namespace

// Also usable outside this file, so the caller supplies the whole subject, such as "Gas 2" or
// "Dive 1, gas 2", and each message appends the field to it.
std::optional<UnresolvablePlan> check_gas_values(const PlannedGas& gas, const std::string& subject) {
  const double o2 = gas.o2Percent;
  const double he = gas.hePercent;
  // Exactly 0 % oxygen is let through, so kMinOxygenPercent applies to non-zero values only. NaN
  // is unequal to zero and therefore still reaches check_range, which refuses it.
  if (o2 != 0.0) {
    if (auto bad = check_range(subject + " oxygen", o2, kMinOxygenPercent, 100, false, "%")) return bad;
  }
  if (auto bad = check_range(subject + " helium", he, 0, 100, false, "%")) return bad;
  // The two parts are each in range by now, so their sum is finite. It still needs this test: 60 %
  // oxygen and 50 % helium pass one by one but add up to 110 %.
  if (o2 + he > gas::kMostOxygenAndHeliumPercent) {
    return invalid(fmt::format("{} oxygen and helium together must be at most 100 %. They are {} %. Set them in "
                               "range and plan again.",
                               subject, text::as_typed(o2 + he)));
  }
  // Cylinder size and working pressure are optional and checked only when given; a given value
  // must be above zero.
  if (gas.tankSizeL) {
    if (auto bad = check_range(subject + " cylinder size", *gas.tankSizeL, 0, kMaxTankSizeL, true, "L")) return bad;
  }
  if (gas.workingPressureBar) {
    if (auto bad = check_range(subject + " working pressure", *gas.workingPressureBar, 0, kMaxWorkingPressureBar,
                               true, "bar")) {
      return bad;
    }
  }
  // The multiplier is a plain factor, hence the empty unit, which leaves both the range and the
  // quoted value without one.
  if (auto bad = check_range(subject + " volume multiplier", gas.volumeMultiplier, 0, kMaxVolumeMultiplier, true, "")) {
    return bad;
  }
  if (auto bad = check_ppo2_limit(subject + " ppO\u2082 limit", gas.maxPpo2)) return bad;
  if (auto bad = check_switch_depth(subject + " switch depth", gas.switchDepthM)) return bad;
  // The pairs hold pointers to the gas's two optional limit sets, so nothing is copied. `*limits`
  // is the optional itself: an empty one is skipped, and a present one has its ppO₂ limit and
  // switch depth checked under the circuit's name.
  for (const auto& [circuit, limits] : {std::pair{"open-circuit", &gas.limitsOc}, std::pair{"loop", &gas.limitsCcr}}) {
    if (!*limits) continue;
    if (auto bad = check_ppo2_limit(fmt::format("{} {} ppO\u2082 limit", subject, circuit), (*limits)->maxPpo2)) {
      return bad;
    }
    if (auto bad = check_switch_depth(fmt::format("{} {} switch depth", subject, circuit), (*limits)->switchDepthM)) {
      return bad;
    }
  }
  return std::nullopt;
}

// Tests the sum of level and overrun, since each can be in range while the total is not. Expects
// levels that check_levels has already accepted, because it compares and adds their depths without
// testing them for NaN.
std::optional<UnresolvablePlan> check_overrun_reach(const PlanInput& input, double extra_time_min,
                                                    double extra_depth_m, const std::string& subject) {
  // The overrun extends the deepest level, the last of equally deep ones.
  std::optional<std::size_t> deepest;
  for (std::size_t i = 0; i < input.levels.size(); ++i) {
    // The "or equal" makes a later level win a tie: with depths of 30, 40 and 40 m, the third
    // level is chosen. It must stay in step with the level that the overrun really extends.
    if (!deepest || input.levels[i].depthM >= input.levels[*deepest].depthM) deepest = i;
  }
  // Without levels there is nothing to extend, so no overrun can go too far.
  if (!deepest) return std::nullopt;
  // Negative and non-finite extras count as zero, so they leave the level's own depth or time
  // unchanged.
  const auto counted = [](double v) { return std::isfinite(v) && v > 0.0 ? v : 0.0; };
  const DiveLevel& level = input.levels[*deepest];
  const double depth = level.depthM + counted(extra_depth_m);
  if (depth > kMaxLevelDepthM) {
    return invalid(fmt::format("{} takes level {} to {} m, past the {} m a level can have. Set it in range and plan "
                               "again.",
                               subject, *deepest + 1, text::as_typed(depth), text::shortest(kMaxLevelDepthM)));
  }
  const double time = level.bottomTimeMin + counted(extra_time_min);
  // The sum of times matters only for a level planned in minutes; in the other mode the stored
  // bottom time isn't a limit to hold it to. The depth test above applies in both modes.
  if (level.timeMode == LevelTimeMode::Minutes && time > kMaxLevelTimeMin) {
    return invalid(fmt::format("{} takes level {} to {} min, past the {} min a level can have. Set it in range and "
                               "plan again.",
                               subject, *deepest + 1, text::as_typed(time), text::shortest(kMaxLevelTimeMin)));
  }
  return std::nullopt;
}

namespace {

// Every overrun the plan has switched on stays within a level's bounds.
std::optional<UnresolvablePlan> check_overruns(const PlanInput& input) {
  // Rows that are switched off are not checked, in line with check_request_size, so leftover
  // values in them can't block a plan.
  const auto& overruns = input.config.overrunConfig;
  if (!overruns || !overruns->enabled) return std::nullopt;
  for (std::size_t i = 0; i < overruns->rows.size(); ++i) {
    const OverrunRow& row = overruns->rows[i];
    if (auto bad = check_overrun_reach(input, row.extraTimeMin, row.extraDepthM, fmt::format("Overrun {}", i + 1))) {
      return bad;
    }
  }
  return std::nullopt;
}

}  // namespace

// The order of the checks decides which message a request with several problems gets, and some
// checks rely on earlier ones. Sizes come before every loop, and levels before overruns.
// plan_request calls this first and turns a refusal into a result without a schedule.
std::optional<UnresolvablePlan> validate_plan_input(const PlanInput& input) {
  if (auto bad = check_request_size(input)) return bad;
  const PlanConfig& cfg = input.config;
  // Has to come before the pressure tests: NaN would compare false in both of them and slip
  // through.
  if (!std::isfinite(cfg.altitudeM)) {
    return invalid("Site altitude is not a number. Enter the altitude (0 m at sea level) and plan again.");
  }
  // The limits are held on surface pressure, which falls as altitude rises. Too low a pressure
  // therefore means too high a site, and the message states the limit in metres.
  if (surface_pressure_at_altitude(cfg.altitudeM) < kMinPlannerSurfacePressureBar) {
    return invalid(fmt::format("Site altitude must be at most {} m. It is {}. Enter the altitude of the dive site and "
                               "plan again.",
                               text::shortest(kMaxSiteAltitudeM), value_text(cfg.altitudeM, "m")));
  }
  // The reverse case: too high a pressure means a site too far below sea level, so the message
  // gives a lowest altitude.
  if (surface_pressure_at_altitude(cfg.altitudeM) > kMaxPlannerSurfacePressureBar) {
    return invalid(fmt::format("Site altitude must be at least {} m. It is {}. Enter the altitude of the dive site "
                               "and plan again.",
                               text::shortest(kMinSiteAltitudeM), value_text(cfg.altitudeM, "m")));
  }
  const deco::ModelDescriptor model = deco::describe(cfg.algorithm);
  // Gradient factors are checked only for models that use them. Under any other model,
  // out-of-range values are left alone and don't stop the plan.
  if (model.gradient_factors()) {
    if (auto bad = check_gf("GF low", cfg.gfLow)) return bad;
    if (auto bad = check_gf("GF high", cfg.gfHigh)) return bad;
    // The order of the two factors is waived only for the GF solver in manual mode. Each factor
    // must still lie in its own range there.
    const bool ordering_applies = !(model.planner == deco::ModelPlanner::GfSolver && cfg.gfSolverManual);
    // Equal factors pass. A low of 0.85 with a high of 0.3 is refused, and the message shows them
    // as 85 % and 30 %.
    if (ordering_applies && cfg.gfLow > cfg.gfHigh) {
      return invalid(fmt::format("GF high ({} %) must be at least GF low ({} %). Raise GF high or lower GF low.",
                                 text::percent_as_typed(cfg.gfHigh), text::percent_as_typed(cfg.gfLow)));
    }
  }
  if (auto bad = check_levels(input.levels, false, 0)) return bad;
  for (std::size_t k = 0; k < input.precedingDives.size(); ++k) {
    if (auto bad = check_levels(input.precedingDives[k].levels, true, k + 1)) return bad;
  }
  // Runs after check_levels, so a level that is out of bounds by itself is reported as a level and
  // not blamed on an overrun.
  if (auto bad = check_overruns(input)) return bad;
  if (cfg.ccrMode) {
    // Either use counts as a diluent: a gas marked for the loop alone, or one that also serves as
    // bailout.
    const bool has_diluent = std::any_of(input.gases.begin(), input.gases.end(), [](const PlannedGas& g) {
      return g.useType == PlannedGasUse::CcrDiluent || g.useType == PlannedGasUse::DiluentBailout;
    });
    if (!has_diluent) return invalid("A closed-circuit plan needs a diluent. Add one before planning.");
  }
  if (auto bad = check_gases(input.gases, false, 0)) return bad;
  for (std::size_t k = 0; k < input.precedingDives.size(); ++k) {
    if (auto bad = check_gases(input.precedingDives[k].gases, true, k + 1)) return bad;
  }
  // Preceding dives replay through the same planner, on their own settings
  // where they have them.
  if (is_hybrid(cfg.algorithm)) {
    if (auto bad = check_frontier_config(cfg)) return bad;
  }
  for (const PrecedingDive& dive : input.precedingDives) {
    // An earlier dive's own frontier settings are checked when either the planned dive or that
    // dive names a hybrid algorithm. Looking at just one of the two would let unbounded search
    // settings through in the other case.
    if (dive.config && (is_hybrid(cfg.algorithm) || is_hybrid(dive.config->algorithm))) {
      if (auto bad = check_frontier_config(*dive.config)) return bad;
    }
  }
  if (auto bad = check_rate("Working SAC", cfg.workingSacLPerMin)) return bad;
  if (auto bad = check_rate("Deco SAC", cfg.decoSacLPerMin)) return bad;
  // The bailout rates are breathed only on a closed-circuit plan.
  if (cfg.ccrMode) {
    // On an open-circuit plan these two rates are skipped, so a bad leftover value doesn't refuse
    // the plan.
    if (auto bad = check_rate("Bailout Working SAC", cfg.ccrBailoutWorkingSacLPerMin)) return bad;
    if (auto bad = check_rate("Bailout Deco SAC", cfg.ccrBailoutDecoSacLPerMin)) return bad;
  }
  if (auto bad = check_stop_settings(cfg)) return bad;
  // The empty prefix marks the planned dive; earlier dives get "Dive 1, " and so on below.
  if (auto bad = check_config_values(cfg, "")) return bad;
  for (std::size_t k = 0; k < input.precedingDives.size(); ++k) {
    const auto& own = input.precedingDives[k].config;
    // An earlier dive without its own settings has no values to check here.
    if (own) {
      if (auto bad = check_config_values(*own, fmt::format("Dive {}, ", k + 1))) return bad;
    }
  }
  return std::nullopt;
}

}  // namespace quorvane::planner
