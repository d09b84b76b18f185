// The plan driver end to end: validation sentences, notes raised before
// planning, the model dispatch and the repetitive series of the plan entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "deco/model_descriptor.hpp"
#include "deco/plan_entry.hpp"
#include "deco/plan_run.hpp"
#include "deco/request_budget.hpp"
#include "deco/zhl16c.hpp"
#include "json/parse.hpp"
#include "planner/plan_driver.hpp"
#include "plan/plan_read.hpp"
#include "planner/plan_validation.hpp"
#include "plan/quantities.hpp"
#include "plan/result_json.hpp"

using namespace quorvane::plan;

namespace quorvane::planner {
namespace {

// The base request of most tests here. It is decoded from JSON, so fields it leaves out hold the
// decoder's defaults, as in a real request. Depth and minutes are written afterwards, which lets a
// test use values such as NaN that JSON cannot express.
PlanInput air_dive(double depth = 30, double minutes = 20) {
  auto input = deserialize_plan_input(*json::parse(R"({"levels": [{"depthM": 30, "bottomTimeMin": 20}],
      "gases": [{"o2Percent": 21, "hePercent": 0, "useType": "BottomGas"}],
      "config": {"algorithm": "Buhlmann", "gfLow": 0.3, "gfHigh": 0.8, "ccrMode": false, "ccrSetpoints": [],
                 "waterType": "Salt", "altitudeM": 0}})"));
  EXPECT_TRUE(input.ok()) << input.error();
  input->levels[0].depthM = depth;
  input->levels[0].bottomTimeMin = minutes;
  return *input;
}

// Reduces validation to one string: "ok" when nothing is wrong, otherwise the sentence. On the way
// it checks what the refusals here share, the reason InvalidRequest and no depth. EXPECT is used
// because ASSERT cannot return from a function that yields a value.
std::string validation_text(const PlanInput& input) {
  const auto failure = validate_plan_input(input);
  if (!failure) return "ok";
  EXPECT_EQ(failure->reason, UnresolvableReason::InvalidRequest);
  EXPECT_FALSE(failure->depthM);
  return failure->detail;
}

TEST(PlanValidation, Sentences) {
  // Being constexpr, this local can be read inside the lambdas below without a capture. That
  // matters because a lambda with a capture would not convert to the plain function pointer in
  // `Case`.
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    void (*change)(PlanInput&);
    std::string want;
  };
  // Each case alters a valid dive and expects "ok" or one full sentence. The order of the checks
  // is part of what is fixed: a NaN altitude is reported ahead of a 400 m level, and a missing
  // diluent ahead of a 90/90 mix. Values are compared unrounded, so 300.0000001 m is refused and
  // quoted in full.
  const Case cases[] = {
      {"bounds pass", [](PlanInput& p) { p.config.gfLow = 0.01, p.config.gfHigh = 1; }, "ok"},
      {"altitude -200 passes", [](PlanInput& p) { p.config.altitudeM = -200; }, "ok"},
      {"altitude 9724 passes", [](PlanInput& p) { p.config.altitudeM = 9724; }, "ok"},
      {"altitude 12000", [](PlanInput& p) { p.config.altitudeM = 12000; },
       "Site altitude must be at most 9724 m. It is 12000 m. Enter the altitude of the dive site and plan again."},
      {"altitude NaN", [](PlanInput& p) { p.config.altitudeM = nan; },
       "Site altitude is not a number. Enter the altitude (0 m at sea level) and plan again."},
      // A bad value is shown as given, with the digits that keep it apart
      // from the limit it breaks.
      {"gf low below", [](PlanInput& p) { p.config.gfLow = 0.0099; },
       "GF low must be between 1 and 100 %. It is 0.99 %. Set it in range and plan again."},
      {"gf high above", [](PlanInput& p) { p.config.gfHigh = 1.2; },
       "GF high must be between 1 and 100 %. It is 120 %. Set it in range and plan again."},
      {"gf high a hair above", [](PlanInput& p) { p.config.gfHigh = 1.004; },
       "GF high must be between 1 and 100 %. It is 100.4 %. Set it in range and plan again."},
      {"gf low far below", [](PlanInput& p) { p.config.gfLow = 0.000001; },
       "GF low must be between 1 and 100 %. It is 0.0001 %. Set it in range and plan again."},
      {"gf low NaN", [](PlanInput& p) { p.config.gfLow = nan; },
       "GF low must be between 1 and 100 %. It is not a number. Set it in range and plan again."},
      {"gf order", [](PlanInput& p) { p.config.gfLow = 0.85, p.config.gfHigh = 0.3; },
       "GF high (30 %) must be at least GF low (85 %). Raise GF high or lower GF low."},
      {"gf order within a percent", [](PlanInput& p) { p.config.gfLow = 0.304, p.config.gfHigh = 0.301; },
       "GF high (30.1 %) must be at least GF low (30.4 %). Raise GF high or lower GF low."},
      {"gf order, solver manual",
       [](PlanInput& p) {
         // The factors are in the wrong order, 85 % over 30 %, yet this passes: with the GF solver
         // in manual mode the order rule does not apply. The plain "gf order" case above uses the
         // same numbers and is refused.
         p.config.gfLow = 0.85, p.config.gfHigh = 0.3;
         p.config.algorithm = DecoAlgorithm::ThalmannGfSolver, p.config.gfSolverManual = true;
       },
       "ok"},
      {"thalmann ignores gf", [](PlanInput& p) { p.config.gfLow = nan, p.config.algorithm = DecoAlgorithm::Thalmann; },
       "ok"},
      {"depth 300 passes", [](PlanInput& p) { p.levels[0].depthM = 300; }, "ok"},
      {"depth 300.4", [](PlanInput& p) { p.levels[0].depthM = 300.4; },
       "Level 1 depth must be more than 0 m and at most 300 m. It is 300.4 m."},
      {"depth 300.0000001", [](PlanInput& p) { p.levels[0].depthM = 300.0000001; },
       "Level 1 depth must be more than 0 m and at most 300 m. It is 300.0000001 m."},
      {"depth 300.7", [](PlanInput& p) { p.levels[0].depthM = 300.7; },
       "Level 1 depth must be more than 0 m and at most 300 m. It is 300.7 m."},
      {"depth 1e9", [](PlanInput& p) { p.levels[0].depthM = 1e9; },
       "Level 1 depth must be more than 0 m and at most 300 m. It is 1000000000 m."},
      {"depth -0.3", [](PlanInput& p) { p.levels[0].depthM = -0.3; },
       "Level 1 depth must be more than 0 m and at most 300 m. It is -0.3 m."},
      {"depth 0", [](PlanInput& p) { p.levels[0].depthM = 0; },
       "Level 1 depth must be more than 0 m and at most 300 m. It is 0 m."},
      {"depth -0", [](PlanInput& p) { p.levels[0].depthM = -0.0; },
       "Level 1 depth must be more than 0 m and at most 300 m. It is 0 m."},
      {"third level NaN",
       [](PlanInput& p) {
         // Two copies of the first level make three, and the third is spoiled. Sentences count
         // from one, so index 2 is named "Level 3".
         p.levels.push_back(p.levels[0]), p.levels.push_back(p.levels[0]);
         p.levels[2].depthM = nan;
       },
       "Level 3 depth must be more than 0 m and at most 300 m. It is not a number."},
      {"time -1", [](PlanInput& p) { p.levels[0].bottomTimeMin = -1; },
       "Level 1 time must be zero or more minutes. It is -1 min. Set a time and plan again."},
      {"noDeco time -1 passes",
       [](PlanInput& p) { p.levels[0].bottomTimeMin = -1, p.levels[0].timeMode = LevelTimeMode::NoDeco; }, "ok"},
      {"time 1440 passes", [](PlanInput& p) { p.levels[0].bottomTimeMin = 1440; }, "ok"},
      {"time 2000", [](PlanInput& p) { p.levels[0].bottomTimeMin = 2000; },
       "Level 1 time must be zero or more minutes and at most 1440 min. It is 2000 min."},
      {"time 1e9 in a preceding dive",
       [](PlanInput& p) {
         // Both earlier dives copy the levels before the bad time is written, so the planned dive
         // and the first earlier dive stay valid. The fault sits in index 1 alone, which the
         // sentence names as "Dive 2, level 1".
         p.precedingDives.push_back({0, p.levels, p.gases, std::nullopt});
         p.precedingDives.push_back({100, p.levels, p.gases, std::nullopt});
         p.precedingDives[1].levels[0].bottomTimeMin = 1e9;
       },
       "Dive 2, level 1 time must be zero or more minutes and at most 1440 min. It is 1000000000 min."},
      {"altitude before level", [](PlanInput& p) { p.config.altitudeM = nan, p.levels[0].depthM = 400; },
       "Site altitude is not a number. Enter the altitude (0 m at sea level) and plan again."},
      {"ccr without diluent",
       [](PlanInput& p) {
         // The plan ends up with a loop oxygen gas and an open-circuit bailout gas. Neither counts
         // as a diluent, whereas a gas marked DiluentBailout does, as the next case shows. The
         // first gas gets its use before it is copied, and the copy is then changed.
         p.config.ccrMode = true;
         p.gases[0].useType = PlannedGasUse::CcrOxygen;
         p.gases.push_back(p.gases[0]);
         p.gases[1].useType = PlannedGasUse::OcBailout;
       },
       "A closed-circuit plan needs a diluent. Add one before planning."},
      {"ccr with diluent bailout",
       [](PlanInput& p) { p.config.ccrMode = true, p.gases[0].useType = PlannedGasUse::DiluentBailout; }, "ok"},
      // Mixes that cannot exist, each with its gas and value.
      {"90/90", [](PlanInput& p) { p.gases[0].o2Percent = 90, p.gases[0].hePercent = 90; },
       "Gas 1 oxygen and helium together must be at most 100 %. They are 180 %. Set them in range and plan again."},
      {"oxygen 120", [](PlanInput& p) { p.gases[0].o2Percent = 120; },
       "Gas 1 oxygen must be between 1 and 100 %. It is 120 %. Set it in range and plan again."},
      {"oxygen 100.4", [](PlanInput& p) { p.gases[0].o2Percent = 100.4; },
       "Gas 1 oxygen must be between 1 and 100 %. It is 100.4 %. Set it in range and plan again."},
      {"oxygen -5", [](PlanInput& p) { p.gases[0].o2Percent = -5; },
       "Gas 1 oxygen must be between 1 and 100 %. It is -5 %. Set it in range and plan again."},
      {"oxygen 0.4", [](PlanInput& p) { p.gases[0].o2Percent = 0.4; },
       "Gas 1 oxygen must be between 1 and 100 %. It is 0.4 %. Set it in range and plan again."},
      {"helium -1", [](PlanInput& p) { p.gases[0].hePercent = -1; },
       "Gas 1 helium must be between 0 and 100 %. It is -1 %. Set it in range and plan again."},
      {"helium NaN", [](PlanInput& p) { p.gases[0].hePercent = nan; },
       "Gas 1 helium must be between 0 and 100 %. It is not a number. Set it in range and plan again."},
      {"a hair over 100 passes", [](PlanInput& p) { p.gases[0].o2Percent = 50, p.gases[0].hePercent = 50.0000000005; },
       "ok"},
      // A gas without oxygen exists; the planner never breathes it.
      {"a 0/0 gas passes", [](PlanInput& p) { p.gases.push_back(PlannedGas{}); }, "ok"},
      {"second gas 50/60",
       [](PlanInput& p) {
         p.gases.push_back(p.gases[0]);
         p.gases[1].o2Percent = 50, p.gases[1].hePercent = 60, p.gases[1].useType = PlannedGasUse::DecoGas;
       },
       "Gas 2 oxygen and helium together must be at most 100 %. They are 110 %. Set them in range and plan again."},
      {"preceding dive gas 90/90",
       [](PlanInput& p) {
         // The earlier dive receives its own copy of the gases, so raising its helium leaves the
         // planned dive's air as it is. Oxygen 21 and helium 90 give the 111 % in the sentence.
         p.precedingDives.push_back({0, p.levels, p.gases, std::nullopt});
         p.precedingDives[0].gases[0].hePercent = 90;
       },
       "Dive 1, gas 1 oxygen and helium together must be at most 100 %. They are 111 %. Set them in range and plan "
       "again."},
      {"diluent before the gases",
       [](PlanInput& p) { p.config.ccrMode = true, p.gases[0].o2Percent = 90, p.gases[0].hePercent = 90; },
       "A closed-circuit plan needs a diluent. Add one before planning."},
      // Breathing rates below zero would plan negative gas volumes.
      {"working SAC 0 passes", [](PlanInput& p) { p.config.workingSacLPerMin = 0; }, "ok"},
      {"working SAC -20", [](PlanInput& p) { p.config.workingSacLPerMin = -20; },
       "Working SAC must be zero or more litres per minute. It is -20 L/min. Set a rate and plan again."},
      {"deco SAC infinite",
       [](PlanInput& p) { p.config.decoSacLPerMin = std::numeric_limits<double>::infinity(); },
       "Deco SAC must be zero or more litres per minute. It is not a number. Set a rate and plan again."},
      {"bailout rates unused on open circuit", [](PlanInput& p) { p.config.ccrBailoutWorkingSacLPerMin = -1; }, "ok"},
      {"bailout working SAC on a rebreather",
       [](PlanInput& p) {
         // Closed circuit is switched on because bailout rates are judged on a rebreather and
         // ignored on open circuit, as the case before shows. The gas has to become a diluent too,
         // or the plan would be refused for lacking one.
         p.config.ccrMode = true, p.gases[0].useType = PlannedGasUse::CcrDiluent;
         p.config.ccrBailoutWorkingSacLPerMin = -1;
       },
       "Bailout Working SAC must be zero or more litres per minute. It is -1 L/min. Set a rate and plan again."},
      {"bailout deco SAC on a rebreather",
       [](PlanInput& p) {
         p.config.ccrMode = true, p.gases[0].useType = PlannedGasUse::CcrDiluent;
         p.config.ccrBailoutDecoSacLPerMin = std::numeric_limits<double>::quiet_NaN();
       },
       "Bailout Deco SAC must be zero or more litres per minute. It is not a number. Set a rate and plan again."},
      {"min stop 0.01 passes", [](PlanInput& p) { p.config.minStopTimeMin = 0.01; }, "ok"},
      {"min stop 0", [](PlanInput& p) { p.config.minStopTimeMin = 0; },
       "Minimum stop time must be at least 0.01 min. It is 0 min. Set it in range and plan again."},
      {"min stop NaN", [](PlanInput& p) { p.config.minStopTimeMin = nan; },
       "Minimum stop time must be at least 0.01 min. It is not a number. Set it in range and plan again."},
      {"stop increment 0", [](PlanInput& p) { p.config.stopIncrementM = 0; },
       "Stop increment must be between 0.1 and 10 m. It is 0 m. Set it in range and plan again."},
      {"stop increment 0.1 passes", [](PlanInput& p) { p.config.stopIncrementM = 0.1; }, "ok"},
      {"stop increment 10 passes", [](PlanInput& p) { p.config.stopIncrementM = 10; }, "ok"},
      {"stop increment 0.0005", [](PlanInput& p) { p.config.stopIncrementM = 0.0005; },
       "Stop increment must be between 0.1 and 10 m. It is 0.0005 m. Set it in range and plan again."},
      {"stop increment 12", [](PlanInput& p) { p.config.stopIncrementM = 12; },
       "Stop increment must be between 0.1 and 10 m. It is 12 m. Set it in range and plan again."},
      // Whether a last stop below the dive can be planned depends on the
      // decompression the dive needs: the planner answers that.
      {"last stop at the bottom passes", [](PlanInput& p) { p.config.lastStopDepthM = 30; }, "ok"},
      {"last stop below the dive passes", [](PlanInput& p) { p.config.lastStopDepthM = 31.5; }, "ok"},
  };
  for (const Case& c : cases) {
    // A fresh dive for each case keeps one case's fault from leaking into the next, so the
    // sentence can come from the change under test alone.
    PlanInput input = air_dive();
    c.change(input);
    EXPECT_EQ(validation_text(input), c.want) << c.name;
  }
}

// A refused number is quoted briefly and as given in every sentence: past
// 1e15 or below 1e-6 in size in exponent form, never in hundreds of digits.
TEST(PlanValidation, RefusedNumbersAreQuotedBriefly) {
  // Pairs a name for failure messages with a setter that puts one number into a valid plan. The
  // setter also switches on whatever makes validation look at that number, so the table below can
  // try the same magnitudes on different fields.
  struct Field {
    const char* name;
    void (*set)(PlanInput&, double);
  };
  const Field depth{"level depth", [](PlanInput& p, double v) { p.levels[0].depthM = v; }};
  const Field time{"level time", [](PlanInput& p, double v) { p.levels[0].bottomTimeMin = v; }};
  // `emplace` starts from a new overrun configuration, and `enabled` has to be set because rows
  // that are switched off are not judged. The row holds the extra minutes first and the extra
  // metres second; the other value is 0 so that it cannot cause the refusal.
  const Field overrun_time{"overrun time", [](PlanInput& p, double v) {
                             p.config.overrunConfig.emplace().enabled = true;
                             p.config.overrunConfig->rows = {OverrunRow{v, 0}};
                           }};
  const Field overrun_depth{"overrun depth", [](PlanInput& p, double v) {
                              p.config.overrunConfig.emplace().enabled = true;
                              p.config.overrunConfig->rows = {OverrunRow{0, v}};
                            }};
  const Field gf_low{"GF low", [](PlanInput& p, double v) { p.config.gfLow = v; }};
  const Field gf_high{"GF high", [](PlanInput& p, double v) { p.config.gfHigh = v; }};
  const Field sac{"working SAC", [](PlanInput& p, double v) { p.config.workingSacLPerMin = v; }};
  // A bailout rate counts on a rebreather alone, so the setter turns on closed circuit and makes
  // the first gas the diluent that such a plan requires.
  const Field bailout_sac{"bailout deco SAC", [](PlanInput& p, double v) {
                            p.config.ccrMode = true, p.gases[0].useType = PlannedGasUse::CcrDiluent;
                            p.config.ccrBailoutDecoSacLPerMin = v;
                          }};
  // Frontier settings are judged for hybrid algorithms and ignored for others, so the algorithm is
  // changed first. Both nested optionals must be filled before the field inside them can be
  // written.
  const Field epsilon{"frontier epsilon", [](PlanInput& p, double v) {
                        p.config.algorithm = DecoAlgorithm::HybridFrontier;
                        p.config.hybridConfig.emplace().frontierConfig.emplace().dominanceEpsilon = v;
                      }};
  // The single descent leg has no end depth and carries the tested number as its rate, which makes
  // it "Descent leg 1" in the sentence.
  const Field descent{"descent rate", [](PlanInput& p, double v) {
                        p.config.descentSegments = {DescentSegment{std::nullopt, v}};
                      }};
  // Cases hold a reference to their field and not a copy. The fields above live in the same
  // function and are declared earlier, so they outlast the table.
  struct Case {
    const Field& field;
    double value;
    std::string want;
  };
  const std::string level_depth = "Level 1 depth must be more than 0 m and at most 300 m. It is ";
  // Stops before the upper bound because the two time sentences part there: a negative time is
  // told "zero or more minutes", while one that is too long is also told "at most 1440 min".
  const std::string level_time = "Level 1 time must be zero or more minutes";
  const std::string in_range = " Set it in range and plan again.";
  const std::string rate = " must be zero or more litres per minute. It is ";
  // The percent and not the fraction decides the notation of a GF. A factor of 9.9e12 is 9.9e14 %
  // and is written out, 1e13 is 1e15 % and turns to exponent form. At the small end 1e-8 gives
  // 0.000001 %, still written out, and 1e-9 gives 1e-07 %.
  const Case cases[] = {
      {depth, 1e308, level_depth + "1e+308 m."},
      {depth, -1e308, level_depth + "-1e+308 m."},
      {depth, 1e-300, "ok"},
      {depth, -1e-300, level_depth + "-1e-300 m."},
      {depth, 45.5, "ok"},
      {depth, 345.5, level_depth + "345.5 m."},
      {time, 1e308, level_time + " and at most 1440 min. It is 1e+308 min."},
      {time, -1e308, level_time + ". It is -1e+308 min. Set a time and plan again."},
      {time, 1e-300, "ok"},
      {time, -1e-300, level_time + ". It is -1e-300 min. Set a time and plan again."},
      {time, 45.5, "ok"},
      {time, 1445.5, level_time + " and at most 1440 min. It is 1445.5 min."},
      {overrun_time, 1e308, "Overrun 1 time must be at most 1440 min. It is 1e+308 min." + in_range},
      {overrun_time, -1e308, "ok"},  // below zero is no overrun
      {overrun_time, 1e-300, "ok"},
      {overrun_time, 45.5, "ok"},
      {overrun_time, 1445.5, "Overrun 1 time must be at most 1440 min. It is 1445.5 min." + in_range},
      {overrun_depth, 1e308, "Overrun 1 depth must be at most 300 m. It is 1e+308 m." + in_range},
      {overrun_depth, -1e308, "ok"},
      {overrun_depth, 1e-300, "ok"},
      {overrun_depth, 45.5, "ok"},
      {overrun_depth, 345.5, "Overrun 1 depth must be at most 300 m. It is 345.5 m." + in_range},
      // The level the overrun takes past its bounds: 30 m and 20 min plus the overrun.
      {overrun_depth, 280.5, "Overrun 1 takes level 1 to 310.5 m, past the 300 m a level can have." + in_range},
      // A GF is a fraction, quoted as the percent it stands for.
      {gf_low, 1e308, "GF low must be between 1 and 100 %. It is 1e+310 %." + in_range},
      {gf_low, -1e308, "GF low must be between 1 and 100 %. It is -1e+310 %." + in_range},
      {gf_low, 1e-300, "GF low must be between 1 and 100 %. It is 1e-298 %." + in_range},
      {gf_low, 0.455, "ok"},
      {gf_high, 1.455, "GF high must be between 1 and 100 %. It is 145.5 %." + in_range},
      {gf_high, 9.9e12, "GF high must be between 1 and 100 %. It is 990000000000000 %." + in_range},
      {gf_high, 1e13, "GF high must be between 1 and 100 %. It is 1e+15 %." + in_range},
      {gf_high, 1e-8, "GF high must be between 1 and 100 %. It is 0.000001 %." + in_range},
      {gf_high, 1e-9, "GF high must be between 1 and 100 %. It is 1e-07 %." + in_range},
      {sac, 1e308, "ok"},
      {sac, -1e308, "Working SAC" + rate + "-1e+308 L/min. Set a rate and plan again."},
      {sac, 1e-300, "ok"},
      {sac, -1e-300, "Working SAC" + rate + "-1e-300 L/min. Set a rate and plan again."},
      {sac, 45.5, "ok"},
      {sac, -45.5, "Working SAC" + rate + "-45.5 L/min. Set a rate and plan again."},
      {bailout_sac, -45.5, "Bailout Deco SAC" + rate + "-45.5 L/min. Set a rate and plan again."},
      {epsilon, 1e308, "Frontier setting dominanceEpsilon must be a number from 0 to 1. It is 1e+308." + in_range},
      {epsilon, -1e-300,
       "Frontier setting dominanceEpsilon must be a number from 0 to 1. It is -1e-300." + in_range},
      {descent, 1e308, "Descent leg 1 rate must be more than 0 and at most 100 m/min. It is 1e+308 m/min." + in_range},
      {descent, -1e-300,
       "Descent leg 1 rate must be more than 0 and at most 100 m/min. It is -1e-300 m/min." + in_range},
  };
  for (const Case& c : cases) {
    PlanInput input = air_dive();
    c.field.set(input, c.value);
    const std::string got = validation_text(input);
    EXPECT_EQ(got, c.want) << c.field.name << " " << c.value;
    // A second guard beside the exact text: 1e308 written out in full would take 309 digits, so a
    // sentence that fell back to fixed notation could not stay within 160 characters.
    EXPECT_LE(got.size(), 160u) << c.field.name << " " << c.value;
  }
}

// The size of a request is bounded far past any real dive, each bound with a
// sentence; the edge values pass, and the size is checked before anything else.
TEST(PlanValidation, RequestSizeBounds) {
  struct Case {
    const char* name;
    void (*change)(PlanInput&);
    std::string want;
  };
  // Static, so the captureless lambdas in the table can call it. It copies the plan's levels and
  // gases as they are at the time of the call, so a case that wants special levels in its earlier
  // dives has to set them first. The start offsets are all 0, as these cases are about size.
  static const auto earlier = [](PlanInput& p, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) p.precedingDives.push_back({0, p.levels, p.gases, std::nullopt});
  };
  // Rows of 5 extra minutes and 3 extra metres take the base level to 25 min and 33 m, well inside
  // a level's bounds. A refusal can therefore come from the number of rows or from the row a case
  // changes afterwards.
  static const auto overruns = [](PlanInput& p, std::size_t n) {
    p.config.overrunConfig.emplace().enabled = true;
    p.config.overrunConfig->rows.assign(n, OverrunRow{5, 3});
  };
  const Case cases[] = {
      {"100 levels pass", [](PlanInput& p) { p.levels.assign(100, {30, 1}); }, "ok"},
      {"101 levels", [](PlanInput& p) { p.levels.assign(101, {30, 1}); },
       "A plan can have at most 100 levels. It has 101. Remove levels and plan again."},
      {"size before altitude",
       [](PlanInput& p) { p.levels.assign(101, {30, 1}), p.config.altitudeM = std::nan(""); },
       "A plan can have at most 100 levels. It has 101. Remove levels and plan again."},
      {"101 levels in an earlier dive",
       [](PlanInput& p) { earlier(p, 2), p.precedingDives[1].levels.assign(101, {30, 1}); },
       "Dive 2 can have at most 100 levels. It has 101. Remove levels and plan again."},
      {"40 gases pass", [](PlanInput& p) { p.gases.resize(40, p.gases[0]); }, "ok"},
      {"41 gases", [](PlanInput& p) { p.gases.resize(41, p.gases[0]); },
       "A plan can have at most 40 gases. It has 41. Remove gases and plan again."},
      {"100 earlier dives pass", [](PlanInput& p) { earlier(p, 100); }, "ok"},
      {"101 earlier dives", [](PlanInput& p) { earlier(p, 101); },
       "A plan can follow at most 100 earlier dives. It follows 101. Leave out the oldest and plan again."},
      {"21 setpoints", [](PlanInput& p) { p.config.ccrSetpoints.resize(21); },
       "A plan can have at most 20 setpoints. It has 21. Remove setpoints and plan again."},
      {"21 descent legs in an earlier dive's settings",
       [](PlanInput& p) {
         // The earlier dive gets a configuration of its own, and the 21 legs are put there. The
         // planned dive keeps its valid settings, so the sentence names "Dive 1" and not "A plan".
         earlier(p, 1);
         p.precedingDives[0].config = p.config;
         p.precedingDives[0].config->descentSegments.resize(21, DescentSegment{std::nullopt, 20});
       },
       "Dive 1 can have at most 20 descent legs. It has 21. Remove descent legs and plan again."},
      {"41 contingency loop gases",
       [](PlanInput& p) { p.config.contingencyConfig.emplace().loopGasIndices.assign(41, 0); },
       "Contingency loop gases can name at most 40 gases. The plan names 41. Remove some and plan again."},
      {"20 no-deco levels in all pass",
       [](PlanInput& p) {
         // The limit covers the whole request. Ten levels are set first and `earlier` then copies
         // them into one preceding dive, which makes exactly 20.
         p.levels.assign(10, {10, 0, LevelTimeMode::NoDeco});
         earlier(p, 1);
       },
       "ok"},
      {"21 no-deco levels in all",
       [](PlanInput& p) {
         // The same 20 levels as in the case above, and one more added to the planned dive after
         // the copy. Adding it before the copy would put it in both dives and give 22.
         p.levels.assign(10, {10, 0, LevelTimeMode::NoDeco});
         earlier(p, 1);
         p.levels.push_back({12, 0, LevelTimeMode::NoDeco});
       },
       "At most 20 levels can run until the no-decompression limit. This plan has 21. Give the others a time in "
       "minutes and plan again."},
      {"100 overrun rows pass", [](PlanInput& p) { overruns(p, 100); }, "ok"},
      {"101 overrun rows", [](PlanInput& p) { overruns(p, 101); },
       "A plan can have at most 100 overrun rows. It has 101. Remove rows and plan again."},
      {"overrun rows switched off are not judged",
       [](PlanInput& p) { overruns(p, 101), p.config.overrunConfig->enabled = false; }, "ok"},
      {"overrun edges pass, not a number is none",
       [](PlanInput& p) {
         // Two rows, so one can test the edge and the other the values that mean no overrun. The
         // first reaches the limits exactly: 20 + 1420 = 1440 min and 30 + 270 = 300 m.
         overruns(p, 2);
         p.config.overrunConfig->rows[0] = {1420, 270};  // the 30 m, 20 min level to 300 m, 1440 min
         p.config.overrunConfig->rows[1] = {std::nan(""), -5};
       },
       "ok"},
      {"overrun time 1440.5",
       [](PlanInput& p) { overruns(p, 2), p.config.overrunConfig->rows[1].extraTimeMin = 1440.5; },
       "Overrun 2 time must be at most 1440 min. It is 1440.5 min. Set it in range and plan again."},
      {"overrun depth 1e308",
       [](PlanInput& p) { overruns(p, 1), p.config.overrunConfig->rows[0].extraDepthM = 1e308; },
       "Overrun 1 depth must be at most 300 m. It is 1e+308 m. Set it in range and plan again."},
  };
  for (const Case& c : cases) {
    PlanInput input = air_dive();
    c.change(input);
    EXPECT_EQ(validation_text(input), c.want) << c.name;
  }
}

