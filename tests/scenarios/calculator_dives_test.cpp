// The calculators' dive checks, model settings and plan requests.
#include "scenarios/calculator_dives.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "json/parse.hpp"
#include "planner/plan_driver.hpp"
#include "plan/plan_read.hpp"
#include "scenarios/tissue_loading.hpp"

namespace quorvane::scenarios {
namespace {

using plan::ThalmannVariant;
using plan::WaterType;

constexpr double kInf = std::numeric_limits<double>::infinity();
// NaN compares false with everything, so a range check written only as "too low or too high" would
// let it through; the tables below use it to prove that it is refused.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Success and failure come out as one string, so a table can list "ok" beside the error texts and
// compare both in the same way.
std::string error_of(const Status& s) { return s.ok() ? std::string("ok") : s.error(); }

// The gas defaults to air, so a row about depth, bottom time or interval cannot fail on its gas.
// The arguments run depth, bottom time, oxygen, helium, while the struct takes the gas first.
PreviousDive dive(double depth, double bottom, double o2 = 21, double he = 0) {
  return PreviousDive{gas::GasMix{o2, he}, depth, bottom};
}

// The checks run depth, oxygen, helium, their sum, bottom time, interval, and stop at the first
// failure. Texts are compared whole, so a changed word or a changed order fails here.
TEST(ValidatePreviousDive, ChecksInOrderWithTheirTexts) {
  const std::string depth = "Previous dive: depth must be more than 0 and at most 150 m.";
  const std::string oxygen = "Previous dive: oxygen must be more than 0 % and at most 100 %.";
  const std::string helium = "Previous dive: helium must be between 0 % and 100 %.";
  const std::string sum = "Previous dive: oxygen and helium together cannot exceed 100 %.";
  const std::string bottom = "Previous dive: bottom time must be more than 0 and at most 300 minutes.";
  const std::string interval = "Surface interval must be between 0 and 10080 minutes.";
  struct Case {
    PreviousDive dive;
    double interval;
    std::string expected;
  };
  // The upper limits are inclusive: 150 m, 300 min and 10080 min pass together in the first row.
  // Helium of exactly 100 % is refused by the helium check itself, before the sum of 121 % is
  // looked at. The sum allows for rounding: 21 + 79.0000000001 passes although it is just over
  // 100, and 21 + 80 does not.
  const Case cases[] = {
      {dive(150, 300), 10080, "ok"},
      {dive(150.01, 20), 60, depth},
      {dive(0, 20), 60, depth},
      {dive(kNaN, 20), 60, depth},
      {dive(-5, 20), 60, depth},
      {dive(30, 20, 0), 60, oxygen},
      {dive(30, 20, 100.5), 60, oxygen},
      {dive(30, 20, kInf), 60, oxygen},
      {dive(30, 20, 100, 0), 60, "ok"},
      {dive(30, 20, 21, -1), 60, helium},
      {dive(30, 20, 21, 100), 60, helium},
      {dive(30, 20, 21, kNaN), 60, helium},
      {dive(30, 20, 21, 79.0000000001), 60, "ok"},
      {dive(30, 20, 21, 80), 60, sum},
      {dive(30, 0), 60, bottom},
      {dive(30, 300.5), 60, bottom},
      {dive(30, kNaN), 60, bottom},
      {dive(30, 20), 0, "ok"},
      {dive(30, 20), -1, interval},
      {dive(30, 20), 10080.5, interval},
      {dive(30, 20), kInf, interval},
      // The first failing check is the one reported.
      {dive(200, 400, 0), -1, depth},
      {dive(30, 400, 21, 90), -1, sum},
      {dive(30, 400), -1, bottom},
  };
  for (const Case& c : cases) {
    // The interval is checked along with the dive, so one call covers both and the inputs are
    // printed when a row differs.
    EXPECT_EQ(error_of(validate_previous_dive(c.dive, c.interval)), c.expected)
        << c.dive.depthM << " m, " << c.dive.bottomMin << " min, " << c.dive.gas.o2Percent << "/"
        << c.dive.gas.hePercent << ", SI " << c.interval;
  }
}

// The depth and gas checks can be called one by one, and the label passed in becomes the start of
// the text where the previous dive has its own wording.
TEST(ValidateDive, LabelTakesThePlaceholder) {
  EXPECT_EQ(error_of(validate_dive_depth(kDiveLabel, 150.0001)), "Dive: depth must be more than 0 and at most 150 m.");
  EXPECT_EQ(error_of(validate_dive_depth(kNextDiveLabel, 0)),
            "Next dive: depth must be more than 0 and at most 150 m.");
  // 21 + 79.1 is 100.1 %, which is beyond the rounding allowance that lets 79.0000000001 through.
  EXPECT_EQ(error_of(validate_dive_gas(kDiveLabel, gas::GasMix{21, 79.1})),
            "Dive: oxygen and helium together cannot exceed 100 %.");
  // Both the helium limit and the sum are broken here, and helium is reported because it is
  // checked first.
  EXPECT_EQ(error_of(validate_dive_gas(kNextDiveLabel, gas::GasMix{21, 100})),
            "Next dive: helium must be between 0 % and 100 %.");
  EXPECT_EQ(error_of(validate_dive_depth(kDiveLabel, 150)), "ok");
}

TEST(ToolModelSettings, GradientFactorsAltitudeAndSet) {
  const std::string gf_range = "Gradient factors must be more than 0 and at most 100.";
  const std::string gf_order = "GF low cannot be higher than GF high.";
  const std::string altitude = "Altitude must be between 0 and 6000 m.";
  struct Case {
    bool thalmann;
    double gf_low, gf_high;
    std::optional<double> altitude;
    std::string expected;
  };
  // Equal factors are allowed, since only a low above the high is an ordering error. The Thalmann
  // rows pass with 0/200 and 40/30 because gradient factors are not checked for that model, but
  // altitude is checked for both: 7000 m still fails. A missing altitude is accepted.
  const Case cases[] = {
      {false, 30, 30, std::nullopt, "ok"},       {false, 40, 30, std::nullopt, gf_order},
      {false, 0, 85, std::nullopt, gf_range},    {false, 30, 100.5, std::nullopt, gf_range},
      {false, kNaN, 85, std::nullopt, gf_range}, {false, 30, 85, 6000.0, "ok"},
      {false, 30, 85, 6000.5, altitude},         {false, 30, 85, -1.0, altitude},
      {false, 30, 85, kNaN, altitude},           {true, 0, 200, std::nullopt, "ok"},
      {true, 40, 30, 0.0, "ok"},                 {true, 0, 200, 7000.0, altitude},
  };
  for (const Case& c : cases) {
    // The factors go in as percentages. A missing altitude is printed as -99 in the failure text,
    // a value no row uses.
    const auto s = tool_model_settings(c.thalmann, std::nullopt, WaterType::Salt, c.altitude, c.gf_low, c.gf_high);
    EXPECT_EQ(s.ok() ? std::string("ok") : s.error(), c.expected)
        << c.thalmann << " " << c.gf_low << "/" << c.gf_high << " " << c.altitude.value_or(-99);
  }

  // Percentages become fractions, 30 and 85 giving 0.3 and 0.85, and a variant that was not chosen
  // becomes VVal79 even though the Bühlmann model is in use.
  const auto buhlmann = tool_model_settings(false, std::nullopt, WaterType::Fresh, 1200.0, 30, 85).value();
  EXPECT_EQ(buhlmann, (ToolModelSettings{0.3, 0.85, 1200, ThalmannVariant::VVal79, WaterType::Fresh, false}));
  const auto thalmann =
      tool_model_settings(true, ThalmannVariant::XValHe9040, WaterType::En13319, std::nullopt, 0, 200).value();
  // The 0 and 200 passed in are discarded: on Thalmann both factors are fixed at 1.0, so unchecked
  // input cannot reach a plan. The missing altitude has become 0.
  EXPECT_EQ(thalmann, (ToolModelSettings{1.0, 1.0, 0, ThalmannVariant::XValHe9040, WaterType::En13319, true}));
}

TEST(SingleLevelPlanInput, ConfigurationIsTheEmptyConfigurationsWithTheModelChoices) {
  // Each setting differs from what the other tests here use, so a value that was not carried over
  // would show up in the comparison below.
  const ToolModelSettings settings{0.4, 0.8, 500, ThalmannVariant::XValHe8023, WaterType::Fresh, true};
  const plan::PlanInput in = single_level_plan_input(settings, 24, 7, 32, 5);

  ASSERT_EQ(in.levels.size(), 1u);
  // Depth 24 and time 7 come from the call; the time mode and the closing 3 are filled in by the
  // builder.
  EXPECT_EQ(in.levels[0], (plan::DiveLevel{24, 7, plan::LevelTimeMode::Minutes, 3}));
  ASSERT_EQ(in.gases.size(), 1u);
  plan::PlannedGas gas;
  gas.o2Percent = 32;
  gas.hePercent = 5;
  gas.useType = plan::PlannedGasUse::BottomGas;
  EXPECT_EQ(in.gases[0], gas);
  // No earlier dive, start offset or interval is set; those belong to the repetitive plan, which
  // is built on top of this one.
  EXPECT_TRUE(in.precedingDives.empty());
  EXPECT_FALSE(in.startOffsetMin);
  EXPECT_FALSE(in.surfaceIntervalOverrideMin);

  // What the plan reader makes of a configuration that gives only what it
  // must (with the same model choices): every other field at its default.
  const auto read = plan::deserialize_plan_config(
      json::parse(R"({"algorithm":"Thalmann","gfLow":0.4,"gfHigh":0.8,"ccrMode":false,"ccrSetpoints":[],)"
                  R"("waterType":"Fresh","altitudeM":500,"thalmannVariant":"XValHe8023"})")
          .value());
  ASSERT_TRUE(read.ok()) << read.error();
  // The whole configuration is compared, so a field whose default differs between the plan reader
  // and this builder fails the test, even a field added later, as long as the equality covers it.
  EXPECT_EQ(in.config, read.value());
  // The comparison above would still hold if both sides changed their defaults together, so the
  // descent and ascent rates are also pinned as numbers.
  ASSERT_EQ(in.config.descentSegments.size(), 1u);
  EXPECT_EQ(in.config.descentSegments[0], (plan::DescentSegment{std::nullopt, 20}));
  EXPECT_EQ(in.config.ascentRates, (plan::AscentRates{9, 3, 1}));

  const plan::PlanInput buhlmann =
      single_level_plan_input(ToolModelSettings{0.3, 0.85, 0, ThalmannVariant::VVal79, WaterType::Salt, false}, 30,
                              1, 21, 0);
  // The flag in the settings picks the algorithm, and the factors are passed on as the fractions
  // they already are, without a second division by 100.
  EXPECT_EQ(buhlmann.config.algorithm, plan::DecoAlgorithm::Buhlmann);
  EXPECT_EQ(buhlmann.config.gfLow, 0.3);
  EXPECT_EQ(buhlmann.config.gfHigh, 0.85);
}

TEST(LeadingLoadingPercent, LimitWithAndWithoutGradientFactor) {
  // Inert gas of 1.5 bar against limits of 2.0 and 3.0 gives 75 % with the factor and 50 % without
  // it, so this compartment never leads.
  plan::CompartmentReport a;
  a.n2Loading = 1.5;
  a.mValue = 3.0;
  // Nitrogen and helium are added before dividing: 1.0 + 0.5 = 1.5 bar, which is 100 % of 1.5 with
  // the factor and 75 % of 2.0 without it.
  plan::CompartmentReport b;
  b.n2Loading = 1.0;
  b.heLoading = 0.5;
  b.mValue = 2.0;
  // Bühlmann at GF 0.5 around a surface of 1 bar: limits 2.0 and 1.5.
  EXPECT_DOUBLE_EQ(leading_loading_percent({a, b}, 1.0, 0.5), 100.0);
  // Thalmann: the M-value itself, 3.0 and 2.0.
  EXPECT_DOUBLE_EQ(leading_loading_percent({a, b}, 1.0, std::nullopt), 75.0);

  // Dividing by a limit this close to zero would give a huge percentage, so the compartment does
  // not count, and with no other left the answer is 0.
  plan::CompartmentReport none;
  none.n2Loading = 5;
  none.mValue = 1e-9;
  EXPECT_EQ(leading_loading_percent({none}, 1.0, std::nullopt), 0.0);
  // The NaN compartment comes first on purpose: a running maximum that started from it could stay
  // NaN, and the 75 % of the second would be lost.
  plan::CompartmentReport nan;
  nan.n2Loading = kNaN;
  nan.mValue = 2;
  EXPECT_DOUBLE_EQ(leading_loading_percent({nan, b}, 1.0, std::nullopt), 75.0);
  EXPECT_EQ(leading_loading_percent({}, 1.0, 0.85), 0.0);
}

}  // namespace
}  // namespace quorvane::scenarios

