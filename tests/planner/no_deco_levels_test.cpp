#include "planner/no_deco_levels.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "planner/plan_driver.hpp"
#include "support/schedule_fixture.hpp"

using namespace quorvane::plan;

namespace quorvane::planner {
namespace {

using test::gas;
using test::level;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

DiveLevel no_deco(double depth_m, double margin_min = kDefaultNoDecoMarginMin) {
  DiveLevel l = level(depth_m, 0);
  l.timeMode = LevelTimeMode::NoDeco;
  l.ndlMarginMin = margin_min;
  return l;
}

// An air plan at sea level in salt water with the given gradient factors.
PlanInput air_plan(std::vector<DiveLevel> levels, double gf_low = 1, double gf_high = 1) {
  PlanInput in = test::plan({gas(21, 0)}, std::move(levels));
  in.config.gfLow = gf_low;
  in.config.gfHigh = gf_high;
  return in;
}

// 5 m on air never needs a stop, not even after 301 minutes.
PlanInput shallow_plan(double margin_min) { return air_plan({no_deco(5, margin_min)}); }

// With GF 10/10 one minute at 40 m on air already loads the fastest
// compartment past what the surface tolerates: a stop from the first minute.
PlanInput stop_from_first_minute_plan() { return air_plan({no_deco(40)}, 0.1, 0.1); }

std::vector<std::string> messages(const std::vector<PlanIssue>& issues) {
  std::vector<std::string> out;
  for (const auto& i : issues) out.push_back(i.message);
  return out;
}

NoDecoResolved resolved(NoDecoResolution outcome) {
  auto* r = std::get_if<NoDecoResolved>(&outcome);
  EXPECT_NE(r, nullptr) << "outcome index " << outcome.index();
  return r ? std::move(*r) : NoDecoResolved{};
}

// ---------------------------------------------------------------------------
// Before any search

TEST(ResolveNoDecoLevels, PlanWithoutNoDecoLevelsIsUnchanged) {
  PlanInput in = air_plan({level(30, 10), level(20, 5)});
  PrecedingDive earlier;
  earlier.levels = {level(18, 40)};
  earlier.gases = {gas(21, 0)};
  in.precedingDives = {earlier};
  EXPECT_TRUE(std::holds_alternative<NoDecoUnchanged>(resolve_no_deco_levels(in)));
}

class NoDecoUnsupportedAlgorithm : public ::testing::TestWithParam<DecoAlgorithm> {};

TEST_P(NoDecoUnsupportedAlgorithm, MakesThePlanUnresolvable) {
  PlanInput in = air_plan({level(20, 5), no_deco(30)});
  in.config.algorithm = GetParam();
  const NoDecoResolution outcome = resolve_no_deco_levels(in);
  const auto* failure = std::get_if<UnresolvablePlan>(&outcome);
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->reason, UnresolvableReason::NoDecoModeUnsupported);
  EXPECT_FALSE(failure->depthM);
  EXPECT_EQ(failure->detail,
            "A level set to \"until the no-decompression limit\" can only be planned with Bühlmann or Thalmann: "
            "this algorithm has no single no-stop limit to stop at, so the dive has no schedule. Choose Bühlmann "
            "or Thalmann, or give the level a time in minutes.");