// The frontier search's settings bound a hybrid plan's work; the edge values
// stay valid, and plans on other algorithms ignore them.
TEST(PlanValidation, FrontierSettingsOfHybridPlans) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    // Takes the frontier settings and not the whole plan, so one change can be applied to the
    // planned dive's configuration and, through it, to an earlier dive's.
    void (*change)(FrontierConfig&);
    std::string want;
  };
  const Case cases[] = {
      {"edge values pass",
       [](FrontierConfig& f) {
         // Zero is accepted for the dwell step, the labels and the run budget, and the list of
         // lambdas may be empty. The weights and epsilon take the ends of their range, 0 and 1,
         // and the dwell its cap of 86400 s.
         f.dwellStepS = 0, f.maxDwellPerStopS = 86400, f.maxLabelsPerDepth = 0, f.maxRuntimeMs = 0;
         f.lambdaValues = {}, f.dominanceEpsilon = 1, f.buhlmannWeight = 0, f.thalmannWeight = 1;
       },
       "ok"},
      {"the defaults' labels, run budget and lambda count pass",
       [](FrontierConfig& f) {
         f.maxLabelsPerDepth = 150, f.maxRuntimeMs = 3000;
         f.lambdaValues.assign(7, 40.0);
       },
       "ok"},
      {"labels 151", [](FrontierConfig& f) { f.maxLabelsPerDepth = 151; },
       "Frontier setting maxLabelsPerDepth must be at most 150. It is 151. Set it in range and plan again."},
      {"labels 5000", [](FrontierConfig& f) { f.maxLabelsPerDepth = 5000; },
       "Frontier setting maxLabelsPerDepth must be at most 150. It is 5000. Set it in range and plan again."},
      {"dwell", [](FrontierConfig& f) { f.maxDwellPerStopS = 86401; },
       "Frontier setting maxDwellPerStopS must be at most 86400 s. It is 86401 s. Set it in range and plan again."},
      {"epsilon", [](FrontierConfig& f) { f.dominanceEpsilon = nan; },
       "Frontier setting dominanceEpsilon must be a number from 0 to 1. It is not a number. Set it in range and "
       "plan again."},
      {"runtime", [](FrontierConfig& f) { f.maxRuntimeMs = 3001; },
       "Frontier setting maxRuntimeMs must be at most 3000 ms. It is 3001 ms. Set it in range and plan again."},
      {"eight lambdas", [](FrontierConfig& f) { f.lambdaValues.assign(8, 1.0); },
       "Frontier setting lambdaValues must be at most 7 numbers of 0 or more. It is 8 numbers. Set it in range "
       "and plan again."},
      {"negative lambda", [](FrontierConfig& f) { f.lambdaValues = {0, -0.5}; },
       "Frontier setting lambdaValues must be at most 7 numbers of 0 or more. It is -0.5. Set it in range and "
       "plan again."},
      {"buhlmann weight", [](FrontierConfig& f) { f.buhlmannWeight = 1.5; },
       "Frontier setting buhlmannWeight must be a number from 0 to 1. It is 1.5. Set it in range and plan again."},
      {"thalmann weight", [](FrontierConfig& f) { f.thalmannWeight = -0.1; },
       "Frontier setting thalmannWeight must be a number from 0 to 1. It is -0.1. Set it in range and plan again."},
  };
  for (const Case& c : cases) {
    // The settings are judged alike for both hybrid planners, so each case runs on the two of
    // them, first in the plan itself and then in an earlier dive.
    for (DecoAlgorithm algorithm : {DecoAlgorithm::HybridFrontier, DecoAlgorithm::HybridMaxCeiling}) {
      PlanInput input = air_dive();
      input.config.algorithm = algorithm;
      input.config.hybridConfig.emplace().frontierConfig.emplace();
      c.change(*input.config.hybridConfig->frontierConfig);
      EXPECT_EQ(validation_text(input), c.want) << c.name;

      // The same settings on a preceding dive's own configuration.
      PlanInput series = air_dive();
      // The planned dive is a hybrid without changed frontier settings, so the sentence must come
      // from the configuration handed to the earlier dive. The expected text is the same in both
      // places: these sentences do not name the dive.
      series.config.algorithm = algorithm;
      PrecedingDive earlier{0, series.levels, series.gases, input.config};
      series.precedingDives.push_back(earlier);
      EXPECT_EQ(validation_text(series), c.want) << c.name << " (preceding dive)";
    }
  }
  // 5000 labels are refused in the table above. Here the algorithm stays Bühlmann, which runs no
  // frontier search, and the same setting passes.
  PlanInput buhlmann = air_dive();
  buhlmann.config.hybridConfig.emplace().frontierConfig.emplace().maxLabelsPerDepth = 5000;
  EXPECT_EQ(validation_text(buhlmann), "ok");
}

