/*
 * Turns a planner note into the parts of an issue: code, severity, time and English message. Each
 * public function that takes a note visits the variant once. Code and severity come from constants
 * on the note's type, with one severity judged by value; time comes from a field found by the
 * TimedNote concept, and the message from the text_of overload for that type. The overloads share
 * number formatters and `cap`, which sends gas labels through capitalize_first. No state is kept,
 * so calls need no order. A new kind needs a text_of overload, or the visit in plan_note_text does
 * not compile.
 */
#include "plan/plan_note.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <concepts>
#include <type_traits>

#include "text/format.hpp"

namespace quorvane::plan {
namespace {

using text::fixed;

// The digit in each helper's name is the number of decimals passed to `fixed`. Depths and rates
// mostly take none, gas densities one and oxygen pressures mostly two. Changing a helper changes
// each message that uses it, so to alter one message pick another helper there.
std::string f0(double v) { return fixed(v, 0); }
// Minute figures are snapped first, so a time built from thirds of a minute
// reads like the half it stands for.
std::string m0(double minutes) { return fixed(text::snap_minutes(minutes), 0); }
std::string f1(double v) { return fixed(v, 1); }
std::string f2(double v) { return fixed(v, 2); }
// Declared in the header and defined further down, outside the unnamed namespace. Labels that
// start with a digit, such as "32%" or "18/45", come back unchanged, so gas labels can go through
// here without a check.
std::string cap(const std::string& label) { return capitalize_first(label); }

// One overload per note kind: the message of the primary plan.

std::string text_of(const note::DescentRateHigh& n) {
  // Both arguments are text by the time they fill the braces, so swapping them would still compile
  // and give a false message. A rate of 25 against 20 reads "Descent rate 25 m/min exceeds
  // recommended 20 m/min".
  return fmt::format("Descent rate {} m/min exceeds recommended {} m/min", f0(n.rate_m_per_min),
                     f0(n.recommended_m_per_min));
}
std::string text_of(const note::AscentRateToFirstStopHigh& n) {
  return fmt::format("Ascent rate {} m/min (max depth → first stop) exceeds recommended {} m/min",
                     f0(n.rate_m_per_min), f0(n.recommended_m_per_min));
}
std::string text_of(const note::AscentRateBetweenStopsHigh& n) {
  return fmt::format("Between-stop ascent rate {} m/min exceeds recommended {} m/min", f0(n.rate_m_per_min),
                     f0(n.recommended_m_per_min));
}
std::string text_of(const note::AscentRateToSurfaceHigh& n) {
  return fmt::format("Final ascent rate {} m/min (last stop → surface) exceeds recommended {} m/min",
                     f0(n.rate_m_per_min), f0(n.recommended_m_per_min));
}
std::string text_of(const note::TransitRequiredDecoStops& n) {
  return fmt::format("Transit from {}m to {}m required mandatory decompression stops", f0(n.from_depth_m),
                     f0(n.to_depth_m));
}
// Both branches say the schedule was cut short but name different remedies: the Thalmann
// multiplier and GF low under the hybrid ceiling, GF_high otherwise. The flag has to match the
// ceiling that was in force, or the diver is told to change the wrong setting.
std::string text_of(const note::DecompressionDoesNotClear& n) {
  if (n.hybrid_ceiling) {
    return fmt::format(
        "Decompression does not clear at {} m under the hybrid ceiling: the combined ceiling never rises above the "
        "next stop. Ascent schedule truncated - lower the Thalmann conservatism multiplier, raise GF low or add a "
        "higher-O₂ decompression gas.",
        f0(n.stop_depth_m));
  }
  return fmt::format(
      "Decompression does not clear at {} m with the configured gradient factors and available gas: the "
      "surfacing ceiling never drops below the stop. Ascent schedule truncated - increase GF_high or add a "
      "higher-O₂ decompression gas.",
      f0(n.stop_depth_m));
}
// The parameter has no name because the note has no fields. The overload must exist all the same,
// since the message is picked by type.
std::string text_of(const note::NoGasConfigured&) {
  return "No gas mixes configured. Please add at least one gas mix.";
}
std::string text_of(const note::Ppo2BottomExceeded& n) {
  return fmt::format("ppO₂ {} bar exceeds bottom limit {} bar at {}m (level {})", f2(n.ppo2_bar),
                     f1(n.bottom_limit_bar), f0(n.depth_m), n.level_number);
}
// The 1.6 is part of the sentence, not a field. The same figure is written into the gas-switch and
// flush messages and compared against in plan_issue_severity, so a new limit has to be changed in
// each of these places.
std::string text_of(const note::Ppo2AbsoluteExceeded& n) {
  return fmt::format("ppO₂ {} bar exceeds absolute limit 1.6 bar", f2(n.ppo2_bar));
}
std::string text_of(const note::GasSwitchPpo2Exceeded& n) {
  return fmt::format("Switching to {} at {} m puts oxygen pressure at {} bar, past the 1.6 ceiling",
                     cap(n.gas_label), f0(n.depth_m), f2(n.ppo2_bar));
}
// The limit's value comes from the note, but the body it is credited to is fixed text. A limit
// taken from another source would need new wording too.
std::string text_of(const note::GasDensityAboveLimit& n) {
  return fmt::format(
      "{} is too dense this deep: {} g/L, past the NEDU limit of {} g/L. Adding helium is highly recommended.",
      cap(n.gas_label), f1(n.density_g_per_l), f1(n.limit_g_per_l));
}
std::string text_of(const note::GasDensityAboveAdvisory& n) {
  return fmt::format(
      "{} is getting dense this deep: {} g/L, past the SPUMS advisory of {} g/L. Consider adding helium.",
      cap(n.gas_label), f1(n.density_g_per_l), f1(n.advisory_g_per_l));
}
// The flag picks the wording only; the issue code and the severity are the same on the loop and on
// open circuit.
std::string text_of(const note::HeliumFreeGasTooDeep& n) {
  if (n.on_loop) {
    return fmt::format("{} diluent past {} m on the loop: add helium for this depth.", cap(n.gas_label),
                       f0(n.depth_m));
  }
  return fmt::format("{} past {} m on open circuit: add helium for this depth.", cap(n.gas_label), f0(n.depth_m));
}
std::string text_of(const note::HpnsRisk& n) {
  return fmt::format("HPNS risk below {} m on {}: slow the descent, and consider adding nitrogen to the mix.",
                     f0(n.depth_m), cap(n.gas_label));
}
// `switch_kind` and `violations` go in as they are, so they must already fit the sentence: the
// first follows "risk on the", the second ends the message after the colon, and no full stop is
// added here.
std::string text_of(const note::IsobaricCounterDiffusion& n) {
  return fmt::format("Counterdiffusion risk on the {} from {} to {} at {} m: {}", n.switch_kind,
                     cap(n.from_gas_label), cap(n.to_gas_label), f0(n.depth_m), n.violations);
}
// `pressure_text` brings its own leading space, so its braces sit directly after the L. With 300
// litres and " (43.5 bar)" the message ends "You need 300 L (43.5 bar) more"; with an empty text
// it ends "You need 300 L more".
std::string text_of(const note::GasShort& n) {
  return fmt::format("{} runs out before the dive ends. You need {} L{} more", cap(n.gas_label), n.litres,
                     n.pressure_text);
}
// Here the litres are the amount taken out of the reserve, not an amount that is missing.
// `reserve_rule` lands between "your" and "rule", so it should hold the rule's name without that
// word.
std::string text_of(const note::GasIntoReserve& n) {
  return fmt::format("{} finishes {} L{} into its reserve, which your {} rule keeps back", cap(n.gas_label),
                     n.litres, n.pressure_text, n.reserve_rule);
}
std::string text_of(const note::LoopGasShort& n) {
  return fmt::format("{} runs out before the loop is done. You need {} L more", cap(n.gas_label), n.litres);
}
// The multiple arrives as text and keeps the decimals it was given: "2" reads "the 2× reserve",
// not "2.0×".
std::string text_of(const note::LoopGasThin& n) {
  return fmt::format("{} covers the loop but not the {}× reserve this plan asks for", cap(n.gas_label),
                     n.reserve_multiple);
}
std::string text_of(const note::CnsLimitExceeded& n) {
  return fmt::format("Oxygen exposure reaches {}% of the CNS limit", f0(n.cns_percent));
}
// `cns_percent` is already a percentage: 85 reads "CNS 85% exceeds 80% advisory". A fraction such
// as 0.85 would lose its meaning once the decimals are dropped. The 80 here, like the 300 and 200
// in the OTU messages, is fixed text that must agree with the test that raises the note.
std::string text_of(const note::CnsAdvisoryExceeded& n) {
  return fmt::format("CNS {}% exceeds 80% advisory", f0(n.cns_percent));
}
std::string text_of(const note::OtuLimitExceeded& n) {
  return fmt::format("OTU {} exceeds 300 single-dive limit", f0(n.otu));
}
std::string text_of(const note::OtuAdvisoryExceeded& n) {
  return fmt::format("OTU {} exceeds 200 advisory", f0(n.otu));
}
std::string text_of(const note::ScrubberDurationNotPositive& n) {
  return fmt::format("Scrubber duration {} min is not positive; scrubber tracking disabled", m0(n.duration_min));
}
// Remaining time comes first and rated time second, and both are doubles, so the order is easy to
// mix up. With 30 left of 180 the text reads "Scrubber within 30 min of its 180 min rated
// duration".
std::string scrubber_near_text(double remaining_min, double rated_min) {
  return fmt::format("Scrubber within {} min of its {} min rated duration", m0(remaining_min), m0(rated_min));
}
std::string text_of(const note::ScrubberNearCaution& n) { return scrubber_near_text(n.remaining_min, n.rated_min); }
std::string text_of(const note::ScrubberNearCritical& n) { return scrubber_near_text(n.remaining_min, n.rated_min); }
// `excess_min` is the time past the rating, not the total use: a 180 min scrubber used for 200 min
// needs 20 here.
std::string text_of(const note::ScrubberDurationExceeded& n) {
  return fmt::format("Scrubber rated duration {} min exceeded by {} min at surfacing", m0(n.rated_min),
                     m0(n.excess_min));
}
// The index is written as given, with no shift for counting from 1.
std::string text_of(const note::AirBreakGasIndexOutOfRange& n) {
  return fmt::format("Air-break gas index {} is out of range ({} gas(es) configured); air breaks disabled.",
                     n.gas_index, n.gas_count);
}
std::string text_of(const note::AirBreakDurationsNotPositive&) {
  return "Air-break interval and break durations must both be positive; air breaks disabled.";
}
std::string text_of(const note::AirBreakNeedsBreakGas&) {
  return "Air breaks on an open-circuit plan need a break gas: a break setpoint is a closed-circuit setting and "
         "no break was taken. Select the cylinder the break is breathed from.";
}
std::string text_of(const note::LoopHandoffToOpenCircuit& n) {
  return fmt::format(
      "The loop cannot hold its target shallower than {}m - this scenario leaves the loop there and finishes on "
      "open circuit",
      f1(n.depth_m));
}
// The bail depth is printed first although it is the second field. Bailing at 60 m with the first
// breathable depth at 40 m reads "No bailout gas is breathable at 60 m. This scenario assumes the
// loop keeps working until 40 m."
std::string text_of(const note::BailoutGasNotBreathableBelow& n) {
  return fmt::format(
      "No bailout gas is breathable at {} m. This scenario assumes the loop keeps working until {} m. Carry a "
      "bailout mix that reaches the bail depth.",
      f0(n.bail_depth_m), f0(n.depth_m));
}
// The limit is a whole number and is printed directly, while the margin is a double and goes
// through m0. A limit of 3 min inside a 5 min margin leaves no time to plan, which is why the 0
// min at depth can be fixed text.
std::string text_of(const note::NoDecoTimeExhausted& n) {
  return fmt::format(
      "{} gets 0 min at depth: after what came before it, its no-decompression limit is {} min, inside the {} min "
      "margin. Shorten or raise the earlier levels, or lower the margin.",
      n.level_label, n.limit_min, m0(n.margin_min));
}
std::string text_of(const note::NoDecoLimitBeyondCap& n) {
  return fmt::format(
      "{} is planned for {} min: its no-decompression limit is longer than the {} min the planner searches, so "
      "the time was capped there. Set the time in minutes if you mean to stay longer.",
      n.level_label, m0(n.planned_min), n.search_cap_min);
}
// `margin_min` is the margin the level was planned with, not the one entered. The refused value,
// which may be NaN, must not be put here, because the sentence opens by stating the margin in use.
std::string text_of(const note::NoDecoMarginInvalid& n) {
  return fmt::format(
      "{} uses a {} min no-stop margin: the margin entered was negative or not a number, and a level is never "
      "planned past its no-decompression limit.",
      n.level_label, m0(n.margin_min));
}
// Prints the temperature that was turned down. The 0 °C used in its place and the -5 to 50 °C
// range are fixed text, so they have to agree with the stage that raises the note.
std::string text_of(const note::GasTemperatureOutOfRange& n) {
  return fmt::format(
      "Gas density judged at 0 °C: a water temperature of {} °C is outside -5 to 50 °C, so it was not applied.",
      f0(n.water_temperature_c));
}
std::string text_of(const note::SeriesStartTimeMissing&) {
  return "Repetitive dives were supplied without a start time for this dive, so the surface interval is unknown. "
         "Planned from full desaturation - the real obligation will be longer.";
}
std::string text_of(const note::SeriesTruncated& n) {
  return fmt::format(
      "Series truncated to the {} most recent preceding dives ({} were supplied); earlier dives contribute "
      "negligible residual loading.",
      n.dives_kept, n.dives_supplied);
}
// `minutes` is the size of the overlap as a positive number, since the text already says "before":
// 12 reads "starts 12 min before the previous dive surfaces". The test asks whether a dive number
// is present, so a number of 0 would still be printed.
std::string text_of(const note::SeriesNegativeSurfaceInterval& n) {
  if (n.dive_number) {
    return fmt::format(
        "Dive {} starts {} min before the previous dive surfaces; treated as an immediate re-entry with no "
        "surface interval.",
        *n.dive_number, m0(n.minutes));
  }
  return fmt::format(
      "This dive starts {} min before the previous dive surfaces; treated as an immediate re-entry with no "
      "surface interval.",
      m0(n.minutes));
}
// Unlike the overlap above, this value keeps its sign, because the sentence goes on to call the
// interval negative.
std::string text_of(const note::SurfaceIntervalManualNegative& n) {
  return fmt::format(
      "A surface interval of {} min was set by hand; a negative interval is not a time on the surface, so it was "
      "treated as an immediate re-entry.",
      m0(n.interval_min));
}
// Expects `interval_min` to be above `derived_min`. With 120 set by hand against 90 derived, the
// plan credits 30 min more at the surface, which is why the text says the schedule is shorter.
std::string text_of(const note::SurfaceIntervalManualExceedsDerived& n) {
  return fmt::format(
      "Surface interval set by hand to {} min; the dive times entered imply only {} min. This schedule assumes "
      "the longer interval, so it is shorter than those times alone would give.",
      m0(n.interval_min), m0(n.derived_min));
}
std::string text_of(const note::VpmNotImplemented&) {
  return "VPM-B is not yet implemented - results shown are Bühlmann ZHL-16C. Please update your algorithm "
         "selection.";
}
std::string text_of(const note::FrontierNoFeasibleSchedule&) {
  return "Hybrid Frontier: frontier solver found no feasible schedule. Bühlmann ZHL-16C fallback used.";
}
std::string text_of(const note::FrontierFallbackSeriesApproximate&) {
  return "Frontier fallback: tissue loading carried to a later dive in this series is approximate - it is taken "
         "at the end of bottom time, not at the surface. Re-plan this dive on a different algorithm before "
         "relying on the surface interval that follows it.";
}
std::string text_of(const note::HybridModelDisagreement& n) {
  return fmt::format("Hybrid Frontier: maximum model disagreement {}m - consider a more conservative schedule.",
                     f1(n.disagreement_m));
}
std::string text_of(const note::FrontierSearchClockGuard&) {
  return "Frontier search: stopped by the clock before it finished, as this computer was too slow or too busy, so "
         "this schedule can differ on another computer or under another load. Plan again when the computer is "
         "less busy.";
}
// `cause` opens the message without being capitalised, and a full stop is added after `detail`, so
// `detail` should not end in one.
std::string text_of(const note::HybridFallback& n) {
  return fmt::format("{}: {}. Bühlmann ZHL-16C fallback used.", n.cause, n.detail);
}
std::string text_of(const note::BailoutScenariosOmittedRuntime& n) {
  return fmt::format(
      "{} bailout scenario(s) omitted - runtime beyond {}× the loop plan ({} min) is treated as not survivable",
      n.scenarios_omitted, f0(n.runtime_multiple), m0(n.loop_runtime_min));
}
// `gas_limit` is the threshold, not the number of gases in the plan: 4 reads "More than 4
// open-circuit-capable gases".
std::string text_of(const note::BailoutCombinationsOmitted& n) {
  return fmt::format(
      "More than {} open-circuit-capable gases - combination scenarios omitted (planned: all gases and each "
      "individual gas)",
      n.gas_limit);
}
std::string text_of(const note::OverrunRowsTruncated& n) {
  return fmt::format("{} overrun row(s) omitted - the overrun set is capped at {} scenarios", n.rows_omitted,
                     n.scenario_cap);
}
std::string text_of(const note::ContingencyTargetBelowMinimum& n) {
  return fmt::format(
      "A {} bar hand-flown target is below the {} bar minimum this planner will plan - no contingency scenario "
      "was enumerated",
      f2(n.target_bar), f2(n.minimum_bar));
}
std::string text_of(const note::ContingencyNoLoopGas&) {
  return "No gas in this plan can be flown on the loop - no contingency scenario was enumerated";
}
// The stage supplies the whole message, so nothing is formatted or capitalised here.
std::string text_of(const note::ContingencyScenarioFailed& n) { return n.text; }
std::string text_of(const note::ContingencyWorstCaseGuidance&) {
  return "If you can leave, the worst moment to lose oxygen is the last one. If you cannot leave, the worst moment "
         "is the first one. The planner shows you both because they are different dives.";
}
std::string text_of(const note::ContingencyWorstCaseSummary& n) {
  std::string out = fmt::format("O₂ failure, worst case for decompression: {} - TTS {} min against a {} min loop runtime.",
                                n.scenario_label, m0(n.tts_min), m0(n.loop_runtime_min));
  // The added sentence starts with a space because it follows the full stop of the first. Without
  // a gas worst case the decompression sentence stands alone.
  if (n.gas_worst_case) {
    out += fmt::format(" Worst case for gas: {} - up to {} L.", n.gas_worst_case->scenario_label,
                       f0(n.gas_worst_case->litres));
  }
  return out;
}
// Integer division rounds the first part down and the subtraction gives the rest to the last part,
// so the two add up to the cap even when it is odd: 25 gives the first 12 and the last 13. The
// split must match the way the list is really cut.
std::string text_of(const note::ContingencyScenariosCapped& n) {
  return fmt::format(
      "{} contingency scenario(s) omitted - the set was capped at {}. The first {} and the last {} failure points "
      "of the list are kept.",
      n.scenarios_omitted, n.cap, n.cap / 2, n.cap - n.cap / 2);
}
// `gas_text` goes in without `cap`, here and in the contingency messages below, as it stands in
// the middle of a sentence.
std::string text_of(const note::ContingencyLoopOpenCircuitBelow& n) {
  return fmt::format(
      "Shallower than {} m the loop cannot hold {} bar on {} - it is an open circuit with extra steps, and this "
      "scenario's gas figure is the open-circuit one there.",
      f1(n.depth_m), f2(n.target_bar), n.gas_text);
}
std::string text_of(const note::ContingencyHypoxicLoop& n) {
  return fmt::format(
      "Hypoxic loop: {} bar at {} m on {}. This schedule is planned, but the loop is not breathable at that depth.",
      f2(n.loop_ppo2_bar), f1(n.depth_m), n.gas_text);
}
std::string text_of(const note::ContingencyNearHypoxicLoop& n) {
  return fmt::format(
      "The loop falls to {} bar at {} m on {} - close to hypoxic, and the model does not include the extra dip a "
      "fast ascent produces.",
      f2(n.loop_ppo2_bar), f1(n.depth_m), n.gas_text);
}
// The two pressures mean opposite things: `flush_ppo2_bar` is what a full loop volume would give,
// `held_ppo2_bar` what the schedule assumes. Swapping them would turn the warning round.
std::string text_of(const note::ContingencyFlushPpo2Excessive& n) {
  return fmt::format(
      "Do not flush {} at {} m - a full loop volume of it there is {} bar, well past the 1.6 bar limit. This "
      "schedule assumes small manual additions holding {} bar, nothing more.",
      n.gas_text, f0(n.depth_m), f1(n.flush_ppo2_bar), f2(n.held_ppo2_bar));
}
std::string text_of(const note::ContingencyToxicityLowerBound& n) {
  return fmt::format(
      "CNS and OTU on this scenario are a lower bound - the loop is not at a controlled setpoint. A flush on {} at "
      "{} m is {} bar.",
      n.gas_text, f0(n.depth_m), f1(n.flush_ppo2_bar));
}
// The helium shares are percentages, not fractions: 35 and 0 read "carries 35% helium against the
// plug's 0%".
std::string text_of(const note::ContingencyLoopConversionAssumed& n) {
  return fmt::format(
      "This schedule assumes the loop has been fully converted to {}. The plan's diluent carries {}% helium "
      "against the plug's {}%, and the real loop is a blend of the two for the first few adds.",
      n.gas_text, f0(n.diluent_he_percent), f0(n.plug_he_percent));
}
std::string text_of(const note::ContingencyModelScope&) {
  return "Outside this model: the extra ppO₂ dip during a fast ascent, workload variation within a segment, the "
         "gas left behind by an incomplete flush, the loop's own composition history, and whether the diver "
         "actually holds the target or the cadence.";
}
// The multiple is printed, not worked out here, so it has to agree with the two times: 180 min
// against 60 min goes with 3.0x.
std::string text_of(const note::ContingencyRuntimeMultiple& n) {
  return fmt::format(
      "This scenario runs {}x the loop plan ({} min against {} min). It is not dropped - a long manual-loop "
      "decompression is the answer, not an impossibility - but the scrubber, not the gas, is what limits it.",
      f1(n.runtime_multiple), m0(n.scenario_min), m0(n.loop_plan_min));
}
std::string text_of(const note::BailoutAlgorithmUnsupported&) {
  return "Bailout planning supports the Bühlmann and Thalmann algorithms.";
}
std::string text_of(const note::BailoutNoOcCapableGas&) {
  return "Add an OC bailout or diluent bailout gas to plan bailout scenarios.";
}
// Rounds through `whole_half_away` and not f0, so 40.5 m reads 41. The next message does the same,
// which keeps the two in step for one dive.
std::string text_of(const note::GasSetNoBreathableAtMaxDepth& n) {
  return fmt::format("No gas can be breathed at the plan's maximum depth ({} m). Adjust your mixes or the depth.",
                     text::whole_half_away(n.max_depth_m));
}
std::string text_of(const note::GasSetNoBailoutAtMaxDepth& n) {
  return fmt::format(
      "No open-circuit bailout reaches {} m. Deliberate on a dual-rebreather dive; otherwise carry a bailout mix "
      "that reaches the bottom.",
      text::whole_half_away(n.max_depth_m));
}
// The open-circuit text states that the dive has decompression stops, so without `closed_circuit`
// the note should be raised only for a dive that has them.
std::string text_of(const note::GasSetNoDecoGas& n) {
  if (n.closed_circuit) {
    return "No open-circuit deco gas: a bailout ascent from this dive would have no gas to decompress on.";
  }
  return "This dive has decompression stops and no deco gas: every stop is on the bottom gas.";
}
std::string text_of(const note::Ppo2BelowHypoxicFloor& n) {
  // Floored, not rounded: 0.1599 bar must read 0.15, never the 0.16 floor.
  const double floored = std::floor(n.ppo2_bar * 100.0) / 100.0;
  // The value is cut to two decimals before f2 writes it, so there is no third decimal left to
  // round up: 0.1599 × 100 is 15.99, floored to 15, and divided back to 0.15.
  return fmt::format(
      "Not enough oxygen to stay conscious: {} gives ppO₂ {} bar at {} m, below the 0.16 bar floor. Carry a "
      "travel or deco gas that is breathable at this depth.",
      cap(n.gas_label), f2(floored), f0(n.depth_m));
}
// The loop pressure is printed twice, as what the loop runs at and as what the exposure is counted
// at. One field serves both, so the message holds only while the exposure is counted at the loop's
// own pressure.
std::string text_of(const note::DiluentPpo2AboveSetpoint& n) {
  return fmt::format(
      "The loop runs at {} bar at {} m, not the {} bar setpoint: {} alone carries that much oxygen there. Oxygen "
      "exposure is counted at {} bar. Use a leaner diluent for this depth.",
      f2(n.loop_ppo2_bar), f0(n.depth_m), f2(n.setpoint_bar), cap(n.gas_label), f2(n.loop_ppo2_bar));
}
std::string text_of(const note::LevelTimeZero& n) {
  return fmt::format(
      "Level {} has 0 min at depth: the plan touches it and leaves. Check the time if you meant to stay.",
      n.level_number);
}
// Expects `mod_m` to be shallower than `last_stop_m`. With a MOD of 4 m and a last stop at 6 m,
// the stop is still too deep for the gas and no shallower stop follows, so the switch does not
// come. The 3 m in the advice is fixed text.
std::string text_of(const note::DecoGasNeverBreathed& n) {
  return fmt::format(
      "{} is never breathed: its MOD at {} bar is {} m, shallower than the {} m last stop. Use a 3 m last stop, or "
      "a {} bar limit for this gas.",
      cap(n.gas_label), f2(n.ppo2_limit_bar), f0(n.mod_m), f0(n.last_stop_m), f2(n.suggested_limit_bar));
}
// The text calls the plan not survivable whatever the multiple is, so the threshold for raising
// the note rests with the stage.
std::string text_of(const note::LossOfDecoTtsMultiple& n) {
  return fmt::format(
      "Without this gas the ascent takes {} min, {}x the planned {} min. This is not a survivable plan in "
      "practice: carry the deco gas. Most of the time is the {} m last stop waiting for the slowest tissues to "
      "clear on back gas.",
      m0(n.ascent_min), f1(n.multiple), m0(n.planned_ascent_min), f0(n.last_stop_m));
}

// Holds for a note type with a `time_min` member that converts to double. The name alone decides:
// a field renamed to something else still compiles, but its issues then silently lose their time.
template <class T>
concept TimedNote = requires(const T& n) {
  { n.time_min } -> std::convertible_to<double>;
};

}  // namespace

// `decay_t` strips the const reference from the type of `n`, since `::code` cannot be looked up in
// a reference type. As with the other visits here, a variant left valueless by an exception makes
// std::visit throw std::bad_variant_access.
PlanIssueCode plan_issue_code(const PlanNote& note) {
  return std::visit([](const auto& n) { return std::decay_t<decltype(n)>::code; }, note);
}

Severity plan_issue_severity(const PlanNote& note) {
  return std::visit(
      [](const auto& n) {
        using T = std::decay_t<decltype(n)>;
        // This kind has no `severity` constant, so `T::severity` would not compile for it; `if
        // constexpr` discards that branch.
        if constexpr (std::is_same_v<T, note::DiluentPpo2AboveSetpoint>) {
          // Strictly above, tested on the stored value and not on the rounded text: 1.6 gives a
          // Warning and 1.61 an Error. A NaN compares false and gives a Warning.
          return n.loop_ppo2_bar > 1.6 ? Severity::Error : Severity::Warning;
        } else {
          return T::severity;
        }
      },
      note);
}

std::optional<double> note_time(const PlanNote& note) {
  // The return type is spelled out because std::visit needs the same type from each alternative,
  // while the two branches return a double and nullopt.
  return std::visit(
      [](const auto& n) -> std::optional<double> {
        // A plain `if` would not compile for kinds without the field. A time of 0 is still a time
        // and comes back as 0, not as nullopt.
        if constexpr (TimedNote<std::decay_t<decltype(n)>>) {
          return n.time_min;
        } else {
          return std::nullopt;
        }
      },
      note);
}

std::string plan_note_text(const PlanNote& note) {
  // The lambda is needed because an overloaded name such as text_of cannot be passed to std::visit
  // by itself.
  return std::visit([](const auto& n) { return text_of(n); }, note);
}

// ASCII is handled by hand, and ICU is used only when the first byte is 0x80 or above. The rest of
// the text is carried over byte for byte, and the failure paths return the whole text as it came.
std::string capitalize_first(std::string_view text) {
  // Must come first, since front() on an empty view is undefined.
  if (text.empty()) return {};
  // Plain char may be signed. Without the cast, a byte of a multi-byte character could be negative
  // and pass the ASCII test below.
  const auto first = static_cast<unsigned char>(text.front());
  if (first < 0x80) {
    std::string out(text);
    // A range test and not toupper, so the C locale has no say.
    if (first >= 'a' && first <= 'z') out.front() = static_cast<char>(first - 'a' + 'A');
    return out;
  }
  // A non-ASCII first character: decode it and apply ICU's full upper-case
  // mapping ("ß" -> "SS"). Anything ICU cannot take is left as it is.
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  // A UTF-8 character takes at most four bytes, so no more are needed. The cap also keeps the cast
  // to int32_t in range for long texts, and the text's own size keeps the decoder from reading
  // past a short one.
  const int32_t length = static_cast<int32_t>(std::min<std::size_t>(text.size(), 4));
  int32_t end = 0;
  UChar32 c = 0;
  // Moves `end` past the character and sets `c` to its code point, or to a negative value for
  // malformed bytes. For "ß" that is U+00DF with `end` at 2.
  U8_NEXT(bytes, end, length, c);
  if (c < 0 || !u_isalpha(c)) return std::string(text);
  // Two units are enough, since a code point above U+FFFF takes a surrogate pair and others take
  // one unit. The append macro checks no bounds and relies on the test above having refused a
  // malformed `c`.
  UChar source[2];
  int32_t source_length = 0;
  U16_APPEND_UNSAFE(source, source_length, c);
  UChar upper[8];
  UErrorCode status = U_ZERO_ERROR;
  // The result may be longer than the source: "ß" is one unit and gives two. A result too long for
  // the buffer would set a failing status, and the text would go back unchanged.
  const int32_t upper_length = u_strToUpper(upper, 8, source, source_length, "", &status);
  if (U_FAILURE(status)) return std::string(text);
  char utf8[32];
  int32_t utf8_length = 0;
  // The length is passed in, so `upper` needs no terminating zero, and the number of bytes written
  // comes back in `utf8_length`.
  u_strToUTF8(utf8, sizeof utf8, &utf8_length, upper, upper_length, &status);
  if (U_FAILURE(status)) return std::string(text);
  std::string out(utf8, static_cast<std::size_t>(utf8_length));
  // Continues after the bytes of the original character, not after the length of its replacement:
  // "ßa" becomes "SS" plus "a".
  out.append(text.substr(static_cast<std::size_t>(end)));
  return out;
}

}  // namespace quorvane::plan
