// The scenario lookup on a planner that records its calls: which ids name
// which scenario, the not-found texts, and the snapshots of a plan.
#include "scenarios/scenario_series.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "deco/plan_run.hpp"
#include "scenarios/fake_planner.hpp"
#include "support/schedule_fixture.hpp"

namespace quorvane::scenarios {
namespace {

using plan::CompartmentReport;
using plan::PlanInput;
using plan::PlannedGasUse;
using plan::test::gas;
using plan::test::level;
using plan::test::oc;
using test::FakePlanner;

// A rebreather dive with two bailout gases on two levels.
PlanInput rebreather() {
  PlanInput in = plan::test::plan({gas(10, 50, PlannedGasUse::CcrDiluent), gas(100, 0, PlannedGasUse::CcrOxygen),
                                      gas(18, 45, PlannedGasUse::OcBailout), gas(50, 0, PlannedGasUse::OcBailout)},
                                     {level(50, 10), level(40, 20)});
  in.config.ccrMode = true;
  return in;
}

PlanInput open_circuit() {
  return plan::test::plan({gas(21, 35), gas(50, 0, PlannedGasUse::DecoGas)}, {level(40, 20)});
}

std::string not_found(const std::string& id) { return "No scenario '" + id + "' in this plan's cylinder-loss set"; }

TEST(ScenarioSeries, IdsThatNameNoScenario) {
  const struct {
    PlanInput input;
    std::string id;
    std::string named;  // the id the error names
  } cases[] = {
      {open_circuit(), "ovr:0x0", "ovr:0x0"},
      {open_circuit(), "ovr:-5x0", "ovr:-5x0"},
      {open_circuit(), "ovr:5", "ovr:5"},
      {open_circuit(), "ovr:", "ovr:"},
      {open_circuit(), "ovr:infx0", "ovr:infx0"},
      {open_circuit(), "ovr:nanx0", "ovr:nanx0"},
      {open_circuit(), "ovr:+5x0", "ovr:+5x0"},
      {open_circuit(), "ovr: 5x0", "ovr: 5x0"},
      {open_circuit(), "ovr:5.x0", "ovr:5.x0"},
      {open_circuit(), "ovr:.5x0", "ovr:.5x0"},
      {open_circuit(), "ovr:5ex0", "ovr:5ex0"},
      {open_circuit(), "ovr:0x5x", "ovr:0x5x"},
      {open_circuit(), "ovr:1e999x0", "ovr:1e999x0"},
      {open_circuit(), "ovr:5x0/ovr:5x0", "ovr:5x0/ovr:5x0"},
      {open_circuit(), "ovr:5x3/", ""},
      {open_circuit(), "ovr:5x3/all", "all"},
      {open_circuit(), "all", "all"},
      {open_circuit(), "g2", "g2"},
      {open_circuit(), "lod:G1", "lod:G1"},
      {open_circuit(), "lod:g1 ", "lod:g1 "},
      {rebreather(), "lod:g1", "lod:g1"},
      {rebreather(), "g1", "g1"},
      {rebreather(), "l1:all", "l1:all"},
      {rebreather(), "ovr:5x3/g9", "g9"},
  };
  for (const auto& c : cases) {
    FakePlanner fake;
    const auto found = scenario_series(c.input, c.id, fake.planners());
    ASSERT_FALSE(found.ok()) << c.id;
    EXPECT_EQ(found.error(), not_found(c.named)) << c.id;
    EXPECT_TRUE(fake.calls.empty()) << c.id;
  }
}

// An id is looked for before anything is planned: the no-decompression
// levels are not resolved for an id that names nothing (here their
// resolution would fail), and an id of megabytes is quoted briefly.
TEST(ScenarioSeries, TheIdIsCheckedBeforeAnythingIsPlanned) {
  PlanInput no_deco = open_circuit();
  no_deco.config.algorithm = plan::DecoAlgorithm::VpmB;
  no_deco.levels[0].timeMode = plan::LevelTimeMode::NoDeco;
  FakePlanner fake;
  const auto missing = scenario_series(no_deco, "nothing", fake.planners());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), not_found("nothing"));
  const auto named = scenario_series(no_deco, "lod:g1", fake.planners());
  ASSERT_FALSE(named.ok());
  EXPECT_NE(named.error().find("can only be planned with Bühlmann or Thalmann"), std::string::npos) << named.error();

  const auto huge = scenario_series(open_circuit(), "lod:" + std::string(10 << 20, 'g'), fake.planners());
  ASSERT_FALSE(huge.ok());
  EXPECT_EQ(huge.error(), not_found("lod:" + std::string(96, 'g') + "…"));
  EXPECT_TRUE(fake.calls.empty());
}

