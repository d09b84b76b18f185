/*
 * Checks the gas analysis against worked figures: oxygen pressure, density, narcotic and
 * breathable depths, the status of each check, and the warnings with their order and exact
 * wording. A test builds a request, runs it through analyze_gas_mix and reads the result, while
 * min_breathable_depth and check_helium_free_depth are also called directly. The expected
 * salt-water values rest on 1.01325 bar at the surface and 0.1005181625 bar per metre.
 * check_helium_free_depth edits a warning list in place, so it has to follow the analysis that
 * filled that list.
 */
#include "gas/analysis.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace quorvane::gas {
namespace {

// Sets four fields and leaves temperature, altitude and water type at their defaults. The expected
// figures depend on those defaults behaving as 0 °C, sea level and salt water.
GasAnalysisRequest request(double o2, double he, double depth, double max_ppo2 = 1.4) {
  GasAnalysisRequest q;
  q.o2_percent = o2;
  q.he_percent = he;
  q.depth_m = depth;
  q.max_ppo2 = max_ppo2;
  return q;
}

// Keeps the order and any duplicates of the warnings, so comparing the result with a list pins
// both which warnings appear and where.
std::vector<PlanIssueCode> codes(const GasAnalysis& a) {
  std::vector<PlanIssueCode> out;
  for (const Warning& w : a.warnings) out.push_back(w.code);
  return out;
}

TEST(AnalyzeGasMix, AirAtThirtyMetresInSaltWater) {
  const GasAnalysis a = analyze_gas_mix(request(21, 0, 30));
  // Absolute pressure is 1.01325 + 30 × 0.1005181625 = 4.028794875 bar, and 21 % of that is
  // 0.84604692375 bar.
  EXPECT_DOUBLE_EQ(a.ppo2, 0.84604692375);
  EXPECT_EQ(a.eadM, 30.0);  // exactly: 30 m of air is its own EAD
  EXPECT_EQ(a.endM, 30.0);
  // This is only just below the 5.2 g/L advisory, which is why the density status further down is
  // still Ok.
  EXPECT_NEAR(a.densityGl, 5.188, 5e-4);
  ASSERT_TRUE(a.modM.has_value());
  // 1.4 / 0.21 = 6.667 bar absolute, which is reached at about 56.2 m and given as whole metres.
  EXPECT_EQ(*a.modM, 56.0);
  EXPECT_FALSE(a.modAboveSurface);
  EXPECT_EQ(a.minDepthM, 0.0);
  EXPECT_TRUE(a.warnings.empty());
  EXPECT_EQ(a.ppo2Status, CheckStatus::Ok);
  EXPECT_EQ(a.modStatus, CheckStatus::Ok);
  EXPECT_EQ(a.densityStatus, CheckStatus::Ok);
  EXPECT_EQ(a.narcosisStatus, CheckStatus::Ok);  // 30 is not above 30
}

TEST(AnalyzeGasMix, NitroxPastItsLimitsWarnsInFixedOrder) {
  const GasAnalysis a = analyze_gas_mix(request(32, 0, 40));
  // At 40 m the pressure is about 5.034 bar, so 32 % oxygen gives 1.611 bar, just past the 1.6
  // ceiling. The whole list is compared, so a new warning or a changed order fails here.
  EXPECT_EQ(codes(a), (std::vector<PlanIssueCode>{PlanIssueCode::MixPpo2AboveAbsolute,
                                                   PlanIssueCode::MixModShallowerThanDepth,
                                                   PlanIssueCode::MixDensityAboveLimit,
                                                   PlanIssueCode::MixEadAboveAdvisory}));
  EXPECT_EQ(a.warnings[0].message, "Oxygen pressure past the 1.6 bar ceiling at this depth");
  EXPECT_EQ(a.warnings[0].severity, Severity::Error);
  // The 1.4 bar limit falls at about 33.4 m. It is cut down to 33, since rounding up would name a
  // depth past the limit.
  EXPECT_EQ(a.warnings[1].message, "Past its oxygen limit at 40 m: this mix is safe only to 33 m");
  EXPECT_EQ(a.warnings[2].message, "Too dense at this depth, past the 6.2 g/L limit. Adding helium is highly recommended.");
  EXPECT_EQ(a.warnings[2].severity, Severity::Warning);
  EXPECT_EQ(a.warnings[3].message, "More narcotic than the 30 m you have set as your limit");
  EXPECT_EQ(a.ppo2Status, CheckStatus::Error);
  EXPECT_EQ(a.modStatus, CheckStatus::Error);
  EXPECT_EQ(a.densityStatus, CheckStatus::Warning);  // density never yields an error
  EXPECT_EQ(a.narcosisStatus, CheckStatus::Warning);
}

TEST(AnalyzeGasMix, HypoxicMixSaysWhereItBecomesBreathable) {
  const GasAnalysis a = analyze_gas_mix(request(10, 70, 0));
  ASSERT_FALSE(a.warnings.empty());
  EXPECT_EQ(a.warnings[0].code, PlanIssueCode::MixHypoxic);
  EXPECT_EQ(a.warnings[0].message,
            "Not enough oxygen to breathe here: ppO₂ 0.10 bar is below the 0.16 bar floor. Breathable from 5.9 m");
  // The mix needs 1.6 bar absolute to carry 0.16 bar of oxygen, which is at about 5.84 m. The
  // answer goes up to the next tenth, because at 5.8 m the oxygen is still just under the floor.
  EXPECT_EQ(a.minDepthM, 5.9);
  EXPECT_EQ(a.ppo2Status, CheckStatus::Error);
}

TEST(AnalyzeGasMix, NoOxygenHasNoModAndNoBreathableDepth) {
  const GasAnalysis a = analyze_gas_mix(request(0, 0, 10));
  EXPECT_FALSE(a.modM.has_value());
  EXPECT_FALSE(a.modAboveSurface);
  EXPECT_EQ(a.modStatus, CheckStatus::Ok);
  // Zero here does not mean breathable at the surface: no depth is breathable, and the warning
  // text accordingly leaves out its "Breathable from" part.
  EXPECT_EQ(a.minDepthM, 0.0);
  ASSERT_FALSE(a.warnings.empty());
  EXPECT_EQ(a.warnings[0].message, "Not enough oxygen to breathe here: ppO₂ 0.00 bar is below the 0.16 bar floor");
}

TEST(AnalyzeGasMix, OxygenTooRichAtTheSurfaceDropsTheDepthWarning) {
  // Pure oxygen at the surface is already 1.013 bar, above the 0.9 bar asked for, so no depth
  // satisfies the limit. The flag reports this in place of a depth, which the warning about a
  // shallower limit would need for its text.
  const GasAnalysis a = analyze_gas_mix(request(100, 0, 10, 0.9));
  EXPECT_TRUE(a.modAboveSurface);
  EXPECT_FALSE(a.modM.has_value());
  EXPECT_EQ(a.modStatus, CheckStatus::Error);
  for (const Warning& w : a.warnings) EXPECT_NE(w.code, PlanIssueCode::MixModShallowerThanDepth);
}

TEST(AnalyzeGasMix, HeliumFreeMixDeeperThanFiftyFiveMetres) {
  // 0.4 % helium is still treated as none, so the mix falls under the helium-free rule at 56 m.
  const GasAnalysis deep = analyze_gas_mix(request(21, 0.4, 56));
  const auto found = codes(deep);
  ASSERT_GE(found.size(), 2u);
  // Placed before the density and narcosis warnings.
  std::size_t helium = found.size();
  // Both positions start at the list size, meaning not found. The second condition in the loop
  // keeps the first match only, so later density or narcosis warnings do not move it.
  std::size_t first_density_or_narcosis = found.size();
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (found[i] == PlanIssueCode::MixHeliumFreeTooDeep) helium = i;
    if ((found[i] == PlanIssueCode::MixDensityAboveLimit || found[i] == PlanIssueCode::MixDensityAboveAdvisory ||
         found[i] == PlanIssueCode::MixEadAboveAdvisory) &&
        first_density_or_narcosis == found.size()) {
      first_density_or_narcosis = i;
    }
  }
  // Fatal on purpose: if the warning is absent, helium equals the list size and the indexing below
  // would run past the end.
  ASSERT_LT(helium, found.size());
  EXPECT_LT(helium, first_density_or_narcosis);
  EXPECT_EQ(deep.warnings[helium].message, "No helium past 55 m on open circuit: add helium for this depth.");
  EXPECT_EQ(deep.warnings[helium].severity, Severity::Error);