namespace quorvane::scenarios {
namespace {

// These are finished settings with factors as fractions, as tool_model_settings returns them, not
// the percentages a caller enters.
const ToolModelSettings kBuhlmann{0.3, 0.85, 0, plan::ThalmannVariant::VVal79, plan::WaterType::Salt, false};
const ToolModelSettings kThalmann{1.0, 1.0, 0, plan::ThalmannVariant::VVal79, plan::WaterType::Salt, true};

TEST(RepetitivePlanInput, NextDiveStartsAfterTheEarlierDivesRuntimeAndTheInterval) {
  const PreviousDive previous{gas::GasMix{32, 0}, 30, 20};
  const auto next = repetitive_plan_input(kBuhlmann, previous, 25, 28, 5, 90);
  ASSERT_TRUE(next.ok()) << next.error();
  const plan::PlanInput& in = next.value();

  // The earlier dive is planned by itself through the same builder, which gives the runtime that
  // the repetitive input must have worked out internally.
  const plan::PlanResult alone = planner::run_dive_plan(single_level_plan_input(kBuhlmann, 30, 20, 32, 0));
  ASSERT_FALSE(alone.summary.unresolvable);
  // The runtime is longer than the 20 min at depth because it includes the ascent. Without this
  // check an offset counted from the end of the bottom time could go unnoticed.
  ASSERT_GT(alone.summary.totalRuntimeMin, 20);
  ASSERT_TRUE(in.startOffsetMin);
  EXPECT_EQ(*in.startOffsetMin, 90 + alone.summary.totalRuntimeMin);

  // The caller gives no bottom time for the next dive, so its level is 1 min long.
  EXPECT_EQ(in.levels, (std::vector<plan::DiveLevel>{{25, 1, plan::LevelTimeMode::Minutes, 3}}));
  ASSERT_EQ(in.gases.size(), 1u);
  EXPECT_EQ(in.gases[0].o2Percent, 28);
  EXPECT_EQ(in.gases[0].hePercent, 5);
  ASSERT_EQ(in.precedingDives.size(), 1u);
  const plan::PrecedingDive& earlier = in.precedingDives[0];
  // Offsets count from the start of the earlier dive, so that dive sits at 0. It has no
  // configuration of its own, and the one of the plan applies.
  EXPECT_EQ(earlier.startOffsetMin, 0);
  EXPECT_FALSE(earlier.config);
  EXPECT_EQ(earlier.levels, (std::vector<plan::DiveLevel>{{30, 20, plan::LevelTimeMode::Minutes, 3}}));
  ASSERT_EQ(earlier.gases.size(), 1u);
  EXPECT_EQ(earlier.gases[0].o2Percent, 32);
  EXPECT_EQ(in.config, single_level_plan_input(kBuhlmann, 25, 1, 28, 5).config);
}

TEST(TissueLoadingSummary, AfterAnEarlierDive) {
  const PreviousDive previous{gas::GasMix{32, 0}, 30, 20};
  // The two inputs differ only in the interval, 0 against 90 min, so any difference between the
  // summaries comes from the time at the surface.
  const plan::PlanInput at_once = repetitive_plan_input(kBuhlmann, previous, 25, 32, 0, 0).value();
  const plan::PlanInput after_90 = repetitive_plan_input(kBuhlmann, previous, 25, 32, 0, 90).value();
  const TissueLoadingSummary a = tissue_loading_summary(at_once).value();
  const TissueLoadingSummary b = tissue_loading_summary(after_90).value();

  EXPECT_GT(a.cns_after_dive_percent, 0);
  // With no interval nothing has decayed yet, so the value now equals the value after the dive.
  EXPECT_EQ(a.cns_now_percent, a.cns_after_dive_percent);
  EXPECT_EQ(b.cns_after_dive_percent, a.cns_after_dive_percent);
  // CNS exposure halves every 90 min at the surface, so the interval chosen is exactly one
  // half-time. OTU does not decay and stays equal below.
  EXPECT_DOUBLE_EQ(b.cns_now_percent, a.cns_after_dive_percent / 2);
  EXPECT_GT(a.otu, 0);
  EXPECT_EQ(b.otu, a.otu);
  // Just out of the water the fast compartments are close to their limit;
  // 90 minutes later much less so, and never below 0.
  EXPECT_GT(a.leading_loading_percent, b.leading_loading_percent);
  EXPECT_GT(b.leading_loading_percent, 0);
  EXPECT_LT(a.leading_loading_percent, 100);

  // The same dive on the Thalmann set, measured against its own M-values.
  const auto thalmann = tissue_loading_summary(repetitive_plan_input(kThalmann, previous, 25, 32, 0, 0).value());
  ASSERT_TRUE(thalmann.ok()) << thalmann.error();
  EXPECT_GT(thalmann.value().leading_loading_percent, 0);
  EXPECT_LT(thalmann.value().leading_loading_percent, 100);
}

TEST(TissueLoadingSummary, OtherModelsAndNothingToReplay) {
  const PreviousDive previous{gas::GasMix{21, 0}, 20, 30};
  // The plan is built with valid Bühlmann settings and only its algorithm is swapped, so the
  // refusal can only come from the model.
  plan::PlanInput vpm = repetitive_plan_input(kBuhlmann, previous, 20, 21, 0, 60).value();
  vpm.config.algorithm = plan::DecoAlgorithm::VpmB;
  const auto refused = tissue_loading_summary(vpm);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Repetitive loading is available for Bühlmann and Thalmann only.");
  for (auto algorithm : {plan::DecoAlgorithm::HybridMaxCeiling, plan::DecoAlgorithm::HybridFrontier,
                         plan::DecoAlgorithm::ThalmannGfSolver}) {
    vpm.config.algorithm = algorithm;
    EXPECT_FALSE(tissue_loading_summary(vpm).ok());
  }

  // A single-level plan has no preceding dive, so there is nothing to load the tissues with, and
  // the result is an error rather than an empty summary.
  const auto nothing = tissue_loading_summary(single_level_plan_input(kBuhlmann, 20, 1, 21, 0));
  ASSERT_FALSE(nothing.ok());
  EXPECT_EQ(nothing.error(), "The previous dive could not be replayed.");
}

}  // namespace
}  // namespace quorvane::scenarios