// An overrun that takes the dive past a level's bounds is refused as the
// overrun it is, with its numbers, not blamed on the diver's own level nor
// taken for no scenario at all; never answered as a dive without steps.
TEST(ScenarioSeries, AnOverrunDivePastTheLevelBoundsIsRefused) {
  const struct {
    const char* id;
    const char* error;
  } cases[] = {
      {"ovr:1440x0",
       "Overrun 'ovr:1440x0' takes level 1 to 1460 min, past the 1440 min a level can have. Set it in range and plan "
       "again."},
      {"ovr:0x261/lod:g1",
       "Overrun 'ovr:0x261/lod:g1' takes level 1 to 301 m, past the 300 m a level can have. Set it in range and plan "
       "again."},
      {"ovr:1441x0/lod:g1",
       "Overrun 'ovr:1441x0/lod:g1' takes level 1 to 1461 min, past the 1440 min a level can have. Set it in range "
       "and plan again."},
      {"ovr:0x300.5",
       "Overrun 'ovr:0x300.5' takes level 1 to 340.5 m, past the 300 m a level can have. Set it in range and plan "
       "again."},
      {"ovr:1e308x1e308",
       "Overrun 'ovr:1e308x1e308' takes level 1 to 1e+308 m, past the 300 m a level can have. Set it in range and "
       "plan again."},
  };
  for (const auto& c : cases) {
    FakePlanner fake;
    const auto found = scenario_series(open_circuit(), c.id, fake.planners());
    ASSERT_FALSE(found.ok()) << c.id;
    EXPECT_EQ(found.error(), c.error);
    EXPECT_TRUE(fake.calls.empty()) << c.id;
  }
}

// The overrun's numbers come from the id, and each way of writing a number
// names the same dive.
TEST(ScenarioSeries, OverrunNumbersInTheirAcceptedForms) {
  for (const char* id : {"ovr:5x0", "ovr:5.0x0", "ovr:5e0x0", "ovr:0.5E1x-0", "ovr:500e-2x0.0"}) {
    FakePlanner fake;
    const auto found = scenario_series(open_circuit(), id, fake.planners());
    ASSERT_TRUE(found.ok()) << id << ": " << found.error();
    EXPECT_EQ(found->scenario_id, id);
    ASSERT_EQ(fake.calls.size(), 1U) << id;
    EXPECT_EQ(fake.calls[0].entry, "dive");
    EXPECT_EQ(fake.calls[0].input.levels[0].bottomTimeMin, 25) << id;
    EXPECT_EQ(fake.calls[0].input.levels[0].depthM, 40) << id;
    EXPECT_TRUE(fake.calls[0].input.config.includeTissues);
  }
}

TEST(ScenarioSeries, RebreatherScenarioOfAnOverrunDive) {
  FakePlanner fake;
  const auto found = scenario_series(rebreather(), "ovr:5x3/all", fake.planners());
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ(found->scenario_id, "ovr:5x3/all");
  // No loop plan: the one call is the all-gas bailout at the end of the
  // bottom of the deepened dive (its deepest level, the first).
  ASSERT_EQ(fake.calls.size(), 1U);
  ASSERT_TRUE(fake.calls[0].spec);
  EXPECT_EQ(fake.calls[0].spec->trigger, BailoutPointKind::AfterBottom);
  EXPECT_EQ(fake.bailout_gases(), (std::vector<std::vector<uint64_t>>{{2, 3}}));
  EXPECT_EQ(fake.calls[0].input.levels[0].depthM, 53);
  EXPECT_EQ(fake.calls[0].input.levels[0].bottomTimeMin, 15);
  EXPECT_EQ(fake.calls[0].input.levels[1].depthM, 40);
  EXPECT_TRUE(fake.calls[0].input.config.includeTissues);
}

TEST(ScenarioSeries, RebreatherEndOfLevelScenarioOnThalmann) {
  PlanInput in = rebreather();
  in.config.algorithm = plan::DecoAlgorithm::Thalmann;
  FakePlanner fake;
  const auto found = scenario_series(in, "l0:g3", fake.planners());
  ASSERT_TRUE(found.ok()) << found.error();
  ASSERT_EQ(fake.calls.size(), 1U);
  EXPECT_EQ(fake.calls[0].entry, "thalmann");
  EXPECT_EQ(fake.calls[0].spec->trigger, BailoutPointKind::EndOfLevel);
  EXPECT_EQ(fake.bailout_gases(), (std::vector<std::vector<uint64_t>>{{3}}));
}

