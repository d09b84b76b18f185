#pragma once
// The context of one plan: the request, the site's pressures and the gases
// as the planner uses them, worked out once when the plan starts (after the
// request has been validated and its levels resolved) and handed to every
// stage of it: the schedule planner, the replay of the preceding dives, the
// checks along the schedule, the ledgers and the rebreather gas plan.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plan/plan_config.hpp"
#include "plan/plan_input.hpp"
#include "plan/planner_gas.hpp"
#include "plan/site.hpp"

namespace quorvane::deco {
class WorkerScratch;  // deco/worker_scratch.hpp: the plan only carries it
}  // namespace quorvane::deco

namespace quorvane::plan {

struct PlanContext {
  PlanInput input;
  SitePressures site;
  // The request's gases in its order, converted once: each diluent's switch
  // depth limited to its loop MOD (resolve_diluent_switch_depths), then made
  // planner gases; and the label of each.
  std::vector<PlannerGas> gases;
  std::vector<std::string> gas_labels;
  // Each preceding dive of the request as it is replayed: planned alone
  // (replay_request), in the request's order.
  std::vector<PlanContext> preceding_dives;
  // What the thread planning with this context keeps from one plan to the
  // next (decay factors, row buffers); none: every step computes afresh. A
  // context handed to another thread gets that thread's (with_scratch).
  deco::WorkerScratch* scratch = nullptr;

  const PlanConfig& config() const { return input.config; }

  double ambient_at(double depth_m) const { return site.ambient_at(depth_m); }
  double depth_of(double ambient_bar) const { return site.depth_of(ambient_bar); }
  double max_operating_depth(double o2_fraction, double limit_bar) const {
    return site.max_operating_depth(o2_fraction, limit_bar);
  }

  // The same plan with other levels, or with another configuration (a cut
  // dive, other gradient factors, no safety stop). The gases, the site and the
  // preceding dives carry over; a configuration at another altitude or in
  // other water is worked out anew.
  PlanContext with_levels(std::vector<DiveLevel> levels) const;
  PlanContext with_config(PlanConfig config) const;
  // The same plan with `scratch`, its preceding dives' replays too.
  PlanContext with_scratch(deco::WorkerScratch* scratch) const;
};

// The context of a request: its gases converted, its site's pressures, and
// the contexts of its preceding dives.
PlanContext make_plan_context(PlanInput input, deco::WorkerScratch* scratch = nullptr);

// The request of one preceding dive replayed in a series: the dive's own
// configuration or the plan's, always with the plan's model and parameter
// set and without compartment rows, and no series of its own.
PlanInput replay_request(const PlanConfig& plan_config, const PrecedingDive& dive);

}  // namespace quorvane::plan
