#include "deco/frontier_grid.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "core/saturating.hpp"

namespace quorvane::deco {
namespace {

constexpr double kMergeM = 0.1;            // depths closer than this are one stop
constexpr double kGridToleranceM = 0.01;   // the grid may end this far above the last stop
constexpr double kDwellToleranceS = 0.01;
constexpr std::size_t kMaxGridPoints = 100000;

// ceil(x) as an unsigned count: negative or NaN gives 0, past the range saturates.
uint64_t saturating_count(double x) {
  const double c = std::ceil(x);
  if (!(c > 0.0)) return 0;
  if (c >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(c);
}

}  // namespace

std::vector<double> gas_switch_depths(const std::vector<PlannerGas>& gases) {
  std::vector<double> depths;
  for (const PlannerGas& g : gases) {
    if (g.switch_depth_m && *g.switch_depth_m > 0.0) depths.push_back(*g.switch_depth_m);
  }
  return depths;
}

std::vector<double> frontier_stop_depths(double start_m, const std::vector<double>& switch_depths_m,
                                         double last_stop_m, double increment_m) {
  const double c = std::isfinite(start_m) && start_m > 0.0 ? start_m : 0.0;
  if (c == 0.0) return {0.0};

  double step = 3.0;
  if (std::isnan(increment_m)) step = 1.0;
  else if (std::isfinite(increment_m)) step = std::max(increment_m, 1.0);
  const double last = std::isnan(last_stop_m) ? 0.0 : std::max(last_stop_m, 0.0);

  // The shallowest grid depth at the start or deeper.
  double e = std::ceil(c / step) * step;
  if (!std::isfinite(e)) e = 0.0;

  // A start this deep is no dive; bounding the grid keeps a stray figure from
  // building millions of depths.
  std::vector<double> depths;
  std::size_t points = 0;
  for (double f = e; f >= last - kGridToleranceM && points < kMaxGridPoints; f -= step, ++points) {
    depths.push_back(f);
    if (f < step) break;
  }
  if (std::fabs(c - e) > kMergeM) depths.push_back(c);
  for (double g : switch_depths_m) {
    if (g > 0.0 && g < c + kMergeM) depths.push_back(g);
  }
  depths.push_back(last);
  depths.push_back(0.0);
  std::sort(depths.begin(), depths.end(), std::greater<>());

  std::vector<double> kept;
  for (double v : depths) {
    if (kept.empty() || !(std::fabs(v - kept.back()) < kMergeM)) kept.push_back(v);
  }
  for (double& v : kept) {
    if (!(std::isfinite(v) && v > 0.0)) v = 0.0;
  }
  // The search starts where the diver is: nothing deeper than the start.
  std::erase_if(kept, [c](double v) { return v > c; });
  if (kept.empty() || kept.front() != c) kept.insert(kept.begin(), c);
  return kept;
}

std::vector<DwellSeconds> dwell_candidates(uint32_t step_s, uint32_t max_s) {
  auto dwell = [](double s) { return DwellSeconds::make(s).expect(plan::invariant::kDwellCandidate); };
  std::vector<DwellSeconds> out{dwell(0.0)};
  if (step_s == 0 || max_s == 0) return out;
  const double s = step_s;
  const double m = max_s;
  for (double t = s; t <= m + kDwellToleranceS;) {
    out.push_back(dwell(t));
    const uint64_t n = saturating_count(1.5 * t / s);
    const double next = static_cast<double>(saturating_product(n, uint64_t{step_s}));
    t = t + kDwellToleranceS < next ? next : t + s;
  }
  return out;
}

}  // namespace quorvane::deco
