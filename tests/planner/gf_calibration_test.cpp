// The pieces of the gradient-factor calibration: samples, the robust line
// fit, the pattern search and the ceiling divergence of two profiles.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "deco/zhl16c.hpp"
#include "planner/gf_calibration.hpp"
#include "support/schedule_fixture.hpp"

using namespace quorvane::plan;

namespace {

using namespace quorvane;
using namespace quorvane::planner;
using namespace quorvane::plan;
using plan::test::kSaltBarPerMetre;
using plan::test::kSeaLevelBar;

const SitePressures kSite{kSeaLevelBar, kSeaLevelBar, kSaltBarPerMetre};

ScheduleStep row(double t, double depth, double ceiling, StepType type = StepType::Stop, std::string gas = "air") {
  ScheduleStep s = plan::test::oc(t, depth, std::move(gas), type);
  s.ceilingM = ceiling;
  return s;
}

TEST(GfLineFit, SamplesOnALineGiveItsEnds) {
  // gf(x) = 0.35 x + 0.8 (1 - x): the factor at the first stop and at the surface.
  std::vector<GfSample> samples;
  for (double x : {0.0, 0.2, 0.45, 0.7, 1.0}) samples.push_back({x, 0.35 * x + 0.8 * (1 - x), 1.0 + x});
  const GfLineFit fit = fit_gf_line(samples);
  EXPECT_NEAR(fit.low, 0.35, 1e-12);
  EXPECT_NEAR(fit.high, 0.8, 1e-12);
  EXPECT_NEAR(fit.rmse, 0.0, 1e-12);
}

TEST(GfLineFit, OneSampleGivesItsFactorToBoth) {
  const std::vector<GfSample> one{{0.6, 0.57, 3.0}};
  const GfLineFit fit = fit_gf_line(one);
  EXPECT_DOUBLE_EQ(fit.low, 0.57);
  EXPECT_DOUBLE_EQ(fit.high, 0.57);
  EXPECT_DOUBLE_EQ(fit.rmse, 0.0);
  // Samples all at one depth cannot tell the ends apart either: the weighted mean.
  const std::vector<GfSample> same_depth{{0.5, 0.4, 1.0}, {0.5, 0.7, 2.0}};
  const GfLineFit mean = fit_gf_line(same_depth);
  EXPECT_DOUBLE_EQ(mean.low, 0.6);
  EXPECT_DOUBLE_EQ(mean.high, 0.6);
}

TEST(GfLineFit, AnOutlierIsWeighedDown) {
  std::vector<GfSample> samples;
  for (double x : {0.0, 0.1, 0.3, 0.5, 0.6, 0.8, 0.9, 1.0}) samples.push_back({x, 0.3 * x + 0.7 * (1 - x) + 0.01 * std::sin(10 * x), 1.0});
  samples.push_back({0.5, 1.6, 1.0});
  const GfLineFit fit = fit_gf_line(samples);
  // Plain least squares lands near (0.43, 0.83); the reweighting pulls the
  // line back towards the other samples.
  EXPECT_NEAR(fit.low, 0.3, 0.08);
  EXPECT_NEAR(fit.high, 0.7, 0.08);
}

TEST(GfSearch, NeverMoreThan159Candidates) {
  unsigned calls = 0;
  std::vector<std::pair<double, double>> seen;
  // Every candidate improves: only the evaluation cap ends the search.
  const GfSearchResult r = search_gradient_factors(0.5, 0.5, [&](double l, double h) {
    seen.emplace_back(l, h);
    return -static_cast<double>(++calls);
  });
  EXPECT_EQ(calls, kGfSearchMaxEvaluations);  // the starting pair and 159 candidates
  EXPECT_EQ(r.evaluations, kGfSearchMaxEvaluations);
  for (auto [l, h] : seen) {
    EXPECT_GE(l, 0.01);
    EXPECT_LE(l, 1.0);
    EXPECT_GE(h, 0.01);
    EXPECT_LE(h, 1.0);
  }
}

TEST(GfSearch, FindsTheBottomOfABowl) {
  const GfSearchResult r = search_gradient_factors(0.3, 0.9, [](double l, double h) {
    return (l - 0.42) * (l - 0.42) + 2 * (h - 0.77) * (h - 0.77);
  });
  EXPECT_NEAR(r.low, 0.42, 0.002);
  EXPECT_NEAR(r.high, 0.77, 0.002);
  EXPECT_LE(r.evaluations, kGfSearchMaxEvaluations);
  // A minimum outside [0.01, 1] is met at the bound.
  const GfSearchResult edge = search_gradient_factors(0.9, 0.9, [](double l, double h) { return -l - h; });
  EXPECT_EQ(edge.low, 1.0);
  EXPECT_EQ(edge.high, 1.0);
}

TEST(CeilingDivergence, InterpolatesInTimeAndHoldsTheEnds) {
  const std::vector<ScheduleStep> b{row(1, 9, 0), row(3, 9, 4), row(3, 6, 2), row(5, 6, 1)};
  const std::vector<ScheduleStep> a{row(0, 0, 0.5), row(2, 9, 3), row(3, 9, 3), row(4, 6, 1), row(7, 0, 0)};
  const std::vector<DivergencePoint> rows = ceiling_divergence_rows(a, b);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].thalCeilingM, 0.0);  // before b: b's first ceiling
  EXPECT_EQ(rows[0].divergenceM, 0.5);
  EXPECT_EQ(rows[1].thalCeilingM, 2.0);  // half way between 0 and 4
  EXPECT_EQ(rows[1].divergenceM, 1.0);
  EXPECT_EQ(rows[2].thalCeilingM, 2.0);  // two rows at t = 3: the later one
  EXPECT_EQ(rows[3].thalCeilingM, 1.5);
  EXPECT_EQ(rows[4].thalCeilingM, 1.0);  // after b: b's last ceiling
  EXPECT_EQ(rows[1].timeMin, 2.0);
  EXPECT_EQ(rows[1].depthM, 9.0);
  EXPECT_EQ(rows[1].bhlCeilingM, 3.0);

  // Rows out of time order get the same answers row by row.
  const std::vector<ScheduleStep> backwards(a.rbegin(), a.rend());
  const std::vector<DivergencePoint> reversed = ceiling_divergence_rows(backwards, b);
  EXPECT_EQ(std::vector<DivergencePoint>(reversed.rbegin(), reversed.rend()), rows);

  const std::vector<DivergencePoint> alone = ceiling_divergence_rows(a, {});
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(alone[i].thalCeilingM, 0.0);
    EXPECT_EQ(alone[i].divergenceM, a[i].ceilingM);
  }
}

