#pragma once
// What the hybrid planners carry from one dive of a series to the next: the
// tissues of both models side by side and the oxygen exposure. The series
// replay hands it to the planner of each dive and takes it back updated; the
// surface intervals between the dives act on it here.
#include "deco/hybrid_state.hpp"
#include "deco/oxygen_exposure.hpp"
#include "plan/plan_config.hpp"

namespace quorvane::deco {

struct HybridCarryState {
  HybridTissueState tissues{};
  OxygenExposure oxygen{};
  friend bool operator==(const HybridCarryState&, const HybridCarryState&) = default;
};

// The state before the first dive: both models saturated with surface air at
// the planner's surface pressure of the site (its altitude held to the
// planner's range), the variant's index kept in the state, no oxygen dose.
HybridCarryState surface_hybrid_carry_state(plan::ThalmannVariant variant, double altitude_m);

// `minutes` on surface air at the state's surface pressure: both models off-gas
// and the CNS dose halves every 90 minutes; the OTU stays. A negative interval
// counts as none; one that is not finite changes nothing.
void hybrid_surface_interval(HybridCarryState& state, double minutes);

// The largest total inert tension (N2 + He) of any compartment of either
// model, 0 at least; sums that are not a number are passed over.
double entry_max_inert_bar(const HybridTissueState& tissues);

}  // namespace quorvane::deco
