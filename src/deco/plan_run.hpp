#pragma once
// The working state of one planner run, shared by the profile (descents,
// levels, transits), the ascent and stop loop and the end of the bottom, and
// the texts of the failures a run can end in.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "deco/model.hpp"
#include "deco/oxygen_exposure.hpp"
#include "deco/request_budget.hpp"
#include "deco/run_caches.hpp"
#include "deco/site.hpp"
#include "deco/worker_scratch.hpp"
#include "plan/plan_issue.hpp"
#include "plan/plan_note.hpp"
#include "plan/plan_result.hpp"
#include "plan/planner_gas.hpp"

namespace quorvane::deco {

// No plan may write more rows than this: a request that would (a bottom time
// of days, a crawl of a descent rate) fails as an invalid request instead of
// exhausting memory or time.
inline constexpr std::size_t kMaxScheduleRows = 20000;
// Nor may it run longer than this (a hundred one-day levels): one row can
// stand for any time, an ascent leg at a crawl of a rate for instance, so the
// row cap alone does not bound a plan.
inline constexpr double kMaxPlanRuntimeMin = 100 * 1440;

// Nor may a plan that reports the compartments at every row write more than
// this (three and a half days of one-minute rows): each such row is some four
// kilobytes of answer and a hundred times the work of a row without them.
inline constexpr std::size_t kMaxTissueReportRows = 5000;

// Passes of the ascent and stop loop before it gives up on a ceiling that
// never clears.
inline constexpr int kMaxAscentPasses = 50000;

// Rates used in place of one too small to make progress, m/min.
inline constexpr double kFallbackDescentRateMPerMin = 20.0;
inline constexpr double kFallbackAscentRateMPerMin = 10.0;

// The tolerances the planner compares with. Each absorbs the rounding of sums
// of doubles, never an amount a diver could notice.
// Run times and the lengths of stops, phases and legs, min.
inline constexpr double kTimeToleranceMin = 1e-9;
// A depth put on the stop grid, m.
inline constexpr double kGridToleranceM = 1e-9;
// Two depths of the ascent (the diver's, a target, a stop, a safety stop)
// count as the same within this, m.
inline constexpr double kSameDepthM = 0.01;
// A setpoint counts as changed past this, bar.
inline constexpr double kSetpointToleranceBar = 1e-6;
// A loop's oxygen pressure counts as above its setpoint past this, bar.
inline constexpr double kPpo2ToleranceBar = 1e-9;
// The oxygen pressure past which a gas switch, or a level's gas, is noted as
// beyond the absolute limit, bar.
inline constexpr double kSwitchPpo2LimitBar = 1.6;

// The notes of a level's oxygen `ppo2_bar`, level `level_number` (from 1) at
// `depth_m` from `time_min`: past the plan's bottom limit
// (`ppo2BottomExceeded`), past the absolute limit (`ppo2AbsoluteExceeded`).
// Every planner notes every level it plans with these, whatever gas it put
// the diver on there.
std::vector<plan::PlanNote> level_oxygen_notes(double ppo2_bar, double bottom_limit_bar, double depth_m,
                                               uint64_t level_number, double time_min);

// A plan without any gas, or a scenario that leaves the diver none.
plan::UnresolvablePlan no_breathable_gas_failure();
// A bailout at `bail_depth_m` whose gases are breathable no deeper than
// `deepest_reach_m`: no bailout can start there.
plan::UnresolvablePlan no_bailout_gas_at_bail_depth_failure(double bail_depth_m, double deepest_reach_m);
// A bailout at `bail_depth_m` whose richest gas there, `gas`, gives
// `ppo2_bar`, below the hypoxic floor `floor_bar`.
plan::UnresolvablePlan hypoxic_bailout_gas_failure(const std::string& gas, double bail_depth_m, double ppo2_bar,
                                                   double floor_bar);
// A ceiling that never clears at `depth_m`.
plan::UnresolvablePlan deco_never_clears_failure(double depth_m);
// A hybrid plan's combined ceiling that never clears at `depth_m`.
plan::UnresolvablePlan hybrid_deco_never_clears_failure(double depth_m);
// A final ascent held at `held_depth_m`, shallower than the last stop depth
// `last_stop_m`, where the ceiling never clears; `deepest_allowed_m` is the
// deepest last stop that lets it go up by stops instead.
plan::UnresolvablePlan last_stop_below_ascent_failure(double last_stop_m, double held_depth_m,
                                                         double deepest_allowed_m);
// A schedule longer than kMaxScheduleRows rows or kMaxPlanRuntimeMin minutes.
plan::UnresolvablePlan schedule_too_long_failure();
// A schedule with compartment reports longer than kMaxTissueReportRows rows.
plan::UnresolvablePlan tissue_report_too_long_failure();
// A request whose plans, replays and trials would write more rows than its
// budget (kMaxRequestRows).
plan::UnresolvablePlan request_too_long_failure();
// A request whose searches (frontier searches, GF-solver trials) would do
// more work than its budget (kMaxRequestSearchWork).
plan::UnresolvablePlan search_too_long_failure();
// Whichever of the two `spent` ran out of, rows first.
plan::UnresolvablePlan request_refusal(const RequestBudget& spent);


// What a schedule row says of itself; the run adds the rest (see PlanRun::row).
struct RowSpec {
  plan::StepType type = plan::StepType::Level;
  double time_min = 0;
  double depth_m = 0;
  double ceiling_m = 0;
  std::string gas{};
  std::optional<uint32_t> gas_index{};  // see ScheduleStep::gasIndex
  std::optional<double> ppo2{};
  plan::CircuitMode mode = plan::CircuitMode::OC;
};

template <DecoModel M>
struct PlanRun {
  typename M::State tissues{};
  OxygenExposure exposure{};
  std::vector<plan::ScheduleStep> steps{};
  std::vector<plan::PlanIssue> issues{};
  double runtime_min = 0;
  double current_depth = 0;
  double current_setpoint = 0;
  // The open-circuit gas last chosen: an entry of the gas list the last
  // ascent or level planned with (or none).
  const plan::PlannerGas* current_oc_gas = nullptr;
  // The first failure of the run; later ones do not replace it.
  std::optional<plan::UnresolvablePlan> failure{};
  // Rows the run may write; past it, or past kMaxPlanRuntimeMin, the run
  // stops writing and is abandoned.
  std::size_t row_limit = kMaxScheduleRows;
  bool row_limit_reached = false;
  // Set with rowLimitReached when the row that did not fit carried a
  // compartment report and the run was past kMaxTissueReportRows.
  bool tissue_limit_reached = false;
  // The request's budget, when the run is made for one: every row written
  // counts against it, and once it is spent the run stops as at its limit.
  RequestBudget* budget = current_request_budget();
  // A run that only asks whether the schedule has a decompression stop ends
  // at the first stop row: it is abandoned there, as at a limit.
  bool end_at_first_stop = false;
  // When set, receives the tissues at every row appended, in the rows' order.
  std::vector<typename M::State>* row_tissues = nullptr;
  // Whether rows carry their gas detail; a solver's trial reads none.
  bool with_gas_detail = true;
  // Whether the run keeps its notes (issue() and the plan's warnings); a
  // solver's trial reads none.
  bool notes = true;
  // The values the run keeps so as not to compute them again.
  RunCaches caches{};

