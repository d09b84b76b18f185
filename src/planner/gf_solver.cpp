#include "planner/gf_solver.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "deco/plan_entry.hpp"
#include "deco/plan_run.hpp"
#include "deco/request_budget.hpp"
#include "deco/schedule_planner.hpp"
#include "deco/site.hpp"
#include "deco/zhl16c.hpp"
#include "planner/gf_calibration.hpp"
#include "planner/plan_driver.hpp"
#include "plan/quantities.hpp"

using namespace quorvane::plan;

namespace quorvane::planner {
namespace {

// Below this the Thalmann plan has no first stop to calibrate against.
constexpr double kNoStopDepthM = 0.1;
// The first-stop iteration of GF low: at most this many plans, and done when
// the Bühlmann first stop moves less than this.
constexpr int kFirstStopIterations = 6;
constexpr double kFirstStopSettledBar = 1e-4;

// A configured factor as the planner reads it: within (0, 2], 1 when not
// finite.
double clamp_configured_factor(double gf) {
  if (!std::isfinite(gf)) return 1.0;
  if (gf <= 0.0) return std::numeric_limits<double>::min();
  return std::min(gf, 2.0);
}

// The ZH-L16C tissues at the start of the planned dive: its preceding dives
// replayed on ZH-L16C (or surface saturation without them).
deco::BuhlmannDiveState buhlmann_entry_state(const PlanContext& plan) {
  return deco::plan_preceding_dives(deco::ZhL16cModel{}, plan).entry;
}

// The trials' dive: the planned dive on ZH-L16C without its series (the
// search plans it from the state the series leaves) and without compartment
// rows (a trial reads its ceilings alone).
PlanContext trial_dive(const PlanContext& plan) {
  PlanContext alone = plan;
  alone.input.precedingDives.clear();
  alone.preceding_dives.clear();
  alone.input.config.algorithm = DecoAlgorithm::Buhlmann;
  alone.input.config.includeTissues = false;
  return alone;
}

// The pattern search revisits pairs it has planned before (a step back to the
// pair it came from): each pair is planned once.
class TrialMemo {
 public:
  template <class Evaluate>
  double operator()(double low, double high, Evaluate&& evaluate) {
    for (const Entry& e : entries_) {
      if (std::bit_cast<uint64_t>(e.low) == std::bit_cast<uint64_t>(low) &&
          std::bit_cast<uint64_t>(e.high) == std::bit_cast<uint64_t>(high)) {
        return e.value;
      }
    }
    const double value = evaluate(low, high);
    entries_.push_back({low, high, value});
    return value;
  }