TEST(ScenarioSeries, RefusalsComeBeforeTheId) {
  PlanInput frontier = rebreather();
  frontier.config.algorithm = plan::DecoAlgorithm::HybridFrontier;
  PlanInput no_bailout = rebreather();
  no_bailout.gases.resize(2);
  PlanInput too_deep = open_circuit();
  too_deep.levels[0].depthM = 400;
  const struct {
    PlanInput input;
    const char* id;
    const char* error;
  } cases[] = {
      {frontier, "all", "Bailout planning supports the Bühlmann and Thalmann algorithms."},
      {no_bailout, "nothing", "Add an OC bailout or diluent bailout gas to plan bailout scenarios."},
  };
  for (const auto& c : cases) {
    FakePlanner fake;
    const auto found = scenario_series(c.input, c.id, fake.planners());
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.error(), c.error);
    EXPECT_TRUE(fake.calls.empty());
  }
  FakePlanner fake;
  const auto invalid = scenario_series(too_deep, "nothing", fake.planners());
  ASSERT_FALSE(invalid.ok());
  EXPECT_NE(invalid.error().find("m"), std::string::npos);
  EXPECT_NE(invalid.error(), not_found("nothing"));
}

TEST(ScenarioSeries, SnapshotsOfTheStepsWithReports) {
  const CompartmentReport row{0, 5, 0.79, 0.1, 2.9, 30, 10, true, true};
  FakePlanner fake;
  fake.answer = [&](const test::PlannerCall&) {
    plan::PlanResult plan = test::plan_of(20);
    plan.steps = {oc(1, 10, "air"), oc(2, 20, "air"), oc(3, 20, "air"), oc(20, 0, "air")};
    plan.steps[1].tissues = std::vector<CompartmentReport>{row, row};
    plan.steps[2].tissues = std::vector<CompartmentReport>{};
    plan.steps[3].tissues = std::vector<CompartmentReport>{row};
    return ScenarioPlan{plan, 0, 0, std::nullopt};
  };
  const auto found = scenario_series(open_circuit(), "lod:g1", fake.planners());
  ASSERT_TRUE(found.ok()) << found.error();
  ASSERT_EQ(found->steps.size(), 2U);
  EXPECT_EQ(found->steps[0].timeMin, 2);
  EXPECT_EQ(found->steps[0].depthM, 20);
  EXPECT_EQ(found->steps[0].tissues.size(), 2U);
  EXPECT_EQ(found->steps[1].timeMin, 20);

  // A plan without reports answers no snapshot, not an error.
  FakePlanner bare;
  const auto none = scenario_series(open_circuit(), "lod:g1", bare.planners());
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->steps.empty());
}

// A scenario plan refused as a request (too long to plan, or to report its
// compartments at every row) is refused with the planner's sentence, never
// answered as a series without steps; a scenario that fails for the dive's
// own reasons still answers its (empty) series.
TEST(ScenarioSeries, APlanRefusedAsARequestIsRefused) {
  const struct {
    plan::UnresolvablePlan failure;
    bool refused;
  } cases[] = {
      {deco::tissue_report_too_long_failure(), true},
      {deco::schedule_too_long_failure(), true},
      {deco::deco_never_clears_failure(6), false},
  };
  for (const auto& c : cases) {
    FakePlanner fake;
    fake.answer = [&](const test::PlannerCall&) {
      plan::PlanResult plan = test::plan_of(20);
      plan::set_plan_failure(plan, c.failure);
      return ScenarioPlan{plan, 0, 0, std::nullopt};
    };
    for (const char* id : {"lod:g1", "ovr:5x0"}) {
      const auto found = scenario_series(open_circuit(), id, fake.planners());
      if (c.refused) {
        ASSERT_FALSE(found.ok()) << id;
        EXPECT_EQ(found.error(), c.failure.detail) << id;
      } else {
        ASSERT_TRUE(found.ok()) << id << ": " << found.error();
        EXPECT_TRUE(found->steps.empty()) << id;
      }
    }
  }
}

TEST(ScenarioTissuesJson, RowsInTheirOwnKeyOrder) {
  ScenarioSnapshots snapshots{"ovr:5x0", {}};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  snapshots.steps.push_back(TissueSnapshot{{CompartmentReport{0, 5, 0.75, nan, 2.5, 30, 12.5, true, false}}, 2.5, 30});
  EXPECT_EQ(scenario_tissues_json(snapshots),
            R"({"scenarioId":"ovr:5x0","steps":[{"timeMin":2.5,"depthM":30.0,"tissues":[{"compartment":0,)"
            R"("halfTimeMin":5.0,"n2Loading":0.75,"heLoading":null,"mValue":2.5,"saturationPercent":30.0,)"
            R"("isLeading":true,"gfPercent":12.5,"isControlling":false}]}]})");
  EXPECT_EQ(scenario_tissues_json(ScenarioSnapshots{"all", {}}), R"({"scenarioId":"all","steps":[]})");
}

}  // namespace
}  // namespace quorvane::scenarios
