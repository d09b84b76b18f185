// The two models' tissues side by side: ceilings, the hybrid ceiling under
// the conservatism multipliers and policies, and which model governs.
#include <gtest/gtest.h>

#include <vector>

#include "deco/frontier_fixture.hpp"
#include "deco/hybrid_state.hpp"

namespace quorvane::deco {
namespace {

// Surface pressure in bar; the tissues start saturated at it and the ceiling functions measure
// depth from it.
constexpr double kPs = 1.01325;
// Bar per metre of depth, so 6 m adds 0.603108975 bar to the surface pressure.
constexpr double kK = 0.1005181625;

HybridTissueState surface_state(ThalmannVariant v = ThalmannVariant::VVal79) {
  return make_hybrid_state(init_thalmann_tissues(v, kPs), surface_saturated_tissues(kPs), kPs, 0);
}

// A surface state whose fastest Thalmann compartment tolerates exactly `depth_m`.
HybridTissueState thalmann_ceiling_at(double depth_m) {
  // Every other compartment, and the whole Bühlmann side, stays at surface saturation and has no
  // ceiling, so compartment 0 alone decides the Thalmann ceiling.
  HybridTissueState s = surface_state();
  // The tolerated tension grows by kK per metre from m0_bar, so an excess of 6 * kK over m0_bar
  // must come back as a 6 m ceiling.
  s.thalmann.n2[0] = kVVal79Rows[0].m0_bar + depth_m * kK;
  s.thalmann.he[0] = 0.0;
  return s;
}

// The comparison with 0.0 is exact: tissues that could tolerate less than surface pressure must
// report zero, not a negative depth.
TEST(HybridState, SurfaceSaturatedTissuesHaveNoCeiling) {
  for (ThalmannVariant v : {ThalmannVariant::VVal79, ThalmannVariant::XValHe8023, ThalmannVariant::XValHe9050}) {
    const HybridTissueState s = surface_state(v);
    EXPECT_EQ(buhlmann_ceiling_depth(s, 0.3, kPs, kK), 0.0);
    EXPECT_EQ(thalmann_ceiling_depth(s, kPs, kK), 0.0);
  }
}

TEST(HybridState, KeepsTheTensionsOfFiveCompartmentSetsThroughTheListForm) {
  ThalmannTissueState t = init_thalmann_tissues(ThalmannVariant::XValHe9040, kPs);
  t.he = {0.1, 0.2, 0.3, 0.4, 0.5};
  const HybridTissueState s = make_hybrid_state(t, surface_saturated_tissues(kPs), kPs, 4);
  EXPECT_EQ(s.thalmann.he[4], 0.5);
  // Only five helium tensions were supplied. The sixth slot must read zero, and the conversion
  // back must not carry it along, or the comparison with t would fail.
  EXPECT_EQ(s.thalmann.he[5], 0.0);
  EXPECT_EQ(thalmann_tissue_state(s), t);
  EXPECT_EQ(s.variant_index, 4);
}

TEST(HybridState, ThalmannCeilingOfOneCompartmentAtItsLine) {
  EXPECT_NEAR(thalmann_ceiling_depth(thalmann_ceiling_at(6.0), kPs, kK), 6.0, 1e-9);
}

TEST(HybridState, BuhlmannMultiplierDividesTheGradientFactor) {
  const test::FrontierStart bottom = test::fixture_bottom_state("plan_trimix_two_deco.json", 0);
  const HybridTissueState& s = bottom.state;
  plan::HybridPlanConfig cfg;
  cfg.ceilingPolicy = plan::CeilingPolicy::BuhlmannOnly;
  const double at_080 = buhlmann_ceiling_depth(s, 0.8, kPs, kK);
  // Guards the equality below: had 0.8 and 0.64 given the same ceiling, for example zero, a
  // multiplier that was ignored would still pass.
  ASSERT_GT(buhlmann_ceiling_depth(s, 0.64, kPs, kK), at_080);

  cfg.buhlmannConservatismMultiplier = 1.25;
  // 0.8 / 1.25 = 0.64, a smaller gradient factor and therefore a deeper ceiling.
  EXPECT_EQ(hybrid_ceiling_depth(s, cfg, 0.8, kPs, kK), buhlmann_ceiling_depth(s, 0.8 / 1.25, kPs, kK));
  // A multiplier within a tiny distance of 1 leaves the gradient factor exactly as it was, and so
  // does 0.0, which could not be used as a divisor.
  for (double unchanged : {1.0000005, 0.0}) {
    cfg.buhlmannConservatismMultiplier = unchanged;
    EXPECT_EQ(hybrid_ceiling_depth(s, cfg, 0.8, kPs, kK), at_080) << unchanged;
  }
}

TEST(HybridState, ThalmannMultiplierScalesTheThalmannCeiling) {
  const HybridTissueState s = thalmann_ceiling_at(6.0);
  plan::HybridPlanConfig cfg;
  cfg.ceilingPolicy = plan::CeilingPolicy::ThalmannOnly;
  cfg.thalmannConservatismMultiplier = 1.2;
  EXPECT_NEAR(hybrid_ceiling_depth(s, cfg, 0.8, kPs, kK), 7.2, 1e-9);
  // Zero is not ignored here as it is on the Bühlmann side: it multiplies the 6 m ceiling down to
  // exactly 0, while 1.2 gives 7.2 m.
  cfg.thalmannConservatismMultiplier = 0.0;
  EXPECT_EQ(hybrid_ceiling_depth(s, cfg, 0.8, kPs, kK), 0.0);
}

TEST(HybridState, PoliciesPickOrCombineTheCeilings) {
  const test::FrontierStart bottom = test::fixture_bottom_state("plan_trimix_two_deco.json", 0);
  const HybridTissueState& s = bottom.state;
  const double b = buhlmann_ceiling_depth(s, 0.3, kPs, kK);
  const double t = thalmann_ceiling_depth(s, kPs, kK);
  // With equal ceilings the policies could not be told apart.
  ASSERT_NE(b, t);
  plan::HybridPlanConfig cfg;
  auto with = [&](plan::CeilingPolicy p) {
    cfg.ceilingPolicy = p;
    return hybrid_ceiling_depth(s, cfg, 0.3, kPs, kK);
  };
  EXPECT_EQ(with(plan::CeilingPolicy::BuhlmannOnly), b);
  EXPECT_EQ(with(plan::CeilingPolicy::ThalmannOnly), t);
  EXPECT_EQ(with(plan::CeilingPolicy::MaxCeiling), std::max(b, t));
  // With the multipliers left at their defaults, WeightedRisk gives the deeper ceiling, the same
  // result as MaxCeiling.
  EXPECT_EQ(with(plan::CeilingPolicy::WeightedRisk), std::max(b, t));
}

TEST(HybridState, ControllingModelAgreesWithinFifteenCentimetres) {
  struct Case {
    double b, t;
    ControllingModel expected;
  };
  // A 0.1 m difference counts as agreement, while at 0.2 m the deeper ceiling governs. The pairs
  // avoid the 0.15 m boundary itself, where floating-point rounding could decide the answer.
  for (const Case& c : std::vector<Case>{{6.0, 6.1, ControllingModel::Equal},
                                         {6.0, 6.2, ControllingModel::Thalmann},
                                         {6.2, 6.0, ControllingModel::Buhlmann},
                                         {9.00, 9.10, ControllingModel::Equal},
                                         {9.00, 9.20, ControllingModel::Thalmann},
                                         {9.30, 9.10, ControllingModel::Buhlmann}}) {
    EXPECT_EQ(controlling_model(c.b, c.t), c.expected) << c.b << " / " << c.t;
  }
}

TEST(HybridState, TimelinePointCarriesBothCeilingsWithoutMultipliers) {
  const HybridTissueState s = thalmann_ceiling_at(6.0);
  std::vector<HybridTimelinePoint> timeline;
  push_timeline_point(timeline, s, 42.5, 9.0, 0.8, kPs, kK);
  ASSERT_EQ(timeline.size(), 1u);
  EXPECT_EQ(timeline[0].timeMin, 42.5);
  EXPECT_EQ(timeline[0].depthM, 9.0);
  // The Bühlmann tissues are still surface saturated, so the ceilings are 0 and 6 m, far enough
  // apart for Thalmann to govern.
  EXPECT_EQ(timeline[0].bhlCeilingM, 0.0);
  EXPECT_NEAR(timeline[0].thalCeilingM, 6.0, 1e-9);
  EXPECT_EQ(timeline[0].controlling, ControllingModel::Thalmann);
}

}  // namespace
}  // namespace quorvane::deco
