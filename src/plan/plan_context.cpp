/*
 * Turns a plan request into a context and derives changed contexts from an existing one. Building
 * is recursive: each preceding dive becomes a request of its own that carries no preceding dives,
 * so the recursion ends one level down. The derived contexts are copies and leave the original as
 * it was; a change of altitude or water goes back through the full build. The scratch pointer is
 * passed down to the nested contexts and is not owned here.
 */
#include "plan/plan_context.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

namespace quorvane::plan {
namespace {

// Compares altitudes by bit pattern, so 0.0 and -0.0 count as different sites, which costs a
// rebuild, while a NaN matches itself if its bits are the same.
bool same_site(const PlanConfig& a, const PlanConfig& b) {
  return std::bit_cast<uint64_t>(a.altitudeM) == std::bit_cast<uint64_t>(b.altitudeM) && a.waterType == b.waterType;
}

}  // namespace

PlanInput replay_request(const PlanConfig& plan_config, const PrecedingDive& dive) {
  PlanInput one;
  one.config = dive.config ? *dive.config : plan_config;
  one.config.algorithm = plan_config.algorithm;
  one.config.thalmannVariant = plan_config.thalmannVariant;
  one.config.includeTissues = false;
  one.levels = dive.levels;
  one.gases = dive.gases;
  return one;
}

PlanContext make_plan_context(PlanInput input, deco::WorkerScratch* scratch) {
  PlanContext context;
  context.scratch = scratch;
  context.site = site_pressures(input.config);
  const std::vector<PlannedGas> with_use =
      resolve_diluent_switch_depths(input.gases, context.site.surface_bar, context.site.bar_per_metre);
  context.gases.reserve(with_use.size());
  context.gas_labels.reserve(with_use.size());
  for (const PlannedGas& planned : with_use) {
    PlannerGas gas = planner_gas_from_planned(planned);
    context.gas_labels.push_back(gas_label(gas.o2_fraction, gas.he_fraction));
    context.gases.push_back(std::move(gas));
  }
  context.preceding_dives.reserve(input.precedingDives.size());
  for (const PrecedingDive& dive : input.precedingDives) {
    context.preceding_dives.push_back(make_plan_context(replay_request(input.config, dive), scratch));
  }
  // Moved last, because the steps above still read the gases, the configuration and the preceding
  // dives from it.
  context.input = std::move(input);
  return context;
}

PlanContext PlanContext::with_levels(std::vector<DiveLevel> levels) const {
  PlanContext changed = *this;
  changed.input.levels = std::move(levels);
  return changed;
}

PlanContext PlanContext::with_config(PlanConfig config) const {
  if (!same_site(config, input.config)) {
    PlanInput changed = input;
    changed.config = std::move(config);
    return make_plan_context(std::move(changed), scratch);
  }
  PlanContext changed = *this;
  for (std::size_t k = 0; k < changed.preceding_dives.size(); ++k) {
    // A dive without its own configuration takes the new one; a dive with one keeps it, apart from
    // the fields replay_request overrides. If that leaves its site unchanged, its converted gases
    // are kept.
    changed.preceding_dives[k] =
        preceding_dives[k].with_config(replay_request(config, input.precedingDives[k]).config);
  }
  changed.input.config = std::move(config);
  return changed;
}

PlanContext PlanContext::with_scratch(deco::WorkerScratch* kept) const {
  PlanContext changed = *this;
  changed.scratch = kept;
  // Each nested context holds its own copy of the pointer, so setting the outer one alone would
  // leave the replays on the old scratch.
  for (std::size_t k = 0; k < changed.preceding_dives.size(); ++k) {
    changed.preceding_dives[k] = preceding_dives[k].with_scratch(kept);
  }
  return changed;
}

}  // namespace quorvane::plan
