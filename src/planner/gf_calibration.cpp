/*
 * Estimates the gradient factors that a schedule's ceilings imply and measures how far two
 * schedules' ceilings differ. The tissues are replayed row by row, each row with a usable ceiling
 * becomes a weighted sample, and a robust line through the samples gives the low and high factors.
 * The replay keeps one state per row because sampling pairs rows and states by index. A separate
 * search refines a pair of factors against a fitness function from the caller, where smaller is
 * better, within a fixed budget of evaluations.
 */
#include "planner/gf_calibration.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "plan/quantities.hpp"
#include "plan/schedule_legs.hpp"

using namespace quorvane::plan;

namespace quorvane::planner {
namespace {

// Constant depth: the ends of a segment closer than this in ambient pressure.
constexpr double kConstantDepthBar = 1e-6;
// Rows with a shallower ceiling carry no sample (and count in no divergence).
constexpr double kMinCeilingM = 0.1;
// A compartment's factor counts only within these bounds.
constexpr double kMinCompartmentFactor = -0.5;
constexpr double kMaxCompartmentFactor = 2.0;
// Residuals up to this many sigmas keep their full weight; beyond it the weight falls in inverse
// proportion.
constexpr double kHuberThreshold = 1.345;
// Scales a median absolute deviation to the standard deviation of normally distributed data.
constexpr double kMadToSigma = 1.4826;
constexpr int kRobustPasses = 2;
constexpr double kSingularDeterminant = 1e-12;
constexpr double kSearchFirstStep = 0.02;
constexpr double kSearchLastStep = 0.001;
constexpr double kSolverMinFactor = 0.01;
constexpr double kSolverMaxFactor = 1.0;

// The inert pressures a row names at its own depth, on its gas's mix as the
// schedule names it (whole percents): open circuit without the water-vapour
// deduction, a loop from its ppO2 with it. None when the row names no gas of
// the plan.
std::optional<deco::InertPressures> row_inspired(const ScheduleStep& row, std::span<const PlannerGas> gases,
                                                 const SitePressures& site) {
  if (!row.gasIndex || *row.gasIndex >= gases.size()) return std::nullopt;
  const NamedMix mix = named_mix(gases[*row.gasIndex]);
  const double f_o2 = mix.o2_percent / 100.0;
  const double f_he = mix.he_percent / 100.0;
  const double p = site.ambient_at(row.depthM);
  const double f_n2 = std::max(1.0 - f_o2 - f_he, 0.0);
  if (row.mode == CircuitMode::OC) return deco::InertPressures{p * f_n2, p * f_he};
  // A mix without inert gas would divide by zero in the split below.
  if (!(f_n2 + f_he > 0.0)) return deco::InertPressures{0.0, 0.0};
  const double ppo2 = row.ppo2 ? *row.ppo2 : f_o2 * p;
  // The ppO2 is capped at ambient pressure, and the outer floor covers a ppO2 above what remains
  // after the water vapour. The inert remainder is then split in the gas's own nitrogen to helium
  // ratio.
  const double inert = std::max(std::max(p - kWaterVapourPressureBar, 0.0) - std::min(ppo2, p), 0.0);
  const double share = f_n2 + f_he;
  return deco::InertPressures{inert * f_n2 / share, inert * f_he / share};
}

double row_weight(const ScheduleStep& row) {
  // The added 1 keeps shallow ceilings from losing all influence. With a 9 m ceiling a stop weighs
  // 10, an ascent 5 and any other row 2.5.
  const double base = std::max(row.ceilingM, 0.0) + 1.0;
  switch (row.stepType) {
    case StepType::Stop: return base * 1.0;
    case StepType::Ascent: return base * 0.5;
    default: return base * 0.25;
  }
}

struct LineSolution {
  bool singular = false;
  double low = 0;
  double high = 0;
};

// Weighted least squares of gf = low × x + high × (1 − x).
LineSolution solve_line(std::span<const GfSample> samples, std::span<const double> weights) {
  double sxx = 0, s11 = 0, sx1 = 0, sxg = 0, s1g = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const GfSample& s = samples[i];
    const double w = weights[i];
    const double y = 1.0 - s.x;
    sxx += w * s.x * s.x;
    s11 += w * y * y;
    sx1 += w * s.x * y;
    sxg += w * s.x * s.gf;
    s1g += w * y * s.gf;
  }
  // Solves the two normal equations by determinants. The determinant vanishes when the samples all
  // share one x, since a single position cannot fix both ends of the line.
  const double det = sxx * s11 - sx1 * sx1;
  if (std::fabs(det) < kSingularDeterminant) return {true, 0, 0};
  return {false, (s11 * sxg - sx1 * s1g) / det, (sxx * s1g - sx1 * sxg) / det};
}

double residual(const GfSample& s, double low, double high) { return low * s.x + high * (1.0 - s.x) - s.gf; }

// Sorts its own copy, so the caller's order is kept. The input must not be empty: the even branch
// would read before the first element.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

}  // namespace

