#pragma once
// The pieces of the gradient-factor calibration against a Thalmann schedule:
// the Bühlmann tissues traced along the Thalmann rows, one gradient-factor
// sample per decompression row, the robust straight-line fit through the
// samples, the pattern search on the ceiling divergence, and the divergence
// of two ceiling profiles.
//
// Gradient factors are fractions (1.0 = 100 %). Depths become pressures with
// the site's own surface pressure; the relative depth of a sample starts at
// the clamped one (`planSurfaceBar`).
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "deco/schedule_planner.hpp"
#include "deco/zhl16c.hpp"
#include "plan/plan_context.hpp"
#include "plan/plan_result.hpp"
#include "plan/site.hpp"

namespace quorvane::planner {

// One measurement: at relative depth x (1 at the Thalmann first stop, 0 at
// the surface) the Bühlmann tissues meet the Thalmann ceiling at factor gf.
struct GfSample {
  double x = 0;
  double gf = 0;
  double w = 0;
};

struct GfSamples {
  std::vector<GfSample> samples;
  uint64_t discarded = 0;  // decompression rows without a usable factor
};

// The ZH-L16C tissues at every row of `steps`, starting from `entry` at the
// first row: each segment between two rows is breathed as the rows name it
// (open circuit on the row's gas of `gases`, a loop at the row's ppO2), at
// constant depth or on a linear change of depth. A segment with a row that
// names no gas of `gases` leaves the tissues as they are. The decay factors
// come from `scratch` when given.
std::vector<deco::BuhlmannTissueState> trace_buhlmann_tissues(std::span<const plan::ScheduleStep> steps,
                                                              std::span<const plan::PlannerGas> gases,
                                                              const deco::BuhlmannTissueState& entry,
                                                              const plan::SitePressures& site,
                                                              deco::WorkerScratch* scratch = nullptr);

// One sample per row whose ceiling is at least 0.1 m (switch rows excepted):
// the largest compartment factor that puts the Bühlmann ceiling at the row's
// ceiling. `first_stop_bar` is the ambient pressure of the Thalmann first stop.
GfSamples gf_samples(std::span<const plan::ScheduleStep> steps, std::span<const deco::BuhlmannTissueState> tissues,
                     const plan::SitePressures& site, double first_stop_bar);

// gf(x) = low × x + high × (1 − x) fitted by weighted least squares and two
// Huber reweighting passes.
struct GfLineFit {
  double low = 0;
  double high = 0;
  double rmse = 0;  // weighted, with the samples' own weights
};
GfLineFit fit_gf_line(std::span<const GfSample> samples);

// Evaluations a search may make, its starting pair included.
inline constexpr unsigned kGfSearchMaxEvaluations = 160;

struct GfSearchResult {
  double low = 0;
  double high = 0;
  double fitness = 0;
  unsigned evaluations = 0;  // the starting pair included
};

// A pattern search from (low, high) for the pair of smallest `evaluate`
// value, each factor held within [0.01, 1].
GfSearchResult search_gradient_factors(double low, double high, const std::function<double(double, double)>& evaluate);

// A gradient factor held within [0.01, 1]; not a number gives 1.
double clamp_solver_factor(double gf);

// One row per step of `a`: its ceiling and that of `b` at the same time
// (linear in time between b's rows, b's first or last ceiling outside them,
// 0 when b has no rows).
std::vector<plan::DivergencePoint> ceiling_divergence_rows(std::span<const plan::ScheduleStep> a, std::span<const plan::ScheduleStep> b);

// The root mean square divergence over the rows where either ceiling lies
// deeper than 0.1 m (all rows when none does); 0 for no rows.
double rms_ceiling_divergence(std::span<const plan::DivergencePoint> rows);

}  // namespace quorvane::planner
