#include "deco/oxygen_exposure.hpp"

#include <cmath>

#include "plan/quantities.hpp"
#include "tools/oxygen_exposure.hpp"

namespace quorvane::deco {

// The rates are the oxygen-exposure calculator's, so a plan and the calculator
// never disagree about the same exposure.
void accumulate_oxygen_exposure(OxygenExposure& exposure, double ppo2_bar, double minutes) {
  if (!(ppo2_bar > kNoExposurePpo2Bar)) return;
  exposure.cnsPercent += tools::cns_rate_percent_per_min(ppo2_bar) * minutes;
  exposure.otu += minutes * tools::otu_rate_per_min(ppo2_bar);
}

void oxygen_exposure_issues(std::vector<planner::PlanIssue>& issues, double cns_percent, double otu) {
  const planner::PlanIssueScope primary = planner::scope::Primary{};
  if (cns_percent > tools::kCnsLimitPercent) {
    issues.push_back(planner::make_plan_issue(planner::note::CnsLimitExceeded{cns_percent}, primary));
  } else if (cns_percent > tools::kCnsAdvisoryPercent) {
    issues.push_back(planner::make_plan_issue(planner::note::CnsAdvisoryExceeded{cns_percent}, primary));
  }
  if (otu > tools::kOtuLimit) {
    issues.push_back(planner::make_plan_issue(planner::note::OtuLimitExceeded{otu}, primary));
  } else if (otu > tools::kOtuAdvisory) {
    issues.push_back(planner::make_plan_issue(planner::note::OtuAdvisoryExceeded{otu}, primary));
  }
}

planner::GasAtDepth gas_at_depth_metrics(double pp_n2, double pp_he, double ambient_bar, double o2_fraction,
                                         double he_fraction, double depth_m, double ps, double k) {
  planner::GasAtDepth detail;
  detail.ppN2Bar = pp_n2;
  detail.ppHeBar = pp_he;
  detail.densityGl = planner::gas_density(false, o2_fraction, he_fraction, ambient_bar, 0.0).value();
  detail.endM = planner::equivalent_narcotic_depth(o2_fraction, he_fraction, depth_m, ps, k).value();
  // The loop's (or the regulator's) mix as it sits in the lungs.
  const double alveolar = std::fmax(ambient_bar - planner::kWaterVapourPressureBar, 0.0);
  if (alveolar > 1e-12) {
    detail.fn2Percent = pp_n2 * 100.0 / alveolar;
    detail.fhePercent = pp_he * 100.0 / alveolar;
  }
  detail.fo2Percent = std::fmax(100.0 - detail.fn2Percent - detail.fhePercent, 0.0);
  return detail;
}

}  // namespace quorvane::deco
