/*
 * Checks how a dive plan's gases become planner gases. Percentages turn into clamped fractions, a
 * missing oxygen limit is filled in by role, and a diluent's switch depth is held to its maximum
 * operating depth (MOD). The tests start from a gas with only its mix and role set, add the fields
 * under test, and compare the converted result. Labels take fractions directly, while planned
 * gases are given in percent.
 */
#include "plan/planner_gas.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "plan/quantities.hpp"

namespace quorvane::plan {
namespace {

// Takes percentages, not fractions, and leaves the other fields at their defaults, so a test sees
// role defaults unless it sets a limit itself.
PlannedGas gas(double o2, double he, PlannedGasUse use) {
  PlannedGas g;
  g.o2Percent = o2;
  g.hePercent = he;
  g.useType = use;
  return g;
}

TEST(GasLabel, WholePercentsAndNamedForms) {
  struct Case {
    double o2, he;
    const char* label;
  };
  // Both shares are rounded to whole percents before the form is chosen: 0.205 becomes 21 and
  // reads "air", 0.215 becomes 22. Helium of 0.4% rounds to 0 and drops out, while 0.5% gives
  // "21/1". Negative and NaN input count as 0, and huge values stop at the largest 32-bit unsigned
  // number.
  const Case cases[] = {
      {0.21, 0, "air"},      {0.205, 0, "air"},   {0.215, 0, "22%"},      {0.32, 0, "32%"},
      {0.995, 0, "100%"},    {1.0, 0, "100%"},    {0.18, 0.45, "18/45"},  {0.21, 0.004, "air"},
      {0.21, 0.005, "21/1"}, {0.21, 0.35, "21/35"}, {-0.1, 0, "0%"},     {std::numeric_limits<double>::quiet_NaN(), 0, "0%"},
      {1e10, 0, "4294967295%"},
  };
  for (const auto& c : cases) EXPECT_EQ(gas_label(c.o2, c.he), c.label) << c.o2 << "/" << c.he;
}

TEST(PlannerGas, FractionsAreClampedSeparately) {
  EXPECT_EQ(planner_gas_from_planned(gas(120, 0, PlannedGasUse::BottomGas)).o2_fraction, 1.0);
  EXPECT_EQ(planner_gas_from_planned(gas(-5, 0, PlannedGasUse::BottomGas)).o2_fraction, 0.0);
  // The shares add up to 120%, yet neither is scaled to fit the other.
  const auto g = planner_gas_from_planned(gas(50, 70, PlannedGasUse::BottomGas));
  EXPECT_EQ(g.o2_fraction, 0.5);
  EXPECT_EQ(g.he_fraction, 0.7);
}

TEST(PlannerGas, OxygenLimitDefaultsByRoleAndClamps) {
  const std::pair<PlannedGasUse, double> defaults[] = {
      {PlannedGasUse::BottomGas, 1.4}, {PlannedGasUse::DecoGas, 1.6},        {PlannedGasUse::TravelGas, 1.5},
      {PlannedGasUse::OcBailout, 1.6}, {PlannedGasUse::CcrDiluent, 1.1},     {PlannedGasUse::DiluentBailout, 1.6},
      {PlannedGasUse::CcrOxygen, 1.6},
  };
  for (const auto& [role, limit] : defaults) EXPECT_EQ(planner_gas_from_planned(gas(21, 0, role)).max_ppo2, limit);

  struct Case {
    double given, used;
  };
  // The range is above 0 up to 3, so 0 and -1 become the smallest positive normal double instead
  // of 0, and infinity becomes 3.
  const Case clamps[] = {{5, 3}, {0, 2.2250738585072014e-308}, {-1, 2.2250738585072014e-308},
                         {std::numeric_limits<double>::infinity(), 3}, {1.2, 1.2}};
  for (const auto& c : clamps) {
    auto g = gas(21, 0, PlannedGasUse::CcrDiluent);
    g.maxPpo2 = c.given;
    // The circuit limit gets the same value, to show that it is clamped like the gas's own limit
    // while its switch depth passes through.
    g.limitsCcr = GasCircuitLimits{c.given, 12.0};
    const auto p = planner_gas_from_planned(g);
    EXPECT_EQ(p.max_ppo2, c.used) << c.given;
    EXPECT_EQ(p.limits_ccr.max_ppo2, c.used) << c.given;
    EXPECT_EQ(p.limits_ccr.switch_depth_m, 12.0);
  }
}

TEST(PlannerGas, CircuitLimitsGetNoRoleDefault) {
  // This role would give the gas itself a limit of 1.6, so an empty circuit limit shows that the
  // default is not carried over.
  auto g = gas(32, 0, PlannedGasUse::DecoGas);
  g.limitsOc = GasCircuitLimits{};
  const auto p = planner_gas_from_planned(g);
  EXPECT_FALSE(p.limits_oc.max_ppo2);
  EXPECT_FALSE(p.limits_oc.switch_depth_m);
  EXPECT_FALSE(p.limits_ccr.max_ppo2);
}

TEST(PlannerGas, CopiesTextsAndNumbers) {
  auto g = gas(32, 0, PlannedGasUse::DecoGas);
  g.id = "g1";
  g.color = "#00ff00";
  g.switchDepthM = 21;
  g.tankSizeL = 11.1;
  g.workingPressureBar = 207;
  g.volumeMultiplier = 2;
  const auto p = planner_gas_from_planned(g);
  EXPECT_EQ(p.id, "g1");
  EXPECT_EQ(p.color, "#00ff00");
  EXPECT_EQ(p.switch_depth_m, 21.0);
  EXPECT_EQ(p.tank_size_l, 11.1);
  EXPECT_EQ(p.working_pressure_bar, 207.0);
  EXPECT_EQ(p.volume_multiplier, 2.0);
  EXPECT_EQ(p.use_type, PlannedGasUse::DecoGas);
}

TEST(DiluentSwitchDepths, LimitedToModAtTheSurfacePressure) {
  const double ps = 1.01325;
  const double k = water_pressure_per_metre(WaterType::Salt);
  auto dil = gas(21, 0, PlannedGasUse::CcrDiluent);
  // floor((1.1 / 0.21 - 1.01325) / 0.1005181625 + 1e-9) = 42 m.
  struct Case {
    const char* name;
    std::optional<double> switch_depth;
    bool offboard;
    std::optional<double> want;
  };
  // A missing switch depth is filled with the MOD only for an off-board diluent. A given depth is
  // capped: 60 m becomes 42 m, but 30 m stays.
  const Case cases[] = {
      {"on-board, none", std::nullopt, false, std::nullopt},
      {"off-board, none", std::nullopt, true, 42.0},
      {"shallower switch", 30.0, false, 30.0},
      {"deeper switch", 60.0, false, 42.0},
  };
  for (const auto& c : cases) {
    auto g = dil;
    g.switchDepthM = c.switch_depth;
    g.offboardDiluent = c.offboard;
    EXPECT_EQ(resolve_diluent_switch_depths({g}, ps, k)[0].switchDepthM, c.want) << c.name;
  }

  // The loop's own limit comes first, then the gas's, then 1.1 bar.
  auto limited = dil;
  limited.offboardDiluent = true;
  // (1.4 / 0.21 - 1.01325) / 0.1005181625 is about 56.2, rounded down to 56.
  limited.maxPpo2 = 1.4;
  EXPECT_EQ(resolve_diluent_switch_depths({limited}, ps, k)[0].switchDepthM, 56.0);
  // The gas's 1.4 is still set here, but 1.2 wins: (1.2 / 0.21 - 1.01325) / 0.1005181625 is about
  // 46.8, rounded down to 46.
  limited.limitsCcr = GasCircuitLimits{1.2, std::nullopt};
  EXPECT_EQ(resolve_diluent_switch_depths({limited}, ps, k)[0].switchDepthM, 46.0);

  // A limit below the surface ppO2 gives a MOD of 0.
  limited.limitsCcr = GasCircuitLimits{0.1, std::nullopt};
  EXPECT_EQ(resolve_diluent_switch_depths({limited}, ps, k)[0].switchDepthM, 0.0);

  // Bottom gases and diluents without oxygen are copied unchanged.
  auto bottom = gas(21, 0, PlannedGasUse::BottomGas);
  bottom.switchDepthM = 99;
  // The MOD formula divides by the oxygen fraction, so a mix without oxygen has no MOD to cap the
  // 99 m with.
  auto no_oxygen = gas(0, 100, PlannedGasUse::DiluentBailout);
  no_oxygen.switchDepthM = 99;
  const auto out = resolve_diluent_switch_depths({bottom, no_oxygen, dil}, ps, k);
  // Stops the test on a wrong size, since the checks below index three elements.
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], bottom);
  EXPECT_EQ(out[1], no_oxygen);
  EXPECT_EQ(out[2].switchDepthM, std::nullopt);
}

TEST(DiluentSwitchDepths, InfiniteModLeavesTheGasUnchanged) {
  // The fraction is tiny but above zero, so this is a different case from the oxygen-free diluent.
  auto g = gas(1e-320, 0, PlannedGasUse::CcrDiluent);  // 1.1 / subnormal fraction overflows
  g.switchDepthM = 10;
  g.offboardDiluent = true;
  EXPECT_EQ(resolve_diluent_switch_depths({g}, 1.01325, 0.1)[0].switchDepthM, 10.0);
}

TEST(PlannerGas, NumbersGasesInOrder) {
  const std::vector<PlannerGas> gases{planner_gas_from_planned(gas(21, 0, PlannedGasUse::BottomGas)),
                                      planner_gas_from_planned(gas(50, 0, PlannedGasUse::DecoGas))};
  const auto numbered = number_planner_gases(gases);
  ASSERT_EQ(numbered.size(), 2u);
  EXPECT_EQ(numbered[0].index, 0u);
  EXPECT_EQ(numbered[1].index, 1u);
  // The gas is carried along whole beside its position in the list, which counts from 0.
  EXPECT_EQ(numbered[1].gas, gases[1]);
}

}  // namespace
}  // namespace quorvane::plan
