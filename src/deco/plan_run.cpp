/*
 * Builds the oxygen notes of a level and the records a run can fail with. Each failure pairs a
 * reason code with a full sentence for the diver and, where one depth is to blame, that depth. The
 * functions keep no state: the caller picks the one that fits, and PlanRun::fail_once keeps only
 * the first it is given.
 */
#include "deco/plan_run.hpp"

#include <cmath>

#include "text/format.hpp"

namespace quorvane::deco {

// The two checks are independent and both strict. With a bottom limit of 1.4 bar, 1.4 raises
// nothing, 1.5 raises the bottom note alone and 1.65 raises both, bottom first. A bottom limit set
// above 1.6 can leave the absolute note on its own.
std::vector<plan::PlanNote> level_oxygen_notes(double ppo2_bar, double bottom_limit_bar, double depth_m,
                                               uint64_t level_number, double time_min) {
  std::vector<plan::PlanNote> notes;
  if (ppo2_bar > bottom_limit_bar) {
    notes.emplace_back(plan::note::Ppo2BottomExceeded{ppo2_bar, bottom_limit_bar, depth_m, level_number, time_min});
  }
  if (ppo2_bar > kSwitchPpo2LimitBar) notes.emplace_back(plan::note::Ppo2AbsoluteExceeded{ppo2_bar, time_min});
  return notes;
}

// Carries no depth, because the lack of gas belongs to the whole scenario and not to one place in
// the dive.
plan::UnresolvablePlan no_breathable_gas_failure() {
  return plan::UnresolvablePlan{
      plan::UnresolvableReason::NoBreathableGas,
      "This scenario leaves no gas to breathe, so it has no schedule: there is nothing to ascend on. Keep at least "
      "one cylinder the diver can breathe at every depth of the dive.",
      std::nullopt};
}

// The bail depth is converted once, so the sentence and the depth field of the record give the
// same number. A negative or NaN reach is printed as 0 m.
plan::UnresolvablePlan no_bailout_gas_at_bail_depth_failure(double bail_depth_m, double deepest_reach_m) {
  const double bail = text::tenths_up(bail_depth_m);
  return plan::UnresolvablePlan{
      plan::UnresolvableReason::NoBreathableGas,
      "No bailout gas can be breathed at " + text::shortest(bail) +
          " m, where the diver leaves the loop: the deepest any of them reaches is " +
          text::shortest(std::fmax(deepest_reach_m, 0.0)) +
          " m. This bailout has no way to the surface and was not planned. Carry a bailout mix that reaches the "
          "bail depth.",
      bail};
}

// Shares its reason code with the two failures above, so only the sentence tells a hypoxic mix
// from a missing one or one that cannot be used that deep.
plan::UnresolvablePlan hypoxic_bailout_gas_failure(const std::string& gas, double bail_depth_m, double ppo2_bar,
                                                   double floor_bar) {
  const double bail = text::tenths_up(bail_depth_m);
  // Floored, not rounded: 0.1599 bar must read 0.15, never the 0.16 floor.
  const double shown = std::floor(ppo2_bar * 100.0) / 100.0;
  return plan::UnresolvablePlan{
      plan::UnresolvableReason::NoBreathableGas,
      "On " + gas + " the diver leaves the loop at " + text::shortest(bail) + " m at ppO\u2082 " +
          text::fixed(shown, 2) + " bar, below the " + text::fixed(floor_bar, 2) +
          " bar hypoxia threshold, and no other bailout gas may be breathed there. This bailout has no way to the "
          "surface and was not planned. Carry a bailout mix that is breathable at the bail depth.",
      bail};
}

// The depth goes into the record as given, without the conversion the bailout failures apply.
plan::UnresolvablePlan deco_never_clears_failure(double depth_m) {
  return plan::UnresolvablePlan{
      plan::UnresolvableReason::DecoNeverClears,
      "Decompression never clears at " + text::shortest(depth_m) +
          " m on the configured gradient factors and available gas, so this dive has no schedule: the surfacing "
          "ceiling stays above the stop however long the diver waits. Raise GF_high or add a higher-O\u2082 "
          "decompression gas.",
      depth_m};
}

// Has the same reason code as the plain ceiling failure; only the cause and the advice differ,
// since here the conservatism multiplier and GF low are the settings to change.
plan::UnresolvablePlan hybrid_deco_never_clears_failure(double depth_m) {
  return plan::UnresolvablePlan{
      plan::UnresolvableReason::DecoNeverClears,
      "Decompression never clears at " + text::shortest(depth_m) +
          " m under the hybrid ceiling, so this dive has no schedule: the combined ceiling stays deeper than the "
          "next stop however long the diver waits. Lower the Thalmann conservatism multiplier, raise GF low or add "
          "a higher-O\u2082 decompression gas.",
      depth_m};
}

// Reported as an invalid request, not as a ceiling that never clears, because the last stop
// setting causes the wait and changing it is the remedy. The held depth appears twice in the
// sentence and is formatted once.
plan::UnresolvablePlan last_stop_below_ascent_failure(double last_stop_m, double held_depth_m,
                                                         double deepest_allowed_m) {
  const std::string held = text::shortest(held_depth_m);
  return plan::UnresolvablePlan{
      plan::UnresolvableReason::InvalidRequest,
      "Last stop depth must be at most " + text::shortest(deepest_allowed_m) + " m for this dive, whose ascent starts at " +
          held + " m. It is " + text::as_typed(last_stop_m) + " m, so the diver would wait at " + held +
          " m for a ceiling that never clears. Set it in range and plan again.",
      std::nullopt};
}

// The figures are typed into the sentence: 20,000 is kMaxScheduleRows, and 100 days is
// kMaxPlanRuntimeMin, 100 * 1440 = 144,000 minutes. Whoever changes either constant must change
// the text too.
plan::UnresolvablePlan schedule_too_long_failure() {
  return plan::UnresolvablePlan{
      plan::UnresolvableReason::InvalidRequest,
      "This plan is too long to compute: its schedule would run past 20,000 rows (one a minute at the levels and "
      "stops) or past 100 days. Shorten the bottom times, use fewer or shallower levels, or raise the descent and "
      "ascent rates.",
      std::nullopt};
}

// Raising a bound without rewording its sentence stops the build here, so the diver is not told an
// outdated number.
static_assert(kMaxTissueReportRows == 5000 && kMaxRequestRows == 200000 && kMaxRequestSearchWork == 1500000,
              "the sentences below name the bounds");

// PlanRun::push_row refuses the 5,001st row when it carries compartments. The same dive without
// them may go on to the 20,000-row cap, which is why dropping the report is offered as a way out.
plan::UnresolvablePlan tissue_report_too_long_failure() {
  return plan::UnresolvablePlan{
      plan::UnresolvableReason::InvalidRequest,
      "This plan is too long to report its compartments at every row: with them its schedule may have at most "
      "5,000 rows (one a minute at the levels and stops). Shorten the bottom times, or plan without the "
      "compartment report, and plan again.",
      std::nullopt};
}

// Concerns the sum over the request, so each dive may be within its own row cap and the total
// still be too large.
plan::UnresolvablePlan request_too_long_failure() {
  return plan::UnresolvablePlan{
      plan::UnresolvableReason::InvalidRequest,
      "This plan is too long to compute: with its earlier dives and its levels timed to the no-decompression "
      "limit it would plan past 200,000 rows in all (one a minute at the levels and stops of every dive and every "
      "trial of a limit). Leave out the oldest or longest earlier dives, give levels a time in minutes, or shorten "
      "the bottom times, and plan again.",
      std::nullopt};
}

plan::UnresolvablePlan search_too_long_failure() {
  return plan::UnresolvablePlan{
      plan::UnresolvableReason::InvalidRequest,
      "This plan is too long to compute: its searches would take more than 1,500,000 steps in all (a hybrid plan's "
      "frontier search tries each dwell time at each stop for every lambda value, a GF-solver plan a schedule for "
      "every pair of factors, the dive's and its earlier dives'). Use fewer lambda values or labels per depth in "
      "the frontier settings, or shorten the bottom times, and plan again.",
      std::nullopt};
}

// Call this only once the budget has refused something: whatever is not a spent row count is put
// down to the searches. When both have run out, the row sentence is given.
plan::UnresolvablePlan request_refusal(const RequestBudget& spent) {
  return spent.rows_spent() ? request_too_long_failure() : search_too_long_failure();
}

}  // namespace quorvane::deco