TEST(CeilingDivergence, RmsOverTheRowsWithACeiling) {
  EXPECT_EQ(rms_ceiling_divergence({}), 0.0);
  const std::vector<DivergencePoint> shallow{{0, 0, 0.05, 0.0, 0.05}, {1, 0, 0.0, 0.09, 0.09}};
  EXPECT_NEAR(rms_ceiling_divergence(shallow), std::sqrt((0.05 * 0.05 + 0.09 * 0.09) / 2), 1e-15);
  const std::vector<DivergencePoint> mixed{{0, 0, 0.05, 0.0, 0.05}, {1, 9, 3.0, 6.0, 3.0}, {2, 6, 0.0, 4.0, 4.0}};
  EXPECT_NEAR(rms_ceiling_divergence(mixed), std::sqrt((9.0 + 16.0) / 2), 1e-15);
}

// The factor of a sample is the one at which the Bühlmann ceiling of the
// traced tissues lies exactly at the row's ceiling.
TEST(GfSamples, FactorPutsTheBuhlmannCeilingAtTheRowsCeiling) {
  deco::BuhlmannTissueState loaded = deco::surface_saturated_tissues(kSeaLevelBar);
  deco::haldane_update(loaded, 25, {kSite.ambient_at(45) * 0.37, kSite.ambient_at(45) * 0.45});
  const std::vector<ScheduleStep> steps{row(40, 9, 6.0, StepType::Stop), row(41, 9, 6.0, StepType::GasSwitch),
                                        row(42, 6, 0.05, StepType::Stop), row(43, 6, 4.0, StepType::Ascent)};
  const std::vector<deco::BuhlmannTissueState> tissues(steps.size(), loaded);
  const double pf = kSite.ambient_at(12);
  const GfSamples s = gf_samples(steps, tissues, kSite, pf);
  ASSERT_EQ(s.samples.size(), 2u);  // no switch row, no ceiling under 0.1 m
  EXPECT_EQ(s.discarded, 0u);
  EXPECT_NEAR(s.samples[0].x, 0.75, 1e-12);
  EXPECT_EQ(s.samples[0].w, 7.0);  // (6 + 1) for a stop
  EXPECT_EQ(s.samples[1].w, 2.5);  // (4 + 1) / 2 for an ascent
  EXPECT_NEAR(deco::buhlmann_ceiling_pressure(loaded, s.samples[0].gf, kSeaLevelBar), kSite.ambient_at(6.0), 1e-9);
  EXPECT_NEAR(deco::buhlmann_ceiling_pressure(loaded, s.samples[1].gf, kSeaLevelBar), kSite.ambient_at(4.0), 1e-9);

  // Surface tissues cannot explain a 30 m ceiling with any factor in [-0.5, 2].
  const std::vector<deco::BuhlmannTissueState> clean(1, deco::surface_saturated_tissues(kSeaLevelBar));
  const std::vector<ScheduleStep> one{row(0, 33, 30.0)};
  const GfSamples none = gf_samples(one, clean, kSite, pf);
  EXPECT_TRUE(none.samples.empty());
  EXPECT_EQ(none.discarded, 1u);
}

