#include "deco/gas_choice.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace quorvane::deco {
namespace {

using plan::PlannedGasUse;

constexpr double kPs = 1.01325;
constexpr double kK = 0.1005181625;
constexpr double kInf = std::numeric_limits<double>::infinity();

PlannerGas gas(double o2, double he, PlannedGasUse use, double max_ppo2) {
  PlannerGas g;
  g.o2_fraction = o2;
  g.he_fraction = he;
  g.use_type = use;
  g.max_ppo2 = max_ppo2;
  return g;
}

TEST(MaximumOperatingDepth, FlooredToWholeMetres) {
  struct Case {
    double o2, limit, mod;
  };
  const Case cases[] = {
      {0.5, 1.6, 21.0},   // floor((3.2 − 1.01325) / k + 1e-9)
      {0.5, 1.4, 17.0},   // floor((2.8 − 1.01325) / k + 1e-9)
      {1.0, 1.6, 5.0},    // 5.83 m
      {0.21, 1.4, 56.0},  // 56.2 m
      {0.0, 1.4, kInf},   // no oxygen: no limit
      {1.2, 1.4, kInf},   // not a fraction: no limit
      {1.0, 0.5, 0.0},    // the surface is already too much
  };
  for (const auto& c : cases) EXPECT_EQ(max_operating_depth(c.o2, c.limit, kPs, kK), c.mod) << c.o2 << " " << c.limit;
}

TEST(BottomGasAtDepth, MostOxygenThenMostHelium) {
  const std::vector<PlannerGas> a{gas(0.18, 0.45, PlannedGasUse::BottomGas, 1.4),
                                  gas(0.21, 0.35, PlannedGasUse::BottomGas, 1.4)};
  EXPECT_EQ(bottom_gas_at_depth(40, kPs, kK, 1.4, a), &a[1]);
  const std::vector<PlannerGas> b{gas(0.21, 0.35, PlannedGasUse::BottomGas, 1.4),
                                  gas(0.21, 0.45, PlannedGasUse::TravelGas, 1.4)};
  EXPECT_EQ(bottom_gas_at_depth(40, kPs, kK, 1.4, b), &b[1]);
  // A full tie keeps the earlier gas.
  const std::vector<PlannerGas> c{gas(0.21, 0.35, PlannedGasUse::BottomGas, 1.4),
                                  gas(0.21, 0.35, PlannedGasUse::BottomGas, 1.4)};
  EXPECT_EQ(bottom_gas_at_depth(40, kPs, kK, 1.4, c), &c[0]);
  // Deco gases never count; nothing reaches 70 m on EAN50.
  const std::vector<PlannerGas> d{gas(0.5, 0, PlannedGasUse::DecoGas, 1.6), gas(0.5, 0, PlannedGasUse::TravelGas, 1.6)};
  EXPECT_EQ(bottom_gas_at_depth(10, kPs, kK, 1.4, d), &d[1]);
  EXPECT_EQ(bottom_gas_at_depth(70, kPs, kK, 1.4, d), nullptr);
}

TEST(BottomGasAtDepth, SwitchDepthsAndTheCap) {
  // 50 % with its own 1.6 bar limit is held to the 1.4 bar cap: MOD 17 m.
  const std::vector<PlannerGas> g{gas(0.5, 0, PlannedGasUse::TravelGas, 1.6)};
  EXPECT_EQ(bottom_gas_at_depth(17.0, kPs, kK, 1.4, g), &g[0]);
  EXPECT_EQ(bottom_gas_at_depth(17.01, kPs, kK, 1.4, g), nullptr);
  // The open-circuit limit replaces the own one.
  std::vector<PlannerGas> oc{gas(0.5, 0, PlannedGasUse::TravelGas, 1.6)};
  oc[0].limits_oc.max_ppo2 = 1.2;
  EXPECT_EQ(bottom_gas_at_depth(14.0, kPs, kK, 1.4, oc), nullptr);  // MOD 13 m
  // Switch depths: the smaller of own and open-circuit, 0.01 m allowance.
  std::vector<PlannerGas> sd{gas(0.32, 0, PlannedGasUse::BottomGas, 1.4)};
  sd[0].switch_depth_m = 21.0;
  sd[0].limits_oc.switch_depth_m = 18.0;
  EXPECT_EQ(bottom_gas_at_depth(18.01, kPs, kK, 1.4, sd), &sd[0]);
  EXPECT_EQ(bottom_gas_at_depth(18.02, kPs, kK, 1.4, sd), nullptr);
}

TEST(SelectBreathingGas, DepthTestAndNoMoreHelium) {
  PlannerGas deco50 = gas(0.5, 0, PlannedGasUse::DecoGas, 1.6);
  deco50.switch_depth_m = 21.0;
  const std::vector<PlannerGas> gases{gas(0.18, 0.45, PlannedGasUse::BottomGas, 1.4), deco50,
                                      gas(0.21, 0.35, PlannedGasUse::TravelGas, 1.4),
                                      gas(1.0, 0, PlannedGasUse::DecoGas, 1.6)};
  // A switch depth of 21 m qualifies at 21.01 m, not at 21.02 m.
  EXPECT_EQ(select_breathing_gas(21.01, kPs, kK, 1.6, gases, &gases[0]), &gases[1]);
  EXPECT_EQ(select_breathing_gas(21.02, kPs, kK, 1.6, gases, &gases[0]), &gases[2]);
  // From 50 % at 6 m with oxygen usable: oxygen.
  EXPECT_EQ(select_breathing_gas(5.0, kPs, kK, 1.6, gases, &gases[1]), &gases[3]);
  // From air a helium-richer gas is never chosen.
  const std::vector<PlannerGas> two{gas(0.21, 0, PlannedGasUse::BottomGas, 1.4),
                                    gas(0.32, 0.2, PlannedGasUse::DecoGas, 1.6)};
  EXPECT_EQ(select_breathing_gas(10, kPs, kK, 1.6, two, &two[0]), &two[0]);
  // Nothing better: the current gas stays.
  EXPECT_EQ(select_breathing_gas(100, kPs, kK, 1.6, two, &two[0]), &two[0]);
}

TEST(SelectBreathingGas, OpenCircuitLimitsHoldOnTheWayUp) {
  // EAN50 limited to 1.4 bar on open circuit: MOD 17 m, whether the gas has a
  // deeper switch depth of its own or only its own 1.6 bar limit.
  PlannerGas switched = gas(0.5, 0, PlannedGasUse::DecoGas, 1.6);
  switched.switch_depth_m = 21.0;
  switched.limits_oc.max_ppo2 = 1.4;
  PlannerGas by_mod = gas(0.5, 0, PlannedGasUse::DecoGas, 1.6);
  by_mod.limits_oc.max_ppo2 = 1.4;
  for (const PlannerGas& deco50 : {switched, by_mod}) {
    const std::vector<PlannerGas> gases{gas(0.21, 0, PlannedGasUse::BottomGas, 1.4), deco50};
    EXPECT_EQ(select_breathing_gas(21, kPs, kK, 1.6, gases, &gases[0]), &gases[0]);
    EXPECT_EQ(select_breathing_gas(18, kPs, kK, 1.6, gases, &gases[0]), &gases[0]);
    EXPECT_EQ(select_breathing_gas(17, kPs, kK, 1.6, gases, &gases[0]), &gases[1]);
  }
  // An open-circuit switch depth shallower than the gas's own.
  PlannerGas shallower = switched;
  shallower.limits_oc = {std::nullopt, 12.0};
  const std::vector<PlannerGas> gases{gas(0.21, 0, PlannedGasUse::BottomGas, 1.4), shallower};
  EXPECT_EQ(select_breathing_gas(12.02, kPs, kK, 1.6, gases, &gases[0]), &gases[0]);
  EXPECT_EQ(select_breathing_gas(12.01, kPs, kK, 1.6, gases, &gases[0]), &gases[1]);
  // A looser open-circuit limit changes nothing: the own switch depth holds.
  PlannerGas looser = gas(0.5, 0, PlannedGasUse::DecoGas, 1.6);
  looser.switch_depth_m = 21.0;
  looser.limits_oc.max_ppo2 = 1.6;
  const std::vector<PlannerGas> same{gas(0.21, 0, PlannedGasUse::BottomGas, 1.4), looser};
  EXPECT_EQ(select_breathing_gas(21, kPs, kK, 1.6, same, &same[0]), &same[1]);
}

// Oxygen at 6 m is 1.616 bar in salt water: its MOD is 5 m at 1.6 bar and
// 6 m at 1.62. The smaller of the cylinder's limit (its open-circuit limit,
// else its own) and the plan's decides: a cylinder never lifts the plan's.
TEST(SelectBreathingGas, CylinderLimitDecidesAtTheLastStop) {
  struct Case {
    const char* name;
    std::optional<double> cylinder;  // open-circuit limit
    double own, cap;
    bool oxygen_at_6m;
  };
  const Case cases[] = {
      {"cylinder 1.62, plan 1.6", 1.62, 1.6, 1.6, false},
      {"a slip of 16 for the cylinder, plan 1.6", 16, 1.6, 1.6, false},
      {"cylinder 1.62, plan 1.62", 1.62, 1.6, 1.62, true},
      {"cylinder 1.6, plan 1.62", 1.6, 1.62, 1.62, false},
      {"own 1.62, plan 1.6", std::nullopt, 1.62, 1.6, false},
      {"own 1.62, plan 1.62", std::nullopt, 1.62, 1.62, true},
  };
  for (const Case& c : cases) {
    PlannerGas oxygen = gas(1.0, 0, PlannedGasUse::DecoGas, c.own);
    oxygen.limits_oc.max_ppo2 = c.cylinder;
    // The app writes a switch depth with every cylinder limit: a typed 6 m
    // must not lift the limit either.
    std::vector<std::optional<double>> switch_depths{std::nullopt};
    if (c.cylinder) switch_depths.push_back(6.0);
    for (const std::optional<double> switch_depth : switch_depths) {
      oxygen.switch_depth_m = switch_depth;
      const std::vector<PlannerGas> gases{gas(0.5, 0, PlannedGasUse::DecoGas, 1.6), oxygen};
      const PlannerGas* chosen = select_breathing_gas(6, kPs, kK, c.cap, gases, &gases[0]);
      EXPECT_EQ(chosen, c.oxygen_at_6m ? &gases[1] : &gases[0]) << c.name << (switch_depth ? ", switch 6 m" : "");
      EXPECT_EQ(select_breathing_gas(5, kPs, kK, c.cap, gases, &gases[0]), &gases[1]) << c.name;
    }
  }
  // EAN50 written by the app (switch 21 m, limit 1.6) under a plan limit of
  // 1.4 bar: 1.56 bar at 21 m and 1.41 at 18 m are above the plan's limit.
  PlannerGas ean50 = gas(0.5, 0, PlannedGasUse::DecoGas, 1.6);
  ean50.switch_depth_m = 21.0;
  ean50.limits_oc = {1.6, 21.0};
  const std::vector<PlannerGas> gases{gas(0.18, 0.45, PlannedGasUse::BottomGas, 1.4), ean50};
  EXPECT_EQ(select_breathing_gas(21, kPs, kK, 1.4, gases, &gases[0]), &gases[0]);
  EXPECT_EQ(select_breathing_gas(18, kPs, kK, 1.4, gases, &gases[0]), &gases[0]);
  EXPECT_EQ(select_breathing_gas(17, kPs, kK, 1.4, gases, &gases[0]), &gases[1]);
  EXPECT_EQ(select_breathing_gas(21, kPs, kK, 1.6, gases, &gases[0]), &gases[1]);
}

TEST(SelectBreathingGas, Fallbacks) {
  const PlannerGas outside = gas(0.21, 0, PlannedGasUse::BottomGas, 1.4);
  EXPECT_EQ(select_breathing_gas(10, kPs, kK, 1.6, {}, &outside), &outside);
  EXPECT_EQ(select_breathing_gas(10, kPs, kK, 1.6, {}, nullptr), nullptr);
  const std::vector<PlannerGas> oxygen{gas(1.0, 0, PlannedGasUse::CcrOxygen, 1.6)};
  EXPECT_EQ(select_breathing_gas(10, kPs, kK, 1.6, oxygen, nullptr), &oxygen[0]);
  // Nothing qualifies at 100 m: the first gas without a switch depth that is not loop oxygen.
  PlannerGas with_switch = gas(0.5, 0, PlannedGasUse::DecoGas, 1.6);
  with_switch.switch_depth_m = 21.0;
  const std::vector<PlannerGas> deep{with_switch, gas(1.0, 0, PlannedGasUse::CcrOxygen, 1.6),
                                     gas(0.32, 0, PlannedGasUse::DecoGas, 1.6)};
  EXPECT_EQ(select_breathing_gas(100, kPs, kK, 1.6, deep, nullptr), &deep[2]);
}

TEST(Diluents, UsableByRoleSwitchDepthAndLoopLimit) {
  PlannerGas dil = gas(0.21, 0.35, PlannedGasUse::CcrDiluent, 1.1);
  EXPECT_TRUE(diluent_usable_at_depth(200, kPs, kK, dil));  // no loop limit: anywhere
  dil.limits_ccr.switch_depth_m = 60.0;
  EXPECT_TRUE(diluent_usable_at_depth(60.0, kPs, kK, dil));
  EXPECT_FALSE(diluent_usable_at_depth(60.001, kPs, kK, dil));
  PlannerGas bail = gas(0.5, 0, PlannedGasUse::DiluentBailout, 1.6);  // own limit: MOD 21 m
  EXPECT_TRUE(diluent_usable_at_depth(21, kPs, kK, bail));
  EXPECT_FALSE(diluent_usable_at_depth(21.5, kPs, kK, bail));
  EXPECT_FALSE(diluent_usable_at_depth(5, kPs, kK, gas(0.21, 0, PlannedGasUse::BottomGas, 1.4)));
}

TEST(Diluents, PreferenceRules) {
  PlannerGas a = gas(0.10, 0.50, PlannedGasUse::CcrDiluent, 1.1);
  PlannerGas b = gas(0.21, 0.35, PlannedGasUse::CcrDiluent, 1.1);
  const std::vector<PlannerGas> ab{a, b};
  EXPECT_EQ(preferred_diluent_at_depth(30, kPs, kK, ab, false), &ab[1]);  // less helium
  const std::vector<PlannerGas> eq{gas(0.18, 0.35, PlannedGasUse::CcrDiluent, 1.1),
                                   gas(0.21, 0.35, PlannedGasUse::CcrDiluent, 1.1)};
  EXPECT_EQ(preferred_diluent_at_depth(30, kPs, kK, eq, false), &eq[1]);  // more oxygen
  // Loop preference: CcrDiluent first, then deeper limit, then more helium, later on a tie.
  PlannerGas bail = gas(0.21, 0, PlannedGasUse::DiluentBailout, 1.6);
  const std::vector<PlannerGas> roles{b, bail};
  EXPECT_EQ(preferred_diluent_at_depth(0, kPs, kK, roles, true), &roles[0]);
  PlannerGas shallow = b;
  shallow.switch_depth_m = 40.0;
  const std::vector<PlannerGas> depth{b, shallow};
  EXPECT_EQ(preferred_diluent_at_depth(0, kPs, kK, depth, true), &depth[0]);
  const std::vector<PlannerGas> tie{b, b};
  EXPECT_EQ(preferred_diluent_at_depth(0, kPs, kK, tie, true), &tie[1]);
  EXPECT_EQ(preferred_diluent_at_depth(0, kPs, kK, std::vector<PlannerGas>{}, true), nullptr);
}

TEST(Diluents, SwitchPointWhereTheLeanerDiluentBecomesUsable) {
  // First diluent usable down to 45 m, a second with less helium whose loop
  // MOD is 35 m: on the way from 40 m to 30 m the loop changes at 35 m.
  PlannerGas deep = gas(0.10, 0.50, PlannedGasUse::CcrDiluent, 1.1);
  deep.limits_ccr.switch_depth_m = 45.0;
  PlannerGas lean = gas(0.10, 0.20, PlannedGasUse::CcrDiluent, 1.1);
  lean.limits_ccr.max_ppo2 = 0.1 * (kPs + 35.4 * kK);  // MOD floor(35.4) = 35 m
  const std::vector<PlannerGas> gases{deep, lean};
  ASSERT_EQ(max_operating_depth(0.10, *lean.limits_ccr.max_ppo2, kPs, kK), 35.0);
  const auto c = diluent_switch_points(40, 30, kPs, kK, gases);
  ASSERT_TRUE(c);
  EXPECT_EQ(*c, 35.0);
  EXPECT_FALSE(diluent_switch_points(40, 39.99, kPs, kK, gases));  // less than 0.02 m
  EXPECT_FALSE(diluent_switch_points(34, 30, kPs, kK, gases));     // already on the lean one
}

TEST(SwitchDepthsBetween, FirstDepthWhereTheTravelGasChanges) {
  // Travel 50 % (1.6 bar, capped at 1.4: MOD 17 m) and bottom 21/35.
  const std::vector<PlannerGas> gases{gas(0.5, 0, PlannedGasUse::TravelGas, 1.6),
                                      gas(0.21, 0.35, PlannedGasUse::BottomGas, 1.4)};
  struct Case {
    double from, to;
    std::optional<double> switch_at;
  };
  const Case cases[] = {
      {15, 20, 17.0},
      {17, 20, std::nullopt},  // 17 is not above 17 + 1e-6
      {0, 10, std::nullopt},
      {18, 18, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(switch_depths_between(gases, c.from, c.to, kPs, kK, 1.4), c.switch_at) << c.from << "->" << c.to;
  }
}

TEST(SwitchDepthsBetween, LimitDepthsAndRoles) {
  // Own switch depth 21 m with an open-circuit one of 18 m: limit 18 m.
  PlannerGas travel = gas(0.32, 0, PlannedGasUse::TravelGas, 1.4);
  travel.switch_depth_m = 21.0;
  travel.limits_oc.switch_depth_m = 18.0;
  const std::vector<PlannerGas> gases{travel, gas(0.18, 0.45, PlannedGasUse::BottomGas, 1.4)};
  EXPECT_EQ(switch_depths_between(gases, 10, 30, kPs, kK, 1.4), 18.0);
  // Deco, bailout and loop gases never give a candidate.
  const std::vector<PlannerGas> others{gas(0.5, 0, PlannedGasUse::DecoGas, 1.6),
                                       gas(0.5, 0, PlannedGasUse::OcBailout, 1.6),
                                       gas(0.5, 0, PlannedGasUse::DiluentBailout, 1.6),
                                       gas(0.18, 0.45, PlannedGasUse::BottomGas, 1.4)};
  EXPECT_EQ(switch_depths_between(others, 10, 30, kPs, kK, 1.4), std::nullopt);
  // Two cylinders of one mix are still two cylinders.
  PlannerGas shallow = gas(0.32, 0, PlannedGasUse::BottomGas, 1.4);
  shallow.switch_depth_m = 20.0;
  PlannerGas deeper = shallow;
  deeper.switch_depth_m = 30.0;
  const std::vector<PlannerGas> same_mix{shallow, deeper};
  EXPECT_EQ(switch_depths_between(same_mix, 10, 40, kPs, kK, 1.4), 20.0);
  // No bottom gas below the limit: not a switch.
  const std::vector<PlannerGas> alone{gas(0.5, 0, PlannedGasUse::TravelGas, 1.6)};
  EXPECT_EQ(switch_depths_between(alone, 10, 30, kPs, kK, 1.4), std::nullopt);
}

}  // namespace
}  // namespace quorvane::deco
