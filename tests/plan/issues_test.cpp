/*
 * Follows a planner finding from typed note to JSON. A note is one of a fixed set of kinds, and
 * its kind index fixes its issue code; the note also yields a severity, a message and, for some
 * kinds, a time. make_plan_issue combines these with a scope, which names the plan the issue
 * belongs to and shapes the wording. Issues gather in a list, where push_issue appends and
 * push_issue_once first looks for the same code, and the list is then written as JSON. The tables
 * state codes and texts literally, so reordering an enum or rewording a sentence shows up here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "json/write.hpp"
#include "plan/issue_codes.hpp"
#include "plan/plan_issue.hpp"
#include "plan/plan_note.hpp"
#include "plan/result_json.hpp"
#include "text/format.hpp"

namespace quorvane::plan {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Every note kind, default-built, in kind order.
template <std::size_t... I>
std::vector<PlanNote> all_kinds(std::index_sequence<I...>) {
  // Each index in the pack builds the alternative at that position, so element k of the vector is
  // kind k, which the table tests rely on. Every alternative must be default-constructible for
  // this to compile.
  return {PlanNote(std::in_place_index<I>)...};
}
// The full run from 0 to kPlanNoteKindCount - 1, so a kind added to that count is tested without a
// change here.
std::vector<PlanNote> all_kinds() { return all_kinds(std::make_index_sequence<kPlanNoteKindCount>{}); }

TEST(IssueCodes, NinetyOneCodesWithTheirNames) {
  EXPECT_EQ(issue_code_name(PlanIssueCode::Unspecified), "unspecified");
  EXPECT_EQ(issue_code_name(PlanIssueCode::LevelTimeZero), "levelTimeZero");
  // The numbers are pinned as well as the names, because inserting an enumerator in the middle
  // would silently shift every later code.
  EXPECT_EQ(static_cast<int>(PlanIssueCode::LevelTimeZero), 84);
  EXPECT_EQ(issue_code_name(PlanIssueCode::DecompressionDoesNotClear), "decompressionDoesNotClear");
  EXPECT_EQ(static_cast<int>(PlanIssueCode::IsobaricCounterDiffusion), 13);
  EXPECT_EQ(issue_code_name(PlanIssueCode::MixHeliumFreeTooDeep), "mixHeliumFreeTooDeep");
  // Ties the count to the last enumerator, so adding a code after it and raising the count fails
  // here until the test names the new last one.
  EXPECT_EQ(static_cast<std::size_t>(PlanIssueCode::FrontierSearchClockGuard), kPlanIssueCodeCount - 1);
  EXPECT_EQ(issue_code_name(PlanIssueCode::HpnsRisk), "hpnsRisk");
  EXPECT_EQ(issue_code_name(PlanIssueCode::FrontierSearchClockGuard), "frontierSearchClockGuard");
  EXPECT_EQ(severity_name(Severity::Warning), "Warning");
  EXPECT_EQ(severity_name(Severity::Error), "Error");
  EXPECT_EQ(severity_name(Severity::Info), "Info");
  // Warning is zero, so a value-initialized Severity is a Warning.
  EXPECT_EQ(static_cast<int>(Severity::Warning), 0);

  std::set<std::string_view> names;
  // A set keeps one copy of equal names, so two codes sharing a name, or two falling back to the
  // same default, leave it short of the count.
  for (std::size_t i = 0; i < kPlanIssueCodeCount; ++i) names.insert(issue_code_name(static_cast<PlanIssueCode>(i)));
  EXPECT_EQ(names.size(), kPlanIssueCodeCount);
}

// The kind-to-code table follows a fixed rule; every planner code has exactly
// one kind and the tool codes have none.
TEST(PlanNotes, KindsMapToCodesByTheFixedRule) {
  const auto kinds = all_kinds();
  std::vector<int> kinds_per_code(kPlanIssueCodeCount, 0);
  for (std::size_t kind = 0; kind < kinds.size(); ++kind) {
    // Kinds run in blocks, each with its own offset to the code. Kinds 0 to 11 give 1 to 12, then
    // 12 and 13 jump to 87 and 89; kind 14 resumes at 13, 32 jumps to 76, 36 resumes at 31, and 68
    // starts at 82. The branch order matters, as a range test gives just an upper bound.
    int expected = 0;
    if (kind <= 11) expected = static_cast<int>(kind) + 1;
    else if (kind == 12) expected = 87;
    else if (kind == 13) expected = 89;
    else if (kind <= 31) expected = static_cast<int>(kind) - 1;
    else if (kind <= 35) expected = static_cast<int>(kind) + 44;
    else if (kind <= 67) expected = static_cast<int>(kind) - 5;
    else if (kind <= 72) expected = static_cast<int>(kind) + 14;
    else expected = static_cast<int>(kind) + 17;
    const auto code = plan_issue_code(kinds[kind]);
    EXPECT_EQ(static_cast<int>(code), expected) << "kind " << kind;
    ++kinds_per_code[static_cast<std::size_t>(code)];
  }
  // No kind may give these 17 codes. With 91 codes in all, that leaves 74, one for each kind.
  const std::set<int> tool_codes = {0, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 80, 81, 88};
  for (std::size_t code = 0; code < kPlanIssueCodeCount; ++code) {
    EXPECT_EQ(kinds_per_code[code], tool_codes.count(static_cast<int>(code)) ? 0 : 1) << "code " << code;
  }
}

// Severity is keyed by code name and time by kind index, and both are checked on default-built
// notes. A kind missing from both name lists is expected to be a Warning, so a new Error kind
// fails until it is listed.
TEST(PlanNotes, SeveritiesAndTimedKinds) {
  // diluentPpo2AboveSetpoint is not listed: its severity follows its pressure, and the
  // default-built note is expected to be a Warning.
  const std::set<std::string_view> errors = {
      "decompressionDoesNotClear",    "noGasConfigured",       "ppo2AbsoluteExceeded",
      "gasSwitchPpo2Exceeded",        "heliumFreeGasTooDeep",  "isobaricCounterDiffusion",
      "gasShort",                     "loopGasShort",          "cnsLimitExceeded",
      "otuLimitExceeded",             "scrubberDurationExceeded", "bailoutGasNotBreathableBelow",
      "contingencyTargetBelowMinimum", "contingencyNoLoopGas", "contingencyScenarioFailed",
      "contingencyHypoxicLoop",       "contingencyFlushPpo2Excessive", "bailoutAlgorithmUnsupported",
      "bailoutNoOcCapableGas",        "gasSetNoBreathableAtMaxDepth", "ppo2BelowHypoxicFloor",
      "lossOfDecoTtsMultiple"};
  const std::set<std::string_view> infos = {"levelTimeZero", "decoGasNeverBreathed"};
  // These are kind indices, so inserting a kind shifts every later entry. A timed kind reports a
  // time even when default-built, so having one depends on the kind and not on a value being set.
  const std::set<std::size_t> timed = {4,  7,  8,  9,  10, 11, 12, 13, 14, 24, 25, 26,
                                       30, 31, 42, 43, 56, 57, 58, 59, 60, 61, 68, 69};
  const auto kinds = all_kinds();
  for (std::size_t kind = 0; kind < kinds.size(); ++kind) {
    const auto name = issue_code_name(plan_issue_code(kinds[kind]));
    const Severity expected = errors.count(name) ? Severity::Error
                              : infos.count(name) ? Severity::Info
                                                  : Severity::Warning;
    EXPECT_EQ(plan_issue_severity(kinds[kind]), expected) << name;
    EXPECT_EQ(note_time(kinds[kind]).has_value(), timed.count(kind) == 1) << name;
  }
}

// The limit itself is not yet past it: 1.6 stays a Warning and 1.61 turns into an Error. NaN
// compares false with every number, so an unknown pressure does not raise an Error.
TEST(PlanNotes, DiluentAboveSetpointIsAnErrorOnlyAbove1point6Bar) {
  EXPECT_EQ(plan_issue_severity(note::DiluentPpo2AboveSetpoint{.loop_ppo2_bar = 1.6}), Severity::Warning);
  EXPECT_EQ(plan_issue_severity(note::DiluentPpo2AboveSetpoint{.loop_ppo2_bar = 1.61}), Severity::Error);
  EXPECT_EQ(plan_issue_severity(note::DiluentPpo2AboveSetpoint{.loop_ppo2_bar = kNaN}), Severity::Warning);
}

// Both notes carry the same numbers, and the sentence does not say which threshold was crossed, so
// the code has to tell the two apart.
TEST(PlanNotes, ScrubberCautionAndCriticalShareTheTextNotTheCode) {
  const PlanNote caution = note::ScrubberNearCaution{.remaining_min = 30, .rated_min = 180, .time_min = 150};
  const PlanNote critical = note::ScrubberNearCritical{.remaining_min = 30, .rated_min = 180, .time_min = 150};
  EXPECT_EQ(plan_note_text(caution), "Scrubber within 30 min of its 180 min rated duration");
  EXPECT_EQ(plan_note_text(critical), plan_note_text(caution));
  EXPECT_EQ(plan_issue_code(caution), PlanIssueCode::ScrubberNearCaution);
  EXPECT_EQ(plan_issue_code(critical), PlanIssueCode::ScrubberNearCritical);
  EXPECT_EQ(note_time(critical), 150.0);
}

struct TextCase {
  PlanNote note;
  const char* text;
};

// Each row goes through plan_note_text alone, with no scope prefix. Gas labels are capitalized in
// mid-sentence too, so "air" becomes "Air" after "Switching to", while labels starting with a
// digit stay as given.
TEST(PlanNotes, MessagesOfThePrimaryPlan) {
  // Exact halves go to the even digit in other rows too: 104.5 gives 104, 6.25 gives 6.2 and 3.25
  // gives 3.2. Values off the half go to the nearest, as 1.456 gives 1.46 and 95.4 gives 95. Rows
  // with unnamed values depend on field order: DescentRateHigh takes the rate first and the limit
  // second, and swapping the two would still compile.
  const std::vector<TextCase> cases = {
      // 22.5 is an exact half and goes to the even 22.
      {note::DescentRateHigh{22.5, 20}, "Descent rate 22 m/min exceeds recommended 20 m/min"},
      {note::DescentRateHigh{23.5, 20}, "Descent rate 24 m/min exceeds recommended 20 m/min"},
      {note::AscentRateToFirstStopHigh{12.4, 9},
       "Ascent rate 12 m/min (max depth → first stop) exceeds recommended 9 m/min"},
      {note::AscentRateToSurfaceHigh{6, 3},
       "Final ascent rate 6 m/min (last stop → surface) exceeds recommended 3 m/min"},
      {note::TransitRequiredDecoStops{.from_depth_m = 60, .to_depth_m = 21, .time_min = 30},
       "Transit from 60m to 21m required mandatory decompression stops"},
      {note::GasShort{.gas_label = "air", .litres = 850, .pressure_text = " (43.5 bar)"},
       "Air runs out before the dive ends. You need 850 L (43.5 bar) more"},
      {note::GasShort{.gas_label = "18/45", .litres = 313, .pressure_text = ""},
       "18/45 runs out before the dive ends. You need 313 L more"},
      {note::GasIntoReserve{.gas_label = "50%", .litres = 120, .pressure_text = " (10 bar)",
                            .reserve_rule = "Rule of thirds"},
       "50% finishes 120 L (10 bar) into its reserve, which your Rule of thirds rule keeps back"},
      {note::LoopGasThin{.gas_label = "Oxygen", .reserve_multiple = "1.5"},
       "Oxygen covers the loop but not the 1.5× reserve this plan asks for"},
      {note::Ppo2BottomExceeded{.ppo2_bar = 1.456, .bottom_limit_bar = 1.4, .depth_m = 40.4, .level_number = 2,
                                .time_min = 10},
       "ppO₂ 1.46 bar exceeds bottom limit 1.4 bar at 40m (level 2)"},
      {note::GasSwitchPpo2Exceeded{.gas_label = "air", .depth_m = 70, .ppo2_bar = 1.6806},
       "Switching to Air at 70 m puts oxygen pressure at 1.68 bar, past the 1.6 ceiling"},
      {note::GasDensityAboveLimit{.gas_label = "32%", .density_g_per_l = 6.25, .limit_g_per_l = 6.2},
       "32% is too dense this deep: 6.2 g/L, past the NEDU limit of 6.2 g/L. Adding helium is highly "
       "recommended."},
      {note::HeliumFreeGasTooDeep{.gas_label = "air", .depth_m = 45, .on_loop = true},
       "Air diluent past 45 m on the loop: add helium for this depth."},
      {note::HeliumFreeGasTooDeep{.gas_label = "air", .depth_m = 45, .on_loop = false},
       "Air past 45 m on open circuit: add helium for this depth."},
      {note::HpnsRisk{.depth_m = 150, .gas_label = "10/70"},
       "HPNS risk below 150 m on 10/70: slow the descent, and consider adding nitrogen to the mix."},
      {note::IsobaricCounterDiffusion{.switch_kind = "gas switch", .from_gas_label = "air",
                                      .to_gas_label = "18/45", .depth_m = 30, .violations = "N2 +60%"},
       "Counterdiffusion risk on the gas switch from Air to 18/45 at 30 m: N2 +60%"},
      {note::CnsLimitExceeded{104.5}, "Oxygen exposure reaches 104% of the CNS limit"},
      {note::AirBreakGasIndexOutOfRange{.gas_index = 4, .gas_count = 2},
       "Air-break gas index 4 is out of range (2 gas(es) configured); air breaks disabled."},
      {note::LoopHandoffToOpenCircuit{.depth_m = 6.25, .time_min = 40},
       "The loop cannot hold its target shallower than 6.2m - this scenario leaves the loop there and finishes "
       "on open circuit"},
      {note::NoDecoTimeExhausted{.level_label = "Level 2", .limit_min = 3, .margin_min = 5},
       "Level 2 gets 0 min at depth: after what came before it, its no-decompression limit is 3 min, inside "
       "the 5 min margin. Shorten or raise the earlier levels, or lower the margin."},
      {note::SeriesNegativeSurfaceInterval{.dive_number = 2, .minutes = 15},
       "Dive 2 starts 15 min before the previous dive surfaces; treated as an immediate re-entry with no "
       "surface interval."},
      {note::SeriesNegativeSurfaceInterval{.dive_number = std::nullopt, .minutes = 15},
       "This dive starts 15 min before the previous dive surfaces; treated as an immediate re-entry with no "
       "surface interval."},
      {note::HybridFallback{.cause = "Hybrid OC", .detail = "no gases configured"},
       "Hybrid OC: no gases configured. Bühlmann ZHL-16C fallback used."},
      {note::ContingencyScenarioFailed{"Plug at 40 m could not be planned"}, "Plug at 40 m could not be planned"},
      {note::ContingencyWorstCaseSummary{.scenario_label = "Fail at 30 min", .tts_min = 95.4,
                                         .loop_runtime_min = 60, .gas_worst_case = std::nullopt},
       "O₂ failure, worst case for decompression: Fail at 30 min - TTS 95 min against a 60 min loop runtime."},
      {note::ContingencyWorstCaseSummary{
           .scenario_label = "Fail at 30 min", .tts_min = 95.4, .loop_runtime_min = 60,
           .gas_worst_case = note::ContingencyWorstCaseSummary::GasWorstCase{"Fail at 10 min", 1234.6}},
       "O₂ failure, worst case for decompression: Fail at 30 min - TTS 95 min against a 60 min loop runtime. "
       "Worst case for gas: Fail at 10 min - up to 1235 L."},
      // Whole metres, halves away from zero, unlike the (0) values elsewhere.
      {note::GasSetNoBreathableAtMaxDepth{45.5},
       "No gas can be breathed at the plan's maximum depth (46 m). Adjust your mixes or the depth."},
      {note::GasSetNoBailoutAtMaxDepth{44.5},
       "No open-circuit bailout reaches 45 m. Deliberate on a dual-rebreather dive; otherwise carry a bailout "
       "mix that reaches the bottom."},
      {note::GasSetNoDecoGas{true},
       "No open-circuit deco gas: a bailout ascent from this dive would have no gas to decompress on."},
      {note::GasSetNoDecoGas{false},
       "This dive has decompression stops and no deco gas: every stop is on the bottom gas."},
      // Floored, never rounded up to the 0.16 floor.
      {note::Ppo2BelowHypoxicFloor{.gas_label = "10/70", .ppo2_bar = 0.1599, .depth_m = 3},
       "Not enough oxygen to stay conscious: 10/70 gives ppO₂ 0.15 bar at 3 m, below the 0.16 bar floor. Carry "
       "a travel or deco gas that is breathable at this depth."},
      {note::DiluentPpo2AboveSetpoint{.loop_ppo2_bar = 1.7, .depth_m = 70, .setpoint_bar = 1.3,
                                      .gas_label = "air"},
       "The loop runs at 1.70 bar at 70 m, not the 1.30 bar setpoint: Air alone carries that much oxygen there. "
       "Oxygen exposure is counted at 1.70 bar. Use a leaner diluent for this depth."},
      // The bail depth first, then the depth the loop is assumed to.
      {note::BailoutGasNotBreathableBelow{.depth_m = 45, .bail_depth_m = 60, .time_min = 28},
       "No bailout gas is breathable at 60 m. This scenario assumes the loop keeps working until 45 m. Carry a "
       "bailout mix that reaches the bail depth."},
      {note::LevelTimeZero{3},
       "Level 3 has 0 min at depth: the plan touches it and leaves. Check the time if you meant to stay."},
      {note::DecoGasNeverBreathed{.gas_label = "100%", .ppo2_limit_bar = 1.6, .mod_m = 5.8, .last_stop_m = 6,
                                  .suggested_limit_bar = 1.61},
       "100% is never breathed: its MOD at 1.60 bar is 6 m, shallower than the 6 m last stop. Use a 3 m last "
       "stop, or a 1.61 bar limit for this gas."},
      {note::LossOfDecoTtsMultiple{.ascent_min = 182, .multiple = 3.25, .planned_ascent_min = 56,
                                   .last_stop_m = 6},
       "Without this gas the ascent takes 182 min, 3.2x the planned 56 min. This is not a survivable plan in "
       "practice: carry the deco gas. Most of the time is the 6 m last stop waiting for the slowest tissues to "
       "clear on back gas."},
      // Values that are not numbers are shown as the formatter writes them.
      {note::DescentRateHigh{kNaN, kInf}, "Descent rate NaN m/min exceeds recommended inf m/min"},
  };
  for (const auto& c : cases) EXPECT_EQ(plan_note_text(c.note), c.text);
}

TEST(PlanNotes, CapitalizeFirstUpperCasesALeadingLetterOnly) {
  EXPECT_EQ(capitalize_first("air"), "Air");
  EXPECT_EQ(capitalize_first("Air"), "Air");
  EXPECT_EQ(capitalize_first("100%"), "100%");
  EXPECT_EQ(capitalize_first("18/45"), "18/45");
  EXPECT_EQ(capitalize_first(""), "");
  // é is two bytes in UTF-8 (C3 A9) and É differs in the second (C3 89), so the function has to
  // work on characters and not on the first byte.
  EXPECT_EQ(capitalize_first("éa"), "Éa");
  EXPECT_EQ(capitalize_first("ßx"), "SSx");  // the full mapping may give two characters
  // The literal is split because a hex escape takes in all hex digits after it, and "a" is one of
  // them.
  EXPECT_EQ(capitalize_first("\xff" "a"), "\xff" "a");  // not UTF-8: left alone
}

TEST(PlanIssues, ScopesNameTheirPlan) {
  // A bailout scope also carries when and where the bailout starts, and its name shows both; the
  // other scenario scopes are built from an id and a label.
  const PlanIssueScope bailout = scope::Bailout{
      .scenarioId = "b1", .label = "Plug at 40 m", .bailoutAtMin = 25.4, .bailoutDepthM = 40};
  const PlanIssueScope loss = scope::LossOfDeco{.scenarioId = "l1", .label = "EAN50"};
  const PlanIssueScope contingency = scope::Contingency{.scenarioId = "c1", .label = "Fail at 30 min"};
  const PlanIssueScope overrun = scope::Overrun{.scenarioId = "o1", .label = "+5 min"};

  // No name means no prefix: scoped_message then returns the message unchanged.
  EXPECT_EQ(plan_kind_name(scope::Primary{}), std::nullopt);
  EXPECT_EQ(plan_kind_name(bailout), "OC bailout plan (Plug at 40 m, from 40 m at 25 min)");
  EXPECT_EQ(scoped_message(loss, "CNS 84% exceeds 80% advisory"),
            "Loss of deco plan (EAN50) - CNS 84% exceeds 80% advisory");
  EXPECT_EQ(scoped_message(scope::Primary{}, "CNS 84% exceeds 80% advisory"), "CNS 84% exceeds 80% advisory");

  const PlanNote cns = note::CnsAdvisoryExceeded{84};
  EXPECT_EQ(make_plan_issue(cns, bailout).message,
            "OC bailout plan (Plug at 40 m, from 40 m at 25 min) - CNS 84% exceeds 80% advisory");
  EXPECT_EQ(make_plan_issue(cns, loss).message, "Loss of deco plan (EAN50) - CNS 84% exceeds 80% advisory");
  EXPECT_EQ(make_plan_issue(cns, contingency).message,
            "O₂ failure plan (Fail at 30 min) - CNS 84% exceeds 80% advisory");
  // An overrun's label is the whole prefix, without the word "plan" or brackets around it.
  EXPECT_EQ(make_plan_issue(cns, overrun).message, "+5 min - CNS 84% exceeds 80% advisory");

  // The issue takes code, severity and time from the note and keeps the full scope, so a reader of
  // the list needs neither the note nor its type. This note has no time, hence nullopt.
  const PlanIssue issue = make_plan_issue(cns, contingency);
  EXPECT_EQ(issue.code, PlanIssueCode::CnsAdvisoryExceeded);
  EXPECT_EQ(issue.severity, Severity::Warning);
  EXPECT_EQ(issue.timeMin, std::nullopt);
  EXPECT_EQ(issue.scope, contingency);
}

// A gas supply note in a scenario does not get the usual "name - primary text" form. The plan name
// becomes the subject of a sentence of its own, and the gas label keeps its case: "air", where the
// primary text has "Air".
TEST(PlanIssues, ScenarioGasSupplyTextsAreTheirOwn) {
  const PlanIssueScope loss = scope::LossOfDeco{.scenarioId = "l1", .label = "EAN50"};
  const PlanIssueScope overrun = scope::Overrun{.scenarioId = "o1", .label = "+5 min"};
  EXPECT_EQ(make_plan_issue(note::GasShort{.gas_label = "air", .litres = 850, .pressure_text = " (43.5 bar)"}, loss)
                .message,
            "Loss of deco plan (EAN50) does not have enough gas - air short by 850 L (43.5 bar)");
  EXPECT_EQ(make_plan_issue(note::GasIntoReserve{.gas_label = "air", .litres = 120, .pressure_text = " (10 bar)",
                                                 .reserve_rule = "Rule of thirds"},
                            overrun)
                .message,
            "+5 min finishes inside its reserve - air 120 L (10 bar) inside the Rule of thirds");
  EXPECT_EQ(make_plan_issue(note::LoopGasShort{.gas_label = "air", .litres = 40}, loss).message,
            "Loss of deco plan (EAN50) does not have enough loop gas - air short by 40 L");
  // Thin means enough for the loop but under the wanted multiple, so the text must not claim a
  // shortage.
  EXPECT_EQ(make_plan_issue(note::LoopGasThin{.gas_label = "Oxygen", .reserve_multiple = "2"}, loss).message,
            "Loss of deco plan (EAN50) is thin on loop gas - Oxygen is under the 2× reserve the plan asks for");
  // The primary plan keeps the capitalised primary text.
  EXPECT_EQ(make_plan_issue(note::LoopGasShort{.gas_label = "air", .litres = 40}, scope::Primary{}).message,
            "Air runs out before the loop is done. You need 40 L more");
}

TEST(PlanIssues, IssueCarriesTheNotesTime) {
  const PlanIssue issue =
      make_plan_issue(note::Ppo2AbsoluteExceeded{.ppo2_bar = 1.65, .time_min = 12.5}, scope::Primary{});
  EXPECT_EQ(issue.timeMin, 12.5);
  EXPECT_EQ(issue.severity, Severity::Error);
  EXPECT_EQ(issue.message, "ppO₂ 1.65 bar exceeds absolute limit 1.6 bar");
}

// The list tests steer by two inputs: the pressure sets the severity, with anything above 1.6 an
// Error, and the time tells which of several notes was kept. The other fields are fixed, so they
// cannot cause a difference.
PlanNote diluent_note(double loop_ppo2, double time_min) {
  return note::DiluentPpo2AboveSetpoint{
      .loop_ppo2_bar = loop_ppo2, .depth_m = 60, .setpoint_bar = 1.3, .gas_label = "air", .time_min = time_min};
}

// The diluent issue sits between two others, so a replacement that removed the old entry and
// appended the new one would show up as a changed order.
TEST(PushIssueOnce, AnErrorReplacesTheFirstNonErrorOfItsCodeInPlace) {
  std::vector<PlanIssue> issues;
  push_issue(issues, make_plan_issue(note::DescentRateHigh{25, 20}, scope::Primary{}));
  push_issue_once(issues, diluent_note(1.5, 10));
  push_issue(issues, make_plan_issue(note::CnsAdvisoryExceeded{85}, scope::Primary{}));
  ASSERT_EQ(issues.size(), 3u);
  EXPECT_EQ(issues[1].severity, Severity::Warning);

  push_issue_once(issues, diluent_note(1.7, 14));
  ASSERT_EQ(issues.size(), 3u);
  // The whole issue is replaced, message and time included, not just its severity: the kept time
  // is 14 and no longer 10.
  EXPECT_EQ(issues[1], make_plan_issue(diluent_note(1.7, 14), scope::Primary{}));
  EXPECT_EQ(issues[1].severity, Severity::Error);
  EXPECT_EQ(issues[1].timeMin, 14.0);
  EXPECT_EQ(issues[0].code, PlanIssueCode::DescentRateHigh);
  EXPECT_EQ(issues[2].code, PlanIssueCode::CnsAdvisoryExceeded);

  // A second Error of the code and a later Warning are both dropped.
  push_issue_once(issues, diluent_note(1.8, 20));
  push_issue_once(issues, diluent_note(1.5, 22));
  ASSERT_EQ(issues.size(), 3u);
  // Still 14, so neither the Error at 20 min nor the Warning at 22 min got in.
  EXPECT_EQ(issues[1].timeMin, 14.0);
}

TEST(PushIssueOnce, FirstNoteOfACodeWinsUnlessAnErrorFollowsANonError) {
  std::vector<PlanIssue> issues;
  push_issue_once(issues, diluent_note(1.7, 5));  // empty list: appended
  push_issue_once(issues, diluent_note(1.5, 8));
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].severity, Severity::Error);
  EXPECT_EQ(issues[0].timeMin, 5.0);

  // Two notes at exactly 1.6 are both Warnings, and equal severity is no reason to replace, so the
  // time stays 5.
  std::vector<PlanIssue> at_limit;
  push_issue_once(at_limit, diluent_note(1.6, 5));
  push_issue_once(at_limit, diluent_note(1.6, 8));
  ASSERT_EQ(at_limit.size(), 1u);
  EXPECT_EQ(at_limit[0].severity, Severity::Warning);
  EXPECT_EQ(at_limit[0].timeMin, 5.0);
}

TEST(PushIssueOnce, ComparesCodesOnlyAndPushIssueAlwaysAppends) {
  std::vector<PlanIssue> issues;
  // A scenario-scoped issue of the same code still counts as present.
  push_issue(issues, make_plan_issue(note::Ppo2BottomExceeded{.ppo2_bar = 1.5, .bottom_limit_bar = 1.4},
                                     scope::Overrun{"o1", "+5 min"}));
  // push_issue_once takes a note and would build a primary issue, yet it adds nothing, because the
  // overrun issue already has that code. Code that fills one list for several plans must allow for
  // this.
  push_issue_once(issues, note::Ppo2BottomExceeded{.ppo2_bar = 1.45, .bottom_limit_bar = 1.4});
  EXPECT_EQ(issues.size(), 1u);

  const PlanIssue issue = make_plan_issue(note::VpmNotImplemented{}, scope::Primary{});
  // The same issue goes in twice, giving 1 + 2 = 3 entries: push_issue does not drop duplicates.
  push_issue(issues, issue);
  push_issue(issues, issue);
  EXPECT_EQ(issues.size(), 3u);
}

TEST(PlanNotes, SortByTimeIsStableWithUntimedNotesLast) {
  // Two notes share time 5 and two have no time, so the result also shows whether ties keep their
  // input order. The frontier note comes before the 1.8 bar one in the list and must stay there.
  std::vector<PlanNote> notes = {
      note::CnsAdvisoryExceeded{81},                                   // untimed
      note::Ppo2AbsoluteExceeded{.ppo2_bar = 1.7, .time_min = 20},
      note::FrontierNoFeasibleSchedule{.time_min = 5},
      note::OtuAdvisoryExceeded{210},                                  // untimed
      note::Ppo2AbsoluteExceeded{.ppo2_bar = 1.8, .time_min = 5},
      note::ContingencyModelScope{.time_min = -0.0},
      note::ContingencyModelScope{.time_min = 0.0},
      note::FrontierFallbackSeriesApproximate{.time_min = kNaN},
  };
  // A plain < on the times would not be a valid sort order once a NaN is in the list, so the
  // comparison has to give NaN a place of its own.
  sort_notes_by_time(notes);
  std::vector<std::string> order;
  for (const auto& n : notes) {
    // Each note is reduced to its code and time as text. Text keeps the special values checkable,
    // where == on the numbers would not: -0.0 equals 0.0, and NaN does not equal itself.
    order.push_back(std::string(issue_code_name(plan_issue_code(n))) + "@" +
                    (note_time(n) ? text::fixed(*note_time(n), 1) : "-"));
  }
  // -0 sorts before +0 in the total order; a (positive) NaN time sorts after
  // every number and after the untimed notes, which count as +infinity.
  const std::vector<std::string> expected = {
      "contingencyModelScope@-0.0",        "contingencyModelScope@0.0",
      "frontierNoFeasibleSchedule@5.0",    "ppo2AbsoluteExceeded@5.0",
      "ppo2AbsoluteExceeded@20.0",         "cnsAdvisoryExceeded@-",
      "otuAdvisoryExceeded@-",             "frontierFallbackSeriesApproximate@NaN"};
  EXPECT_EQ(order, expected);
}

TEST(PlanNotes, NotesToIssuesKeepsOrderInThePrimaryScope) {
  const auto issues = notes_to_issues({note::LevelTimeZero{1}, note::VpmNotImplemented{}});
  ASSERT_EQ(issues.size(), 2u);
  EXPECT_EQ(issues[0].code, PlanIssueCode::LevelTimeZero);
  EXPECT_EQ(issues[0].severity, Severity::Info);
  EXPECT_EQ(issues[1].code, PlanIssueCode::VpmNotImplemented);
  EXPECT_EQ(issues[1].scope, PlanIssueScope{scope::Primary{}});
}

TEST(PlanIssueJson, PrimaryIssueGolden) {
  const auto issue = make_plan_issue(note::DescentRateHigh{22.5, 20}, scope::Primary{});
  // Sorted keys make the text independent of the order in which the writer adds members. A missing
  // time is written as null and the key stays, so a reader can count on finding it.
  EXPECT_EQ(json::write(write_plan_issues({issue}), json::KeyOrder::Sorted),
            R"([{"code":"descentRateHigh","message":"Descent rate 22 m/min exceeds recommended 20 m/min",)"
            R"("scope":{"kind":"primary"},"severity":"Warning","timeMin":null}])");
}

TEST(PlanIssueJson, ScopedAndTimedIssues) {
  const auto bailout = make_plan_issue(note::Ppo2AbsoluteExceeded{.ppo2_bar = 1.65, .time_min = 21},
                                       scope::Bailout{"bo-2", "Plug at 40 m", 25.4, 40});
  // The same two numbers appear twice: rounded in the message, as 25 and 40, and unrounded in the
  // scope, as 25.4 and 40.0.
  EXPECT_EQ(json::write(write_plan_issues({bailout}), json::KeyOrder::Sorted),
            R"([{"code":"ppo2AbsoluteExceeded","message":"OC bailout plan (Plug at 40 m, from 40 m at 25 min) - )"
            R"(ppO₂ 1.65 bar exceeds absolute limit 1.6 bar","scope":{"bailoutAtMin":25.4,"bailoutDepthM":40.0,)"
            R"("kind":"bailout","label":"Plug at 40 m","scenarioId":"bo-2"},"severity":"Error","timeMin":21.0}])");

  PlanIssue nan_time = make_plan_issue(note::LevelTimeZero{2}, scope::LossOfDeco{"ld-0", "EAN50"});
  nan_time.timeMin = kNaN;  // a present time that is not finite is still null
  // The three scenario scopes without a bailout share one shape and differ only in kind; a primary
  // scope has kind alone.
  EXPECT_EQ(json::write(issue_scope_to_json(scope::LossOfDeco{"ld-0", "EAN50"}), json::KeyOrder::Sorted),
            R"({"kind":"lossOfDeco","label":"EAN50","scenarioId":"ld-0"})");
  EXPECT_EQ(json::write(issue_scope_to_json(scope::Contingency{"c", "x"}), json::KeyOrder::Sorted),
            R"({"kind":"contingency","label":"x","scenarioId":"c"})");
  EXPECT_EQ(json::write(issue_scope_to_json(scope::Overrun{"o", "y"}), json::KeyOrder::Sorted),
            R"({"kind":"overrun","label":"y","scenarioId":"o"})");
  // In sorted order severity and timeMin come last, so the searched piece ends with the issue's
  // own closing brace.
  const std::string text = json::write(write_plan_issues({nan_time}), json::KeyOrder::Sorted);
  EXPECT_NE(text.find(R"("severity":"Info","timeMin":null})"), std::string::npos) << text;

  json::Value object = json::Value::object();
  // An empty list still writes the field, as [] and not as null or a missing key.
  write_warnings_field(object, {});
  EXPECT_EQ(json::write(object, json::KeyOrder::Sorted), R"({"warnings":[]})");
}

}  // namespace
}  // namespace quorvane::plan
