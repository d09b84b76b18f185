#pragma once
// The few inputs of a plan request the planner cannot repair: site altitude,
// gradient factors, each level's depth and time (the planned dive's and the
// preceding dives'), a diluent on a closed-circuit plan, gas mixes that cannot
// exist, breathing rates below zero and the stop settings the ascent cannot
// work with, and the frontier search settings of a hybrid plan. The first
// failure is one sentence for the diver.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "plan/plan_input.hpp"
#include "plan/plan_result.hpp"

namespace quorvane::planner {

inline constexpr double kMaxLevelDepthM = 300;
// A level longer than a day is a typing error, and planning it minute by
// minute would only waste the diver's time.
inline constexpr double kMaxLevelTimeMin = 1440;
// Above this altitude the air pressure falls below the 0.3 bar the tissue
// models take as the lowest surface pressure, so no ceiling could ever clear.
inline constexpr double kMaxSiteAltitudeM = 9724;
// A shorter stop makes no headway against a ceiling: the ascent would give up
// before the diver could leave.
inline constexpr double kMinStopTimeMin = 0.01;
// Stop grids finer than this take more steps up from the deepest level than
// the ascent allows; coarser ones hold a deep diver below stops that never
// clear. A request without a stop increment plans on the standard 3 m.
inline constexpr double kMinStopIncrementM = 0.1;
inline constexpr double kMaxStopIncrementM = 10;
// Bounds of the frontier search's settings (hybrid plans): a day's hold at one
// stop, and the defaults' labels per depth, run budget and count of lambda
// values. Past the defaults a search costs more than a request may spend
// (deco/request_budget.hpp) on any but the shortest dives, and the labels
// each run keeps at every depth take memory in proportion.
inline constexpr uint32_t kMaxFrontierDwellS = 86400;
inline constexpr uint64_t kMaxFrontierLabelsPerDepth = 150;
inline constexpr uint64_t kMaxFrontierRuntimeMs = 3000;
inline constexpr std::size_t kMaxFrontierLambdaValues = 7;

// Bounds on the size of a request, far past any real dive: each plan replays
// its levels, gases and earlier dives, and the scenario commands plan the
// dive hundreds of times, so an unbounded request could run for minutes and
// take gigabytes before it answered. Levels and gases count per dive (the
// planned one and each earlier one), levels timed to the no-decompression
// limit over the whole request, setpoints and descent legs per
// configuration.
inline constexpr std::size_t kMaxLevels = 100;
inline constexpr std::size_t kMaxNoDecoLevels = 20;
inline constexpr std::size_t kMaxGases = 40;
inline constexpr std::size_t kMaxPrecedingDives = 100;
inline constexpr std::size_t kMaxSetpoints = 20;
inline constexpr std::size_t kMaxDescentLegs = 20;
inline constexpr std::size_t kMaxOverrunRows = 100;
// An overrun adds at most a level's own bounds to the deepest level.
inline constexpr double kMaxOverrunTimeMin = kMaxLevelTimeMin;
inline constexpr double kMaxOverrunDepthM = kMaxLevelDepthM;

// Values no dive can have, refused with the field, its range and the value
// as given. A field left out is not a field set to 0: an absent cylinder size
// is still "no size", a present 0 is refused.
//
// Below this altitude the air pressure rises above the 1.1 bar the tissue
// models take as the highest surface pressure (the shore of the Dead Sea lies
// at -430 m).
inline constexpr double kMinSiteAltitudeM = -656;
// Oxygen limits, of a gas on either circuit and of the plan: past 1.65 bar a
// limit is a slip (16 for 1.6), not a choice; below the 0.16 bar hypoxic
// floor no gas could be breathed under it.
inline constexpr double kMinPpo2LimitBar = 0.16;
inline constexpr double kMaxPpo2LimitBar = 1.65;
// A gas with oxygen carries at least 1 %: less reads as 0 % to the diver and
// is breathable at no depth a level can have (0.5 % at 300 m). A gas of 0 %
// oxygen is a gas without oxygen, which the planner never breathes.
inline constexpr double kMinOxygenPercent = 1;
// Cylinders: the largest single cylinder, the highest working pressure and
// the most cylinders of one gas a diver carries, with room to spare.
inline constexpr double kMaxTankSizeL = 50;
inline constexpr double kMaxWorkingPressureBar = 400;
inline constexpr double kMaxVolumeMultiplier = 10;
// Descent and ascent rates, metres per minute: above this no diver moves.
inline constexpr double kMaxRateMPerMin = 100;
// A safety stop is a short stop near the surface.
inline constexpr double kMaxSafetyStopDepthM = 30;
inline constexpr double kMaxSafetyStopMin = 60;

// A gas of a dive (`subject` "Gas 2" or "Dive 1, gas 2") with a value no gas
// can have: its mix, cylinder, oxygen limits or switch depths.
std::optional<plan::UnresolvablePlan> check_gas_values(const plan::PlannedGas& gas, const std::string& subject);

// An overrun of `extra_time_min` and `extra_depth_m` (each counted only when
// above 0) that takes the deepest level of `input` past a level's bounds;
// `subject` names it ("Overrun 1", "Overrun 'ovr:5x300'").
std::optional<plan::UnresolvablePlan> check_overrun_reach(const plan::PlanInput& input, double extra_time_min,
                                                          double extra_depth_m, const std::string& subject);

// None when the request can be planned, else an `InvalidRequest` record whose
// detail is the sentence.
std::optional<plan::UnresolvablePlan> validate_plan_input(const plan::PlanInput& input);

}  // namespace quorvane::planner