  // The limit itself is allowed: 55 m gives no such warning, 56 m does.
  for (const Warning& w : analyze_gas_mix(request(21, 0.4, 55)).warnings) {
    EXPECT_NE(w.code, PlanIssueCode::MixHeliumFreeTooDeep);
  }
}

TEST(AnalyzeGasMix, TemperatureOutsideTheRangeIsIgnoredWithAWarningLast) {
  GasAnalysisRequest hot = request(32, 0, 40);
  hot.gas_temperature_c = 60;
  const GasAnalysis a = analyze_gas_mix(hot);
  const GasAnalysis cold_reference = analyze_gas_mix(request(32, 0, 40));
  // Exact equality holds because the rejected 60 °C is replaced by the same 0 °C the default
  // request uses, not by the nearest allowed temperature.
  EXPECT_EQ(a.densityGl, cold_reference.densityGl);  // worked out at 0 °C
  ASSERT_FALSE(a.warnings.empty());
  EXPECT_EQ(a.warnings.back().code, PlanIssueCode::GasTemperatureOutOfRange);
  EXPECT_EQ(a.warnings.back().message, "Density worked out at 0 °C: a gas temperature of 60 °C is outside -5 to 50 °C");

  GasAnalysisRequest warm = request(21, 0, 30);
  warm.gas_temperature_c = 20;
  // Density falls in proportion to absolute temperature: going from 273.15 K to 293.15 K leaves
  // about 93 % of it.
  EXPECT_NEAR(analyze_gas_mix(warm).densityGl, analyze_gas_mix(request(21, 0, 30)).densityGl * 273.15 / 293.15,
              1e-12);
}