// The highest site that still validates keeps its air pressure at the 0.3 bar
// the tissue models take as the lowest surface pressure.
TEST(PlanValidation, HighestSiteIsTheLowestPlannerSurfacePressure) {
  // Air pressure falls with height, so two checks pin the limit to the metre: at the highest
  // allowed site the pressure is still at or above the planner's minimum, and one metre higher it
  // is below. Changing either constant alone would break one of them.
  EXPECT_GE(surface_pressure_at_altitude(kMaxSiteAltitudeM), kMinPlannerSurfacePressureBar);
  EXPECT_LT(surface_pressure_at_altitude(kMaxSiteAltitudeM + 1), kMinPlannerSurfacePressureBar);
}

// The lowest site that validates keeps its air pressure at the 1.1 bar the
// tissue models take as the highest surface pressure.
TEST(PlanValidation, LowestSiteIsTheHighestPlannerSurfacePressure) {
  // The counterpart at the low end. Pressure rises as the site goes down, so the lowest allowed
  // site must stay at or under the planner's maximum and one metre lower must exceed it. The two
  // limits have to be moved together.
  EXPECT_LE(surface_pressure_at_altitude(kMinSiteAltitudeM), kMaxPlannerSurfacePressureBar);
  EXPECT_GT(surface_pressure_at_altitude(kMinSiteAltitudeM - 1), kMaxPlannerSurfacePressureBar);
}

