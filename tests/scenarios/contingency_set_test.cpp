// The gas figures of a contingency, the contingency set (enumeration, cap,
// ids, labels, set-level issues) and the choice of the worst contingencies.
#include "scenarios/contingency_set.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "json/parse.hpp"
#include "plan/plan_read.hpp"
#include "qv_test_paths.hpp"
#include "scenarios/contingency_gas.hpp"
#include "scenarios/fake_planner.hpp"
#include "support/schedule_fixture.hpp"

namespace quorvane::scenarios {
namespace {

using plan::ContingencyContinuation;
using plan::FigureConfidence;
using plan::GasVerdict;
using plan::PlannedGasUse;
using plan::PlanIssueCode;
using plan::test::cylinder;
using plan::test::gas;
using plan::test::level;
namespace scr = plan::scr_model;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Surface pressure and the pressure of one metre of salt water. The expected volumes below are
// worked out by hand from kPs + kK × depth, independently of the code under test.
constexpr double kPs = plan::test::kSeaLevelBar;
constexpr double kK = plan::test::kSaltBarPerMetre;

// Contingencies are switched on and the rest of their settings stay at the defaults: the complete
// profile and the immediate ascent are both enumerated, without an exit time or a semi-closed
// loop. A test then changes just what it looks at.
plan::PlanInput rebreather_plan(std::vector<plan::PlannedGas> gases, std::vector<plan::DiveLevel> levels) {
  plan::PlanInput in = plan::test::plan(std::move(gases), std::move(levels));
  in.config.ccrMode = true;
  in.config.contingencyConfig = plan::ContingencyConfig{};
  in.config.contingencyConfig->enabled = true;
  return in;
}

// The values are derived from the plan as it is at the call, so tests that change the plan call
// this again.
ContingencyValues values_of(const plan::PlanInput& in) {
  return contingency_values(plan::make_plan_context(in));
}

// ---------------------------------------------------------------------------
// make_gas_figure

TEST(GasFigure, VerdictsAgainstA12LitreCylinder) {
  // 12 L at 232 bar: 2784 L carried, 1392 L usable at the default 2x reserve.
  const plan::PlanInput in = rebreather_plan({cylinder(21, 0, PlannedGasUse::CcrDiluent, 12, 232)}, {});
  const ContingencyValues v = values_of(in);
  struct Case {
    double low, high;
    GasVerdict verdict;
    bool too_close;
  };
  // The band is compared with 1392 L usable and 2784 L carried. It is too close to call when the
  // low end is under 1392 and the high end over it, as with 1200-1500. With the low end at 1392 or
  // more, the high end decides: 1500 eats into the reserve, 3000 is more than the cylinder holds.
  // Touching the limit is not crossing it, so 1000-1392 is fine.
  for (const Case c : {Case{1200, 1500, GasVerdict::Unknown, true}, Case{1000, 1300, GasVerdict::Ok, false},
                       Case{1500, 2000, GasVerdict::IntoReserve, false}, Case{2000, 3000, GasVerdict::Short, false},
                       Case{1000, 1392, GasVerdict::Ok, false}, Case{1392, 1500, GasVerdict::IntoReserve, false},
                       Case{1392, 3000, GasVerdict::Short, false}}) {
    // The three volumes are passed as central figure, low end, high end. The central one equals
    // the low end here, since only the band matters for the verdict.
    const plan::GasFigure f = make_gas_figure(v.gases, in.config, 0, 0.21, 0, {c.low, c.low, c.high},
                                                 FigureConfidence::Estimated, "the caption");
    EXPECT_EQ(f.verdict, c.verdict) << c.low << "-" << c.high;
    // The explanation is put in front of the given caption only for an undecided band; for every
    // other verdict the caption is left alone.
    EXPECT_EQ(f.caption, c.too_close ? fmt::format("between {} and {} L needed against 2784 L carried at a 2.0x "
                                                   "reserve - too close to call. the caption",
                                                   c.low, c.high)
                                     : "the caption")
        << c.low << "-" << c.high;
    EXPECT_EQ(f.volumeLowL, c.low);
    EXPECT_EQ(f.volumeHighL, c.high);
    EXPECT_EQ(f.gas, "air");
    EXPECT_EQ(f.gasIndex, 0U);
  }
}

TEST(GasFigure, CapacityReserveAndRounding) {
  plan::PlanInput in = rebreather_plan({cylinder(21, 0, PlannedGasUse::CcrDiluent, 12, 232, 0.5),
                                           gas(21, 0, PlannedGasUse::CcrDiluent)},
                                          {});
  // The lambda holds the plan by reference and derives its values on each call, so a reserve
  // changed between calls takes effect. Index 1 selects the gas without a cylinder size.
  auto figure = [&](GasVolumes needed, uint64_t index = 0) {
    return make_gas_figure(values_of(in).gases, in.config, index, 0.21, 0, needed, FigureConfidence::Derived, "c");
  };
  // A multiplier below 1 counts as 1: 1392 L is still within the usable half.
  EXPECT_EQ(figure({1392, 1392, 1392}).verdict, GasVerdict::Ok);
  // A reserve multiple of 0 or NaN is the default 2; 3 makes 928 L usable.
  for (const double reserve : {0.0, kNaN}) {
    in.config.ccrGasReserveMultiple = reserve;
    EXPECT_EQ(figure({1392, 1392, 1392}).verdict, GasVerdict::Ok) << reserve;
  }
  in.config.ccrGasReserveMultiple = 3;
  // The same 1392 L that was fine at a 2x reserve is now above the 928 L usable and below the 2784
  // L carried.
  EXPECT_EQ(figure({1392, 1392, 1392}).verdict, GasVerdict::IntoReserve);
  // 900 is under 928 and 1000 is over it, so the band crosses the usable limit and the reserve
  // multiple appears in the text.
  EXPECT_EQ(figure({900, 900, 1000}).caption,
            "between 900 and 1000 L needed against 2784 L carried at a 3.0x reserve - too close to call. c");
  // No cylinder size: no verdict and the caption as given.
  const plan::GasFigure unsized = figure({5000, 5000, 5000}, 1);
  EXPECT_EQ(unsized.verdict, GasVerdict::Unknown);
  EXPECT_EQ(unsized.caption, "c");

  // Volumes are whole litres up, held in order; a central figure outside
  // the band is brought into it, a broken one is 0.
  const plan::GasFigure rounded = figure({10.2, 9.5, 20.01});
  EXPECT_EQ(rounded.volumeLowL, 10);
  EXPECT_EQ(rounded.volumeLiters, 11);
  EXPECT_EQ(rounded.volumeHighL, 21);
  // The central 50 is pulled down to the top of the band, 20.01, before rounding, which gives 21.
  EXPECT_EQ(figure({50, 9.5, 20.01}).volumeLiters, 21);
  // The NaN becomes 0, is then raised to the low end of 9.5, and rounds up to 10.
  EXPECT_EQ(figure({kNaN, 9.5, 20.01}).volumeLiters, 10);
  const plan::GasFigure no_low = figure({5, kNaN, 20.5});
  EXPECT_EQ(no_low.volumeHighL, 21);
  EXPECT_EQ(no_low.volumeLowL, 21);  // the band's missing end takes the other
}

// ---------------------------------------------------------------------------
// Gas figures of a contingency

plan::ScheduleStep loop_row(double t, double d, plan::LoopModeKind kind,
                               plan::StepType type = plan::StepType::Level) {
  // A row starts as an ordinary closed-circuit step. Setting loopMode is what marks it as flown on
  // the failed loop, and the gas figures are taken from rows with that mark.
  plan::ScheduleStep s = plan::test::cc(t, d, "loop", 1.0, type);
  s.loopMode = kind;
  return s;
}

FailedLoopPlan failed_loop(const plan::PlannedGas& plug, LoopFailureModel model,
                           std::vector<plan::ScheduleStep> steps, double at_min = 20) {
  // Only the fields that the gas figures need are filled in; no planner runs. The gas is the one
  // plugged into the loop, with its percentages turned into fractions.
  FailedLoopPlan f;
  f.o2_fraction = plug.o2Percent / 100;
  f.he_fraction = plug.hePercent / 100;
  f.gas_label = plan::gas_label(f.o2_fraction, f.he_fraction);
  f.model = std::move(model);
  f.planned.plan.steps = std::move(steps);
  // The moment of the failure, 20 min unless given. The oxygen row is priced up to this time,
  // while the loop gas is priced from the rows themselves.
  f.planned.bailout_at_min = at_min;
  return f;
}

TEST(ContingencyGas, ConstantFlowIsItsOwnDefinition) {
  const plan::PlannedGas plug = cylinder(21, 0, PlannedGasUse::CcrDiluent, 12, 232);
  const plan::PlanInput in = rebreather_plan({plug}, {level(30, 40)});
  const auto semi = plan::LoopModeKind::SemiClosed;
  // Two rows 40 min apart at a metered 8 L/min give 8 × 40 = 320 L. Depth does not enter: at 30 m
  // the figure is still 320, with no pressure factor.
  const FailedLoopPlan f = failed_loop(plug, plan::loop_mode::SemiClosed{scr::ConstantFlow{8, 1}, std::nullopt},
                                       {loop_row(0, 30, semi), loop_row(40, 30, semi)});
  const auto figures = contingency_gas_figures(f, 0, values_of(in), in.config);
  ASSERT_EQ(figures.size(), 1U);  // no oxygen cylinder in the plan
  EXPECT_EQ(figures[0].volumeLiters, 320);
  EXPECT_EQ(figures[0].volumeLowL, 320);
  EXPECT_EQ(figures[0].volumeHighL, 320);
  EXPECT_EQ(figures[0].confidence, FigureConfidence::Derived);
  EXPECT_EQ(figures[0].caption,
            "8.0 L/min for 40 min - a metered flow is its own definition, so this figure has no spread.");
  // 320 L is well inside the usable half of the 2784 L cylinder.
  EXPECT_EQ(figures[0].verdict, GasVerdict::Ok);
}

TEST(ContingencyGas, FlushedLoopPricesEachDepthsFlushes) {
  const plan::PlannedGas plug = gas(21, 0, PlannedGasUse::CcrDiluent);
  plan::PlanInput in = rebreather_plan({plug}, {level(30, 40)});
  // The interval of 5 min and the 2 loop volumes per flush match the model handed to failed_loop
  // below, which also carries the 6 L loop.
  in.config.contingencyConfig->semiClosed = plan::ScrConfig{plan::scr_model_config::FixedInterval{5}, 2};
  const auto semi = plan::LoopModeKind::SemiClosed;
  // 12 min at 30 m (the 30.04 m row is the same depth), then 1 min of ascent
  // that ends at 27 m: ceil(12 / 5) = 3 flushes at 30.04 m, 1 at 30.04 m
  // (the ascent's deeper end).
  const FailedLoopPlan f =
      failed_loop(plug, plan::loop_mode::SemiClosed{scr::FixedInterval{5, 1, 6}, std::nullopt},
                  {loop_row(0, 30, semi), loop_row(6, 30.04, semi), loop_row(12, 30, semi), loop_row(13, 27, semi)});
  const auto figures = contingency_gas_figures(f, 0, values_of(in), in.config);
  ASSERT_EQ(figures.size(), 1U);
  const double p_group = kPs + kK * 30.04;
  // The flush during the ascent is priced at the depth of the row the ascent starts from, 30 m,
  // and not at the 27 m where it ends.
  const double p_ascent = kPs + kK * 30;
  // The rows span 13 min, and at 1 L of oxygen per minute the diver uses 13 L, whatever the depth.
  const double metabolic = 13;
  const double flushes_bar = 3 * p_group + 1 * p_ascent;
  const double descent = (p_group - p_ascent) * 6;  // the 30 -> 30.04 m row refills the loop
  // Only the flush term differs between the three figures: 2 volumes of a 6 L loop, then 2 × 5 =
  // 10 L for the low end and 3 × 7 = 21 L for the high end. The metabolic and descent terms are
  // the same in all three.
  EXPECT_EQ(figures[0].volumeLiters, std::ceil(metabolic + descent + flushes_bar * 2 * 6));
  EXPECT_EQ(figures[0].volumeLowL, std::ceil(metabolic + descent + flushes_bar * 10));
  EXPECT_EQ(figures[0].volumeHighL, std::ceil(metabolic + descent + flushes_bar * 21));
  EXPECT_EQ(figures[0].confidence, FigureConfidence::Estimated);
  EXPECT_EQ(figures[0].caption,
            "assumes 2-3 loop volumes per flush and a 5-7 L loop; 13 L of that is the oxygen the diver metabolises, "
            "which now comes out of the diluent.");
  EXPECT_EQ(figures[0].verdict, GasVerdict::Unknown);  // no cylinder size
}

// Two cases of holding a target by hand. Where the mix has no surplus oxygen over the target the
// loop is priced as open circuit; elsewhere the cost follows from how much surplus each added
// litre brings.
TEST(ContingencyGas, HandFlownLoop) {
  const auto manual = plan::LoopModeKind::Manual;
  // 10/50 at 1.3 bar never has a surplus shallower than 119 m: every segment
  // is open circuit, 20 L/min working and 15 L/min on the stop, at 30 m.
  {
    const plan::PlannedGas plug = gas(10, 50, PlannedGasUse::CcrDiluent);
    const plan::PlanInput in = rebreather_plan({plug}, {level(60, 20)});
    const FailedLoopPlan f =
        failed_loop(plug, plan::loop_mode::Manual{1.3, std::nullopt},
                    {loop_row(20, 60, manual), loop_row(25, 30, manual),
                     loop_row(30, 30, manual, plan::StepType::Stop)});
    const auto figures = contingency_gas_figures(f, 0, values_of(in), in.config);
    ASSERT_EQ(figures.size(), 1U);
    // Both segments last 5 min and are priced at 30 m: 20 × 5 + 15 × 5 = 175 L at the surface,
    // times the pressure there. The first comes up from 60 m and is priced at its shallower end.
    const double oc = std::ceil((kPs + 30 * kK) * (20 * 5 + 15 * 5));
    // The band has no width because the waste factor applies only to gas added by hand, and here
    // every segment is open circuit. The confidence below says bound, not estimate.
    EXPECT_EQ(figures[0].volumeLiters, oc);
    EXPECT_EQ(figures[0].volumeLowL, oc);
    EXPECT_EQ(figures[0].volumeHighL, oc);
    EXPECT_EQ(figures[0].confidence, FigureConfidence::Bounded);
    EXPECT_EQ(figures[0].caption,
              "an upper bound: over part of this ascent the loop cannot hold 1.30 bar on this mix, so it is an open "
              "circuit and the figure is the open-circuit one there. Assumes a 1.0-1.5x manual-add waste factor "
              "elsewhere.");
  }
  // Air at 40 m holding 0.7 bar: each litre brings 0.21 − 0.7 / P of surplus
  // oxygen, and the diver adds 1 L/min of oxygen with waste. A descent
  // refills the loop.
  {
    const plan::PlannedGas plug = gas(21, 0, PlannedGasUse::CcrDiluent);
    plan::PlanInput in = rebreather_plan({plug}, {level(40, 20)});
    in.config.contingencyConfig->manualTargetPpo2Bar = 0.7;
    const FailedLoopPlan f = failed_loop(plug, plan::loop_mode::Manual{0.7, std::nullopt},
                                         {loop_row(20, 35, manual), loop_row(21, 40, manual),
                                          loop_row(31, 40, manual)});
    const auto figures = contingency_gas_figures(f, 0, values_of(in), in.config);
    ASSERT_EQ(figures.size(), 1U);
    // The minute of descent from 35 to 40 m is priced at 35 m, its shallower end, where a litre
    // carries less surplus oxygen and more gas is needed. The following 10 min are priced at 40 m.
    const double p35 = kPs + 35 * kK;
    const double p40 = kPs + 40 * kK;
    // The pressure gained over 5 m fills a 6 L loop. The waste factor does not multiply this term.
    const double descent = (p40 - p35) * 6;
    // At roughly 5 bar a litre brings 0.21 - 0.14 = 0.07 L of surplus oxygen, so replacing 1 L/min
    // takes about 14 L/min before waste. The 1 and the 10 are the minutes of the two segments.
    auto added = [&](double waste) {
      return waste / (0.21 - 0.7 / p35) * 1 + waste / (0.21 - 0.7 / p40) * 10 + descent;
    };
    // 1.25 is the middle of the 1.0-1.5 waste range whose ends give the band.
    EXPECT_EQ(figures[0].volumeLiters, std::ceil(added(1.25)));
    EXPECT_EQ(figures[0].volumeLowL, std::ceil(added(1.0)));
    EXPECT_EQ(figures[0].volumeHighL, std::ceil(added(1.5)));
    EXPECT_EQ(figures[0].confidence, FigureConfidence::Estimated);
    EXPECT_EQ(figures[0].caption,
              "assumes a 1.0-1.5x manual-add waste factor; every other term is metabolic or geometric.");
  }
}

TEST(ContingencyGas, OxygenRowAndEmptyLoopPhase) {
  const auto manual = plan::LoopModeKind::Manual;
  const plan::PlannedGas diluent = gas(21, 0, PlannedGasUse::CcrDiluent);
  const plan::PlannedGas oxygen = cylinder(100, 0, PlannedGasUse::CcrOxygen, 3, 200);
  // Gas 0 is the diluent, gas 1 an oxygen cylinder with a size and gas 2 one without, so the index
  // in the second figure shows which cylinder was chosen.
  plan::PlanInput in = rebreather_plan({diluent, oxygen, gas(100, 0, PlannedGasUse::CcrOxygen)}, {level(40, 20)});
  in.config.contingencyConfig->metabolicO2LPerMin = 1.3;
  const std::vector<plan::ScheduleStep> steps{loop_row(20.4, 40, manual), loop_row(30, 40, manual)};

  auto figures = contingency_gas_figures(failed_loop(diluent, plan::loop_mode::Manual{0.7, std::nullopt}, steps,
                                                     20.4),
                                         0, values_of(in), in.config);
  // The loop gas always comes first, and the oxygen row follows when there is an oxygen cylinder
  // that is not the plug.
  ASSERT_EQ(figures.size(), 2U);
  const plan::GasFigure& row = figures[1];
  EXPECT_EQ(row.gasIndex, 1U);
  EXPECT_EQ(row.gas, "100%");
  EXPECT_EQ(row.volumeLiters, 27);  // ceil(20.4 × 1.3)
  EXPECT_EQ(row.volumeLowL, 27);
  EXPECT_EQ(row.volumeHighL, 27);
  EXPECT_EQ(row.confidence, FigureConfidence::Derived);
  // This cylinder has a size, 3 L at 200 bar, and still gets no verdict because it is the one that
  // failed.
  EXPECT_EQ(row.verdict, GasVerdict::Unknown);
  // The caption shows the failure time in whole minutes, 20, while the volume is computed from the
  // unrounded 20.4.
  EXPECT_EQ(row.caption,
            "27 L to 20 min, when the supply failed. This scenario draws nothing from the oxygen cylinder after that "
            "point, and no verdict is reported for a cylinder that has failed.");

  // The oxygen plugged into the loop: the next oxygen cylinder is reported.
  figures = contingency_gas_figures(failed_loop(oxygen, plan::loop_mode::Manual{0.7, std::nullopt}, steps), 1,
                                    values_of(in), in.config);
  ASSERT_EQ(figures.size(), 2U);
  // Gas 1 is now the plug and is skipped, so the row moves to gas 2.
  EXPECT_EQ(figures[1].gasIndex, 2U);
  // The only oxygen cylinder plugged in: no oxygen row.
  in.gases.pop_back();
  figures = contingency_gas_figures(failed_loop(oxygen, plan::loop_mode::Manual{0.7, std::nullopt}, steps), 1,
                                    values_of(in), in.config);
  EXPECT_EQ(figures.size(), 1U);

  // No row flown on the failed loop: no figures at all.
  std::vector<plan::ScheduleStep> open_circuit = steps;
  // Clearing the mark leaves times, depths and gases as they were, which shows that the mark alone
  // decides. The oxygen row disappears as well, even though oxygen was used before the failure.
  for (auto& s : open_circuit) s.loopMode.reset();
  EXPECT_TRUE(contingency_gas_figures(failed_loop(diluent, plan::loop_mode::Manual{0.7, std::nullopt},
                                                  open_circuit),
                                      0, values_of(in), in.config)
                  .empty());
}

// ---------------------------------------------------------------------------
// Enumeration, ids and labels

std::vector<std::string> ids_of(const std::vector<ContingencyPoint>& points) {
  // Ids are listed in the order of the points, so one comparison checks both which points exist
  // and how they are ordered.
  std::vector<std::string> out;
  for (const ContingencyPoint& p : points) out.push_back(contingency_id(p));
  return out;
}

// An id reads mode, continuation, level, gas: o2fail is the manual loop and scr the semi-closed
// one. The tests compare the full lists because the order also decides which points survive the
// cap.
TEST(ContingencySet, PointsInTheirBlocks) {
  plan::PlanInput in = rebreather_plan({gas(21, 0, PlannedGasUse::CcrDiluent)}, {level(40, 20)});
  EXPECT_EQ(ids_of(contingency_points(values_of(in), 1)),
            (std::vector<std::string>{"o2fail:finish:l0:g0", "o2fail:abort:l0:g0"}));

  // Semi-closed doubles the diluents only, manual first.
  in.gases = {gas(21, 0, PlannedGasUse::CcrDiluent), gas(18, 45, PlannedGasUse::OcBailout),
              gas(100, 0, PlannedGasUse::CcrOxygen), gas(10, 50, PlannedGasUse::DiluentBailout)};
  in.config.contingencyConfig->semiClosed = plan::ScrConfig{};
  in.config.contingencyConfig->includeCompleteProfile = false;
  // Four gases give four manual points, and only the two diluent uses, gases 0 and 3, get a
  // second, semi-closed one: six in all. The modes alternate within a gas instead of forming
  // separate blocks.
  EXPECT_EQ(ids_of(contingency_points(values_of(in), 1)),
            (std::vector<std::string>{"o2fail:abort:l0:g0", "scr:abort:l0:g0", "o2fail:abort:l0:g1",
                                      "o2fail:abort:l0:g2", "o2fail:abort:l0:g3", "scr:abort:l0:g3"}));

  in.gases = {gas(21, 0, PlannedGasUse::CcrDiluent)};
  in.config.contingencyConfig->semiClosed.reset();
  in.config.contingencyConfig->includeCompleteProfile = true;
  in.config.contingencyConfig->exitTimeMin = 10;
  // Three blocks of three levels. The exit and abort blocks run from the last level to the first,
  // while the complete-profile block runs from the first to the last.
  EXPECT_EQ(ids_of(contingency_points(values_of(in), 3)),
            (std::vector<std::string>{"o2fail:exit:l2:g0", "o2fail:exit:l1:g0", "o2fail:exit:l0:g0",
                                      "o2fail:finish:l0:g0", "o2fail:finish:l1:g0", "o2fail:finish:l2:g0",
                                      "o2fail:abort:l2:g0", "o2fail:abort:l1:g0", "o2fail:abort:l0:g0"}));

  // Exit times: 0 is one, a negative or unusable one is none.
  in.config.contingencyConfig->includeCompleteProfile = false;
  for (const double exit : {-1.0, kNaN, kInf}) {
    in.config.contingencyConfig->exitTimeMin = exit;
    // The one point left is the immediate ascent: a bad exit time drops its own block and nothing
    // else.
    EXPECT_EQ(contingency_points(values_of(in), 1).size(), 1U) << exit;
  }
  in.config.contingencyConfig->exitTimeMin = 0;
  EXPECT_EQ(ids_of(contingency_points(values_of(in), 1)),
            (std::vector<std::string>{"o2fail:exit:l0:g0", "o2fail:abort:l0:g0"}));
}

TEST(ContingencySet, Labels) {
  plan::PlanInput in = rebreather_plan({gas(21, 0, PlannedGasUse::OcBailout), gas(10, 50, PlannedGasUse::CcrDiluent)},
                                          {level(45, 20), level(40, 10)});
  // An exit time of 2000 min is held to 1440, one day, and the exit label below shows the limited
  // value.
  in.config.contingencyConfig->exitTimeMin = 2000;
  const ContingencyValues v = values_of(in);
  using C = ContingencyContinuation;
  // An immediate ascent is a failure at the end of a level, a completed profile one at its start.
  // An exit label gives the minutes in place of either.
  EXPECT_EQ(contingency_label({0, 1, C::AbortAscend, FailedLoopMode::Manual}, v, in.levels),
            "O₂ fails at 45 m, end of the level - manual on 10/50");
  EXPECT_EQ(contingency_label({1, 1, C::ExitThenAscend, FailedLoopMode::Manual}, v, in.levels),
            "O₂ fails at 40 m - 1440 min exit, manual on 10/50");
  EXPECT_EQ(contingency_label({1, 1, C::CompleteProfile, FailedLoopMode::SemiClosed}, v, in.levels),
            "O₂ fails at 40 m, start of the level - semi-closed on 10/50");
  // Level 5 does not exist in this two-level plan. The label then falls back to 0 m instead of
  // reading past the end of the list.
  EXPECT_EQ(contingency_label({5, 0, C::AbortAscend, FailedLoopMode::Manual}, v, in.levels),
            "O₂ fails at 0 m, end of the level - manual on air");
  in.config.contingencyConfig->exitTimeMin = 10;
  EXPECT_EQ(contingency_label({1, 1, C::ExitThenAscend, FailedLoopMode::Manual}, values_of(in), in.levels),
            "O₂ fails at 40 m - 10 min exit, manual on 10/50");
  // An id is built from the point alone, without a plan, so level and gas are not checked against
  // anything here.
  EXPECT_EQ(contingency_id({3, 2, C::ExitThenAscend, FailedLoopMode::SemiClosed}), "scr:exit:l3:g2");
}

// ---------------------------------------------------------------------------
// The set through a recording planner

struct SetRun {
  // One run with all it produced: the planned contingencies, the issues of the set, and the
  // planner with the calls it recorded.
  std::vector<plan::CcrBailoutScenario> contingencies;
  std::vector<plan::PlanIssue> issues;
  test::FakePlanner fake;
};

std::unique_ptr<SetRun> run_set(const plan::PlanInput& in, test::FakePlanner fake = {}) {
  auto out = std::make_unique<SetRun>();
  // The fake is moved to its final place before its planners are taken, so that the calls are
  // recorded in the object the test reads afterwards. The heap object keeps its address when the
  // result is returned.
  out->fake = std::move(fake);
  out->contingencies = ccr_failure_scenarios(in, out->issues, out->fake.planners());
  return out;
}

std::vector<plan::DiveLevel> levels_at(std::size_t count, double depth_m = 40) {
  // All levels are alike, as the tests using this care about how many there are and not about
  // their depths.
  return std::vector<plan::DiveLevel>(count, level(depth_m, 10));
}

// One level with default settings gives two points. The test follows them through planning,
// labels, scopes and the two closing issues.
TEST(ContingencySet, PlansEveryPointAfterTheLoopDive) {
  plan::PlanInput in = rebreather_plan({gas(21, 0, PlannedGasUse::CcrDiluent)}, levels_at(1));
  test::FakePlanner fake;
  // A call with a spec is a contingency and one without is the loop dive, so the fake can answer
  // the two with different runtimes and the summary shows which value went where.
  fake.answer = [](const test::PlannerCall& call) {
    // The loop dive runs 50 min; each contingency 70 min with 30 min to the surface.
    return call.spec ? ScenarioPlan{test::plan_of(70, 30), 20, 40, std::nullopt}
                     : ScenarioPlan{test::plan_of(50), 0, 0, std::nullopt};
  };
  const auto run = run_set(in, fake);
  ASSERT_EQ(run->contingencies.size(), 2U);
  const plan::CcrBailoutScenario& finish = run->contingencies[0];
  EXPECT_EQ(finish.id, "o2fail:finish:l0:g0");
  EXPECT_EQ(finish.label, "O₂ fails at 40 m, start of the level - manual on air");
  EXPECT_EQ(finish.kind, plan::ContingencyKind::ManualLoop);
  EXPECT_EQ(finish.continuation, ContingencyContinuation::CompleteProfile);
  EXPECT_FALSE(finish.exitTimeMin);
  // The failure time is the 20 min reported by the planner's answer, not something worked out from
  // the levels.
  EXPECT_EQ(finish.atMin, 20);
  EXPECT_EQ(run->contingencies[1].id, "o2fail:abort:l0:g0");
  // The plans are scoped to their contingency.
  for (const auto& c : run->contingencies) {
    // The check on scopes would pass on an empty list, so there must be at least one warning to
    // look at.
    ASSERT_FALSE(c.output.warnings.empty());
    for (const auto& issue : c.output.warnings) {
      EXPECT_EQ(issue.scope, plan::PlanIssueScope(plan::scope::Contingency{c.id, c.label}));
    }
  }
  // The loop dive first, without a spec; then one call per point on Bühlmann.
  ASSERT_EQ(run->fake.calls.size(), 3U);
  EXPECT_FALSE(run->fake.calls[0].spec);
  for (const auto& call : run->fake.calls) EXPECT_EQ(call.entry, "buhlmann");

  // The set's issues: the guidance and the summary, primary and untimed;
  // equal TTS names the later contingency, and without gas figures the
  // worst case for gas is the last one at 0 L.
  ASSERT_EQ(run->issues.size(), 2U);
  EXPECT_EQ(run->issues[0].code, PlanIssueCode::ContingencyWorstCaseGuidance);
  EXPECT_EQ(run->issues[1].code, PlanIssueCode::ContingencyWorstCaseSummary);
  EXPECT_EQ(run->issues[1].message,
            "O₂ failure, worst case for decompression: O₂ fails at 40 m, end of the level - manual on air - TTS 30 "
            "min against a 50 min loop runtime. Worst case for gas: O₂ fails at 40 m, end of the level - manual on "
            "air - up to 0 L.");
  for (const auto& issue : run->issues) {
    EXPECT_FALSE(issue.timeMin);
    EXPECT_EQ(issue.scope, plan::PlanIssueScope(plan::scope::Primary{}));
  }

  // Thalmann plans on its own entry.
  in.config.algorithm = plan::DecoAlgorithm::Thalmann;
  const auto thalmann = run_set(in);
  for (const auto& call : thalmann->fake.calls) EXPECT_EQ(call.entry, "thalmann");
}

// Five ways to have nothing to do: no settings, settings switched off, two algorithms the set is
// not planned for, and no levels. Even the loop dive is not planned, and no issue is raised.
TEST(ContingencySet, SilentWithoutAnythingToPlan) {
  const plan::PlanInput base = rebreather_plan({gas(21, 0, PlannedGasUse::CcrDiluent)}, levels_at(1));
  std::vector<plan::PlanInput> cases(5, base);
  cases[0].config.contingencyConfig.reset();
  cases[1].config.contingencyConfig->enabled = false;
  cases[2].config.algorithm = plan::DecoAlgorithm::HybridFrontier;
  cases[3].config.algorithm = plan::DecoAlgorithm::ThalmannGfSolver;
  cases[4].levels.clear();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto run = run_set(cases[i]);
    EXPECT_TRUE(run->contingencies.empty()) << i;
    EXPECT_TRUE(run->issues.empty()) << i;
    EXPECT_TRUE(run->fake.calls.empty()) << i;
  }
}

TEST(ContingencySet, TargetAndLoopGasesItCannotPlan) {
  plan::PlanInput in = rebreather_plan({gas(21, 0, PlannedGasUse::CcrDiluent)}, levels_at(1));
  // NaN has to be refused as well, with the same error. The full text is compared only for 0.39,
  // as the number is part of it.
  for (const double target : {0.39, kNaN}) {
    in.config.contingencyConfig->manualTargetPpo2Bar = target;
    const auto run = run_set(in);
    EXPECT_TRUE(run->contingencies.empty());
    // The target is checked before any planning, so not even the loop dive runs.
    EXPECT_TRUE(run->fake.calls.empty());
    ASSERT_EQ(run->issues.size(), 1U);
    EXPECT_EQ(run->issues[0].code, PlanIssueCode::ContingencyTargetBelowMinimum);
    EXPECT_EQ(run->issues[0].severity, plan::Severity::Error);
    if (target == 0.39) {
      EXPECT_EQ(run->issues[0].message,
                "A 0.39 bar hand-flown target is below the 0.40 bar minimum this planner will plan - no contingency "
                "scenario was enumerated");
    }
  }
  // The minimum itself is allowed, so 0.4 brings back the two points.
  in.config.contingencyConfig->manualTargetPpo2Bar = 0.4;
  EXPECT_EQ(run_set(in)->contingencies.size(), 2U);

  // Index 7 does not exist in a plan with one gas. It is dropped, and the set does not fall back
  // to the gases it would pick by itself.
  in.config.contingencyConfig->loopGasIndices = {7};
  const auto run = run_set(in);
  EXPECT_TRUE(run->contingencies.empty());
  ASSERT_EQ(run->issues.size(), 1U);
  EXPECT_EQ(run->issues[0].code, PlanIssueCode::ContingencyNoLoopGas);
  EXPECT_EQ(run->issues[0].message,
            "No gas in this plan can be flown on the loop - no contingency scenario was enumerated");
}

TEST(ContingencySet, CapKeepsTheEndsOfTheList) {
  // 41 levels, ascents at once only: 41 points, the 21st dropped.
  plan::PlanInput in = rebreather_plan({gas(21, 0, PlannedGasUse::CcrDiluent)}, levels_at(41));
  in.config.contingencyConfig->includeCompleteProfile = false;
  const auto run = run_set(in);
  ASSERT_EQ(run->contingencies.size(), 40U);
  // The list runs from level 40 down to level 0, so position 19 is level 40 - 19 = 21. Level 20 is
  // dropped, and the next entry is level 19, the first of the kept tail.
  EXPECT_EQ(run->contingencies[19].id, "o2fail:abort:l21:g0");
  EXPECT_EQ(run->contingencies[20].id, "o2fail:abort:l19:g0");
  // The note about the cap comes first, followed by the usual guidance and summary.
  ASSERT_EQ(run->issues.size(), 3U);
  EXPECT_EQ(run->issues[0].code, PlanIssueCode::ContingencyScenariosCapped);
  EXPECT_EQ(run->issues[0].message,
            "1 contingency scenario(s) omitted - the set was capped at 40. The first 20 and the last 20 failure "
            "points of the list are kept.");

  // 40 points are all kept.
  in.levels.pop_back();
  // Two issues means guidance and summary only: exactly 40 points is not over the cap.
  EXPECT_EQ(run_set(in)->issues.size(), 2U);

  // 63 points: 40 planned and the loop dive, 41 planner runs.
  in.levels = levels_at(21);
  in.config.contingencyConfig->includeCompleteProfile = true;
  in.config.contingencyConfig->exitTimeMin = 10;
  const auto capped = run_set(in);
  // 21 levels times three continuations is 63. The cap is applied before planning, so the 23
  // dropped points cost no planner runs.
  EXPECT_EQ(capped->fake.calls.size(), 41U);
  EXPECT_EQ(capped->contingencies.size(), 40U);
  EXPECT_EQ(capped->issues[0].message.substr(0, 37), "23 contingency scenario(s) omitted - ");
}

TEST(ContingencySet, FailedPointsAreReportedInOrder) {
  // A 10/50 diluent is hypoxic shallower than 5.8 m: points at 3, 4 and 5 m
  // cannot be flown. An air plug can, so the set is still summarised.
  plan::PlanInput in = rebreather_plan({gas(10, 50, PlannedGasUse::CcrDiluent), gas(21, 0, PlannedGasUse::DiluentBailout)},
                                          {level(5, 10), level(4, 10), level(3, 10)});
  in.config.contingencyConfig->includeCompleteProfile = false;
  // Both gases on three levels give six points, of which the three on 10/50 fail and the three on
  // air are planned.
  in.config.contingencyConfig->loopGasIndices = {0, 1};
  const auto run = run_set(in);
  ASSERT_EQ(run->contingencies.size(), 3U);
  std::vector<std::string> failed;
  for (const auto& issue : run->issues) {
    // The first 40 characters end right after the depth, which leaves the reason out of the
    // comparison.
    if (issue.code == PlanIssueCode::ContingencyScenarioFailed) failed.push_back(issue.message.substr(0, 40));
  }
  // The immediate ascents run from the last level to the first, so the depths are reported as 3, 4
  // and 5 m.
  EXPECT_EQ(failed, (std::vector<std::string>{"On 10/50 the loop does not work at 3 m: ", "On 10/50 the loop does not work at 4 m: ",
                                              "On 10/50 the loop does not work at 5 m: "}));
  // Failures are listed before the guidance and the summary, and one failing point does not stop
  // the others.
  EXPECT_EQ(plan::test::codes(run->issues),
            (std::vector<PlanIssueCode>{PlanIssueCode::ContingencyScenarioFailed, PlanIssueCode::ContingencyScenarioFailed,
                                        PlanIssueCode::ContingencyScenarioFailed,
                                        PlanIssueCode::ContingencyWorstCaseGuidance,
                                        PlanIssueCode::ContingencyWorstCaseSummary}));
}

// ---------------------------------------------------------------------------
// The worst contingencies

plan::CcrBailoutScenario scored(double tts_min, std::vector<double> high_l) {
  // Just the two things the choice looks at: time to the surface, and the high end of each gas
  // figure.
  plan::CcrBailoutScenario c;
  c.output.summary.ttsMin = tts_min;
  for (double high : high_l) {
    plan::GasFigure f;
    f.volumeHighL = high;
    c.detail.gasFigures.push_back(f);
  }
  return c;
}

TEST(WorstContingencies, LaterWinsTiesAndValuesThatDoNotCompare) {
  // With no contingency there is no worst one, so the result is empty and not index 0.
  EXPECT_FALSE(worst_contingencies({}));
  struct Case {
    std::vector<plan::CcrBailoutScenario> set;
    std::size_t deco, gas;
    double litres;
  };
  // Gas takes the largest figure of each contingency, so 900 wins with a 50 beside it. In the
  // third row the times 50, NaN, 10 end at index 2: NaN replaces 50, and then 10 replaces NaN. Its
  // volumes all count as 0, as a NaN, a missing or a negative figure does, and the last of the
  // ties wins. In the fourth row the NaN figure is ignored, and 150 does not beat 200.
  const std::vector<Case> cases{
      {{scored(30, {100}), scored(40, {900, 50}), scored(20, {300})}, 1, 1, 900},
      {{scored(30, {100}), scored(30, {100})}, 1, 1, 100},
      {{scored(50, {kNaN}), scored(kNaN, {}), scored(10, {-5})}, 2, 2, 0},
      {{scored(kNaN, {200}), scored(5, {kNaN, 150})}, 1, 0, 200},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto worst = worst_contingencies(cases[i].set);
    ASSERT_TRUE(worst) << i;
    EXPECT_EQ(worst->decompression, cases[i].deco) << i;
    EXPECT_EQ(worst->gas, cases[i].gas) << i;
    EXPECT_EQ(worst->gas_litres, cases[i].litres) << i;
  }
}

// ---------------------------------------------------------------------------
// On the real engine

plan::PlanInput ccr_fixture_with_contingencies() {
  // The plan is taken from a shared fixture that has no contingency settings, so they are added to
  // the text before parsing and the fixture stays as it is for other tests.
  std::ifstream file(std::string(QV_SOURCE_DIR) + "/tests/fixtures/plan_ccr_bailout.json");
  std::stringstream text;
  text << file.rdbuf();
  std::string body = text.str();
  const std::string flag = "\"ccrMode\": true,";
  const std::size_t at = body.find(flag);
  EXPECT_NE(at, std::string::npos);
  // The insertion goes behind the comma of the flag and ends in a comma itself, which keeps the
  // JSON valid. It depends on the exact spacing of the flag, hence the check before it.
  body.insert(at + flag.size(), " \"contingencyConfig\": {\"enabled\": true},");
  auto document = json::parse(body);
  EXPECT_TRUE(document.ok());
  auto input = plan::deserialize_plan_input(*document->find("input"));
  EXPECT_TRUE(input.ok());
  return std::move(input).value();
}

TEST(ContingencySet, RealEngineOnTheRebreatherFixture) {
  const plan::PlanInput in = ccr_fixture_with_contingencies();
  std::vector<plan::PlanIssue> issues;
  // No planners are passed, so the real engines do the planning.
  const auto contingencies = ccr_failure_scenarios(in, issues);
  ASSERT_FALSE(contingencies.empty());
  for (const auto& c : contingencies) {
    SCOPED_TRACE(c.id);
    EXPECT_FALSE(c.output.summary.unresolvable);
    EXPECT_EQ(c.atDepthM, 70);
    // After the failure the plan flies the failed loop.
    bool flown = false;
    for (const auto& step : c.output.steps) {
      // Rows within 1e-9 min of the failure are not judged either way, because the row at the
      // failure itself may belong to either side.
      if (step.timeMin > c.atMin + 1e-9 && step.loopMode) flown = true;
      if (step.timeMin < c.atMin - 1e-9) {
        EXPECT_FALSE(step.loopMode) << step.timeMin;
      }
    }
    EXPECT_TRUE(flown);
    for (const auto& issue : c.output.warnings) {
      EXPECT_EQ(issue.scope, plan::PlanIssueScope(plan::scope::Contingency{c.id, c.label})) << issue.message;
    }
    // The plug gas is priced against its cylinder; the oxygen cylinder
    // follows unless it is the plug.
    ASSERT_FALSE(c.detail.gasFigures.empty());
    EXPECT_EQ(c.detail.gasFigures[0].gasIndex, c.plugGasIndex);
    EXPECT_GT(c.detail.gasFigures[0].volumeHighL, 0);
    EXPECT_EQ(c.detail.gasFigures.size(), c.plugGasIndex == 1 ? 1U : 2U);
  }
  // The 10/60 diluent at the end of the level, by hand: handed off to open
  // circuit at 6 m; its 3 L cylinder gets a verdict.
  const auto diluent = std::find_if(contingencies.begin(), contingencies.end(),
                                    [](const auto& c) { return c.id == "o2fail:abort:l0:g0"; });
  // The iterator is dereferenced next, so a missing id has to stop the test here.
  ASSERT_NE(diluent, contingencies.end());
  EXPECT_EQ(diluent->label, "O₂ fails at 70 m, end of the level - manual on 10/60");
  EXPECT_EQ(diluent->detail.handoffDepthM, 6.0);
  EXPECT_NE(diluent->detail.gasFigures[0].verdict, GasVerdict::Unknown);

  std::size_t guidance = 0;
  std::size_t summary = 0;
  for (const auto& issue : issues) {
    guidance += issue.code == PlanIssueCode::ContingencyWorstCaseGuidance;
    summary += issue.code == PlanIssueCode::ContingencyWorstCaseSummary;
  }
  // Both are raised once for the set, not once for each contingency.
  EXPECT_EQ(guidance, 1U);
  EXPECT_EQ(summary, 1U);
  EXPECT_EQ(issues.back().code, PlanIssueCode::ContingencyWorstCaseSummary);
  // The summary names the contingencies the bailout answer will name.
  const auto worst = worst_contingencies(contingencies);
  // The same choice is made again from the returned list, to check that the text and the indices
  // agree on which contingencies are worst.
  ASSERT_TRUE(worst);
  const std::string& text = issues.back().message;
  // Finding the text at position 0 means the message starts with it, so the decompression part
  // comes first and carries the full label.
  EXPECT_EQ(text.find("O₂ failure, worst case for decompression: " + contingencies[worst->decompression].label +
                      " - TTS "),
            0U);
  EXPECT_NE(text.find("Worst case for gas: " + contingencies[worst->gas].label + " - up to "), std::string::npos);
}

}  // namespace
}  // namespace quorvane::scenarios
