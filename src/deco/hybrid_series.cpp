/*
 * Plans one dive on a hybrid planner after replaying the dives before it. HybridReplay is the
 * adapter the generic series replay works through: it rests, measures and plans on a
 * HybridCarryState. The state left by the replay is the entry state of the final dive, whose exit
 * state in turn supplies the closing oxygen figures.
 */
#include "deco/hybrid_series.hpp"

#include <utility>

#include "deco/hybrid_carry.hpp"
#include "deco/hybrid_planner.hpp"
#include "deco/model_descriptor.hpp"
#include "deco/plan_entry.hpp"

namespace quorvane::deco {
namespace {

class HybridReplay {
 public:
  // Options are held by reference, so they must outlive this object.
  HybridReplay(bool frontier, const HybridSeriesOptions& options) : frontier_(frontier), options_(options) {}

  void rest(HybridCarryState& s, double minutes) const { hybrid_surface_interval(s, minutes); }
  double max_inert(const HybridCarryState& s) const { return entry_max_inert_bar(s.tissues); }
  const OxygenExposure& exposure(const HybridCarryState& s) const { return s.oxygen; }
  ReplayedDive<HybridCarryState> plan(const plan::PlanContext& dive, const HybridCarryState& s) const {
    // Only the exit state is moved out below, so the summary reference into the result stays
    // valid.
    HybridOutcome outcome = run(dive, s, true);
    const plan::PlanSummary& summary = outcome.result.summary;
    return {summary.totalRuntimeMin, summary.maxDepthM, std::move(outcome.exit)};
  }

  HybridOutcome run(const plan::PlanContext& dive, const HybridCarryState& s, bool replayed) const {
    // A Frontier dive's schedule is its chosen row, so it always searches.
    const HybridSearchOptions search{frontier_ || !replayed || options_.search_replayed_dives, options_.execution};
    return frontier_ ? hybrid_frontier_planner(dive, s, search) : hybrid_oc_planner(dive, s, search);
  }

 private:
  bool frontier_;
  const HybridSeriesOptions& options_;
};

}  // namespace

plan::PlanResult plan_hybrid(const plan::PlanContext& plan, const HybridSeriesOptions& options) {
  const plan::PlanConfig& cfg = plan.config();
  const HybridReplay replay(describe(cfg.algorithm).planner == ModelPlanner::HybridFrontier, options);
  SeriesReplay<HybridCarryState> series =
      replay_preceding_dives(plan, surface_hybrid_carry_state(cfg.thalmannVariant, cfg.altitudeM), replay);
  // Passing false marks this as the reported dive, which searches the frontier whatever
  // search_replayed_dives says.
  HybridOutcome outcome = replay.run(plan, series.entry, false);

  // Moving the result leaves outcome.exit intact, and its oxygen dose is still read below.
  EntryResult entry{std::move(outcome.result), {}};
  plan::prepend_issues(entry.result.warnings, std::move(series.notes));
  if (series.has_series) {
    entry.figures.cns_percent = outcome.exit.oxygen.cns_percent;
    entry.figures.otu = outcome.exit.oxygen.otu;
    entry_detail::close_series(plan, std::move(series.rows), series.entry_max_inert_bar, series.entry.oxygen, entry);
  } else {
    // Without preceding dives the result must carry no series record.
    entry.result.series.reset();
  }
  return std::move(entry.result);
}

}  // namespace quorvane::deco
