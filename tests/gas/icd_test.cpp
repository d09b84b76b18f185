/*
 * Tests the rules for switching from one breathing gas to another at depth, and the search for a
 * mix that passes them. The switch cases go through check(), which builds a query from two mixes,
 * a depth and an optional ceiling and evaluates it against a set of limits; kinds() then reduces
 * the violations to their names. Violations come in a fixed order, so tests pin the list of names
 * first and then read entries by index. The search tests compare the mix found with an expected
 * one and pass one result back through check(). The last test covers the JSON form.
 */
#include "gas/icd.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvane::gas {
namespace {

// Leaving out the ceiling means no ceiling violation can arise, and the default configuration
// supplies the limits the tests expect, such as 15 points of helium and 0.5 bar.
IcdCheckResult check(GasMix from, GasMix to, double depth, std::optional<double> ceiling = std::nullopt,
                     const IcdCheckConfig& config = IcdCheckConfig{}) {
  return evaluate_icd_switch(IcdSwitchQuery{from, to, depth, ceiling}, config);
}

std::vector<std::string> kinds(const IcdCheckResult& r) {
  std::vector<std::string> out;
  for (const IcdViolation& v : r.violations) out.emplace_back(icd_violation_kind(v));
  return out;
}

TEST(EvaluateIcdSwitch, TrimixToNitroxAtTwentyOneMetres) {
  const IcdCheckResult r = check({18, 45}, {50, 0}, 21);
  EXPECT_FALSE(r.safe);
  // Nitrogen rises from 37 to 50 %, 13 points, which is within the limit of 20, so no nitrogen
  // entry appears. The std::get calls below rely on this order and throw if an entry has another
  // type.
  ASSERT_EQ(kinds(r), (std::vector<std::string>{"heFractionDecreaseTooLarge", "ppHeDecreaseTooLarge", "eadMismatch"}));
  const auto& he = std::get<icd::HeFractionDecreaseTooLarge>(r.violations[0]);
  EXPECT_EQ(he.actualPct, 45);
  EXPECT_EQ(he.limitPct, 15);
  const auto& pp = std::get<icd::PpHeDecreaseTooLarge>(r.violations[1]);
  EXPECT_NEAR(pp.actualBar, 0.45 * (1.01325 + 0.1005181625 * 21), 1e-12);
  EXPECT_NEAR(pp.actualBar, 1.406, 5e-4);
  EXPECT_EQ(pp.limitBar, 0.5);
  const auto& ead = std::get<icd::EadMismatch>(r.violations[2]);
  EXPECT_EQ(ead.fromEadM, 4.5);
  EXPECT_EQ(ead.toEadM, 9.6);
  // The difference is taken from the rounded depths: 9.6 − 4.5 = 5.1, while the unrounded ones
  // would give about 5.115 and fail this tolerance.
  EXPECT_NEAR(ead.diffM, 5.1, 1e-12);
}

TEST(EvaluateIcdSwitch, CeilingCheckSitsBetweenPartialPressureAndEad) {
  // A ceiling equal to the switch depth already counts as a violation; one 0.1 m shallower does
  // not.
  EXPECT_EQ(kinds(check({18, 45}, {50, 0}, 21, 21.0)),
            (std::vector<std::string>{"heFractionDecreaseTooLarge", "ppHeDecreaseTooLarge", "switchAtCeiling",
                                      "eadMismatch"}));
  EXPECT_EQ(std::get<icd::SwitchAtCeiling>(check({18, 45}, {50, 0}, 21, 21.0).violations[2]).ceilingM, 21);
  EXPECT_EQ(kinds(check({18, 45}, {50, 0}, 21, 20.9)),
            (std::vector<std::string>{"heFractionDecreaseTooLarge", "ppHeDecreaseTooLarge", "eadMismatch"}));
}

TEST(EvaluateIcdSwitch, HypoxicTrimixToRicherTrimixAtForty) {
  const IcdCheckResult r = check({10, 70}, {21, 35}, 40);
  // Nitrogen goes from 20 to 44 % and helium from 70 to 35 %. At 5.034 bar that is 0.24 × 5.034 =
  // 1.208 and 0.35 × 5.034 = 1.762 bar. Both mixes hold helium, and no eadMismatch is listed in
  // spite of the large nitrogen change.
  ASSERT_EQ(kinds(r), (std::vector<std::string>{"n2FractionIncreaseTooLarge", "heFractionDecreaseTooLarge",
                                                "ppN2IncreaseTooLarge", "ppHeDecreaseTooLarge"}));
  EXPECT_EQ(std::get<icd::N2FractionIncreaseTooLarge>(r.violations[0]).actualPct, 24);
  EXPECT_EQ(std::get<icd::N2FractionIncreaseTooLarge>(r.violations[0]).limitPct, 20);
  EXPECT_EQ(std::get<icd::HeFractionDecreaseTooLarge>(r.violations[1]).actualPct, 35);
  EXPECT_NEAR(std::get<icd::PpN2IncreaseTooLarge>(r.violations[2]).actualBar, 1.208, 5e-4);
  EXPECT_NEAR(std::get<icd::PpHeDecreaseTooLarge>(r.violations[3]).actualBar, 1.762, 5e-4);
}

TEST(EvaluateIcdSwitch, SafeSwitchesAndDisabledChecks) {
  EXPECT_TRUE(check({21, 35}, {21, 35}, 60).safe);
  // Two helium-free gases never run the EAD check; 32 -> 21 at 40 m raises
  // nitrogen by 11 points (0.55 bar), past only the ppN2 limit.
  EXPECT_EQ(kinds(check({32, 0}, {21, 0}, 40)), (std::vector<std::string>{"ppN2IncreaseTooLarge"}));

  IcdCheckConfig off;
  off.checkN2FractionIncrease = false;
  off.checkHeFractionDecrease = false;
  off.checkPpn2Increase = false;
  off.checkPpheDecrease = false;
  off.checkCeilingSwitch = false;
  off.checkEadConsistency = false;
  // The same switch breaks four limits above, and the 45 m ceiling lies deeper than the 40 m
  // switch, so the result is safe only if the switches really turn the checks off.
  EXPECT_TRUE(check({10, 70}, {21, 35}, 40, 45.0, off).safe);

  IcdCheckConfig tolerant;
  // Just above the 5.1 m difference found for this switch, so the EAD entry goes and the two
  // helium entries stay.
  tolerant.eadToleranceM = 5.2;
  EXPECT_EQ(kinds(check({18, 45}, {50, 0}, 21, std::nullopt, tolerant)),
            (std::vector<std::string>{"heFractionDecreaseTooLarge", "ppHeDecreaseTooLarge"}));
}

TEST(FindSafeSwitchGas, AcceptanceCases) {
  struct Case {
    GasMix from;
    double depth;
    std::optional<double> ceiling;
    std::optional<GasMix> expected;
  };
  // At 30 m the pressure is 4.029 bar, so 34 % oxygen gives 1.370 bar and 35 % would give 1.410.
  // With a 24 m ceiling at 21 m no mix can pass, as that check does not depend on the gas. At 100
  // m, 16/6 has an EAD of 98.6 m against 100 for air, and a point more helium would widen the gap
  // from 1.4 to 2.8 m.
  const Case cases[] = {
      {{18, 45}, 21, std::nullopt, GasMix{16, 84}},
      {{10, 70}, 40, std::nullopt, GasMix{16, 84}},
      {{21, 0}, 30, std::nullopt, GasMix{34, 0}},
      {{18, 45}, 21, 24.0, std::nullopt},
      {{21, 0}, 100, std::nullopt, GasMix{16, 6}},
  };
  for (const Case& c : cases) {
    const auto found = find_safe_switch_gas(c.from.o2Percent, c.from.hePercent, c.depth, c.ceiling, IcdCheckConfig{});
    EXPECT_EQ(found, c.expected) << c.from.o2Percent << "/" << c.from.hePercent << " at " << c.depth;
  }
}

TEST(FindSafeSwitchGas, FoundMixPassesAndNothingBeatsIt) {
  // From air to 34/0 nitrogen falls from 79 to 66 % with no helium involved.
  const auto found = find_safe_switch_gas(21, 0, 30, std::nullopt, IcdCheckConfig{});
  ASSERT_TRUE(found);
  EXPECT_TRUE(check({21, 0}, *found, 30).safe);
  // 24/1 passes the EAD check against air but raises nitrogen more than 34/0 lowers it.
  EXPECT_TRUE(check({21, 0}, {24, 1}, 30).safe);
}

TEST(FindSafeSwitchGas, NonFiniteDepthStillSearchesSixteenPercent) {
  // A NaN bound counts as 0, so only 16 % oxygen is tried; the pressure
  // checks compare against NaN and pass, so the mix with most helium wins.
  const auto found = find_safe_switch_gas(21, 0, NAN, std::nullopt, IcdCheckConfig{});
  EXPECT_EQ(found, (GasMix{16, 84}));
}

TEST(IcdJson, ViolationsAreTaggedByKind) {
  // The ceiling equals the depth so that all four violations of this switch appear, with the
  // ceiling at index 2 and the EAD at index 3.
  const json::Value v = icd_check_result_to_json(check({18, 45}, {50, 0}, 21, 21.0));
  ASSERT_TRUE(v.is_object());
  EXPECT_EQ(v.as_object()[0].key, "safe");
  EXPECT_EQ(v.as_object()[1].key, "violations");
  const json::Array& list = v.as_object()[1].value.as_array();
  ASSERT_EQ(list.size(), 4u);
  const json::Object& ceiling = list[2].as_object();
  // Each violation is one flat object: the kind comes first and its own figures follow, so the
  // member count depends on the kind.
  ASSERT_EQ(ceiling.size(), 2u);
  EXPECT_EQ(ceiling[0].key, "kind");
  EXPECT_EQ(ceiling[0].value, json::Value("switchAtCeiling"));
  EXPECT_EQ(ceiling[1].key, "ceilingM");
  const json::Object& ead = list[3].as_object();
  ASSERT_EQ(ead.size(), 4u);
  EXPECT_EQ(ead[1].key, "fromEadM");
  EXPECT_EQ(ead[2].key, "toEadM");
  EXPECT_EQ(ead[3].key, "diffM");
}

}  // namespace
}  // namespace quorvane::gas
