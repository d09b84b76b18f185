#pragma once
// Plan requests for the planner tests, a gas or a level list in one call.
#include <utility>
#include <vector>

#include "plan/plan_input.hpp"

namespace quorvane::deco::test {

inline plan::PlannedGas planned(double o2, double he, plan::PlannedGasUse use) {
  plan::PlannedGas g;
  g.o2Percent = o2;
  g.hePercent = he;
  g.useType = use;
  return g;
}

// Levels as (depth m, minutes), sea level, salt water.
inline plan::PlanInput plan(std::vector<std::pair<double, double>> levels, std::vector<plan::PlannedGas> gases,
                               double gf_low = 0.3, double gf_high = 0.8) {
  plan::PlanInput in;
  for (auto [d, t] : levels) {
    plan::DiveLevel l;
    l.depthM = d;
    l.bottomTimeMin = t;
    in.levels.push_back(l);
  }
  in.gases = std::move(gases);
  in.config.gfLow = gf_low;
  in.config.gfHigh = gf_high;
  return in;
}

}  // namespace quorvane::deco::test
