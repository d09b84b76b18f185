// The gradient-factor solver end to end: manual factors, the fallback of a
// dive without stops, and a calibrated decompression dive.
#include <gtest/gtest.h>

#include "planner/gf_calibration.hpp"
#include "planner/gf_solver.hpp"
#include "planner/plan_driver.hpp"
#include "support/schedule_fixture.hpp"

using namespace quorvane::plan;

namespace quorvane::planner {
namespace {

using test::gas;
using test::level;

// The pair set here is the configured one: the manual and no-stop tests expect it back untouched,
// while the calibrated test expects a fitted pair in its place.
PlanInput solver_request(std::vector<PlannedGas> gases, std::vector<DiveLevel> levels, double gf_low,
                         double gf_high) {
  PlanInput in = test::plan(std::move(gases), std::move(levels));
  in.config.algorithm = DecoAlgorithm::ThalmannGfSolver;
  in.config.gfLow = gf_low;
  in.config.gfHigh = gf_high;
  return in;
}

// 25 minutes at 45 m, deep and long enough to owe stops, so the solver has ceilings to fit
// against.
PlanInput trimix_request() {
  return solver_request({gas(18, 45), gas(50, 0, PlannedGasUse::DecoGas)}, {level(45, 25)}, 0.3, 0.8);
}

// The Bühlmann plan of the request with the given factors.
PlanResult buhlmann(PlanInput in, double low, double high) {
  // The request arrives by value, so switching its algorithm and factors here leaves the caller's
  // solver request as it was.
  in.config.algorithm = DecoAlgorithm::Buhlmann;
  in.config.gfLow = low;
  in.config.gfHigh = high;
  return plan_profile_with_levels(make_plan_context(in));
}

// Factors taken as given: fitted and raw alike, no samples, no error.
void expect_uncalibrated(const GfSolverOutput& out, double low, double high) {
  // Exact comparison on purpose: factors that skip the fit must come through without any
  // arithmetic or rounding.
  EXPECT_EQ(out.fittedGfLow, low);
  EXPECT_EQ(out.fittedGfHigh, high);
  EXPECT_EQ(out.rawGfLow, low);
  EXPECT_EQ(out.rawGfHigh, high);
  EXPECT_EQ(out.samplesUsed, 0u);
  EXPECT_EQ(out.samplesDiscarded, 0u);
  EXPECT_EQ(out.rmseGfError, 0.0);
}

TEST(GfSolver, ManualFactorsAreReportedUnchanged) {
  PlanInput in = trimix_request();
  in.config.gfSolverManual = true;
  // Low above high is the reverse of the usual order, so sorting the pair or fitting it anew would
  // show up here.
  in.config.gfLow = 0.9;
  in.config.gfHigh = 0.3;
  const PlanResult r = run_gf_solver(make_plan_context(in));
  ASSERT_TRUE(r.gfSolverOutput.has_value());
  const GfSolverOutput& out = *r.gfSolverOutput;
  expect_uncalibrated(out, 0.9, 0.3);
  EXPECT_EQ(r.steps, buhlmann(in, 0.9, 0.3).steps);
  // Manual factors skip the calibration only; the Thalmann schedule is still planned and reported
  // for comparison.
  EXPECT_FALSE(out.thalmannSteps.empty());
}

TEST(GfSolver, NoStopDiveKeepsTheConfiguredFactors) {
  const PlanInput in = solver_request({gas(21, 0)}, {level(12, 20)}, 0.45, 0.85);
  const PlanResult r = run_gf_solver(make_plan_context(in));
  ASSERT_TRUE(r.gfSolverOutput.has_value());
  const GfSolverOutput& out = *r.gfSolverOutput;
  // This is the condition for the fallback: without a first stop in the Thalmann plan, the
  // configured pair must come back with zero samples.
  EXPECT_FALSE(out.thalmannSummary.firstStopDepthM.has_value());
  expect_uncalibrated(out, 0.45, 0.85);
  EXPECT_EQ(r.steps, buhlmann(in, 0.45, 0.85).steps);
}

TEST(GfSolver, DecompressionDiveIsCalibratedAgainstTheThalmannPlan) {
  const PlanInput in = trimix_request();
  const PlanResult r = run_gf_solver(make_plan_context(in));
  ASSERT_FALSE(r.summary.unresolvable.has_value());
  ASSERT_TRUE(r.gfSolverOutput.has_value());
  const GfSolverOutput& out = *r.gfSolverOutput;

  // Only the algorithm differs from the solver's request, so both schedules describe the same dive
  // and can be compared exactly.
  PlanInput thalmann_request = in;
  thalmann_request.config.algorithm = DecoAlgorithm::Thalmann;
  const PlanResult thalmann = run_thalmann_planner(make_plan_context(thalmann_request));
  EXPECT_EQ(out.thalmannSteps, thalmann.steps);
  EXPECT_EQ(out.thalmannSummary, thalmann.summary);
  EXPECT_EQ(out.thalmannVariant, in.config.thalmannVariant);

  // A count above zero tells a real calibration from the fallback, which reports none.
  EXPECT_GT(out.samplesUsed, 0u);
  for (double gf : {out.fittedGfLow, out.fittedGfHigh}) {
    EXPECT_GE(gf, 0.01);
    EXPECT_LE(gf, 1.0);
  }
  // The answer is the Bühlmann plan with the fitted pair, compared row by
  // row with the Thalmann ceilings.
  const PlanResult same = buhlmann(in, out.fittedGfLow, out.fittedGfHigh);
  EXPECT_EQ(r.steps, same.steps);
  // The order of arguments matters: there is one row per step of the Bühlmann plan, with the
  // Thalmann ceiling interpolated at that step's time.
  EXPECT_EQ(out.timeline, ceiling_divergence_rows(r.steps, thalmann.steps));
  EXPECT_EQ(out.searchFitness, rms_ceiling_divergence(out.timeline));
  // Positive when the Bühlmann plan takes longer to surface: 40 min against 35 min gives 5.
  EXPECT_EQ(out.ttsDifferenceMin, r.summary.ttsMin - thalmann.summary.ttsMin);
}

}  // namespace
}  // namespace quorvane::planner