// Every number of a request that no dive can have is refused with the field,
// its range and the value as given; the edges of each range pass, and a field
// left out is not a field set to 0.
TEST(PlanValidation, ValuesNoDiveCanHave) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    void (*change)(PlanInput&);
    std::string want;
  };
  // Appends an oxygen decompression gas and returns it by reference, so a case can set one field
  // on it in the same expression. The explicit return type matters, since a copy would lose the
  // change. The reference holds until `gases` grows again. Being the second gas, it is "Gas 2" in
  // the sentences.
  static const auto deco_gas = [](PlanInput& p) -> PlannedGas& {
    p.gases.push_back(p.gases[0]);
    p.gases[1].o2Percent = 100, p.gases[1].useType = PlannedGasUse::DecoGas;
    return p.gases[1];
  };
  // An overrun is applied to the deepest level and judged row by row. With levels at 60 and 40 m,
  // the first row gives 63 m and passes, while the second gives 60 + 241 = 301 m and is refused as
  // "Overrun 2 takes level 1". Likewise 1000 + 500 = 1500 min is past the day.
  const Case cases[] = {
      {"altitude -656 passes", [](PlanInput& p) { p.config.altitudeM = -656; }, "ok"},
      {"altitude -1000000", [](PlanInput& p) { p.config.altitudeM = -1000000; },
       "Site altitude must be at least -656 m. It is -1000000 m. Enter the altitude of the dive site and plan again."},
      // Cylinders: absent is "no size", present must be one.
      {"no size or pressure passes",
       [](PlanInput& p) { p.gases[0].tankSizeL.reset(), p.gases[0].workingPressureBar.reset(); }, "ok"},
      {"cylinder edges pass",
       [](PlanInput& p) { p.gases[0].tankSizeL = 50, p.gases[0].workingPressureBar = 400, p.gases[0].volumeMultiplier = 10; },
       "ok"},
      {"working pressure -200", [](PlanInput& p) { p.gases[0].workingPressureBar = -200; },
       "Gas 1 working pressure must be more than 0 and at most 400 bar. It is -200 bar. Set it in range and plan "
       "again."},
      {"cylinder -12 L", [](PlanInput& p) { p.gases[0].tankSizeL = -12; },
       "Gas 1 cylinder size must be more than 0 and at most 50 L. It is -12 L. Set it in range and plan again."},
      {"cylinder 0 L", [](PlanInput& p) { p.gases[0].tankSizeL = 0; },
       "Gas 1 cylinder size must be more than 0 and at most 50 L. It is 0 L. Set it in range and plan again."},
      {"multiplier 0", [](PlanInput& p) { p.gases[0].volumeMultiplier = 0; },
       "Gas 1 volume multiplier must be more than 0 and at most 10. It is 0. Set it in range and plan again."},
      {"multiplier -1", [](PlanInput& p) { p.gases[0].volumeMultiplier = -1; },
       "Gas 1 volume multiplier must be more than 0 and at most 10. It is -1. Set it in range and plan again."},
      // Oxygen limits: 1.65 bar at most, a slip of 16 for 1.6 refused.
      {"limits at 1.65 and 0.16 pass",
       [](PlanInput& p) {
         // Both ends of the oxygen range in one plan: 1.65 bar for the cylinder and the
         // decompression limit, 0.16 bar for the bottom limit. The cylinder's second limit, its
         // switch depth, is left unset.
         deco_gas(p).limitsOc = GasCircuitLimits{1.65, std::nullopt};
         p.config.maxPpo2Deco = 1.65, p.config.maxPpo2Bottom = 0.16;
       },
       "ok"},
      {"cylinder limit 16", [](PlanInput& p) { deco_gas(p).limitsOc = GasCircuitLimits{16, std::nullopt}; },
       "Gas 2 open-circuit ppO\u2082 limit must be between 0.16 and 1.65 bar. It is 16 bar. Set it in range and plan "
       "again."},
      {"own limit 1.7", [](PlanInput& p) { deco_gas(p).maxPpo2 = 1.7; },
       "Gas 2 ppO\u2082 limit must be between 0.16 and 1.65 bar. It is 1.7 bar. Set it in range and plan again."},
      {"loop limit 0", [](PlanInput& p) { deco_gas(p).limitsCcr = GasCircuitLimits{0, std::nullopt}; },
       "Gas 2 loop ppO\u2082 limit must be between 0.16 and 1.65 bar. It is 0 bar. Set it in range and plan again."},
      {"deco limit 3.0001", [](PlanInput& p) { p.config.maxPpo2Deco = 3.0001; },
       "Deco ppO\u2082 limit must be between 0.16 and 1.65 bar. It is 3.0001 bar. Set it in range and plan again."},
      {"bottom limit 1.66", [](PlanInput& p) { p.config.maxPpo2Bottom = 1.66; },
       "Bottom ppO\u2082 limit must be between 0.16 and 1.65 bar. It is 1.66 bar. Set it in range and plan again."},
      {"switch depth -5", [](PlanInput& p) { deco_gas(p).switchDepthM = -5; },
       "Gas 2 switch depth must be between 0 and 300 m. It is -5 m. Set it in range and plan again."},
      {"open-circuit switch depth 1e308",
       [](PlanInput& p) { deco_gas(p).limitsOc = GasCircuitLimits{std::nullopt, 1e308}; },
       "Gas 2 open-circuit switch depth must be between 0 and 300 m. It is 1e+308 m. Set it in range and plan "
       "again."},
      // Rates and the safety stop.
      {"rates at 100 pass",
       [](PlanInput& p) { p.config.ascentRates = {100, 100, 100}, p.config.descentSegments = {{std::nullopt, 100}}; },
       "ok"},
      {"descent rate 0", [](PlanInput& p) { p.config.descentSegments = {{std::nullopt, 0}}; },
       "Descent leg 1 rate must be more than 0 and at most 100 m/min. It is 0 m/min. Set it in range and plan again."},
      {"second descent leg 1e308",
       [](PlanInput& p) { p.config.descentSegments = {{21, 18}, {std::nullopt, 1e308}}; },
       "Descent leg 2 rate must be more than 0 and at most 100 m/min. It is 1e+308 m/min. Set it in range and plan "
       "again."},
      {"descent leg end -3", [](PlanInput& p) { p.config.descentSegments = {{-3, 18}}; },
       "Descent leg 1 end depth must be between 0 and 300 m. It is -3 m. Set it in range and plan again."},
      {"ascent rate -9", [](PlanInput& p) { p.config.ascentRates.maxDepthToFirstStop = -9; },
       "Ascent rate to the first stop must be more than 0 and at most 100 m/min. It is -9 m/min. Set it in range and "
       "plan again."},
      {"ascent rate NaN", [](PlanInput& p) { p.config.ascentRates.betweenStops = nan; },
       "Ascent rate between stops must be more than 0 and at most 100 m/min. It is not a number. Set it in range and "
       "plan again."},
      {"ascent rate 1e308", [](PlanInput& p) { p.config.ascentRates.lastStopToSurface = 1e308; },
       "Ascent rate to the surface must be more than 0 and at most 100 m/min. It is 1e+308 m/min. Set it in range "
       "and plan again."},
      {"safety stop 5 m 3 min passes", [](PlanInput& p) { p.config.safetyStop = SafetyStopConfig{5, 3}; }, "ok"},
      {"safety stop at 0 m", [](PlanInput& p) { p.config.safetyStop = SafetyStopConfig{0, 3}; },
       "Safety stop depth must be more than 0 and at most 30 m. It is 0 m. Set it in range and plan again."},
      {"safety stop of -3 min", [](PlanInput& p) { p.config.safetyStop = SafetyStopConfig{5, -3}; },
       "Safety stop time must be more than 0 and at most 60 min. It is -3 min. Set it in range and plan again."},
      {"last stop -3", [](PlanInput& p) { p.config.lastStopDepthM = -3; },
       "Last stop depth must be between 0 and 300 m. It is -3 m. Set it in range and plan again."},
      // An earlier dive's own settings are planned too.
      {"an earlier dive's ascent rate",
       [](PlanInput& p) {
         // The settings are copied and spoiled before they are handed over, so the planned dive
         // keeps its valid rates. The sentence then opens with "Dive 1," and goes on in lower
         // case.
         PlanConfig own = p.config;
         own.ascentRates.betweenStops = 0;
         p.precedingDives.push_back({0, p.levels, p.gases, own});
       },
       "Dive 1, ascent rate between stops must be more than 0 and at most 100 m/min. It is 0 m/min. Set it in range "
       "and plan again."},
      {"an earlier dive's cylinder",
       [](PlanInput& p) {
         p.precedingDives.push_back({0, p.levels, p.gases, std::nullopt});
         p.precedingDives[0].gases[0].workingPressureBar = -200;
       },
       "Dive 1, gas 1 working pressure must be more than 0 and at most 400 bar. It is -200 bar. Set it in range and "
       "plan again."},
      // An overrun that takes the deepest level past a level's bounds.
      {"overrun to 300 m passes",
       [](PlanInput& p) { p.config.overrunConfig = OverrunConfig{true, {{5, 270}}}; }, "ok"},
      {"overrun past 300 m",
       [](PlanInput& p) { p.levels = {{60, 20}, {40, 10}}, p.config.overrunConfig = OverrunConfig{true, {{5, 3}, {0, 241}}}; },
       "Overrun 2 takes level 1 to 301 m, past the 300 m a level can have. Set it in range and plan again."},
      {"overrun past a day",
       [](PlanInput& p) { p.levels[0].bottomTimeMin = 1000, p.config.overrunConfig = OverrunConfig{true, {{500, 0}}}; },
       "Overrun 1 takes level 1 to 1500 min, past the 1440 min a level can have. Set it in range and plan again."},
      {"an overrun switched off is not planned",
       [](PlanInput& p) { p.config.overrunConfig = OverrunConfig{false, {{0, 290}}}; }, "ok"},
  };
  for (const Case& c : cases) {
    PlanInput input = air_dive();
    // The base dive gets a valid cylinder, so the cylinder cases change one number of a complete
    // one. This comes before the case's change, which lets a case clear both fields or overwrite
    // them.
    input.gases[0].tankSizeL = 12, input.gases[0].workingPressureBar = 232;
    c.change(input);
    EXPECT_EQ(validation_text(input), c.want) << c.name;
  }
}

// Every row a request plans counts against one budget: the earlier dives
// replayed, the trials of the levels timed to the no-decompression limit (the
// earlier dives replayed again for each) and the dive itself. With exactly the
// rows it needs the plan is the one planned without a bound; one row fewer and
// it is refused with a sentence and nothing of the abandoned runs.
TEST(RunDivePlan, RowsOfTheWholeRequestShareOneBudget) {
  struct Case {
    const char* name;
    void (*change)(PlanInput&);
  };
  // Places the dives ten hours apart and the planned dive ten hours after the last start. With
  // four dives they begin at 0, 600, 1200 and 1800 min and the plan at 2400. The start offset has
  // to be given, or the earlier dives would not be replayed and would cost no rows.
  static const auto earlier = [](PlanInput& p, std::size_t n, std::vector<DiveLevel> levels) {
    for (std::size_t k = 0; k < n; ++k) p.precedingDives.push_back({k * 600.0, levels, p.gases, std::nullopt});
    p.startOffsetMin = n * 600.0;
  };
  const Case cases[] = {
      {"earlier dives", [](PlanInput& p) { earlier(p, 4, {{30, 40}}); }},
      {"levels to the no-decompression limit",
       [](PlanInput& p) { p.levels = {{18, 0, LevelTimeMode::NoDeco}, {12, 0, LevelTimeMode::NoDeco}}; }},
      {"both", [](PlanInput& p) {
         earlier(p, 3, {{25, 0, LevelTimeMode::NoDeco}});
         p.levels = {{18, 0, LevelTimeMode::NoDeco}};
       }},
  };
  // Writes the whole result as JSON, so equality covers rows, summary, warnings and series at
  // once.
  const auto text = [](const PlanResult& r) {
    std::string out;
    write_plan_result(out, r);
    return out;
  };
  for (const Case& c : cases) {
    PlanInput input = air_dive();
    c.change(input);
    // No budget scope is open here, so this answer is the reference for the bounded runs below.
    const PlanResult unbounded = run_dive_plan(input);
    ASSERT_FALSE(unbounded.summary.unresolvable) << c.name;

    // Declared outside the block because the scope that measures it must close before the next one
    // opens. Each run is then charged to a budget of its own.
    uint64_t needed = 0;
    {
      // A bound far above the need, used as a meter. The answer must be unchanged under it, which
      // shows that counting alone does not influence the plan.
      const deco::RequestBudgetScope measure(1'000'000);
      EXPECT_EQ(text(run_dive_plan(input)), text(unbounded)) << c.name;
      needed = measure.budget().used();
    }
    // Far more than the rows of the answer: the replays and trials count.
    EXPECT_GT(needed, 2 * unbounded.steps.size()) << c.name;
    {
      // Using the budget up exactly is allowed; a refusal needs one row beyond it. An off-by-one
      // in the comparison would fail here or in the run with one row fewer below.
      const deco::RequestBudgetScope enough(needed);
      EXPECT_EQ(text(run_dive_plan(input)), text(unbounded)) << c.name;
      EXPECT_FALSE(enough.refused()) << c.name;
    }
    // Stays open to the end of the loop body, since `refused()` is read after the plan. The
    // sentence speaks of 200,000 rows although this scope allows fewer, so its text is fixed and
    // not built from the scope's bound.
    const deco::RequestBudgetScope short_by_one(needed - 1);
    const PlanResult refused = run_dive_plan(input);
    ASSERT_TRUE(refused.summary.unresolvable) << c.name;
    EXPECT_EQ(*refused.summary.unresolvable, deco::request_too_long_failure()) << c.name;
    EXPECT_EQ(refused.summary.unresolvable->detail,
              "This plan is too long to compute: with its earlier dives and its levels timed to the "
              "no-decompression limit it would plan past 200,000 rows in all (one a minute at the levels and stops "
              "of every dive and every trial of a limit). Leave out the oldest or longest earlier dives, give levels "
              "a time in minutes, or shorten the bottom times, and plan again.");
    EXPECT_TRUE(refused.steps.empty()) << c.name;
    EXPECT_TRUE(refused.warnings.empty()) << c.name;
    EXPECT_FALSE(refused.series) << c.name;
    EXPECT_TRUE(short_by_one.refused()) << c.name;
  }
}