double clamp_solver_factor(double gf) {
  // A clamp alone would let NaN through, because its comparisons with NaN are false.
  if (std::isnan(gf)) return 1.0;
  return std::clamp(gf, kSolverMinFactor, kSolverMaxFactor);
}

std::vector<deco::BuhlmannTissueState> trace_buhlmann_tissues(std::span<const ScheduleStep> steps,
                                                              std::span<const PlannerGas> gases,
                                                              const deco::BuhlmannTissueState& entry,
                                                              const SitePressures& site,
                                                              deco::WorkerScratch* scratch) {
  std::vector<deco::BuhlmannTissueState> states;
  states.reserve(steps.size());
  if (steps.empty()) return states;
  // The entry state belongs to row 0; each later state is the one reached at the end of its
  // segment.
  states.push_back(entry);
  for (std::size_t i = 1; i < steps.size(); ++i) {
    deco::BuhlmannTissueState s = states.back();
    const ScheduleStep& from = steps[i - 1];
    const ScheduleStep& to = steps[i];
    const double dt = to.timeMin - from.timeMin;
    const std::optional<deco::InertPressures> start = row_inspired(from, gases, site);
    const std::optional<deco::InertPressures> end = row_inspired(to, gases, site);
    // A segment with almost no duration, or with a gas that cannot be resolved at either end,
    // leaves the tissues as they were. The state is still stored so that the indices stay aligned
    // with the rows.
    if (dt >= 1e-9 && start && end) {
      if (std::fabs(site.ambient_at(to.depthM) - site.ambient_at(from.depthM)) < kConstantDepthBar) {
        // At constant depth the end row's gas is taken as breathed for the whole segment, even if
        // the row before names another one.
        deco::haldane_update(s, dt, *end, scratch);
      } else {
        deco::schreiner_update(s, dt, *start, *end, scratch);
      }
    }
    states.push_back(s);
  }
  return states;
}

GfSamples gf_samples(std::span<const ScheduleStep> steps, std::span<const deco::BuhlmannTissueState> tissues,
                     const SitePressures& site, double first_stop_bar) {
  GfSamples out;
  const double span = first_stop_bar - site.plan_surface_bar;
  for (std::size_t i = 0; i < steps.size() && i < tissues.size(); ++i) {
    const ScheduleStep& row = steps[i];
    // Written as a negation so that a NaN ceiling is skipped too.
    if (!(row.ceilingM >= kMinCeilingM)) continue;
    if (row.stepType == StepType::GasSwitch || row.stepType == StepType::SetpointSwitch) continue;
    // The load is compared at the ceiling's pressure, not at the diver's depth, because the factor
    // sought is the one that puts the ceiling there.
    const double pc = site.ambient_at(row.ceilingM);
    std::optional<double> raw;
    for (std::size_t c = 0; c < deco::kZhL16cCompartmentCount; ++c) {
      const double p_n2 = tissues[i].n2[c];
      const double p_he = tissues[i].he[c];
      const deco::BlendedCoefficients ab = deco::blended_coefficients(c, p_n2, p_he);
      const double m = ab.a + pc / ab.b;
      if (!(m - pc > 1e-9)) continue;
      // The share of the allowed overpressure in use: a load of 1.9 bar at a ceiling of 1.5 bar
      // with a limit of 2.0 bar gives 0.4 / 0.5 = 0.8. The largest share among the compartments
      // becomes the row's factor.
      const double f = (p_n2 + p_he - pc) / (m - pc);
      if (!std::isfinite(f) || f < kMinCompartmentFactor || f > kMaxCompartmentFactor) continue;
      if (!raw || f > *raw) raw = f;
    }
    if (!raw) {
      ++out.discarded;
      continue;
    }
    // Position on the line, 1 at the first stop and 0 at the surface: with a surface of 1.0 bar
    // and a first stop at 2.5 bar, a row at 1.75 bar gives 0.5. A zero span can produce NaN, which
    // is stored as 0.
    const double x = std::clamp((site.ambient_at(row.depthM) - site.plan_surface_bar) / span, 0.0, 1.0);
    out.samples.push_back({std::isnan(x) ? 0.0 : x, *raw, row_weight(row)});
  }
  return out;
}