TEST(AnalyzeGasMix, AltitudeOutsideTheRangeCountsAsSeaLevel) {
  GasAnalysisRequest high = request(21, 0, 30);
  // 7000 m is replaced by sea level instead of being clamped to the highest allowed altitude, so
  // all three figures must match the sea-level run exactly.
  high.altitude_m = 7000;
  const GasAnalysis a = analyze_gas_mix(high);
  const GasAnalysis sea = analyze_gas_mix(request(21, 0, 30));
  EXPECT_EQ(a.ppo2, sea.ppo2);
  EXPECT_EQ(a.modM, sea.modM);
  EXPECT_EQ(a.densityGl, sea.densityGl);

  GasAnalysisRequest lake = request(21, 0, 30);
  lake.altitude_m = 2000;
  lake.water_type = plan::WaterType::Fresh;
  // At 2000 m the surface pressure drops to about 0.789 bar, and fresh water adds 0.0980665 bar
  // per metre instead of the salt-water 0.1005181625.
  EXPECT_DOUBLE_EQ(analyze_gas_mix(lake).ppo2, 0.21 * (1.01325 * std::exp(2000 / -7990.0) + 0.0980665 * 30));
}

TEST(AnalyzeGasMix, NearHypoxicAndTargetWarnings) {
  // 17 % at the surface: 0.172 bar, thin but breathable.
  const GasAnalysis thin = analyze_gas_mix(request(17, 0, 0));
  ASSERT_EQ(thin.warnings.size(), 1u);
  EXPECT_EQ(thin.warnings[0].message, "Oxygen is thin here: ppO₂ 0.17 bar, below the 0.18 bar advisory");
  EXPECT_EQ(thin.ppo2Status, CheckStatus::Warning);

  // 50 % at 21 m: 1.56 bar, past a 1.4 target but under 1.6.
  const GasAnalysis rich = analyze_gas_mix(request(50, 0, 21, 1.4));
  ASSERT_FALSE(rich.warnings.empty());
  EXPECT_EQ(rich.warnings[0].message, "Oxygen pressure past your 1.4 bar target");
  EXPECT_EQ(rich.ppo2Status, CheckStatus::Warning);
}

TEST(MinBreathableDepth, SurfaceBisectionAndNever) {
  // Arguments are surface pressure, pressure per metre and oxygen percent. Air is above the floor
  // at once, so the answer is exactly zero.
  EXPECT_EQ(min_breathable_depth(1.01325, 0.1005181625, 21).value(), 0.0);
  EXPECT_EQ(min_breathable_depth(1.01325, 0.1005181625, 10).value(), 5.9);
  // 0.05 % oxygen would need 320 bar absolute to reach 0.16 bar, more than 3000 m down, so the
  // search fails with a message instead of giving a depth.
  const Result<double> never = min_breathable_depth(1.01325, 0.1005181625, 0.05);
  ASSERT_FALSE(never.ok());
  EXPECT_EQ(never.error(), "This mix never carries enough oxygen to breathe.");
  // NaN fails every ordered comparison, so it has to end as an error rather than slip through as a
  // depth.
  EXPECT_FALSE(min_breathable_depth(1.01325, 0.1005181625, NAN).ok());
}

TEST(CheckHeliumFreeDepth, DiluentLimitReplacesTheOpenCircuitWarning) {
  // Air at 50 m as the diluent check sees it: no open-circuit warning (50 m is
  // not past 55 m), then the diluent rule puts its own first.
  GasAnalysis a = analyze_gas_mix(request(21, 0, 50, 1.6));
  // The list is changed in place. The 1.6 bar target matters too: with 1.4, air at 60 m in the
  // second half would add oxygen warnings of its own.
  check_helium_free_depth(a.warnings, true, 0, 50);
  EXPECT_EQ(codes(a), (std::vector<PlanIssueCode>{PlanIssueCode::MixHeliumFreeTooDeep,
                                                   PlanIssueCode::MixDensityAboveLimit,
                                                   PlanIssueCode::MixEadAboveAdvisory}));
  EXPECT_EQ(a.warnings[0].message, "No helium past 40 m as a diluent: add helium for this depth.");

  // Deeper than 55 m the open-circuit warning is replaced, not doubled.
  a = analyze_gas_mix(request(21, 0, 60, 1.6));
  check_helium_free_depth(a.warnings, true, 0, 60);
  // Counting catches a leftover open-circuit warning that a check of the first entry alone would
  // miss.
  std::size_t count = 0;
  for (const Warning& w : a.warnings) {
    if (w.code != PlanIssueCode::MixHeliumFreeTooDeep) continue;
    ++count;
    EXPECT_EQ(w.message, "No helium past 40 m as a diluent: add helium for this depth.");
  }
  EXPECT_EQ(count, 1u);

  std::vector<Warning> none;
  check_helium_free_depth(none, true, 0, 40);  // 40 m is not deeper than 40 m
  EXPECT_TRUE(none.empty());
  check_helium_free_depth(none, true, 0.5, 100);  // 0.5 % counts as helium
  EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace quorvane::gas