  // Appends the row unless a limit is reached; returns whether it did.
  bool push_row(plan::ScheduleStep&& row) {
    if (steps.size() >= row_limit || !(runtime_min <= kMaxPlanRuntimeMin) || (budget && !budget->charge())) {
      row_limit_reached = true;
      return false;
    }
    if (row.tissues && steps.size() >= kMaxTissueReportRows) {
      row_limit_reached = true;
      tissue_limit_reached = true;
      return false;
    }
    if (end_at_first_stop && row.stepType == plan::StepType::Stop) row_limit_reached = true;
    steps.push_back(std::move(row));
    if (row_tissues) row_tissues->push_back(tissues);
    return true;
  }
  // A schedule row: `spec`, the run's oxygen exposure so far, the loop mode
  // the row is written under and, with `with_tissues`, the model's report of
  // the run's tissues at the row's depth. Every row the planner writes for a
  // stretch of the dive is made here; the caller adds the gas detail.
  plan::ScheduleStep row(const M& model, const SitePressures& site, bool with_tissues,
                            std::optional<plan::LoopModeKind> loop_mode, RowSpec spec) const {
    plan::ScheduleStep r;
    r.timeMin = spec.time_min;
    r.depthM = spec.depth_m;
    r.ceilingM = spec.ceiling_m;
    r.gas = std::move(spec.gas);
    r.gasIndex = spec.gas_index;
    r.ppo2 = spec.ppo2;
    r.mode = spec.mode;
    r.stepType = spec.type;
    r.cnsPercent = exposure.cns_percent;
    r.otu = exposure.otu;
    if (with_tissues) r.tissues = model.compartment_report(tissues, site.ambient_at(spec.depth_m), site);
    r.loopMode = loop_mode;
    return r;
  }
  // A row's gas detail (gas_at_depth_metrics), none when the run writes rows
  // without it.
  std::optional<plan::GasAtDepth> gas_detail(double pp_n2, double pp_he, double ambient_bar, double o2_fraction,
                                                double he_fraction, double depth_m, double ps, double k) const {
    if (!with_gas_detail) return std::nullopt;
    return gas_at_depth_metrics(pp_n2, pp_he, ambient_bar, o2_fraction, he_fraction, depth_m, ps, k);
  }
  void fail_once(plan::UnresolvablePlan record) {
    if (!failure) failure = std::move(record);
  }
  void issue(plan::PlanNote note) {
    if (notes) issues.push_back(plan::make_plan_issue(std::move(note), plan::scope::Primary{}));
  }
};

}  // namespace quorvane::deco