GfLineFit fit_gf_line(std::span<const GfSample> samples) {
  std::vector<double> weights;
  weights.reserve(samples.size());
  double sum_w = 0, sum_wg = 0;
  for (const GfSample& s : samples) {
    weights.push_back(s.w);
    sum_w += s.w;
    sum_wg += s.w * s.gf;
  }
  GfLineFit fit;
  const LineSolution first = solve_line(samples, weights);
  if (first.singular) {
    // Without a solvable line both ends take the weighted mean. An empty set also ends here,
    // giving 0 and never reaching the median.
    fit.low = fit.high = sum_wg / std::max(sum_w, 1e-9);
  } else {
    fit.low = first.low;
    fit.high = first.high;
    for (int pass = 0; pass < kRobustPasses; ++pass) {
      std::vector<double> abs_residuals;
      abs_residuals.reserve(samples.size());
      for (const GfSample& s : samples) abs_residuals.push_back(std::fabs(residual(s, fit.low, fit.high)));
      const double sigma = kMadToSigma * median(abs_residuals);
      // A nearly exact fit has no outliers to tone down, and dividing by so small a sigma would be
      // meaningless. A NaN sigma stops the passes as well.
      if (!(sigma >= 1e-9)) break;
      for (std::size_t i = 0; i < samples.size(); ++i) {
        const double u = std::fabs(residual(samples[i], fit.low, fit.high) / sigma);
        // Starts from the sample's own weight, so reductions do not pile up between passes. A
        // residual of 2.69 sigmas is halved in weight.
        weights[i] = samples[i].w * (u <= kHuberThreshold ? 1.0 : kHuberThreshold / u);
      }
      const LineSolution refit = solve_line(samples, weights);
      if (refit.singular) break;
      fit.low = refit.low;
      fit.high = refit.high;
    }
  }
  double sum_wr2 = 0;
  for (const GfSample& s : samples) {
    const double r = residual(s, fit.low, fit.high);
    sum_wr2 += s.w * r * r;
  }
  // The error uses the original weights, so samples toned down during the fit still count in full.
  fit.rmse = std::sqrt(sum_wr2 / std::max(sum_w, 1e-9));
  return fit;
}

GfSearchResult search_gradient_factors(double low, double high, const std::function<double(double, double)>& evaluate) {
  // The starting pair is evaluated as given, without clamping, and counts as the first evaluation.
  GfSearchResult best{low, high, evaluate(low, high), 1};
  double step = kSearchFirstStep;
  while (step >= kSearchLastStep && best.evaluations < kGfSearchMaxEvaluations) {
    // The round's centre is fixed here, so its candidates stay around this point even when an
    // earlier one has already become the best.
    const double l = best.low;
    const double h = best.high;
    const std::pair<double, double> candidates[] = {{l + step, h},        {l - step, h},       {l, h + step},
                                                    {l, h - step},        {l + step, h + step}, {l - step, h - step}};
    bool improved = false;
    for (auto [cl, ch] : candidates) {
      if (best.evaluations >= kGfSearchMaxEvaluations) break;
      cl = clamp_solver_factor(cl);
      ch = clamp_solver_factor(ch);
      // Clamping can fold a candidate back onto the current best; skipping it saves an evaluation.
      if (std::fabs(cl - best.low) <= 1e-12 && std::fabs(ch - best.high) <= 1e-12) continue;
      const double value = evaluate(cl, ch);
      ++best.evaluations;
      // The margin keeps numerical noise from counting as progress, and a NaN fitness is never
      // accepted.
      if (value < best.fitness - 1e-9) {
        best.low = cl;
        best.high = ch;
        best.fitness = value;
        improved = true;
      }
    }
    // The step shrinks only after a round without progress: 0.02, 0.01, 0.005, 0.0025, 0.00125,
    // after which the next half falls below the last step and the search ends.
    if (!improved) step /= 2.0;
  }
  return best;
}