 private:
  struct Entry {
    double low, high, value;
  };
  std::vector<Entry> entries_;
};

struct Calibration {
  double low = 0;
  double high = 0;
  double raw_low = 0;
  double raw_high = 0;
  double rmse = 0;
  uint64_t used = 0;
  uint64_t discarded = 0;
};

}  // namespace

PlanResult run_gf_solver(const PlanContext& plan) {
  const PlanConfig& cfg = plan.config();
  const SitePressures& site = plan.site;

  // The Thalmann plan, issues aside.
  PlanConfig thalmann_config = cfg;
  thalmann_config.algorithm = DecoAlgorithm::Thalmann;
  PlanResult thalmann = run_thalmann_planner(plan.with_config(std::move(thalmann_config)));
  const std::vector<ScheduleStep>& thalmann_steps = thalmann.steps;
  double tf = thalmann.summary.firstStopDepthM.value_or(0.0);
  if (!std::isfinite(tf)) tf = 0.0;
  const double pf = site.ambient_at(std::max(tf, 0.0));

  Calibration cal;
  auto configured = [&] {
    cal.low = clamp_configured_factor(cfg.gfLow);
    cal.high = clamp_configured_factor(cfg.gfHigh);
    cal.raw_low = cfg.gfLow;
    cal.raw_high = cfg.gfHigh;
  };

  if (cfg.gfSolverManual) {
    cal.low = cal.raw_low = clamp_solver_factor(cfg.gfLow);
    cal.high = cal.raw_high = clamp_solver_factor(cfg.gfHigh);
  } else if (tf <= kNoStopDepthM || std::fabs(pf - site.plan_surface_bar) < 1e-9) {
    configured();
  } else {
    const deco::BuhlmannDiveState entry = buhlmann_entry_state(plan);
    const std::vector<deco::BuhlmannTissueState> trace =
        trace_buhlmann_tissues(thalmann_steps, plan.gases, entry.tissues, site, plan.scratch);
    const GfSamples samples = gf_samples(thalmann_steps, trace, site, pf);
    if (samples.samples.empty()) {
      configured();
    } else {
      const deco::ZhL16cModel model;
      PlanContext trial = trial_dive(plan);
      // The trials count against the request's search work and against a
      // bound of their own: a dive whose trials grow long (a low GF high held
      // at a deep last stop) would otherwise spend the whole request on them.
      // Past it every trial fails at once and the search ends with the best
      // pair so far.
      deco::RequestBudget trial_rows(deco::kMaxSolverTrialRows, deco::current_request_budget());
      const deco::RequestBudgetScope trial_scope(trial_rows);
      deco::FactorTrials<deco::ZhL16cModel> trials(model, trial, entry);
      auto plan_trial = [&](double l, double h) {
        trial.input.config.gfLow = l;
        trial.input.config.gfHigh = h;
        return trials.plan(trial);
      };
      const GfLineFit fit = fit_gf_line(samples.samples);
      cal.raw_low = fit.low;
      cal.raw_high = fit.high;
      cal.rmse = fit.rmse;
      cal.used = samples.samples.size();
      cal.discarded = samples.discarded;

      // GF low placed at the Bühlmann first stop, which moves with GF low.
      const double high = clamp_solver_factor(fit.high);
      double low = 0;
      double pr = pf;
      for (int i = 0; i < kFirstStopIterations; ++i) {
        low = clamp_solver_factor((pr - site.plan_surface_bar) * (fit.low - fit.high) / (pf - site.plan_surface_bar) +
                                  fit.high);
        deco::BuhlmannOutcome first = plan_trial(low, high);
        deco::give_back_row_buffer(trial.scratch, std::move(first.result.steps));
        const std::optional<double> stop = first.result.summary.firstStopDepthM;
        if (!stop || *stop <= kNoStopDepthM) break;
        const double pq = site.ambient_at(*stop);
        if (std::fabs(pq - pr) < kFirstStopSettledBar) break;
        pr = pq;
      }

      TrialMemo memo;
      const GfSearchResult best = search_gradient_factors(low, high, [&](double l, double h) {
        return memo(l, h, [&](double ml, double mh) {
          deco::BuhlmannOutcome outcome = plan_trial(ml, mh);
          // A pair whose schedule cannot be planned fits worst: its rows are
          // gone, and none would otherwise read as no divergence at all.
          const double divergence =
              outcome.result.summary.unresolvable
                  ? std::numeric_limits<double>::infinity()
                  : rms_ceiling_divergence(ceiling_divergence_rows(outcome.result.steps, thalmann_steps));
          deco::give_back_row_buffer(trial.scratch, std::move(outcome.result.steps));
          return divergence;
        });
      });
      cal.low = best.low;
      cal.high = best.high;
    }
  }

  // The answer: the full Bühlmann plan (preceding dives included) with the
  // pair found.
  PlanConfig final_config = cfg;
  final_config.algorithm = DecoAlgorithm::Buhlmann;
  final_config.gfLow = cal.low;
  final_config.gfHigh = cal.high;
  PlanResult result = plan_profile_with_levels(plan.with_config(std::move(final_config)));

  GfSolverOutput out;
  out.fittedGfLow = cal.low;
  out.fittedGfHigh = cal.high;
  out.rawGfLow = cal.raw_low;
  out.rawGfHigh = cal.raw_high;
  out.rmseGfError = cal.rmse;
  out.samplesUsed = cal.used;
  out.samplesDiscarded = cal.discarded;
  out.thalmannVariant = cfg.thalmannVariant;
  out.timeline = ceiling_divergence_rows(result.steps, thalmann_steps);
  double sum = 0;
  for (const DivergencePoint& r : out.timeline) {
    sum += r.divergenceM;
    out.maxDivergenceM = std::max(out.maxDivergenceM, r.divergenceM);
  }
  out.meanDivergenceM = out.timeline.empty() ? 0.0 : sum / static_cast<double>(out.timeline.size());
  out.searchFitness = rms_ceiling_divergence(out.timeline);
  out.ttsDifferenceMin = result.summary.ttsMin - thalmann.summary.ttsMin;
  out.thalmannSteps = std::move(thalmann.steps);
  out.thalmannSummary = std::move(thalmann.summary);
  result.gfSolverOutput = std::move(out);
  return result;
}

}  // namespace quorvane::planner