// A hybrid plan's frontier searches count against the request's budget of
// search work, the searches of its earlier dives with them: with exactly the
// work it needs the plan is the one planned without a bound, one unit less and
// it is refused with the sentence of the search, whichever planner searched.
TEST(RunDivePlan, FrontierSearchesShareTheRequestsBudget) {
  // The answer less the search's wall time, which no two runs share.
  const auto text = [](PlanResult r) {
    // The result is taken by value, so clearing the time changes this copy alone and the caller's
    // plan keeps its statistics.
    if (r.hybridOutput) r.hybridOutput->solverStats.runtimeMs = 0;
    std::string out;
    write_plan_result(out, r);
    return out;
  };
  for (DecoAlgorithm algorithm : {DecoAlgorithm::HybridFrontier, DecoAlgorithm::HybridMaxCeiling}) {
    PlanInput input = air_dive(40, 20);
    input.config.algorithm = algorithm;
    // A reference into the plan's own configuration. The settings are filled in before the
    // configuration is copied into the earlier dive, so both dives search with the same three
    // lambdas and 30 labels per depth.
    FrontierConfig& frontier = input.config.hybridConfig.emplace().frontierConfig.emplace();
    frontier.lambdaValues = {0, 2.5, 40};
    frontier.maxLabelsPerDepth = 30;
    input.precedingDives.push_back({0, {{30, 25}}, input.gases, input.config});
    input.startOffsetMin = 180;
    const PlanResult unbounded = run_dive_plan(input);
    ASSERT_FALSE(unbounded.summary.unresolvable);
    ASSERT_TRUE(unbounded.hybridOutput);

    uint64_t needed = 0;
    {
      // The scope takes two bounds, rows first and search work second. The rows stay at the normal
      // request limit throughout this test, so the second bound alone decides whether the plan is
      // refused.
      const deco::RequestBudgetScope measure(deco::kMaxRequestRows, 100'000'000);
      // Compared inside EXPECT_TRUE, so a failure does not print two complete hybrid results.
      EXPECT_TRUE(text(run_dive_plan(input)) == text(unbounded));
      needed = measure.budget().search_used();
    }
    // More than the holds of one search's runs: the earlier dive's Hybrid
    // Frontier search counts too (a Hybrid OC replay does not search).
    EXPECT_GT(needed, unbounded.hybridOutput->solverStats.labelsCreated);
    {
      const deco::RequestBudgetScope enough(deco::kMaxRequestRows, needed);
      EXPECT_TRUE(text(run_dive_plan(input)) == text(unbounded));
      EXPECT_FALSE(enough.refused());
    }
    // One unit of search work short. The refusal must drop the schedule and the hybrid output
    // alike, although part of the search had already run when the budget ran out.
    const deco::RequestBudgetScope short_by_one(deco::kMaxRequestRows, needed - 1);
    const PlanResult refused = run_dive_plan(input);
    ASSERT_TRUE(refused.summary.unresolvable);
    EXPECT_EQ(refused.summary.unresolvable->detail,
              "This plan is too long to compute: its searches would take more than 1,500,000 steps in all (a hybrid "
              "plan's frontier search tries each dwell time at each stop for every lambda value, a GF-solver plan a "
              "schedule for every pair of factors, the dive's and its earlier dives'). Use fewer lambda values or "
              "labels per depth in the frontier settings, or shorten the bottom times, and plan again.");
    EXPECT_TRUE(refused.steps.empty());
    EXPECT_FALSE(refused.hybridOutput);
  }
}

// A GF-solver plan fits its factors with a trial plan per pair; trials whose
// schedules grow long (a low GF high held at a 6 m last stop on trimix) stop
// at a bound of their own instead of spending the request on them, and a pair
// whose schedule cannot be planned fits worst rather than perfectly.
TEST(RunDivePlan, GfSolverTrialsKeepWithinTheirOwnBound) {
  // A long dive on 18/45 with its last stop at 6 m, chosen because low factors give very long
  // trial schedules here. The solver has to get through such trials and still return a plan.
  PlanInput input = air_dive(36, 48);
  input.gases[0].o2Percent = 18;
  input.gases[0].hePercent = 45;
  input.config.algorithm = DecoAlgorithm::ThalmannGfSolver;
  input.config.lastStopDepthM = 6;
  // Opened with its default bounds, as it is here both the limit on the request and the meter read
  // below.
  const deco::RequestBudgetScope measure;
  const PlanResult plan = run_dive_plan(input);
  ASSERT_FALSE(plan.summary.unresolvable) << plan.summary.unresolvable->detail;
  ASSERT_TRUE(plan.gfSolverOutput);
  EXPECT_FALSE(plan.steps.empty());
  // The trials count as search work, within their own bound, where the
  // search spent the request's 200,000 rows and was refused when failed pairs
  // read as perfect fits; the request's rows are the Thalmann plan's and the
  // answer's.
  EXPECT_GT(measure.budget().search_used(), 0u);
  // Two separate accounts. Trials are charged as search work and must stay within the solver's own
  // limit. The rows of the request may reach at most twice the two schedules in the answer, so
  // trials charged as rows by mistake would show in the second check.
  EXPECT_LE(measure.budget().search_used(), deco::kMaxSolverTrialRows);
  EXPECT_LE(measure.budget().used(), 2 * (plan.steps.size() + plan.gfSolverOutput->thalmannSteps.size()));
  // A fitness of 0 would be a perfect match. Asking for more than 0 makes sure that a pair without
  // a schedule was not taken as the best one.
  EXPECT_GT(plan.gfSolverOutput->searchFitness, 0.0);
}

// Settings that used to end in "Decompression never clears" or in an endless
// plan answer a sentence that names the setting (or the bound on the plan's
// length) instead.
TEST(RunDivePlan, CarelessSettingsAnswerWhatToChange) {
  struct Case {
    const char* name;
    void (*change)(PlanInput&);
    const char* says;
  };
  // The first two and the 9800 m site are stopped by validation. The last stops pass it, as the
  // validation tests show, and are refused by the planner, which knows where the ascent starts.
  // The depths it offers, 39 m for 40 m and 6 m for 8 m, are the largest multiples of 3 m above
  // the diver's depth.
  const Case cases[] = {
      {"minimum stop time 0", [](PlanInput& p) { p.config.minStopTimeMin = 0; }, "Minimum stop time"},
      {"stop increment 0.0005 m", [](PlanInput& p) { p.config.stopIncrementM = 0.0005; }, "Stop increment"},
      {"last stop below the dive", [](PlanInput& p) { p.config.lastStopDepthM = 45; },
       "Last stop depth must be at most 39 m for this dive, whose ascent starts at 40 m. It is 45 m, so the diver "
       "would wait at 40 m for a ceiling that never clears. Set it in range and plan again."},
      {"last stop below a long shallow dive",
       [](PlanInput& p) {
         // Both numbers pass validation, 1440 min being the longest level time allowed. A full day
         // makes even 8 m need decompression, and with the last stop at 9 m the diver would have
         // to wait at the bottom for it.
         p.levels[0] = {8, 1440};
         p.config.lastStopDepthM = 9;
       },
       "Last stop depth must be at most 6 m for this dive, whose ascent starts at 8 m."},
      {"site at 9800 m", [](PlanInput& p) { p.config.altitudeM = 9800; }, "Site altitude"},
      {"ascent at 1e-6 m/min", [](PlanInput& p) { p.config.ascentRates = {1e-6, 1e-6, 1e-6}; },
       "too long to compute"},
  };
  for (const Case& c : cases) {
    PlanInput input = air_dive(40, 25);
    c.change(input);
    const PlanResult result = run_dive_plan(input);
    ASSERT_TRUE(result.summary.unresolvable) << c.name;
    // The reason is InvalidRequest whether validation or the planner refused the dive, so a caller
    // can treat both as something to change in the request.
    EXPECT_EQ(result.summary.unresolvable->reason, UnresolvableReason::InvalidRequest) << c.name;
    EXPECT_NE(result.summary.unresolvable->detail.find(c.says), std::string::npos)
        << c.name << ": " << result.summary.unresolvable->detail;
    EXPECT_TRUE(result.steps.empty()) << c.name;
    EXPECT_EQ(result.summary.totalRuntimeMin, 0) << c.name;
  }
}

// Every algorithm, the hybrid planners with a small search.
std::vector<PlanInput> on_every_model(const PlanInput& input) {
  // Returns one copy of the plan per algorithm, six in all, with everything else unchanged. Tests
  // loop over the result to require the same verdict from all the models.
  std::vector<PlanInput> out;
  for (const DecoAlgorithm algorithm :
       {DecoAlgorithm::Buhlmann, DecoAlgorithm::VpmB, DecoAlgorithm::Thalmann, DecoAlgorithm::ThalmannGfSolver,
        DecoAlgorithm::HybridMaxCeiling, DecoAlgorithm::HybridFrontier}) {
    PlanInput in = input;
    in.config.algorithm = algorithm;
    if (deco::describe(algorithm).hybrid()) {
      // Dwells in steps of 120 s up to 600 s, four labels per depth and two lambda values keep the
      // search short enough to run for each case. Models without a frontier search receive no
      // hybrid configuration.
      FrontierConfig search;
      search.dwellStepS = 120, search.maxDwellPerStopS = 600, search.maxLabelsPerDepth = 4, search.lambdaValues = {0, 6};
      in.config.hybridConfig.emplace().frontierConfig = search;
    }
    out.push_back(std::move(in));
  }
  return out;
}

