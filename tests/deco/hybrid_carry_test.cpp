// The state the hybrid planners carry between the dives of a series: its
// start at the surface and the surface intervals.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "deco/hybrid_carry.hpp"

namespace quorvane::deco {
namespace {

TEST(HybridCarry, StartsSaturatedAtThePlannerSurfacePressure) {
  const HybridCarryState s = surface_hybrid_carry_state(ThalmannVariant::XValHe9040, 0.0);
  const double n0 = (1.01325 - 0.0627) * 0.7902;
  EXPECT_EQ(s.tissues.surface_pressure_bar, 1.01325);
  EXPECT_EQ(s.tissues.variant_index, static_cast<uint8_t>(ThalmannVariant::XValHe9040));
  EXPECT_EQ(s.tissues.thalmann.variant, ThalmannVariant::XValHe9040);
  EXPECT_NEAR(s.tissues.buhlmann.n2[15], n0, 1e-15);
  EXPECT_EQ(s.tissues.buhlmann.he[0], 0.0);
  EXPECT_NEAR(s.tissues.thalmann.n2[4], n0, 1e-15);
  EXPECT_EQ(s.tissues.thalmann.n2[5], 0.0);  // a five-compartment set
  EXPECT_EQ(s.oxygen, OxygenExposure{});
  EXPECT_NEAR(entry_max_inert_bar(s.tissues), n0, 1e-15);

  // A NaN altitude counts as sea level, and an extreme one is held at 0.3 bar.
  EXPECT_EQ(surface_hybrid_carry_state(ThalmannVariant::VVal79, std::nan("")).tissues.surface_pressure_bar, 1.01325);
  EXPECT_EQ(surface_hybrid_carry_state(ThalmannVariant::VVal79, 20000).tissues.surface_pressure_bar, 0.3);
}

// One half-time of 90 min takes CNS from 40 to 20, while OTU does not decay. Negative and infinite
// intervals must leave the state untouched.
TEST(HybridCarry, SurfaceIntervalHalvesTheCnsEveryNinetyMinutesAndOffgasesBothModels) {
  HybridCarryState s = surface_hybrid_carry_state(ThalmannVariant::VVal79, 0.0);
  s.tissues.buhlmann.n2[0] = 2.0;
  s.tissues.thalmann.n2[0] = 2.0;
  s.oxygen = {40.0, 120.0};
  hybrid_surface_interval(s, 90.0);
  EXPECT_DOUBLE_EQ(s.oxygen.cns_percent, 20.0);
  EXPECT_EQ(s.oxygen.otu, 120.0);
  EXPECT_LT(s.tissues.buhlmann.n2[0], 1.0);
  EXPECT_LT(s.tissues.thalmann.n2[0], 1.0);

  const HybridCarryState before = s;
  hybrid_surface_interval(s, -30.0);
  hybrid_surface_interval(s, std::numeric_limits<double>::infinity());
  EXPECT_EQ(s, before);
}

// The maximum is over nitrogen plus helium in one compartment, 3.0 + 0.5. A NaN compartment is
// skipped so that it can't spoil the result, and the 9.0 outside the set must not win.
TEST(HybridCarry, EntryMaxInertPassesOverNaN) {
  HybridCarryState s = surface_hybrid_carry_state(ThalmannVariant::XValHe8023, 0.0);
  s.tissues.buhlmann.n2[3] = std::nan("");
  s.tissues.thalmann.n2[2] = 3.0;
  s.tissues.thalmann.he[2] = 0.5;
  s.tissues.thalmann.n2[5] = 9.0;  // past the set's three compartments
  EXPECT_EQ(entry_max_inert_bar(s.tissues), 3.5);
}

}  // namespace
}  // namespace quorvane::deco
