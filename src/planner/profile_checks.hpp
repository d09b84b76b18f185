#pragma once
// Checks that walk a finished schedule and report what the breathing gas does
// along it: oxygen too thin to stay conscious, helium-free gas too deep, gas
// too dense to breathe well, helium deep enough for HPNS, and the scrubber's
// rated time; and the pass that moves an oxygen-limit issue back to the moment
// the limit was first crossed. Every issue is a primary-plan issue, whichever
// plan (the dive itself or a scenario) is being checked.
#include <optional>
#include <span>
#include <vector>

#include "plan/plan_context.hpp"
#include "plan/plan_issue.hpp"
#include "plan/plan_result.hpp"

namespace quorvane::planner {

// Which loop legs a scenario check leaves out: with `skipLateLoop`, a loop leg
// that ends after `loopCheckEndTimeMin` (+1e-6) belongs to a part of the
// scenario that is not flown on the loop and is not examined. The primary
// plan examines everything (the default).
struct LoopCheckWindow {
  bool skip_late_loop = false;
  double loop_check_end_time_min = 0;
};

// `ppo2BelowHypoxicFloor`, at most one per gas: the floor is 0.16 bar, or
// 0.2095 × the surface pressure when that is lower (high altitude).
std::vector<plan::PlanIssue> hypoxic_floor_notes(const plan::PlanContext& plan, std::span<const plan::ScheduleStep> steps);

// `heliumFreeGasTooDeep`, one per gas and circuit: past 55 m on open circuit,
// past 40 m on the loop.
std::vector<plan::PlanIssue> helium_free_depth_notes(const plan::PlanContext& plan, std::span<const plan::ScheduleStep> steps,
                                               LoopCheckWindow window = {});

// `gasDensityAboveAdvisory` (5.2 g/L) and `gasDensityAboveLimit` (6.2 g/L),
// one of each per gas and circuit, ordered by the time they are first reached.
std::vector<plan::PlanIssue> gas_density_notes(const plan::PlanContext& plan, std::span<const plan::ScheduleStep> steps,
                                         LoopCheckWindow window = {});

// `hpnsRisk`, one per gas and circuit, where a gas with helium goes past 150 m.
std::vector<plan::PlanIssue> hpns_notes(const plan::PlanContext& plan, std::span<const plan::ScheduleStep> steps,
                                  LoopCheckWindow window = {});

// Moves each timed `ppo2BottomExceeded` (limit `maxPpo2Bottom`) and
// `ppo2AbsoluteExceeded` (limit 1.6 bar) issue in `issues` back to the time
// the limit was first crossed on the way to it. Only ever moves a time earlier.
void backdate_ppo2_issues(const plan::PlanContext& plan, std::span<const plan::ScheduleStep> steps,
                          std::vector<plan::PlanIssue>& issues);

// The checks of every finished plan, in this order, appended to `issues`:
// hypoxic floor, helium-free gas, gas density, HPNS, then the back-dating of
// the oxygen-limit issues already in `issues`. A scenario's plan passes its
// loop window; the dive itself examines every leg.
void append_profile_checks(const plan::PlanContext& plan, std::span<const plan::ScheduleStep> steps,
                           std::vector<plan::PlanIssue>& issues, LoopCheckWindow window = {});

// Scrubber endurance on a loop plan: within 60 and 30 min of the rated
// duration, and past it, at the run time on the loop `loop_runtime_min`.
// Nothing for an open-circuit plan or without a rated duration.
std::vector<plan::PlanIssue> scrubber_notes(bool closed_circuit, bool duration_given, double duration_min,
                                      double loop_runtime_min);

// The time at which a quantity going from `a` (at `t0`) to `b` (at `t1`)
// reaches `threshold`, by linear interpolation; the fraction is held within
// [0, 1] and is 1 when the two values differ by at most 1e-12.
double crossing_time(double t0, double t1, double a, double b, double threshold);

}  // namespace quorvane::planner