// One verdict on every row the diver breathes, on every model alike: a gas
// too thin at the surface fails the dive wherever it is planned (the descent
// from the surface is breathed as much as a stop), with the record naming the
// gas, the depth and the ppO2; reached on a travel gas, the same bottom gas
// flies on every model.
TEST(RunDivePlan, EveryRowIsJudgedTheSameOnEveryModel) {
  struct Case {
    const char* name;
    void (*change)(PlanInput&);
    const char* fails_on;  // the gas the record names; none: the dive flies
  };
  // A mix with 18 % oxygen reaches 0.16 bar at a surface pressure of about 0.89 bar, since 0.16 /
  // 0.18 = 0.89. It is therefore breathable at sea level and too thin at 2000 m, which makes the
  // site alone the cause of that refusal.
  const Case cases[] = {
      {"10/70 alone at 15 m", [](PlanInput& p) { p.gases[0].o2Percent = 10, p.gases[0].hePercent = 70; }, "10/70"},
      {"18/45 at 2000 m",
       [](PlanInput& p) { p.gases[0].o2Percent = 18, p.gases[0].hePercent = 45, p.config.altitudeM = 2000; }, "18/45"},
      {"10/70 at 40 m reached on 32 %",
       [](PlanInput& p) {
         // The travel gas starts as a copy of the bottom gas and then gets its own mix and use.
         // With 32 % oxygen it covers the shallow part where 10/70 cannot be breathed, so the dive
         // is planned on all the models.
         p.levels[0].depthM = 40;
         p.gases[0].o2Percent = 10, p.gases[0].hePercent = 70;
         p.gases.push_back(p.gases[0]);
         p.gases[1].o2Percent = 32, p.gases[1].hePercent = 0, p.gases[1].useType = PlannedGasUse::TravelGas;
       },
       nullptr},
  };
  for (const Case& c : cases) {
    PlanInput input = air_dive(15, 20);
    c.change(input);
    for (const PlanInput& in : on_every_model(input)) {
      const std::string name = std::string(c.name) + " on " + std::string(deco::describe(in.config.algorithm).name);
      const PlanResult result = run_dive_plan(in);
      if (!c.fails_on) {
        // The text after `<<` is evaluated when the check fails and not otherwise, so the empty
        // optional is not dereferenced for a dive that was planned.
        EXPECT_FALSE(result.summary.unresolvable) << name << ": " << result.summary.unresolvable->detail;
        continue;
      }
      ASSERT_TRUE(result.summary.unresolvable) << name;
      EXPECT_EQ(result.summary.unresolvable->reason, UnresolvableReason::NoBreathableGas) << name;
      // The sentence has to open with the gas. The space after its name is part of the comparison,
      // so a longer name that starts the same way would not match.
      EXPECT_TRUE(result.summary.unresolvable->detail.starts_with(std::string("On ") + c.fails_on + " "))
          << name << ": " << result.summary.unresolvable->detail;
      EXPECT_TRUE(result.summary.unresolvable->depthM) << name;
      EXPECT_TRUE(result.steps.empty()) << name;
    }
  }
  // On Bühlmann the dive on 10/70 alone needs no stop: its record is the
  // descent from the surface.
  PlanInput alone = air_dive(15, 20);
  alone.gases[0].o2Percent = 10, alone.gases[0].hePercent = 70;
  // At sea level 10 % of about 1.01 bar is the 0.10 bar in the sentence. The whole text is
  // compared for this one model, while the loop above checks its opening on all of them.
  EXPECT_EQ(run_dive_plan(alone).summary.unresolvable->detail,
            "On 10/70 the diver breathes ppO\u2082 0.10 bar at the surface before the descent, below the 0.16 bar "
            "hypoxia threshold - too little oxygen to stay conscious, so this dive was not planned. Carry a gas that "
            "is breathable there.");
}

// 60 m / 25 min on 12/60, reached on 21/35, with EAN50 to decompress: every
// model breathes the bottom on 12/60 (0.85 bar), none on the richer gas it
// keeps for the ascent; and every model notes a bottom past its limit (EAN32
// at 40 m, 1.61 bar).
TEST(RunDivePlan, EveryModelBreathesTheBottomOnTheSameGas) {
  // The travel gas is listed first on purpose: a model that took the first gas, or the richest,
  // for the bottom would be caught by the row checks below.
  auto trimix = deserialize_plan_input(*json::parse(R"({"levels": [{"depthM": 60, "bottomTimeMin": 25}],
      "gases": [{"o2Percent": 21, "hePercent": 35, "useType": "TravelGas"},
                {"o2Percent": 12, "hePercent": 60, "useType": "BottomGas"},
                {"o2Percent": 50, "hePercent": 0, "useType": "DecoGas"}],
      "config": {"algorithm": "Buhlmann", "gfLow": 0.3, "gfHigh": 0.8, "ccrMode": false, "ccrSetpoints": [],
                 "waterType": "Salt", "altitudeM": 0}})"));
  ASSERT_TRUE(trimix.ok()) << trimix.error();
  for (const PlanInput& in : on_every_model(*trimix)) {
    const std::string name(deco::describe(in.config.algorithm).name);
    const PlanResult result = run_dive_plan(in);
    ASSERT_FALSE(result.summary.unresolvable) << name << ": " << result.summary.unresolvable->detail;
    std::size_t bottom_rows = 0;
    for (const ScheduleStep& row : result.steps) {
      // Keeps the rows spent at the 60 m level. Descent and ascent rows are left out, as they may
      // be on the travel or decompression gas.
      if (row.stepType != StepType::Level || row.depthM != 60.0) continue;
      ++bottom_rows;
      EXPECT_EQ(row.gas, "12/60") << name << ", minute " << row.timeMin;
      // The water adds 60 x 0.1005181625 = 6.0311 bar to the 1.01325 bar at the surface, 7.0443
      // bar in all, and 12 % of that is 0.8453 bar.
      EXPECT_NEAR(*row.ppo2, 0.12 * (1.01325 + 60 * 0.1005181625), 1e-9) << name;
    }
    // Counts the rows that were really checked. Without it a model that reported the bottom at
    // another depth or as another step type would pass with an empty loop.
    EXPECT_GE(bottom_rows, 25u) << name;
    for (const PlanIssue& issue : result.warnings) EXPECT_NE(issue.code, PlanIssueCode::Ppo2BottomExceeded) << name;
  }

  PlanInput nitrox = air_dive(40, 10);
  // At 40 m the pressure is 1.01325 + 40 x 0.1005181625 = 5.034 bar, and 32 % of it is 1.61 bar,
  // over the 1.4 bar bottom limit. The dive is still planned, as the excess is a warning.
  nitrox.gases[0].o2Percent = 32;
  for (const PlanInput& in : on_every_model(nitrox)) {
    const PlanResult result = run_dive_plan(in);
    const auto noted = std::find_if(result.warnings.begin(), result.warnings.end(), [](const PlanIssue& i) {
      return i.code == PlanIssueCode::Ppo2BottomExceeded;
    });
    // An assertion and not an expectation, because the next line reads through the iterator, which
    // must not be the end of the list.
    ASSERT_NE(noted, result.warnings.end()) << deco::describe(in.config.algorithm).name;
    EXPECT_EQ(noted->message, "ppO\u2082 1.61 bar exceeds bottom limit 1.4 bar at 40m (level 1)");
  }
}

// A plan that runs past its row limit, or whose stop never clears, on a gas
// too thin to breathe fails for that gas, not as too long: 60 m on 10/70 at
// 2000 m with a 6 m last stop (0.13 bar there). A refusal carries no oxygen
// dose of the dive it will not fly: a hybrid stop that never clears (air and
// oxygen at 40 m under a Thalmann ceiling five times as strict) says so
// without the CNS and OTU of its day at the stop.
TEST(RunDivePlan, TheSafetyReasonComesFirstAndARefusalCarriesNoDose) {
  // Two things are wrong with this dive at once: a very long schedule and a gas that cannot be
  // breathed at its last stop. The reason checked below shows which of them is reported.
  PlanInput thin = air_dive(60, 25);
  thin.gases[0].o2Percent = 10, thin.gases[0].hePercent = 70;
  thin.config.altitudeM = 2000;
  thin.config.lastStopDepthM = 6;
  const PlanResult refused = run_dive_plan(thin);
  ASSERT_TRUE(refused.summary.unresolvable);
  EXPECT_EQ(refused.summary.unresolvable->reason, UnresolvableReason::NoBreathableGas)
      << refused.summary.unresolvable->detail;
  EXPECT_TRUE(refused.summary.unresolvable->detail.starts_with("On 10/70 the schedule holds the diver "))
      << refused.summary.unresolvable->detail;
  // The depth in the record is that of the stop where the gas fails, here the 6 m last stop set
  // above.
  EXPECT_EQ(refused.summary.unresolvable->depthM, 6.0);

  PlanInput strict = air_dive(40, 30);
  // The second gas is a copy of the air that is then made pure oxygen for decompression, so lack
  // of a breathable gas cannot be the reason for this refusal.
  strict.gases.push_back(strict.gases[0]);
  strict.gases[1].o2Percent = 100, strict.gases[1].useType = PlannedGasUse::DecoGas;
  strict.config.algorithm = DecoAlgorithm::HybridMaxCeiling;
  strict.config.hybridConfig.emplace().thalmannConservatismMultiplier = 5;
  const PlanResult never = run_dive_plan(strict);
  ASSERT_TRUE(never.summary.unresolvable);
  EXPECT_EQ(never.summary.unresolvable->reason, UnresolvableReason::DecoNeverClears);
  EXPECT_EQ(never.summary.cnsPercent, 0.0);
  std::vector<PlanIssueCode> codes;
  for (const PlanIssue& i : never.warnings) codes.push_back(i.code);
  // The list is compared whole, so the note on the stop that does not clear must be the sole
  // warning. Any note about oxygen dose from the abandoned schedule would fail the test.
  EXPECT_EQ(codes, std::vector{PlanIssueCode::DecompressionDoesNotClear});
}

// 80 m / 20 min on 10/70 alone (Thalmann VVal-79): the schedule would hold
// the diver 170 min at 3 m on 0.13 bar of oxygen. That is no plan, on any
// model: it fails and says where and why.
TEST(RunDivePlan, StopsOnAGasTooThinToBreatheFailThePlan) {
  PlanInput input = air_dive(80, 20);
  input.gases[0].o2Percent = 10;
  input.gases[0].hePercent = 70;
  // Three different ways to a schedule, one verdict. The stop lengths differ between models, but
  // each has to come to a 3 m stop on a gas that gives 0.10 x (1.01325 + 3 x 0.1005) = 0.13 bar
  // there.
  for (const DecoAlgorithm algorithm : {DecoAlgorithm::Thalmann, DecoAlgorithm::Buhlmann, DecoAlgorithm::HybridMaxCeiling}) {
    input.config.algorithm = algorithm;
    const PlanResult result = run_dive_plan(input);
    ASSERT_TRUE(result.summary.unresolvable) << static_cast<int>(algorithm);
    EXPECT_EQ(result.summary.unresolvable->reason, UnresolvableReason::NoBreathableGas);
    EXPECT_EQ(result.summary.unresolvable->depthM, 3.0);
    EXPECT_NE(result.summary.unresolvable->detail.find(
                  "On 10/70 the schedule holds the diver "),
              std::string::npos);
    EXPECT_TRUE(result.steps.empty());
    EXPECT_EQ(result.summary.ttsMin, 0.0);
    // The full sentence is compared for Thalmann alone because the 170 minutes in it belong to
    // that model's schedule. The other models are held to the opening words, which do not contain
    // a duration.
    if (algorithm == DecoAlgorithm::Thalmann) {
      EXPECT_EQ(result.summary.unresolvable->detail,
                "On 10/70 the schedule holds the diver 170 min at the 3 m stop at ppO₂ 0.13 bar, below the 0.16 bar "
                "hypoxia threshold - this dive has no way to the surface and was not planned. Carry a gas that is "
                "breathable at that stop.");
    }
  }
}

// A plan refused as too long (one-second stop chunks on EAN50 at 40 m) says
// only what is true of the request: its configuration's notes, nothing of the
// run it abandoned (the oxygen at 40 m, the dose of a dive never flown).
TEST(RunDivePlan, RefusalAsTooLongCarriesOnlyTheRequestsNotes) {
  struct Case {
    DecoAlgorithm algorithm;
    std::vector<PlanIssueCode> kept;
  };
  // The notes that survive belong to the configuration: the surfacing rate set below is noted on
  // Bühlmann and Thalmann, and the hybrid plan has no such note. An entry added here must follow
  // from the request and not from the schedule.
  const Case cases[] = {
      {DecoAlgorithm::Buhlmann, {PlanIssueCode::AscentRateToSurfaceHigh}},
      {DecoAlgorithm::Thalmann, {PlanIssueCode::AscentRateToSurfaceHigh}},
      {DecoAlgorithm::HybridMaxCeiling, {}},
  };
  for (const Case& c : cases) {
    PlanInput input = air_dive(40, 600);
    input.gases[0].o2Percent = 50;
    // The smallest stop time that validation accepts, so the request is not refused up front. With
    // a 600 min bottom the planner starts on the schedule and gives up when it has grown too long.
    input.config.minStopTimeMin = 0.01;
    input.config.ascentRates.lastStopToSurface = 5;
    input.config.algorithm = c.algorithm;
    const PlanResult result = run_dive_plan(input);
    ASSERT_TRUE(result.summary.unresolvable);
    EXPECT_NE(result.summary.unresolvable->detail.find("too long to compute"), std::string::npos);
    std::vector<PlanIssueCode> codes;
    for (const PlanIssue& i : result.warnings) codes.push_back(i.code);
    // Equality of the complete list, so any warning left over from the abandoned rows fails the
    // test as surely as a missing one.
    EXPECT_EQ(codes, c.kept) << static_cast<int>(c.algorithm);
    EXPECT_EQ(result.summary.cnsPercent, 0.0);
  }
}

