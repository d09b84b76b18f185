/*
 * Checks the warnings raised when a gas switch swaps helium for nitrogen too abruptly, and the
 * test for a deep helium dive. The switch check appends its findings to a list owned by the
 * caller, taking limits and on/off flags from the plan's icdConfig or from defaults when that is
 * unset. The exact message texts are compared, so a change of wording or order fails here.
 */
#include "deco/counterdiffusion.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace quorvane::deco {
namespace {

using plan::PlanIssueCode;
using plan::Severity;

TEST(CounterDiffusion, TrimixToNitroxAtTwentyOneMetres) {
  const plan::PlanConfig config;  // no settings: the defaults with every check on
  std::vector<plan::PlanIssue> issues;
  // Nitrogen goes from 20% to 50% and helium from 70% to 0. At 21 m the ambient pressure is about
  // 3.12 bar, so the steps are 0.30 × 3.12 = 0.94 bar and 0.70 × 3.12 = 2.19 bar.
  switch_counterdiffusion_check(issues, config, SwitchKind::GasSwitch, 0.10, 0.70, 0.50, 0.0, 21, std::nullopt, 37.5);
  const char* violations[] = {
      "nitrogen jumps 30% in one breath, past the 20% you allow",
      "helium drops 70% in one breath, past the 15% you allow",
      "nitrogen pressure rises 0.94 bar, past the 0.50 bar you allow",
      "helium pressure falls 2.19 bar, past the 0.50 bar you allow",
      "narcotic depth shifts 9.6 m, from 0 m to 9.6 m",
  };
  // Must stop the test on a mismatch, because the loop indexes violations by the number of issues.
  ASSERT_EQ(issues.size(), std::size(violations));
  for (std::size_t i = 0; i < issues.size(); ++i) {
    EXPECT_EQ(issues[i].code, PlanIssueCode::IsobaricCounterDiffusion);
    EXPECT_EQ(issues[i].severity, Severity::Error);
    EXPECT_EQ(issues[i].timeMin, 37.5);
    EXPECT_EQ(issues[i].message,
              std::string("Counterdiffusion risk on the gas switch from 10/70 to 50% at 21 m: ") + violations[i]);
  }
}

TEST(CounterDiffusion, KindTextCeilingAndFlags) {
  plan::PlanConfig config;
  std::vector<plan::PlanIssue> issues;
  // Two helium-free gases: never kinds 1, 3 or 5.
  switch_counterdiffusion_check(issues, config, SwitchKind::BailoutSwitch, 0.32, 0.0, 0.21, 0.0, 30, std::nullopt, 1);
  EXPECT_TRUE(issues.empty());
  // A switch on the ceiling reports it, with the kind text in the message.
  switch_counterdiffusion_check(issues, config, SwitchKind::BailoutSwitch, 0.21, 0.0, 0.5, 0.0, 21, 21.0, 1);
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].message,
            "Counterdiffusion risk on the bailout switch from Air to 50% at 21 m: it happens on the 21 m deco ceiling");
  // Every check off: nothing.
  config.icdConfig = plan::IcdCheckConfig{false, 20, false, 15, false, 0.5, false, 0.5, false, false, 2, 80};
  // The check only appends, so the ceiling issue from above would otherwise remain.
  issues.clear();
  // The same gases and depth give five issues under the defaults, so the empty list here is due to
  // the flags.
  switch_counterdiffusion_check(issues, config, SwitchKind::HandoffSwitch, 0.10, 0.70, 0.50, 0.0, 21, 21.0, 1);
  EXPECT_TRUE(issues.empty());
  EXPECT_EQ(switch_kind_text(SwitchKind::HandoffSwitch), "handoff switch");
}

TEST(CounterDiffusion, DeepHeliumDive) {
  plan::PlannerGas trimix;
  trimix.he_fraction = 0.35;
  plan::PlannerGas air;
  air.o2_fraction = 0.21;
  // The helium gas comes second, so looking at the first gas alone would not be enough.
  const std::vector<plan::PlannerGas> with_helium{air, trimix};
  const std::vector<plan::PlannerGas> without{air};
  plan::PlanConfig config;
  // The default limit of 80 m is inclusive: 80 counts as deep, 79.9 does not.
  EXPECT_TRUE(deep_helium_dive(with_helium, 80, config));
  EXPECT_FALSE(deep_helium_dive(with_helium, 79.9, config));
  EXPECT_FALSE(deep_helium_dive(without, 120, config));
  EXPECT_TRUE(deep_helium_dive(with_helium, std::numeric_limits<double>::infinity(), config));
  // A fresh config has no icdConfig, so it needs a value before its minimum depth can be set.
  config.icdConfig = plan::IcdCheckConfig{};
  config.icdConfig->minDepthM = 40;
  EXPECT_TRUE(deep_helium_dive(with_helium, 45, config));
  config.icdConfig->minDepthM = 0;
  EXPECT_TRUE(deep_helium_dive(with_helium, 5, config));
}

}  // namespace
}  // namespace quorvane::deco