TEST(GfSamples, TraceBreathesWhatTheRowsName) {
  const deco::BuhlmannTissueState entry = deco::surface_saturated_tissues(kSeaLevelBar);
  const double p = kSite.ambient_at(30);
  const PlanContext plan = plan::test::gases_context({plan::test::gas(21, 0), plan::test::gas(10, 50)});
  const auto on_gases = [&plan](std::vector<ScheduleStep> steps) { return plan::test::on_gases(plan, steps); };
  // Constant depth on open circuit: no water-vapour deduction.
  {
    const std::vector<ScheduleStep> steps =
        on_gases({row(2, 30, 0, StepType::Level), row(12, 30, 0, StepType::Level)});
    const auto trace = trace_buhlmann_tissues(steps, plan.gases, entry, kSite);
    deco::BuhlmannTissueState expected = entry;
    deco::haldane_update(expected, 10, {p * 0.79, 0.0});
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[0], entry);
    EXPECT_EQ(trace[1], expected);
  }
  // A loop row: the inert rest of the ppO2, shared 40 : 50 by 10/50.
  {
    const std::vector<ScheduleStep> steps =
        on_gases({plan::test::cc(0, 30, "10/50", 1.3), plan::test::cc(5, 30, "10/50", 1.3)});
    const auto trace = trace_buhlmann_tissues(steps, plan.gases, entry, kSite);
    const double inert = p - 0.0627 - 1.3;
    deco::BuhlmannTissueState expected = entry;
    deco::haldane_update(expected, 5, {inert * 0.4 / 0.9, inert * 0.5 / 0.9});
    EXPECT_EQ(trace[1], expected);
  }
  // A change of depth: the Schreiner ramp between the two ends.
  {
    const std::vector<ScheduleStep> steps =
        on_gases({row(0, 0, 0, StepType::Level), row(1.5, 30, 0, StepType::Descent)});
    const auto trace = trace_buhlmann_tissues(steps, plan.gases, entry, kSite);
    deco::BuhlmannTissueState expected = entry;
    deco::schreiner_update(expected, 1.5, {kSeaLevelBar * 0.79, 0.0}, {p * 0.79, 0.0});
    EXPECT_EQ(trace[1], expected);
  }
  // The gas is the plan's gas the row names by its index, whatever its label
  // says; a row that names no gas of the plan is never taken for air: its
  // segment leaves the tissues as they are.
  {
    std::vector<ScheduleStep> steps{row(2, 30, 0, StepType::Level, "air"), row(12, 30, 0, StepType::Level, "air")};
    steps[0].gasIndex = steps[1].gasIndex = 1;
    const auto trace = trace_buhlmann_tissues(steps, plan.gases, entry, kSite);
    deco::BuhlmannTissueState expected = entry;
    deco::haldane_update(expected, 10, {p * (1.0 - 0.10 - 0.50), p * 0.50});
    EXPECT_EQ(trace[1], expected);

    const std::vector<ScheduleStep> unnamed{row(2, 30, 0, StepType::Level, "nitrox"),
                                            row(12, 30, 0, StepType::Level, "nitrox")};
    EXPECT_EQ(trace_buhlmann_tissues(unnamed, plan.gases, entry, kSite)[1], entry);
  }
}

}  // namespace