std::vector<DivergencePoint> ceiling_divergence_rows(std::span<const ScheduleStep> a, std::span<const ScheduleStep> b) {
  std::vector<DivergencePoint> rows;
  rows.reserve(a.size());
  // b's rows in time order, as a schedule's are, let the two bounds below
  // move forward with a's rows (a solver compares a hundred schedules with
  // the same b); a row earlier than the one before it, or times that are not
  // in order, have them searched afresh. Either way they are the same rows.
  const auto earlier = [](const ScheduleStep& x, const ScheduleStep& y) { return x.timeMin < y.timeMin; };
  // The finiteness check comes first because NaN times would make the sortedness test unreliable.
  const bool b_ordered = std::all_of(b.begin(), b.end(), [](const ScheduleStep& s) { return std::isfinite(s.timeMin); }) &&
                         std::is_sorted(b.begin(), b.end(), earlier);
  auto after = b.begin();
  auto from = b.begin();
  double previous = -std::numeric_limits<double>::infinity();
  for (const ScheduleStep& step : a) {
    const double t = step.timeMin;
    double other = 0.0;
    if (!b.empty()) {
      // after: the first row of b later than t; from: the first at or after it.
      if (b_ordered && t >= previous) {
        while (after != b.end() && !(t + 1e-9 < after->timeMin)) ++after;
        while (from != b.end() && from->timeMin < t - 1e-9) ++from;
      } else {
        after = std::upper_bound(b.begin(), b.end(), t + 1e-9,
                                 [](double v, const ScheduleStep& s) { return v < s.timeMin; });
        from = std::lower_bound(b.begin(), b.end(), t - 1e-9,
                                [](const ScheduleStep& s, double v) { return s.timeMin < v; });
      }
      // Updated after a fresh search too: both bounds then fit this time, so the next later row
      // can move on from them.
      previous = t;
      // lo: the last row of b at or before t; hi: the first at or after it.
      const ScheduleStep* lo = after == b.begin() ? nullptr : &*std::prev(after);
      const ScheduleStep* hi = from == b.end() ? nullptr : &*from;
      if (lo && hi) {
        const double span = hi->timeMin - lo->timeMin;
        // Interpolates in time: 6 m at minute 10 and 3 m at minute 12 give 4.5 m at minute 11.
        // When several rows share the time, the span is zero and the last of them supplies the
        // ceiling.
        other = span < 1e-9 ? lo->ceilingM : lo->ceilingM + (hi->ceilingM - lo->ceilingM) * (t - lo->timeMin) / span;
      } else if (hi) {
        // Outside the time range of b its nearest end row holds, here the first and below the
        // last.
        other = hi->ceilingM;
      } else if (lo) {
        other = lo->ceilingM;
      }
    }
    rows.push_back({t, step.depthM, step.ceilingM, other, std::fabs(step.ceilingM - other)});
  }
  return rows;
}

double rms_ceiling_divergence(std::span<const DivergencePoint> rows) {
  if (rows.empty()) return 0.0;
  double sum = 0;
  std::size_t n = 0;
  for (const DivergencePoint& r : rows) {
    // Rows where neither ceiling exceeds the threshold are left out, so long stretches without a
    // ceiling do not dilute the figure.
    if (r.thalCeilingM > kMinCeilingM || r.bhlCeilingM > kMinCeilingM) {
      sum += r.divergenceM * r.divergenceM;
      ++n;
    }
  }
  // If no row qualifies, all of them count, which also keeps the divisor above zero.
  if (n == 0) {
    for (const DivergencePoint& r : rows) sum += r.divergenceM * r.divergenceM;
    n = rows.size();
  }
  return std::sqrt(sum / static_cast<double>(n));
}

}  // namespace quorvane::planner