// A last stop below a dive that needs no stop, or whose ceiling clears while
// the diver waits at the bottom, is planned as before: straight up once the
// surface is allowed.
TEST(RunDivePlan, LastStopBelowTheDivePlansWhenTheCeilingClears) {
  // Two dives that finish shallower than their last stop. The first, an hour at 5 m, needs no
  // stop. The second earns decompression at 40 m and then spends an hour at 8 m, above its 9 m
  // last stop, while the ceiling clears.
  PlanInput no_stop = air_dive(5, 60);
  no_stop.config.lastStopDepthM = 6;
  PlanInput clears = air_dive(40, 25);
  clears.levels.push_back({8, 60});
  clears.config.lastStopDepthM = 9;
  for (const PlanInput& input : {no_stop, clears}) {
    const PlanResult result = run_dive_plan(input);
    ASSERT_FALSE(result.summary.unresolvable) << result.summary.unresolvable->detail;
    const ScheduleStep& last = result.steps.back();
    EXPECT_EQ(last.depthM, 0.0);
    // Steps back one element in the vector of rows. The row before the surface must still be at
    // the depth of the last level, which shows that no stop was put in between.
    EXPECT_EQ((&last - 1)->depthM, input.levels.back().depthM);
  }
}

// 60 m / 25 min on 18/45 with EAN50 and oxygen, GF 50/80. With the last stop
// deeper than oxygen's 5 m MOD the planner says which limit for the cylinder
// reaches the stop. Set as the cylinder's limit alone it changes nothing: a
// cylinder never breathes past the plan's limit. Set as the cylinder's limit
// and the plan's (as the app sends it), it puts the diver on oxygen there,
// the note goes, and the switch the diver chose raises no error, whatever the
// water and the stop depth. Run times are the schedule's in whole minutes,
// rounded up.
TEST(RunDivePlan, DecoGasNoteNamesTheCylinderLimitThatBreathesIt) {
  struct Case {
    WaterType water;
    double lastStopM;
    double suggested;
    const char* note;
    double runtimeBefore, runtimeAfter;
  };
  // At 6 m in salt water oxygen has 1.01325 + 6 x 0.10052 = 1.616 bar, rounded up to 1.62 so the
  // limit really reaches the stop. At 1.60 bar it reaches 5.8 m, cut to 5 m. Fresh water is
  // lighter and needs 1.61. The last case has no text and no run times to compare.
  const Case cases[] = {
      {WaterType::Salt, 6, 1.62,
       "100% is never breathed: its MOD at 1.60 bar is 5 m, shallower than the 6 m last stop. Use a 3 m last stop, "
       "or a 1.62 bar limit for this gas.",
       106, 92},
      {WaterType::Fresh, 6, 1.61,
       "100% is never breathed: its MOD at 1.60 bar is 5 m, shallower than the 6 m last stop. Use a 3 m last stop, "
       "or a 1.61 bar limit for this gas.",
       102, 89},
      // MODs are whole metres: a 5.5 m stop needs the limit that reaches 6 m.
      {WaterType::Salt, 5.5, 1.62, nullptr, 0, 0},
  };
  for (const Case& c : cases) {
    auto input = deserialize_plan_input(*json::parse(R"({"levels": [{"depthM": 60, "bottomTimeMin": 25}],
        "gases": [{"o2Percent": 18, "hePercent": 45, "useType": "BottomGas"},
                  {"o2Percent": 50, "hePercent": 0, "useType": "DecoGas"},
                  {"o2Percent": 100, "hePercent": 0, "useType": "DecoGas", "limitsOc": {"maxPpo2": 1.6}}],
        "config": {"algorithm": "Buhlmann", "gfLow": 0.5, "gfHigh": 0.8, "ccrMode": false, "ccrSetpoints": [],
                   "waterType": "Salt", "altitudeM": 0}})"));
    ASSERT_TRUE(input.ok()) << input.error();
    input->config.waterType = c.water;
    input->config.lastStopDepthM = c.lastStopM;
    // Collects the messages of this one kind of note, so other warnings of the dive do not affect
    // the counts.
    const auto notes = [](const PlanResult& r) {
      std::vector<std::string> out;
      for (const PlanIssue& i : r.warnings) {
        if (i.code == PlanIssueCode::DecoGasNeverBreathed) out.push_back(i.message);
      }
      return out;
    };
    // Returns a pointer into the result's rows, or null when oxygen is not breathed. The result
    // has to outlive it, so the tests below keep each plan in a named variable.
    const auto first_oxygen_row = [](const PlanResult& r) -> const ScheduleStep* {
      for (const ScheduleStep& s : r.steps) {
        if (s.gas == "100%") return &s;
      }
      return nullptr;
    };

    const PlanResult before = run_dive_plan(*input);
    ASSERT_FALSE(before.summary.unresolvable);
    ASSERT_EQ(notes(before).size(), 1u) << c.lastStopM;
    if (c.note) {
      EXPECT_EQ(notes(before)[0], c.note);
    }
    EXPECT_FALSE(first_oxygen_row(before));

    // First half of the advice, and not enough by itself: the plan's own decompression limit still
    // holds, so the run time stays the same and oxygen is still not used.
    input->gases[2].limitsOc->maxPpo2 = c.suggested;
    const PlanResult cylinder_only = run_dive_plan(*input);
    EXPECT_FALSE(first_oxygen_row(cylinder_only)) << c.lastStopM;
    EXPECT_EQ(cylinder_only.summary.totalRuntimeMin, before.summary.totalRuntimeMin);

    // Now both limits allow the suggested pressure. Nothing else differs from the run before, so
    // the oxygen row and the shorter schedule come from this line.
    input->config.maxPpo2Deco = c.suggested;
    const PlanResult after = run_dive_plan(*input);
    ASSERT_FALSE(after.summary.unresolvable);
    EXPECT_TRUE(notes(after).empty()) << c.lastStopM;
    for (const PlanIssue& i : after.warnings) {
      EXPECT_NE(i.code, PlanIssueCode::GasSwitchPpo2Exceeded) << c.lastStopM << ": " << i.message;
    }
    const ScheduleStep* oxygen = first_oxygen_row(after);
    ASSERT_TRUE(oxygen) << c.lastStopM;
    // The switch is at 6 m in all the cases, also with the last stop set to 5.5 m, which is why
    // that case needs the limit for 6 m.
    EXPECT_EQ(oxygen->depthM, 6.0);
    EXPECT_EQ(oxygen->stepType, StepType::GasSwitch);
    if (c.note) {
      // The advice is worth 14 minutes in salt water, from 106 to 92, and 13 in fresh, from 102 to
      // 89.
      EXPECT_EQ(before.summary.totalRuntimeMin, c.runtimeBefore);
      EXPECT_EQ(after.summary.totalRuntimeMin, c.runtimeAfter);
    }
  }
}

TEST(RunDivePlan, InvalidRequestIsTheEmptyResultWithoutWarnings) {
  PlanInput input = air_dive();
  input.config.gfLow = 0.85;
  input.config.gfHigh = 0.3;
  // Had the plan gone ahead, this level would have raised a zero-time note. The empty warning list
  // shows that validation comes before those notes.
  input.levels.push_back({20, 0});  // a zero-minute level does not reach the answer
  const PlanResult result = run_dive_plan(input);
  EXPECT_TRUE(result.steps.empty());
  EXPECT_TRUE(result.warnings.empty());
  ASSERT_TRUE(result.summary.unresolvable);
  EXPECT_EQ(result.summary.unresolvable->reason, UnresolvableReason::InvalidRequest);
  EXPECT_EQ(result.summary.unresolvable->detail,
            "GF high (30 %) must be at least GF low (85 %). Raise GF high or lower GF low.");
  EXPECT_EQ(result.summary.totalRuntimeMin, 0.0);
  EXPECT_FALSE(result.summary.firstStopDepthM);
}

TEST(RunDivePlan, ZeroMinuteLevelsAreNotedInOrder) {
  // Level 1 lasts 0 minutes, level 2 lasts 10 and level 3 lasts negative zero, which compares
  // equal to zero. Two notes are expected, for the first and the third, in that order and numbered
  // from one.
  PlanInput input = air_dive(30, 0);
  input.levels.push_back({25, 10});
  input.levels.push_back({20, -0.0});
  const PlanResult result = run_dive_plan(input);
  ASSERT_FALSE(result.summary.unresolvable);
  std::vector<std::string> zero_levels;
  for (const PlanIssue& i : result.warnings) {
    if (i.code == PlanIssueCode::LevelTimeZero) zero_levels.push_back(i.message);
  }
  ASSERT_EQ(zero_levels.size(), 2u);
  EXPECT_NE(zero_levels[0].find("1"), std::string::npos);
  EXPECT_NE(zero_levels[1].find("3"), std::string::npos);
}

TEST(RunDivePlan, VpmIsTheBuhlmannScheduleWithANoteFirst) {
  PlanInput input = air_dive(40, 25);
  const PlanResult buhlmann = run_dive_plan(input);
  input.config.algorithm = DecoAlgorithm::VpmB;
  const PlanResult vpm = run_dive_plan(input);
  EXPECT_EQ(vpm.steps, buhlmann.steps);
  EXPECT_EQ(vpm.summary, buhlmann.summary);
  // Asserted before the ranges are compared: `std::equal` with three iterators reads as many
  // elements from the second list as the first one has, so that list must be long enough. The VPM
  // note stands in front and the rest follows unchanged.
  ASSERT_EQ(vpm.warnings.size(), buhlmann.warnings.size() + 1);
  EXPECT_EQ(vpm.warnings[0].code, PlanIssueCode::VpmNotImplemented);
  EXPECT_TRUE(std::equal(buhlmann.warnings.begin(), buhlmann.warnings.end(), vpm.warnings.begin() + 1));
}

TEST(RunDivePlan, FinishedPlanHasLedgersAndRoundedDepths) {
  const PlanResult result = run_dive_plan(air_dive(40, 25));
  ASSERT_FALSE(result.summary.unresolvable);
  EXPECT_FALSE(result.summary.gasLedger.empty());
  EXPECT_FALSE(result.summary.levelGasLedger.empty());
  ASSERT_TRUE(result.summary.firstStopDepthM);
  for (const ScheduleStep& s : result.steps) {
    // A depth in tenths of a metre becomes a whole number when multiplied by ten, 30.3 m giving
    // 303. The comparison allows for the last bits lost in that product.
    EXPECT_DOUBLE_EQ(s.depthM * 10, std::round(s.depthM * 10)) << s.timeMin;
    EXPECT_DOUBLE_EQ(s.ceilingM * 10, std::round(s.ceilingM * 10)) << s.timeMin;
  }
  // Both blocks are optional: there is no earlier dive to build a series from, and no level was
  // timed to the no-decompression limit.
  EXPECT_FALSE(result.series);
  EXPECT_FALSE(result.levelTimes);
}

TEST(RunDivePlan, ThalmannPlansOnTheConfiguredSet) {
  PlanInput input = air_dive(40, 20);
  input.config.algorithm = DecoAlgorithm::Thalmann;
  // Rows carry tissue values on request alone, and the loop below reads them from each row to
  // count the compartments.
  input.config.includeTissues = true;
  // The number of tissues shows which parameter set was used: nine for VVal-79, five for
  // XVal-He-9_040 and three for the XVal-He-8_040 set. A planner that ignored the variant would
  // give the same count three times.
  for (const auto& [variant, rows] : {std::pair{ThalmannVariant::VVal79, 9u}, std::pair{ThalmannVariant::XValHe9040, 5u},
                                      std::pair{ThalmannVariant::XValHe8040, 3u}}) {
    input.config.thalmannVariant = variant;
    const PlanResult result = run_dive_plan(input);
    ASSERT_FALSE(result.summary.unresolvable) << result.summary.unresolvable->detail;
    ASSERT_FALSE(result.steps.empty());
    for (const ScheduleStep& s : result.steps) ASSERT_EQ(s.tissues->size(), rows);
  }
}

