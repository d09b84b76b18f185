#include "planner/no_deco_levels.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <compare>
#include <optional>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "deco/model_descriptor.hpp"
#include "deco/plan_entry.hpp"
#include "deco/thalmann_model.hpp"
#include "deco/worker_scratch.hpp"
#include "deco/zhl16c.hpp"
#include "plan/plan_clone.hpp"
#include "planner/plan_driver.hpp"
#include "planner/plan_validation.hpp"

using namespace quorvane::plan;

namespace quorvane::planner {
namespace {

// The trial after the first minute that is known to be past any limit the
// search reports: a dive still clear here is reported as beyond the cap.
constexpr uint32_t kNoDecoProbeMin = kNoDecoSearchCapMin + 1;

// The safety stop a dive resolved to its no-decompression limit is planned
// with when its configuration has none: such a dive ends right at its limit.
constexpr SafetyStopConfig kResolvedDiveSafetyStop{5, 3};

bool is_no_deco(const DiveLevel& level) { return level.timeMode == LevelTimeMode::NoDeco; }

bool has_no_deco_level(const std::vector<DiveLevel>& levels) {
  return std::any_of(levels.begin(), levels.end(), is_no_deco);
}

// A limit is searched on the plan's own tissues: only an algorithm planned on
// one model alone has a single no-stop limit to stop at.
bool searchable_algorithm(DecoAlgorithm algorithm) { return deco::describe(algorithm).own_tissues.has_value(); }

deco::TissueModel own_tissues(const PlanContext& plan) {
  return deco::describe(plan.config().algorithm).own_tissues.value_or(deco::TissueModel::Buhlmann);
}

// The dive cut after `level_index`, that level planned for `minutes` without
// a safety stop (a safety stop is no decompression stop and would only cost
// time), and the compartment rows on or off.
PlanContext cut_dive(const PlanContext& plan, std::size_t level_index, uint32_t minutes, bool with_tissues) {
  std::vector<DiveLevel> levels(plan.input.levels.begin(),
                                plan.input.levels.begin() + static_cast<std::ptrdiff_t>(level_index + 1));
  DiveLevel& level = levels[level_index];
  level.bottomTimeMin = minutes;
  level.timeMode = LevelTimeMode::Minutes;
  PlanConfig config = plan.config();
  config.includeTissues = with_tissues;
  config.safetyStop.reset();
  return plan.with_levels(std::move(levels)).with_config(std::move(config));
}

// The model's schedule of a trial (a cut dive of a validated request, all of
// its levels in minutes): nothing of the finished plan is needed to see
// whether it stops.
PlanResult trial_schedule(const PlanContext& trial) {
  switch (own_tissues(trial)) {
    case deco::TissueModel::Thalmann:
      return run_thalmann_planner(trial);
    case deco::TissueModel::Buhlmann:
      break;
  }
  return plan_profile_with_levels(trial);
}

// Runs `search(clear)` where `clear(minutes)` tells whether `cut` (the dive
// cut after the level) with the level planned for `minutes` is clear: it has
// a schedule and none of its rows is a decompression stop (a plan that cannot
// be made counts as needing a stop). Every trial is the same dive but for
// that one time, so the preceding dives are replayed once, and so is the cut
// dive up to the level's minutes; each trial runs only the model's schedule
// from there (the very schedule a whole plan of the cut dive has, without the
// rest of it), up to its first decompression stop, which settles the trial.
template <class Search>
Result<NoDecoLimitResult> with_trials(PlanContext cut, Search&& search) {
  const auto run = [&](const auto& model) {
    using Model = std::decay_t<decltype(model)>;
    const deco::DiveState<Model> entry = deco::plan_preceding_dives(model, cut).entry;
    deco::LevelTimeTrials<Model> trials(model, std::move(cut), entry);
    const auto clear = [&](uint32_t minutes) { return !trials.needs_stop(minutes); };
    return search(clear);
  };
  switch (own_tissues(cut)) {
    case deco::TissueModel::Thalmann:
      return deco::visit_thalmann_model(cut.config().thalmannVariant, run);
    case deco::TissueModel::Buhlmann:
      break;
  }
  return run(deco::ZhL16cModel{});
}

// The margin a level is planned with: a margin that is not a number or not
// finite falls back to the default, a negative one (-0 too) to none.
double margin_used(double entered) {
  if (!std::isfinite(entered)) return kDefaultNoDecoMarginMin;
  if (std::signbit(entered)) return 0;
  return entered;
}

}  // namespace

Result<NoDecoLimitResult> no_deco_limit_at_level(const PlanContext& plan, std::size_t level_index,
                                                 bool want_compartment) {
  const PlanInput& input = plan.input;
  if (!searchable_algorithm(input.config.algorithm)) {
    return make_error("A no-decompression limit is available for Bühlmann and Thalmann only.", ErrorKind::Unsupported);
  }
  if (level_index >= input.levels.size()) {
    return make_error(
        fmt::format("Level {} does not exist; the plan has {} level(s).", level_index + 1, input.levels.size()));
  }
  const bool earlier_no_deco =
      std::any_of(input.levels.begin(), input.levels.begin() + static_cast<std::ptrdiff_t>(level_index), is_no_deco) ||
      std::any_of(input.precedingDives.begin(), input.precedingDives.end(),
                  [](const PrecedingDive& d) { return has_no_deco_level(d.levels); });
  if (earlier_no_deco) {
    return make_error("Earlier no-deco levels must be resolved to minutes before this one is searched.");
  }

  NoDecoLimitResult answer;
  // Every trial is valid exactly when the first one is (they differ only in a
  // time from 1 to 301 minutes); a request that is not counts as needing a
  // stop at once.
  PlanContext cut = cut_dive(plan, level_index, 1, false);
  if (validate_plan_input(cut.input)) {
    answer.found = true;
    answer.ndl = 0;
    return answer;
  }
  return with_trials(std::move(cut), [&](const auto& clear) -> Result<NoDecoLimitResult> {
    if (!clear(1)) {
      answer.found = true;
      answer.ndl = 0;
      return answer;
    }
    // Double until a trial needs a stop, then halve the gap between the last
    // clear time and that one. The search takes the limit to be monotone in
    // the level's time and reports the last clear time of its own sequence.
    uint32_t lo = 1;
    uint32_t hi = 0;
    for (uint32_t d = 2;; d *= 2) {
      const uint32_t t = std::min(d, kNoDecoProbeMin);
      if (!clear(t)) {
        hi = t;
        break;
      }
      if (d > kNoDecoSearchCapMin) {
        answer.found = false;
        return answer;
      }
      lo = t;
    }
    while (hi - lo >= 2) {
      const uint32_t mid = lo + (hi - lo) / 2;
      if (clear(mid)) {
        lo = mid;
      } else {
        hi = mid;
      }
    }

    answer.found = true;
    answer.ndl = lo;
    if (want_compartment) answer.compartment = limiting_compartment_at(plan, level_index, lo);
    return answer;
  });
}

std::optional<uint64_t> limiting_compartment_at(const PlanContext& plan, std::size_t level_index, uint32_t minutes) {
  if (level_index >= plan.input.levels.size()) return std::nullopt;
  const PlanResult result = trial_schedule(cut_dive(plan, level_index, minutes, true));
  if (result.steps.empty() || !result.steps.back().tissues) return std::nullopt;
  return limiting_compartment(*result.steps.back().tissues);
}

std::optional<uint64_t> limiting_compartment(const std::vector<CompartmentReport>& rows) {
  if (rows.empty()) return std::nullopt;
  const CompartmentReport* limiting = &rows.front();
  for (const CompartmentReport& row : rows) {
    // Not "greater": among equal greatest percentages the later row wins.
    if (std::strong_order(row.gfPercent, limiting->gfPercent) >= 0) limiting = &row;
  }
  return limiting->compartment;
}

std::variant<ResolvedDiveLevels, UnresolvablePlan> resolve_dive_levels(const PlanInput& dive, bool preceding_dive,
                                                                      std::size_t dive_number,
                                                                      deco::WorkerScratch* scratch) {
  // Each search sees the levels before it already rewritten to minutes.
  const PlanContext plan = make_plan_context(clone_plan_input(dive), scratch);
  PlanInput copy = clone_plan_input(dive);
  std::vector<PlanNote> notes;
  std::vector<LevelTiming> timings;
  for (std::size_t i = 0; i < copy.levels.size(); ++i) {
    const DiveLevel level = copy.levels[i];
    if (!is_no_deco(level)) {
      timings.push_back(LevelTiming{i, LevelTimeMode::Minutes, std::nullopt, 0, level.bottomTimeMin});
      continue;
    }
    const std::string label = level_label(preceding_dive, dive_number, i + 1);

    const double margin = margin_used(level.ndlMarginMin);
    if (std::bit_cast<uint64_t>(margin) != std::bit_cast<uint64_t>(level.ndlMarginMin)) {
      notes.emplace_back(note::NoDecoMarginInvalid{label, margin});
    }

    Result<NoDecoLimitResult> limit = no_deco_limit_at_level(plan.with_levels(copy.levels), i, false);
    if (!limit) {
      return UnresolvablePlan{UnresolvableReason::NoDecoModeUnsupported, limit.error(), std::nullopt};
    }

    double minutes = 0;
    std::optional<uint32_t> ndl;
    if (limit->found) {
      ndl = limit->ndl;
      minutes = static_cast<double>(limit->ndl) - margin;
      if (minutes <= 0) {
        notes.emplace_back(note::NoDecoTimeExhausted{label, limit->ndl, margin});
        minutes = 0;
      }
    } else {
      minutes = std::max(static_cast<double>(limit->cap) - margin, 0.0);
      notes.emplace_back(note::NoDecoLimitBeyondCap{label, minutes, limit->cap});
    }

    DiveLevel& rewritten = copy.levels[i];
    rewritten.bottomTimeMin = minutes;
    rewritten.timeMode = LevelTimeMode::Minutes;  // depth and margin as entered
    timings.push_back(LevelTiming{i, LevelTimeMode::NoDeco, ndl, margin, minutes});
  }

  ResolvedDiveLevels resolved;
  resolved.levels = std::move(copy.levels);
  resolved.timings = std::move(timings);
  for (PlanNote& n : notes) resolved.issues.push_back(make_plan_issue(std::move(n), scope::Primary{}));
  return resolved;
}

NoDecoResolution resolve_no_deco_levels(const PlanInput& input, deco::WorkerScratch* scratch) {
  const bool any_no_deco = has_no_deco_level(input.levels) ||
                           std::any_of(input.precedingDives.begin(), input.precedingDives.end(),
                                       [](const PrecedingDive& d) { return has_no_deco_level(d.levels); });
  if (!any_no_deco) return NoDecoUnchanged{};

  if (!searchable_algorithm(input.config.algorithm)) {
    return UnresolvablePlan{
        UnresolvableReason::NoDecoModeUnsupported,
        "A level set to \"until the no-decompression limit\" can only be planned with Bühlmann or Thalmann: this "
        "algorithm has no single no-stop limit to stop at, so the dive has no schedule. Choose Bühlmann or "
        "Thalmann, or give the level a time in minutes.",
        std::nullopt};
  }

  // Without the caller's scratch the searches keep their own.
  std::optional<deco::WorkerScratch> own;
  if (!scratch) scratch = &own.emplace();

  NoDecoResolved resolved;
  resolved.input = clone_plan_input(input);
  PlanInput& copy = resolved.input;

  for (std::size_t k = 0; k < copy.precedingDives.size(); ++k) {
    PrecedingDive& dive = copy.precedingDives[k];
    // An earlier dive is planned with the plan's model whatever its own
    // configuration says, so its limit is the one the series will see.
    PlanConfig config = dive.config ? *dive.config : copy.config;
    config.algorithm = copy.config.algorithm;
    config.thalmannVariant = copy.config.thalmannVariant;
    if (has_no_deco_level(dive.levels)) {
      PlanInput request;
      request.levels = dive.levels;
      request.gases = dive.gases;
      request.config = config;
      request.precedingDives = clone_preceding_dives(copy.precedingDives, k);
      request.startOffsetMin = dive.startOffsetMin;
      auto outcome = resolve_dive_levels(request, true, k + 1, scratch);
      if (auto* failure = std::get_if<UnresolvablePlan>(&outcome)) return std::move(*failure);
      auto& done = std::get<ResolvedDiveLevels>(outcome);
      dive.levels = std::move(done.levels);
      append_issues(resolved.issues, std::move(done.issues));
      if (!config.safetyStop) config.safetyStop = kResolvedDiveSafetyStop;
    }
    dive.config = std::move(config);
  }

  if (has_no_deco_level(copy.levels)) {
    auto outcome = resolve_dive_levels(copy, false, 0, scratch);
    if (auto* failure = std::get_if<UnresolvablePlan>(&outcome)) return std::move(*failure);
    auto& done = std::get<ResolvedDiveLevels>(outcome);
    copy.levels = std::move(done.levels);
    append_issues(resolved.issues, std::move(done.issues));
    resolved.timings = std::move(done.timings);
    if (!copy.config.safetyStop) copy.config.safetyStop = kResolvedDiveSafetyStop;
  }
  return resolved;
}

}  // namespace quorvane::planner