  const Result<NoDecoLimitResult> limit = no_deco_limit_at_level(make_plan_context(in), 1, false);
  ASSERT_FALSE(limit.ok());
  EXPECT_EQ(limit.error(), "A no-decompression limit is available for Bühlmann and Thalmann only.");
}

INSTANTIATE_TEST_SUITE_P(Models, NoDecoUnsupportedAlgorithm,
                         ::testing::Values(DecoAlgorithm::HybridFrontier, DecoAlgorithm::HybridMaxCeiling,
                                           DecoAlgorithm::VpmB, DecoAlgorithm::ThalmannGfSolver));

TEST(ResolveNoDecoLevels, NoDecoLevelOfAPrecedingDiveAloneNeedsASearchableModel) {
  PlanInput in = air_plan({level(20, 5)});
  in.config.algorithm = DecoAlgorithm::VpmB;
  PrecedingDive earlier;
  earlier.levels = {no_deco(18)};
  earlier.gases = {gas(21, 0)};
  in.precedingDives = {earlier};
  EXPECT_TRUE(std::holds_alternative<UnresolvablePlan>(resolve_no_deco_levels(in)));
}

TEST(NoDecoLimitAtLevel, LevelPastTheEndIsNamedFromOne) {
  const Result<NoDecoLimitResult> limit = no_deco_limit_at_level(make_plan_context(air_plan({level(30, 5), level(20, 5)})), 3, false);
  ASSERT_FALSE(limit.ok());
  EXPECT_EQ(limit.error(), "Level 4 does not exist; the plan has 2 level(s).");
}

TEST(NoDecoLimitAtLevel, EarlierNoDecoLevelsMustBeResolvedFirst) {
  const std::string text = "Earlier no-deco levels must be resolved to minutes before this one is searched.";
  const Result<NoDecoLimitResult> in_plan = no_deco_limit_at_level(make_plan_context(air_plan({no_deco(30), no_deco(20)})), 1, false);
  ASSERT_FALSE(in_plan.ok());
  EXPECT_EQ(in_plan.error(), text);

  PlanInput in = air_plan({level(20, 5)});
  PrecedingDive earlier;
  earlier.levels = {level(10, 5), no_deco(18)};
  earlier.gases = {gas(21, 0)};
  in.precedingDives = {earlier};
  const Result<NoDecoLimitResult> in_earlier_dive = no_deco_limit_at_level(make_plan_context(in), 0, false);
  ASSERT_FALSE(in_earlier_dive.ok());
  EXPECT_EQ(in_earlier_dive.error(), text);
}

// A search error ends the resolution of the dive and drops what it had noted.
TEST(ResolveDiveLevels, SearchErrorIsUnresolvableAndDropsTheNotes) {
  PlanInput in = air_plan({no_deco(30, kNaN)});
  in.config.algorithm = DecoAlgorithm::HybridMaxCeiling;
  const auto outcome = resolve_dive_levels(in, false, 0);
  const auto* failure = std::get_if<UnresolvablePlan>(&outcome);
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(*failure, (UnresolvablePlan{UnresolvableReason::NoDecoModeUnsupported,
                                        "A no-decompression limit is available for Bühlmann and Thalmann only.",
                                        std::nullopt}));
}

TEST(LevelLabel, NamesThePrecedingDiveOnlyForPrecedingDives) {
  EXPECT_EQ(level_label(true, 2, 1), "Dive 2, level 1");
  EXPECT_EQ(level_label(false, 2, 3), "Level 3");
  EXPECT_EQ(level_label(false, 0, 1), "Level 1");
}

CompartmentReport row(uint64_t compartment, double gf_percent) {
  CompartmentReport r;
  r.compartment = compartment;
  r.gfPercent = gf_percent;
  return r;
}

struct LimitingCase {
  const char* name;
  std::vector<CompartmentReport> rows;
  std::optional<uint64_t> expected;
};

class LimitingCompartment : public ::testing::TestWithParam<LimitingCase> {};

TEST_P(LimitingCompartment, TakesTheGreatestPercentageLaterRowOnTies) {
  EXPECT_EQ(limiting_compartment(GetParam().rows), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LimitingCompartment,
    ::testing::Values(LimitingCase{"NoRows", {}, std::nullopt},
                      LimitingCase{"Greatest", {row(0, 40), row(1, 82.5), row(2, 60)}, 1},
                      LimitingCase{"TieLastWins", {row(0, 40), row(1, 82.5), row(2, 82.5), row(3, 10)}, 2},
                      LimitingCase{"AllEqual", {row(0, 7), row(1, 7), row(2, 7)}, 2},
                      // In the total order +0 is above -0 and a NaN above every number.
                      LimitingCase{"SignedZeros", {row(0, 0.0), row(1, -0.0)}, 0},
                      LimitingCase{"NaNAboveAll", {row(0, 90), row(1, kNaN), row(2, 95)}, 1},
                      LimitingCase{"NegativeNaNBelowAll",
                                   {row(0, -std::numeric_limits<double>::quiet_NaN()), row(1, -5)},
                                   1}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Searches (each trial plans the cut dive)

TEST(NoDecoLimitAtLevel, FreshDiverOnAirAt30MetresWithGf100) {
  const Result<NoDecoLimitResult> limit = no_deco_limit_at_level(make_plan_context(air_plan({no_deco(30)})), 0, true);
  ASSERT_TRUE(limit.ok()) << limit.error();
  EXPECT_TRUE(limit->found);
  EXPECT_EQ(limit->cap, 300u);
  // ZH-L16C without conservatism gives a limit in the high teens at 30 m.
  EXPECT_GE(limit->ndl, 14u);
  EXPECT_LE(limit->ndl, 20u);
  ASSERT_TRUE(limit->compartment);
  EXPECT_LT(*limit->compartment, 16u);

  // The limit is the last clear minute: one minute more needs a stop.
  const Result<NoDecoLimitResult> again = no_deco_limit_at_level(make_plan_context(air_plan({no_deco(30)})), 0, false);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->ndl, limit->ndl);
  EXPECT_FALSE(again->compartment);

  // Later levels are cut off and the level's own time is ignored.
  DiveLevel own_time = level(30, 200);
  const Result<NoDecoLimitResult> cut =
      no_deco_limit_at_level(make_plan_context(air_plan({own_time, level(40, 60), level(50, 60)})), 0, false);
  ASSERT_TRUE(cut.ok());
  EXPECT_EQ(cut->ndl, limit->ndl);
}

// The search runs on the Thalmann model too; the US Navy air limit at
// 100 fsw (about 30 m) is in the twenties.
TEST(NoDecoLimitAtLevel, ThalmannOnAirAt30Metres) {
  PlanInput in = air_plan({no_deco(30)});
  in.config.algorithm = DecoAlgorithm::Thalmann;
  const Result<NoDecoLimitResult> limit = no_deco_limit_at_level(make_plan_context(in), 0, true);
  ASSERT_TRUE(limit.ok()) << limit.error();
  EXPECT_TRUE(limit->found);
  EXPECT_GE(limit->ndl, 20u);
  EXPECT_LE(limit->ndl, 30u);
  EXPECT_TRUE(limit->compartment);
}

// The doubling-and-halving search written out on whole plans of the cut dive
// (the preceding dives replayed and the series closed for every trial): the
// search must give its answer on every dive.
NoDecoLimitResult whole_plan_search(const PlanContext& plan, std::size_t level_index) {
  const auto clear = [&](uint32_t minutes) {
    std::vector<DiveLevel> levels(plan.input.levels.begin(),
                                  plan.input.levels.begin() + static_cast<std::ptrdiff_t>(level_index) + 1);
    levels.back().bottomTimeMin = minutes;
    levels.back().timeMode = LevelTimeMode::Minutes;
    PlanConfig config = plan.config();
    config.includeTissues = false;
    config.safetyStop.reset();
    const PlanContext trial = plan.with_levels(std::move(levels)).with_config(std::move(config));
    const PlanResult r = config.algorithm == DecoAlgorithm::Thalmann ? run_thalmann_planner(trial)
                                                                     : plan_profile_with_levels(trial);
    return !r.summary.unresolvable && std::none_of(r.steps.begin(), r.steps.end(), [](const ScheduleStep& s) {
      return s.stepType == StepType::Stop;
    });
  };
  if (!clear(1)) return {std::nullopt, true, 0, 300};
  uint32_t lo = 1;
  uint32_t hi = 0;
  for (uint32_t d = 2;; d *= 2) {
    const uint32_t t = std::min(d, 301u);
    if (!clear(t)) {
      hi = t;
      break;
    }
    if (d > 300) return {std::nullopt, false, 0, 300};
    lo = t;
  }
  while (hi - lo >= 2) {
    const uint32_t mid = lo + (hi - lo) / 2;
    (clear(mid) ? lo : hi) = mid;
  }
  return {std::nullopt, true, lo, 300};
}

// 200 dives: depths from 9 to 48 m, air, nitrox and trimix, Bühlmann with
// three pairs of gradient factors and two Thalmann sets, searched at the
// first level, after a deeper first level, or after a dive two hours before.
TEST(NoDecoLimitAtLevel, SameAnswersAsTheWholePlanSearchOn200Dives) {
  const double depths[] = {9, 12, 15, 18, 21, 24, 27, 30, 33, 36, 40, 44, 48};
  const PlannedGas gases[] = {gas(21, 0), gas(32, 0), gas(28, 0), gas(21, 35), gas(18, 45)};
  const double gf[][2] = {{1, 1}, {0.3, 0.85}, {0.5, 0.7}};
  int dives = 0;
  int found = 0;
  for (int i = 0; dives < 200; ++i) {
    const double depth = depths[i % 13];
    const PlannedGas bottom = gases[(i / 13) % 5];
    if ((depth + 10) * bottom.o2Percent / 100 > 1.4 * 10) continue;  // past the gas's MOD
    PlanInput in = air_plan({}, gf[i % 3][0], gf[i % 3][1]);
    in.gases = {bottom};
    const int model = (i / 7) % 5;
    if (model == 3) in.config.algorithm = DecoAlgorithm::Thalmann;
    if (model == 4) {
      in.config.algorithm = DecoAlgorithm::Thalmann;
      in.config.thalmannVariant = ThalmannVariant::XValHe9040;
    }
    std::size_t index = 0;
    switch ((i / 3) % 3) {
      case 0: in.levels = {no_deco(depth)}; break;
      case 1:
        in.levels = {level(std::min(depth + 9, 50.0), 4 + i % 6), no_deco(depth)};
        index = 1;
        break;
      default: {
        PrecedingDive earlier;
        earlier.levels = {level(depth, 10 + i % 15)};
        earlier.gases = {bottom};
        earlier.startOffsetMin = 0;
        in.precedingDives = {earlier};
        in.startOffsetMin = 120;
        in.levels = {no_deco(depth)};
      }
    }
    const PlanContext plan = make_plan_context(in);
    const Result<NoDecoLimitResult> limit = no_deco_limit_at_level(plan, index, false);
    ASSERT_TRUE(limit.ok()) << limit.error();
    EXPECT_EQ(*limit, whole_plan_search(plan, index)) << "dive " << i << ": " << depth << " m";
    found += limit->found && limit->ndl > 0 ? 1 : 0;
    ++dives;
  }
  // Most of them have a limit inside the search's range.
  EXPECT_GT(found, 100);
}

TEST(NoDecoLimitAtLevel, LimitZeroAndBeyondTheCapNameNoCompartment) {
  const Result<NoDecoLimitResult> zero = no_deco_limit_at_level(make_plan_context(stop_from_first_minute_plan()), 0, true);
  ASSERT_TRUE(zero.ok()) << zero.error();
  EXPECT_EQ(*zero, (NoDecoLimitResult{std::nullopt, true, 0, 300}));

  const Result<NoDecoLimitResult> beyond = no_deco_limit_at_level(make_plan_context(shallow_plan(3)), 0, true);
  ASSERT_TRUE(beyond.ok()) << beyond.error();
  EXPECT_EQ(*beyond, (NoDecoLimitResult{std::nullopt, false, 0, 300}));
}

TEST(ResolveNoDecoLevels, LimitInsideTheMarginGivesZeroMinutes) {
  const NoDecoResolved r = resolved(resolve_no_deco_levels(stop_from_first_minute_plan()));
  EXPECT_EQ(messages(r.issues),
            std::vector<std::string>{"Level 1 gets 0 min at depth: after what came before it, its "
                                     "no-decompression limit is 0 min, inside the 3 min margin. Shorten or raise "
                                     "the earlier levels, or lower the margin."});
  ASSERT_EQ(r.issues.size(), 1u);
  EXPECT_EQ(r.issues[0].code, PlanIssueCode::NoDecoTimeExhausted);
  EXPECT_EQ(r.timings, (std::vector<LevelTiming>{{0, LevelTimeMode::NoDeco, 0u, 3, 0}}));
  ASSERT_EQ(r.input.levels.size(), 1u);
  EXPECT_EQ(r.input.levels[0].timeMode, LevelTimeMode::Minutes);
  EXPECT_EQ(r.input.levels[0].bottomTimeMin, 0);
  EXPECT_EQ(r.input.levels[0].depthM, 40);
}

// A resolved dive ends at its limit, so it gets a safety stop when it has none;
// one of its own is kept.
TEST(ResolveNoDecoLevels, ResolvedPlanCarriesASafetyStop) {
  PlanInput in = air_plan({level(20, 10), no_deco(30)});
  const NoDecoResolved r = resolved(resolve_no_deco_levels(in));
  ASSERT_TRUE(r.input.config.safetyStop);
  EXPECT_EQ(*r.input.config.safetyStop, (SafetyStopConfig{5, 3}));
  ASSERT_EQ(r.timings.size(), 2u);
  EXPECT_EQ(r.timings[0], (LevelTiming{0, LevelTimeMode::Minutes, std::nullopt, 0, 10}));
  ASSERT_TRUE(r.timings[1].ndlMin);
  EXPECT_EQ(r.timings[1].resolvedMin, *r.timings[1].ndlMin - 3.0);
  EXPECT_EQ(r.input.levels[1].bottomTimeMin, r.timings[1].resolvedMin);
  EXPECT_TRUE(r.issues.empty());

  in.config.safetyStop = SafetyStopConfig{6, 2};
  EXPECT_EQ(*resolved(resolve_no_deco_levels(in)).input.config.safetyStop, (SafetyStopConfig{6, 2}));
}

struct MarginCase {
  const char* name;
  double entered;
  double used;
  double planned;
  bool noted;
};

class NoDecoMargin : public ::testing::TestWithParam<MarginCase> {};

// On a level beyond the cap the planned time is 300 − margin, which shows the
// margin used; an invalid margin is noted before the search's own note.
TEST_P(NoDecoMargin, InvalidMarginFallsBackWithANote) {
  const MarginCase& c = GetParam();
  const NoDecoResolved r = resolved(resolve_no_deco_levels(shallow_plan(c.entered)));
  ASSERT_EQ(r.timings.size(), 1u);
  EXPECT_EQ(r.timings[0], (LevelTiming{0, LevelTimeMode::NoDeco, std::nullopt, c.used, c.planned}));
  std::vector<PlanIssueCode> expected_codes;
  if (c.noted) expected_codes.push_back(PlanIssueCode::NoDecoMarginInvalid);
  expected_codes.push_back(PlanIssueCode::NoDecoLimitBeyondCap);
  EXPECT_EQ(test::codes(r.issues), expected_codes);
  // The level keeps the margin as entered.
  EXPECT_EQ(std::bit_cast<uint64_t>(r.input.levels[0].ndlMarginMin), std::bit_cast<uint64_t>(c.entered));
  EXPECT_EQ(r.input.levels[0].bottomTimeMin, c.planned);
}

INSTANTIATE_TEST_SUITE_P(Margins, NoDecoMargin,
                         ::testing::Values(MarginCase{"NaN", kNaN, 3, 297, true},
                                           MarginCase{"Infinite", std::numeric_limits<double>::infinity(), 3, 297,
                                                      true},
                                           MarginCase{"Negative", -2, 0, 300, true},
                                           MarginCase{"NegativeZero", -0.0, 0, 300, true},
                                           MarginCase{"Zero", 0, 0, 300, false},
                                           MarginCase{"Fraction", 2.5, 2.5, 297.5, false},
                                           MarginCase{"WiderThanTheCap", 400, 400, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ResolveNoDecoLevels, BeyondTheCapAndInvalidMarginTexts) {
  const NoDecoResolved r = resolved(resolve_no_deco_levels(shallow_plan(kNaN)));
  EXPECT_EQ(messages(r.issues),
            (std::vector<std::string>{
                "Level 1 uses a 3 min no-stop margin: the margin entered was negative or not a number, and a level "
                "is never planned past its no-decompression limit.",
                "Level 1 is planned for 297 min: its no-decompression limit is longer than the 300 min the planner "
                "searches, so the time was capped there. Set the time in minutes if you mean to stay longer."}));
}

// The second level is searched with the first already at its resolved time:
// at the same depth the two together may last the first level's limit, so
// the second level's limit is exactly the first level's margin.
TEST(ResolveNoDecoLevels, SecondLevelSeesTheFirstResolved) {
  const Result<NoDecoLimitResult> single = no_deco_limit_at_level(make_plan_context(air_plan({no_deco(30)})), 0, false);
  ASSERT_TRUE(single.ok() && single->found);

  const NoDecoResolved r = resolved(resolve_no_deco_levels(air_plan({no_deco(30, 5), no_deco(30, 2)})));
  ASSERT_EQ(r.timings.size(), 2u);
  EXPECT_EQ(r.timings[0], (LevelTiming{0, LevelTimeMode::NoDeco, single->ndl, 5, single->ndl - 5.0}));
  EXPECT_EQ(r.timings[1], (LevelTiming{1, LevelTimeMode::NoDeco, 5u, 2, 3}));
  EXPECT_EQ(r.input.levels[0].bottomTimeMin, single->ndl - 5.0);
  EXPECT_EQ(r.input.levels[1].bottomTimeMin, 3);
  EXPECT_TRUE(r.issues.empty());
}

// Earlier dives are resolved in order, on the plan's model, labelled by their
// dive number; the plan's own rows come from the plan alone.
TEST(ResolveNoDecoLevels, PrecedingDivesAreResolvedAndLabelled) {
  PlanInput in = air_plan({level(12, 20)});
  in.startOffsetMin = 1200;
  PrecedingDive first;
  first.levels = {level(12, 20)};
  first.gases = {gas(21, 0)};
  first.startOffsetMin = 0;
  PrecedingDive second;
  second.levels = {no_deco(5, kNaN)};
  second.gases = {gas(21, 0)};
  second.startOffsetMin = 300;
  PlanConfig own = in.config;
  own.algorithm = DecoAlgorithm::VpmB;  // replaced by the plan's model
  second.config = own;
  in.precedingDives = {first, second};

  const NoDecoResolved r = resolved(resolve_no_deco_levels(in));
  EXPECT_EQ(messages(r.issues),
            (std::vector<std::string>{
                "Dive 2, level 1 uses a 3 min no-stop margin: the margin entered was negative or not a number, and "
                "a level is never planned past its no-decompression limit.",
                "Dive 2, level 1 is planned for 297 min: its no-decompression limit is longer than the 300 min the "
                "planner searches, so the time was capped there. Set the time in minutes if you mean to stay "
                "longer."}));
  EXPECT_TRUE(r.timings.empty());
  ASSERT_EQ(r.input.precedingDives.size(), 2u);
  const PrecedingDive& first_out = r.input.precedingDives[0];
  const PrecedingDive& second_out = r.input.precedingDives[1];
  EXPECT_EQ(first_out.levels, first.levels);
  ASSERT_TRUE(first_out.config);  // now carries the plan's configuration
  EXPECT_EQ(*first_out.config, in.config);
  ASSERT_TRUE(second_out.config);
  EXPECT_EQ(second_out.config->algorithm, DecoAlgorithm::Buhlmann);
  EXPECT_EQ(second_out.config->safetyStop, (SafetyStopConfig{5, 3}));
  ASSERT_EQ(second_out.levels.size(), 1u);
  EXPECT_EQ(second_out.levels[0].timeMode, LevelTimeMode::Minutes);
  EXPECT_EQ(second_out.levels[0].bottomTimeMin, 297);
  // The plan itself had no such level: its configuration is untouched.
  EXPECT_EQ(r.input.config, in.config);
  EXPECT_EQ(r.input.levels, in.levels);
}

// Planned through the plan entry, a level resolved to its limit less the
// margin gives a dive without decompression stops, with the safety stop the
// resolution adds, and the level times in the result.
TEST(ResolveNoDecoLevels, ResolvedPlanNeedsNoStop) {
  const PlanResult result = run_dive_plan(air_plan({no_deco(30)}, 0.3, 0.8));
  ASSERT_FALSE(result.summary.unresolvable);
  ASSERT_TRUE(result.levelTimes);
  ASSERT_EQ(result.levelTimes->size(), 1u);
  const LevelTiming& t = result.levelTimes->front();
  ASSERT_TRUE(t.ndlMin);
  EXPECT_EQ(t.resolvedMin, *t.ndlMin - 3.0);
  EXPECT_GT(t.resolvedMin, 0);
  EXPECT_TRUE(std::none_of(result.steps.begin(), result.steps.end(),
                           [](const ScheduleStep& s) { return s.stepType == StepType::Stop; }));
  EXPECT_TRUE(std::any_of(result.steps.begin(), result.steps.end(),
                          [](const ScheduleStep& s) { return s.stepType == StepType::SafetyStop; }));
}

}  // namespace
}  // namespace quorvane::planner