TEST(RunDivePlan, GfSolverAnswersTheFittedBuhlmannPlan) {
  PlanInput input = air_dive(45, 25);
  input.config.algorithm = DecoAlgorithm::ThalmannGfSolver;
  const PlanResult result = run_dive_plan(input);
  ASSERT_FALSE(result.summary.unresolvable);
  ASSERT_TRUE(result.gfSolverOutput);
  // The result holds two schedules: the Thalmann one that the factors were fitted to, kept in the
  // solver output, and the Bühlmann one made with those factors, which is the plan itself.
  EXPECT_FALSE(result.gfSolverOutput->thalmannSteps.empty());
  EXPECT_FALSE(result.summary.gasLedger.empty());  // assembled like every plan
  // The fitted pair may have GF low above GF high: it describes the
  // Thalmann schedule, and the plan is made with it as it is.
  EXPECT_GT(result.gfSolverOutput->samplesUsed, 0u);
  EXPECT_FALSE(result.steps.empty());
}

// ---- The repetitive series ---------------------------------------------------

// A plan with one preceding dive that surfaces at exactly `end_min`.
PlanInput after_one_dive(double end_min) {
  PlanInput input = air_dive(30, 20);
  const PlanInput earlier = air_dive(25, 20);
  // The earlier dive is planned alone first to learn its run time, and its start is then set that
  // many minutes before `end_min`. This works because the first dive of a series begins with no
  // residual loading, as a single dive does, and because run times are whole minutes.
  const double runtime = run_dive_plan(earlier).summary.totalRuntimeMin;
  input.precedingDives.push_back({end_min - runtime, earlier.levels, earlier.gases, std::nullopt});
  return input;
}

// The planned dive is the last leg, after the replayed ones. The reference points into the given
// result, so it ends when that result is destroyed or assigned again.
const SeriesEntry& planned_row(const PlanResult& result) {
  EXPECT_TRUE(result.series);
  return result.series->legs.back();
}

TEST(PlanSeries, PlannedRowFromOverrideAndClock) {
  PlanInput input = after_one_dive(60);
  input.surfaceIntervalOverrideMin = 90;
  PlanResult result = run_dive_plan(input);
  ASSERT_EQ(result.series->legs.size(), 2u);
  const SeriesEntry& row = planned_row(result);
  EXPECT_EQ(row.index, 1u);
  EXPECT_TRUE(row.isPlannedDive);
  // The earlier dive surfaces at 60 min and the manual interval is 90, so the dive starts at 150.
  // No start time was given, hence there is no interval by the clock to show beside it.
  EXPECT_DOUBLE_EQ(row.startOffsetMin, 150);
  EXPECT_DOUBLE_EQ(*row.surfaceIntervalMin, 90);
  EXPECT_FALSE(row.clockSurfaceIntervalMin);
  EXPECT_EQ(row.runtimeMin, result.summary.totalRuntimeMin);
  EXPECT_DOUBLE_EQ(*result.series->longestSurfaceIntervalMin, 90);
  EXPECT_EQ(result.series->seriesOtu, row.exitOtu);

  // The clock now says 120 - 60 = 60 minutes on the surface while the manual value says 90. The
  // manual one is used and the start stays at 150; the clock value is reported next to it and the
  // difference is noted first among the warnings.
  input.startOffsetMin = 120;
  // Assigning to `result` invalidates the `row` reference taken above, so the checks after this
  // line fetch the planned row again.
  result = run_dive_plan(input);
  EXPECT_DOUBLE_EQ(planned_row(result).startOffsetMin, 150);
  EXPECT_DOUBLE_EQ(*planned_row(result).clockSurfaceIntervalMin, 60);
  EXPECT_EQ(result.warnings[0].code, PlanIssueCode::SurfaceIntervalManualExceedsDerived);
}

TEST(PlanSeries, StartTimesAndTheirNotes) {
  PlanInput input = after_one_dive(40);
  // No start time: planned from full desaturation, no series block.
  PlanResult result = run_dive_plan(input);
  EXPECT_FALSE(result.series);
  EXPECT_EQ(result.warnings[0].code, PlanIssueCode::SeriesStartTimeMissing);

  input.startOffsetMin = 100;
  result = run_dive_plan(input);
  // Started at 100 after surfacing at 40, and without a manual interval, so the value used and the
  // value by the clock are both 60. The first leg has no interval because nothing precedes it.
  EXPECT_DOUBLE_EQ(*planned_row(result).surfaceIntervalMin, 60);
  EXPECT_DOUBLE_EQ(*planned_row(result).clockSurfaceIntervalMin, 60);
  EXPECT_FALSE(result.series->legs[0].surfaceIntervalMin);

  input.startOffsetMin.reset();
  // A negative manual interval is noted and counts as 0, which puts the start at the very minute
  // the earlier dive surfaces, 40.
  input.surfaceIntervalOverrideMin = -5;
  result = run_dive_plan(input);
  EXPECT_EQ(result.warnings[0].code, PlanIssueCode::SurfaceIntervalManualNegative);
  EXPECT_DOUBLE_EQ(planned_row(result).startOffsetMin, 40);
  EXPECT_DOUBLE_EQ(*planned_row(result).surfaceIntervalMin, 0);
}

TEST(PlanSeries, ResidualLoadingLengthensTheSecondDive) {
  PlanInput input = after_one_dive(60);
  // The same dive without a predecessor, as the yardstick. In the series it starts at 70 after a
  // surfacing at 60, so ten minutes leave gas in the tissues and a longer way up.
  const double fresh = run_dive_plan(air_dive(30, 20)).summary.ttsMin;
  input.startOffsetMin = 70;
  const PlanResult result = run_dive_plan(input);
  EXPECT_GT(result.summary.ttsMin, fresh);
  const SeriesEntry& row = planned_row(result);
  // Inert gas above the level of a fully desaturated diver, together with a CNS share above zero,
  // shows that both tissue loading and oxygen dose are carried over.
  EXPECT_GT(row.entryMaxInertBar, row.surfaceEquilibriumInertBar);
  EXPECT_GT(row.entryCnsPercent, 0.0);
}

TEST(PlanSeries, NegativeIntervalBetweenDivesAndCnsDecay) {
  PlanInput input = air_dive(30, 20);
  const PlanInput dive = air_dive(35, 25);
  const double runtime = run_dive_plan(dive).summary.totalRuntimeMin;
  input.precedingDives.push_back({0, dive.levels, dive.gases, std::nullopt});
  // Starts ten minutes before the first dive is up, using that dive's real run time, so the
  // overlap is exactly the 10 min quoted in the note.
  input.precedingDives.push_back({runtime - 10, dive.levels, dive.gases, std::nullopt});
  input.surfaceIntervalOverrideMin = 90;
  const PlanResult result = run_dive_plan(input);
  ASSERT_GE(result.warnings.size(), 1u);
  EXPECT_EQ(result.warnings[0].message,
            "Dive 2 starts 10 min before the previous dive surfaces; treated as an immediate re-entry with no "
            "surface interval.");
  const auto& legs = result.series->legs;
  ASSERT_EQ(legs.size(), 3u);
  EXPECT_DOUBLE_EQ(*legs[1].surfaceIntervalMin, 0);
  // The overlap is treated as an interval of zero, so no CNS decays and the second dive enters
  // with precisely what the first one left.
  EXPECT_DOUBLE_EQ(legs[1].entryCnsPercent, legs[0].exitCnsPercent);
  // 90 minutes on the surface halve CNS; OTU does not decay.
  EXPECT_DOUBLE_EQ(legs[2].entryCnsPercent, legs[1].exitCnsPercent / 2);
  EXPECT_DOUBLE_EQ(legs[2].entryOtu, legs[1].exitOtu);
}

TEST(PlanSeries, AtMostThirtyTwoDivesAreReplayed) {
  PlanInput input = air_dive(12, 10);
  // Thirty-three short dives, 200 minutes apart, one more than are replayed. The one dropped is
  // the oldest, at offset 0, so the first leg left starts at 200 and, with nothing before it now,
  // has no surface interval.
  for (int i = 0; i < 33; ++i) input.precedingDives.push_back({i * 200.0, input.levels, input.gases, std::nullopt});
  input.startOffsetMin = 33 * 200.0;
  const PlanResult result = run_dive_plan(input);
  EXPECT_EQ(result.warnings[0].message,
            "Series truncated to the 32 most recent preceding dives (33 were supplied); earlier dives contribute "
            "negligible residual loading.");
  const auto& legs = result.series->legs;
  ASSERT_EQ(legs.size(), 33u);  // 32 replayed and the planned dive
  EXPECT_DOUBLE_EQ(legs[0].startOffsetMin, 200);
  EXPECT_FALSE(legs[0].surfaceIntervalMin);
  // The second leg starts 200 minutes after the first, so its interval is what remains of those
  // once the first dive's run time is taken off.
  EXPECT_DOUBLE_EQ(*legs[1].surfaceIntervalMin, 200 - legs[0].runtimeMin);
}

// A run time that stands for a half minute is reported as the next whole
// minute, even when its thirds of a minute add up to a hair below the half,
// and the next dive's surface interval starts from that minute.
TEST(PlanSeries, HalfMinuteRunTimesRoundUp) {
  PlanInput buhlmann = air_dive(30, 20);
  PlanInput vval79 = air_dive(30, 25);
  vval79.config.algorithm = DecoAlgorithm::Thalmann;
  vval79.config.thalmannVariant = ThalmannVariant::VVal79;
  // The last row keeps its exact time, 36.5 or 32.5 min, and the summary alone rounds up to 37 or
  // 33. The tolerance admits a sum of thirds slightly under the half, which plain rounding to the
  // nearest minute would take down.
  for (const auto& [input, runtime] : {std::pair{buhlmann, 37.0}, std::pair{vval79, 33.0}}) {
    const PlanResult result = run_dive_plan(input);
    EXPECT_NEAR(result.steps.back().timeMin, runtime - 0.5, 1e-12);
    EXPECT_EQ(result.summary.totalRuntimeMin, runtime);
  }

  PlanInput second = air_dive(30, 20);
  second.precedingDives.push_back({0, buhlmann.levels, buhlmann.gases, std::nullopt});
  second.startOffsetMin = 97;
  const PlanResult result = run_dive_plan(second);
  ASSERT_EQ(result.series->legs.size(), 2u);
  EXPECT_EQ(result.series->legs[0].runtimeMin, 37);
  // The first dive counts as surfacing at 37, so a start at 97 leaves 60 minutes. A run time
  // rounded down to 36 would give 61.
  EXPECT_EQ(planned_row(result).surfaceIntervalMin, 60);
}

// A site whose air pressure lies below 0.3 bar does not pass validation; the
// replay of a series still holds its surface at 0.3 bar for the tissues.
TEST(PlanSeries, HighSiteUsesTheLowestPlannerSurfacePressure) {
  PlanInput input = after_one_dive(60);
  input.startOffsetMin = 120;
  PlanContext context = make_plan_context(input);
  // The site is replaced after the context was built, because an altitude with 0.25 bar would not
  // get through validation. The pressure per metre is kept, and the replay is called directly
  // instead of through the driver.
  context.site = site_pressures(0.25, context.site.bar_per_metre);
  const auto series = deco::plan_preceding_dives(deco::ZhL16cModel{}, context);
  ASSERT_EQ(series.rows.size(), 1u);
  // With the surface held at 0.3 bar the value is 0.2373 x 0.7902 = 0.1875. Had the 0.25 bar of
  // the site been used, it would be 0.1873 x 0.7902 = 0.1480.
  EXPECT_DOUBLE_EQ(series.rows[0].surfaceEquilibriumInertBar, (0.3 - 0.0627) * 0.7902);
}

}  // namespace
}  // namespace quorvane::planner
