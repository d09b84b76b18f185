// The end of the bottom of rebreather scenarios on whole plans: the
// counter-diffusion check at handoff and bailout switches, and the gas ledger
// of a bailout plan.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "deco/schedule_planner.hpp"
#include "plan/planner_gas.hpp"
#include "plan_fixture.hpp"

namespace {

using namespace quorvane;
using deco::BuhlmannOutcome;
using plan::PlannedGas;
using plan::PlannedGasUse;
using plan::PlanInput;
using plan::ScheduleStep;
using plan::StepType;

using deco::test::plan;
using deco::test::planned;

PlannedGas cylinder(double o2, double size_l, double fill_bar) {
  PlannedGas g = planned(o2, 0, PlannedGasUse::OcBailout);
  g.tankSizeL = size_l;
  g.workingPressureBar = fill_bar;
  return g;
}

PlanInput ccr_plan(double depth, double minutes, std::vector<PlannedGas> gases, double gf_low, double gf_high) {
  PlanInput in = plan({{depth, minutes}}, std::move(gases), gf_low, gf_high);
  in.config.ccrMode = true;
  in.config.ccrSetpoints = {{0.7, {plan::SetpointSwitch::Kind::AtDepth, 0}},
                            {1.3, {plan::SetpointSwitch::Kind::AtDepth, 20}}};
  return in;
}

BuhlmannOutcome run(const PlanInput& in, const deco::ScenarioEvent* event) {
  return deco::buhlmann_schedule_planner(plan::make_plan_context(in), event, deco::buhlmann_surface_state(in.config));
}

std::vector<const plan::PlanIssue*> issues_of(const plan::PlanResult& r, plan::PlanIssueCode code) {
  std::vector<const plan::PlanIssue*> out;
  for (const plan::PlanIssue& i : r.warnings)
    if (i.code == code) out.push_back(&i);
  return out;
}

// ---- Counter-diffusion at handoff and bailout switches ---------------------------

// A short, no-stop dive on a 10/70 diluent with 50 % carried for the ascent
// (breathable from 21 m). The check's depth limit is lowered so that a 40 m
// dive counts as a deep helium dive; the gradient factors of 100 % leave no
// ceiling at the switch, so only the gases speak.
PlanInput heliox_loop(double depth, double check_from_depth_m) {
  PlanInput in = ccr_plan(depth, 5, {planned(10, 70, PlannedGasUse::CcrDiluent), planned(50, 0, PlannedGasUse::OcBailout)},
                          1.0, 1.0);
  if (check_from_depth_m > 0) {
    plan::IcdCheckConfig icd;
    icd.minDepthM = check_from_depth_m;
    in.config.icdConfig = icd;
  }
  return in;
}

// The five violations of a switch from 10/70 to 50 % at 21 m under the
// default limits.
std::vector<std::string> trimix_to_nitrox_at_21(const std::string& kind) {
  const std::string head = "Counterdiffusion risk on the " + kind + " from 10/70 to 50% at 21 m: ";
  return {head + "nitrogen jumps 30% in one breath, past the 20% you allow",
          head + "helium drops 70% in one breath, past the 15% you allow",
          head + "nitrogen pressure rises 0.94 bar, past the 0.50 bar you allow",
          head + "helium pressure falls 2.19 bar, past the 0.50 bar you allow",
          head + "narcotic depth shifts 9.6 m, from 0 m to 9.6 m"};
}

std::vector<std::string> messages(const std::vector<const plan::PlanIssue*>& issues) {
  std::vector<std::string> out;
  for (const plan::PlanIssue* i : issues) out.push_back(i->message);
  return out;
}

TEST(ScenarioSwitchCheck, BailoutSwitchIsCheckedWhereTheDiverLeavesTheLoop) {
  const deco::ScenarioEvent event{deco::ScenarioTrigger::AfterBottom, 0, deco::OpenCircuitBailout{{1}}};
  const struct {
    const char* name;
    double depth, check_from;
    bool checked;
  } cases[] = {
      // Bailing out at 21 m: the switch is made on the spot.
      {"at 21 m", 21, 20, true},
      // Not a deep helium dive (default 80 m limit): no check.
      {"shallow", 21, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BuhlmannOutcome out = run(heliox_loop(c.depth, c.check_from), &event);
    ASSERT_FALSE(out.result.summary.unresolvable.has_value());
    const auto icd = issues_of(out.result, plan::PlanIssueCode::IsobaricCounterDiffusion);
    if (!c.checked) {
      EXPECT_TRUE(icd.empty());
      continue;
    }
    EXPECT_EQ(messages(icd), trimix_to_nitrox_at_21("bailout switch"));
    // The check carries the time of the switch to the bailout gas.
    for (const plan::PlanIssue* i : icd) {
      ASSERT_TRUE(i->timeMin.has_value());
      EXPECT_NEAR(*i->timeMin, out.figures.ascent_start_min, 1e-9);
    }
  }
}

TEST(ScenarioSwitchCheck, HandoffSwitchIsCheckedAtTheHandoffDepth) {
  const struct {
    const char* name;
    double handoff_depth;
    bool ascends_on_loop;
    const char* first;
  } cases[] = {
      {"handoff at 21 m", 21, true, nullptr},
      // A handoff depth deeper than the diver: the handoff happens at once, at
      // the bail depth.
      {"handoff below the diver", 60, false,
       "Counterdiffusion risk on the handoff switch from 10/70 to 50% at 40 m: nitrogen jumps 30% in one breath, "
       "past the 20% you allow"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    deco::LoopFailure failure;
    failure.loop_mode = plan::loop_mode::Manual{0.7, std::nullopt};
    failure.plug_gas_index = 0;
    failure.handoff_gas_indices = std::vector<uint64_t>{1};
    failure.handoff_depth_m = c.handoff_depth;
    const deco::ScenarioEvent event{deco::ScenarioTrigger::AfterBottom, 0, failure};
    const BuhlmannOutcome out = run(heliox_loop(40, 30), &event);
    ASSERT_FALSE(out.result.summary.unresolvable.has_value());
    const auto handoff = issues_of(out.result, plan::PlanIssueCode::LoopHandoffToOpenCircuit);
    const auto icd = issues_of(out.result, plan::PlanIssueCode::IsobaricCounterDiffusion);
    if (c.ascends_on_loop) {
      ASSERT_EQ(handoff.size(), 1u);
      EXPECT_EQ(messages(icd), trimix_to_nitrox_at_21("handoff switch"));
      // The loop ascent ends at 21 m; the open-circuit rows follow.
      std::size_t first_oc = 0;
      while (first_oc < out.result.steps.size() && out.result.steps[first_oc].mode == plan::CircuitMode::CC)
        ++first_oc;
      ASSERT_LT(first_oc, out.result.steps.size());
      EXPECT_EQ(out.result.steps[first_oc - 1].depthM, 21.0);
      EXPECT_EQ(out.result.steps[first_oc].gas, "50%");
    } else {
      EXPECT_TRUE(handoff.empty());
      ASSERT_EQ(icd.size(), 5u);
      EXPECT_EQ(icd[0]->message, c.first);
      for (const plan::PlanIssue* i : icd) {
        ASSERT_TRUE(i->timeMin.has_value());
        EXPECT_NEAR(*i->timeMin, out.figures.ascent_start_min, 1e-9);
      }
    }
    // A loop-failure plan reports no gas lists.
    EXPECT_TRUE(out.result.summary.gasConsumption.empty());
    EXPECT_TRUE(out.result.summary.gasLedger.empty());
  }
}

// ---- The gas ledger of a bailout plan ---------------------------------------------

TEST(BailoutGasLedger, OneEntryPerBailoutMixInTheOrderBreathed) {
  // The bailout set names oxygen before 50 %: the diver breathes 50 % first.
  PlanInput in = ccr_plan(21, 60,
                          {planned(21, 0, PlannedGasUse::CcrDiluent), cylinder(50, 11.1, 200), cylinder(100, 5.7, 200)},
                          0.3, 0.8);
  const deco::ScenarioEvent event{deco::ScenarioTrigger::AfterBottom, 0, deco::OpenCircuitBailout{{2, 1}}};
  const BuhlmannOutcome out = run(in, &event);
  const plan::PlanSummary& sum = out.result.summary;
  ASSERT_FALSE(sum.unresolvable.has_value());
  ASSERT_EQ(sum.gasLedger.size(), 2u);
  const plan::GasLedgerEntry& nitrox = sum.gasLedger[0];
  const plan::GasLedgerEntry& oxygen = sum.gasLedger[1];
  EXPECT_EQ(nitrox.gasName, "50%");
  EXPECT_EQ(nitrox.gasIndices, (std::vector<uint64_t>{1}));
  EXPECT_EQ(oxygen.gasName, "100%");
  EXPECT_EQ(oxygen.gasIndices, (std::vector<uint64_t>{2}));

  // 50 % is first breathed where the diver leaves the loop at 21 m.
  ASSERT_TRUE(nitrox.firstBreathedAtMin.has_value());
  EXPECT_NEAR(*nitrox.firstBreathedAtMin, out.figures.ascent_start_min, 1e-9);
  EXPECT_EQ(nitrox.firstBreathedDepthM, 21.0);
  ASSERT_TRUE(oxygen.firstBreathedAtMin.has_value());
  EXPECT_GT(*oxygen.firstBreathedAtMin, *nitrox.firstBreathedAtMin);

  // Each entry charges exactly what the bailout gas use counts for its mix,
  // and nothing before the final ascent.
  ASSERT_EQ(sum.gasConsumption.size(), 2u);
  for (const plan::GasLedgerEntry* e : {&nitrox, &oxygen}) {
    SCOPED_TRACE(e->gasName);
    const auto usage = std::find_if(sum.gasConsumption.begin(), sum.gasConsumption.end(),
                                    [&](const plan::CylinderUsage& u) { return u.gasIndex == e->gasIndices[0]; });
    ASSERT_NE(usage, sum.gasConsumption.end());
    EXPECT_GT(e->requiredL, 0.0);
    EXPECT_NEAR(e->requiredL, usage->volumeLiters, 1e-6);
    ASSERT_FALSE(e->phases.empty());
    for (const plan::GasLedgerPhase& ph : e->phases) EXPECT_GE(ph.startTimeMin, out.figures.ascent_start_min);
    EXPECT_EQ(e->reserveRule, "Rule of thirds");
  }
  EXPECT_EQ(nitrox.effectiveSizeL, 11.1);
  EXPECT_EQ(nitrox.fillPressureBar, 200.0);
  EXPECT_EQ(oxygen.effectiveSizeL, 5.7);
  EXPECT_TRUE(sum.levelGasLedger.empty());
}

TEST(BailoutGasLedger, PrimaryPlanHasNone) {
  const PlanInput in = ccr_plan(40, 20, {planned(21, 0, PlannedGasUse::CcrDiluent), cylinder(50, 11.1, 200)}, 0.3, 0.8);
  const BuhlmannOutcome out = run(in, nullptr);
  EXPECT_TRUE(out.result.summary.gasLedger.empty());
  EXPECT_FALSE(out.result.summary.gasConsumption.empty());
}

}  // namespace
