/*
 * Checks the Thalmann models at two levels: the typed model classes, whose state holds fixed
 * arrays of nitrogen and helium tensions, and the variant-tagged state, which holds vectors and
 * picks its model at run time. A state starts saturated at the surface, is changed in place by
 * advance, ramp or surface interval, and is then read by the reports and ceilings. Many expected
 * values come from the lem functions or from a second model call, and several are compared
 * exactly, so the order of the arithmetic matters.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <optional>
#include <vector>

#include "deco/model.hpp"
#include "deco/site.hpp"
#include "deco/thalmann_model.hpp"
#include "plan/quantities.hpp"

namespace quorvane::deco {
namespace {

constexpr double kSurface = 1.01325;
constexpr double kSalt = 0.1005181625;
// (1.01325 − 0.0627) × 0.7902, the nitrogen tension of tissue saturated at kSurface.
constexpr double kSurfaceN2 = 0.75112461;

// The fields are the actual surface pressure, the surface pressure used for planning and the bar
// per metre. Here the first two are equal.
SitePressures sea_level() { return SitePressures{kSurface, kSurface, kSalt}; }

// The one row carrying a flag (rows.size() when none; a second one fails).
std::size_t flagged_row(const std::vector<plan::CompartmentReport>& rows, bool plan::CompartmentReport::*flag) {
  // The row count serves as "not found", since no row can have that index.
  std::size_t found = rows.size();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!(rows[i].*flag)) continue;
    // Holds for the first flagged row because found is still the row count. A second flagged row
    // makes the check fail.
    EXPECT_EQ(found, rows.size()) << "two flagged rows";
    found = i;
  }
  return found;
}
// Leading is the row with the highest saturationPercent.
std::size_t leading_row(const std::vector<plan::CompartmentReport>& rows) {
  return flagged_row(rows, &plan::CompartmentReport::isLeading);
}
// Controlling is the row with the highest gfPercent, which can differ from the leading row: at the
// surface VVal-79 leads with row 8 but is controlled by row 0.
std::size_t controlling_row(const std::vector<plan::CompartmentReport>& rows) {
  return flagged_row(rows, &plan::CompartmentReport::isControlling);
}

// Gives each compartment the same tensions, so differences between rows come from the parameter
// set alone.
template <class Model>
typename Model::State total_everywhere(double n2, double he = 0.0) {
  typename Model::State s;
  s.n2.fill(n2);
  s.he.fill(he);
  return s;
}

TEST(ThalmannModel, SurfaceStateAndCounts) {
  EXPECT_EQ(VVal79Model::kCompartmentCount, 9u);
  EXPECT_EQ(XValHe8023Model::kCompartmentCount, 3u);
  EXPECT_EQ(XValHe9050Model::kCompartmentCount, 5u);
  const auto s = VVal79Model{}.surface_state(kSurface);
  for (std::size_t i = 0; i < 9; ++i) {
    EXPECT_NEAR(s.n2[i], kSurfaceN2, 1e-15);
    EXPECT_EQ(s.he[i], 0.0);
  }
  // The instances compute with the catalogue's own rows.
  EXPECT_EQ(XValHe9040Model::rows().data(), thalmann_parameter_set(ThalmannVariant::XValHe9040).compartments.data());
}

// ---------------------------------------------------------------------------
// Compartment reports

struct ReportRow {
  double m_value;
  // Total inert gas tension as a percentage of the M-value, for example 0.75112461 / 1.335648 =
  // 56.2367 %.
  double saturation;
  // (tension − ambient) / (M − ambient) in percent, negative while the tissue is below ambient
  // pressure.
  double gf;
};

// NaN in an expected value means "not asserted".
void expect_near_unless_any(double actual, double expected, double tolerance) {
  // Must come first, because a comparison with NaN fails whatever the actual value is.
  if (std::isnan(expected)) return;
  EXPECT_NEAR(actual, expected, tolerance);
}

// Compares a whole report row by row, then its two flags. The tolerances are half a unit of the
// last decimal given: six decimals for M-values, four for percentages.
void expect_report(const std::vector<plan::CompartmentReport>& rows, const std::vector<ReportRow>& expected,
                   std::size_t leading, std::size_t controlling) {
  // Stops this helper before the loop could index past the shorter list.
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "row " << i);
    EXPECT_EQ(rows[i].compartment, i);
    expect_near_unless_any(rows[i].mValue, expected[i].m_value, 5e-7);
    expect_near_unless_any(rows[i].saturationPercent, expected[i].saturation, 5e-5);
    expect_near_unless_any(rows[i].gfPercent, expected[i].gf, 5e-5);
  }
  EXPECT_EQ(leading_row(rows), leading);
  EXPECT_EQ(controlling_row(rows), controlling);
}

constexpr double kAny = std::numeric_limits<double>::quiet_NaN();

TEST(ThalmannReport, VVal79SurfaceSaturated) {
  const VVal79Model model;
  const auto s = model.surface_state(kSurface);
  // Row 0: (0.75112461 − 1.01325) / (3.048961 − 1.01325) = −12.8764 %. This is the value nearest
  // to zero, so row 0 controls.
  const auto at_surface = model.compartment_report(s, kSurface, sea_level());
  expect_report(at_surface,
                {{kAny, 24.6354, -12.8764},
                 {kAny, 27.8939, -15.6070},
                 {kAny, 31.3628, -18.9712},
                 {kAny, 43.6839, -37.1175},
                 {kAny, 50.4391, -55.0776},
                 {kAny, 53.7648, -68.2962},
                 {kAny, 54.9730, -74.2350},
                 {kAny, 55.5977, -77.6093},
                 {kAny, 56.2367, -81.3050}},
                8, 0);
  const double half_times[] = {5, 10, 20, 40, 80, 120, 160, 200, 240};
  for (std::size_t i = 0; i < 9; ++i) {
    // At the planning surface pressure the depth part of the line is zero, so the M-value is
    // m0_bar exactly.
    EXPECT_EQ(at_surface[i].mValue, kVVal79Rows[i].m0_bar);
    EXPECT_EQ(at_surface[i].halfTimeMin, half_times[i]);
    EXPECT_EQ(at_surface[i].n2Loading, s.n2[i]);
    EXPECT_EQ(at_surface[i].heLoading, 0.0);
  }

  // Each VVal-79 line rises one for one with pressure: row 8 goes from 1.335648 by 4.0 − 1.01325 =
  // 2.98675 to 4.322398 bar.
  const auto at_4_bar = model.compartment_report(s, 4.0, sea_level());
  expect_report(at_4_bar,
                {{6.035711, kAny, kAny},
                 {5.679539, kAny, kAny},
                 {5.381705, kAny, kAny},
                 {4.706205, kAny, kAny},
                 {4.475920, kAny, kAny},
                 {4.383807, kAny, kAny},
                 {4.353102, kAny, kAny},
                 {4.337750, kAny, kAny},
                 {4.322398, 17.3775, kAny}},
                8, 0);
}

TEST(ThalmannReport, FiveCompartmentSets) {
  const SitePressures site = sea_level();
  {
    const XValHe9050Model model;
    const auto s = model.surface_state(kSurface);
    expect_report(model.compartment_report(s, kSurface, site),
                  {{2.6098863636363636, 28.78, -16.4174},
                   {1.965090909090909, 38.2234, -27.5388},
                   {2.5484772727272724, 29.4735, -17.0740},
                   {1.2813313863636364, 58.6206, -97.7783},
                   {1.2415997045454543, 60.4965, -114.7912}},
                  4, 0);
    // Here the slopes change the ranking. Row 3 has slope 2, so its M-value is 1.281331 + 2 ×
    // 2.98675 = 7.254831 and its gfPercent is the highest. Row 1 now has the lowest M-value and so
    // the highest saturation.
    expect_report(model.compartment_report(s, 4.0, site),
                  {{5.596636, kAny, kAny},
                   {4.951841, kAny, kAny},
                   {5.535227, kAny, kAny},
                   {7.254831, kAny, kAny},
                   {5.154242, kAny, kAny}},
                  1, 3);
  }
  {
    const XValHe9040Model model;
    const auto s = model.surface_state(kSurface);
    expect_report(model.compartment_report(s, kSurface, site),
                  {{kAny, 28.78, kAny}, {kAny, 38.2234, kAny}, {kAny, 29.4735, kAny}, {kAny, 58.6206, kAny},
                   {kAny, 63.9154, kAny}},
                  4, 0);
    // With the 040 slow row the M-value stays the lowest at 4 bar, so row 4 still leads, unlike in
    // the 050 set.
    expect_report(model.compartment_report(s, 4.0, site),
                  {{kAny, kAny, kAny}, {kAny, kAny, kAny}, {kAny, kAny, kAny}, {kAny, kAny, kAny},
                   {4.723445, kAny, kAny}},
                  4, 3);
  }
  {
    const XValHe9023Model model;
    const auto s = model.surface_state(kSurface);
    const auto rows = model.compartment_report(s, kSurface, site);
    // The slow row's M-value of 1.049021 bar is just 0.035771 above ambient, and this small
    // divisor turns −0.262125 bar into −732.79 %.
    expect_report(rows,
                  {{kAny, 28.78, -16.4174},
                   {kAny, 38.2234, -27.5388},
                   {kAny, 29.4735, -17.0740},
                   {kAny, 58.6206, -97.7783},
                   {kAny, 71.6025, -732.7916}},
                  4, 0);
    const double half_times[] = {10, 20, 20, 120, 210};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(rows[i].halfTimeMin, half_times[i]);
    // Row 3 (slope 2) rises twice as fast as the ambient pressure.
    const auto deep = model.compartment_report(s, kSurface + 3.0, site);
    EXPECT_EQ(deep[3].mValue, (3.0 + 3.0) + kXValHe9023Rows[3].m0_bar);
    EXPECT_NEAR(deep[3].mValue, 7.28, 5e-3);
    // Row 0 has slope 1: 2.61 + 3.0 = 5.61 bar.
    EXPECT_NEAR(deep[0].mValue, 5.61, 5e-3);
  }
}

TEST(ThalmannReport, ThreeCompartmentSets) {
  const SitePressures site = sea_level();
  const XValHe8023Model he8023;
  // This state is reused for the 040 and 050 models below, since surface saturation does not
  // depend on the set's rows and all three have three compartments.
  const auto s = he8023.surface_state(kSurface);
  const auto rows = he8023.compartment_report(s, kSurface, site);
  // The slow row 2 has the highest saturation and leads, while row 1 has the largest M-value and
  // controls.
  expect_report(rows, {{2.026991272727273, 37.0561, -25.8572},
                       {2.543103977272727, 29.5357, -17.1340},
                       {1.0490207954545454, 71.6025, -732.7916}},
                2, 1);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(rows[i].mValue, kXValHe8023Rows[i].m0_bar);

  // The slow row's line rises by its slope.
  EXPECT_NEAR(he8023.compartment_report(s, kSurface + 3.0, site)[2].mValue, 4.05, 5e-3);
  EXPECT_NEAR(XValHe8040Model{}.compartment_report(s, kSurface + 3.0, site)[2].mValue, 4.74, 5e-3);
  // Slope 1.31 over 3 bar adds 3.93 to 1.2416, giving 5.17 bar.
  EXPECT_NEAR(XValHe8050Model{}.compartment_report(s, kSurface + 3.0, site)[2].mValue, 5.17, 5e-3);
  EXPECT_EQ(XValHe8050Model{}.compartment_report(s, kSurface + 3.0, site)[2].mValue,
            1.31 * 3.0 + kXValHe8050Rows[2].m0_bar);
}

TEST(ThalmannReport, GradientPercentNeedsAnMValueAboveAmbient) {
  // With PsPlan at or above the slow row's m0Bar − 0.001, M − P of a slope-1
  // row stays at most 0.001: gfPercent 0 at every depth, saturation still given.
  const XValHe8023Model model;
  const auto s = model.surface_state(kSurface);
  // PsPlan 1.1 lies above the slow row's m0_bar of about 1.049, so M − P is about −0.051 bar at
  // each of the pressures tried.
  const SitePressures site{1.1, 1.1, kSalt};
  for (double p : {1.1, 2.0, 5.0}) {
    const auto rows = model.compartment_report(s, p, site);
    EXPECT_EQ(rows[2].gfPercent, 0.0) << p;
    EXPECT_GT(rows[2].saturationPercent, 0.0) << p;
    // Row 0 starts at about 2.027 bar, well above ambient, so its gradient is still computed. The
    // zero belongs to the row and not to the whole report.
    EXPECT_NE(rows[0].gfPercent, 0.0) << p;
  }
}

TEST(ThalmannReport, TiesGoToTheLaterRow) {
  // Empty tissues: every saturation is 0, row 8 leads.
  const VVal79Model model;
  // With all tensions zero the M-values cannot break the tie, so the order of the rows decides.
  const auto empty = total_everywhere<VVal79Model>(0.0);
  EXPECT_EQ(leading_row(model.compartment_report(empty, kSurface, sea_level())), 8u);
  // Lines drawn from a surface pressure above every m0Bar: every gfPercent is 0
  // and row 8 controls.
  const SitePressures high{3.1, 3.1, kSalt};
  EXPECT_EQ(controlling_row(model.compartment_report(model.surface_state(kSurface), 3.1, high)), 8u);
}

TEST(ThalmannReport, SiteBelowSeaLevelDrawsLinesFromTheClampedSurface) {
  // Ps 1.2 bar, PsPlan 1.1 bar: M-values rise from 1.1 bar while P comes from 1.2.
  const VVal79Model model;
  const SitePressures site{1.2, 1.1, kSalt};
  const auto s = model.surface_state(1.1);
  // Ambient pressure at 0 m is the actual surface pressure, 1.2 bar, not the planning one.
  const double p = site.ambient_at(0.0);
  const auto rows = model.compartment_report(s, p, site);
  // 0.1 + 3.048961 = 3.148961 bar. Measuring the rise from 1.2 would give 3.048961 instead.
  EXPECT_EQ(rows[0].mValue, 1.0 * (1.2 - 1.1) + kVVal79Rows[0].m0_bar);
}

// ---------------------------------------------------------------------------
// The interface members

TEST(ThalmannModel, CeilingsIgnoreTheGradientFactor) {
  const VVal79Model model;
  const auto s = total_everywhere<VVal79Model>(2.5);
  // The second argument is the gradient factor. Two far apart values must give the same bits, so
  // the comparison is exact.
  EXPECT_EQ(model.ceiling_pressure(s, 0.3, kSurface), model.ceiling_pressure(s, 0.95, kSurface));
  // Row 8 sets it: 2.5 − 1.335648 + 1.01325 = 2.177602 bar, which is 11.5835 m at kSalt per metre.
  EXPECT_NEAR(model.ceiling_pressure(s, 0.3, kSurface), 2.1776023, 5e-8);
  EXPECT_NEAR(ceiling_depth(model, s, 0.3, sea_level()), 11.5835, 5e-5);
  // 1.3 bar is under the lowest m0_bar, so there is no ceiling and the depth is reported as 0.
  EXPECT_EQ(ceiling_depth(model, total_everywhere<VVal79Model>(1.3), 0.3, sea_level()), 0.0);
}

TEST(ThalmannModel, FirstStopAndSwitchCeilings) {
  const VVal79Model model;
  const SitePressures site = sea_level();
  // A ceiling 0.05 m deep calls for a first stop one increment deep, but a
  // switch there is not on the ceiling.
  auto shallow = model.surface_state(kSurface);
  // With slope 1 the excess over m0_bar passes straight into the ceiling pressure, so 0.05 × kSalt
  // becomes 0.05 m.
  shallow.n2[8] = kVVal79Rows[8].m0_bar + 0.05 * kSalt;
  ASSERT_TRUE(model.first_stop_ceiling(shallow, 1.0, site).has_value());
  EXPECT_NEAR(*model.first_stop_ceiling(shallow, 1.0, site), 0.05, 1e-9);
  // The last argument is the stop increment. The ceiling is rounded up to a multiple of it, so
  // 0.05 m already gives 3 m.
  EXPECT_EQ(first_stop_depth(model, shallow, 1.0, site, 3.0), 3.0);
  EXPECT_FALSE(model.switch_ceiling(shallow, 1.0, site).has_value());

  // Within 1e-6 bar of PsPlan: no first stop.
  auto tolerated = model.surface_state(kSurface);
  // Half of the 1e-6 bar tolerance. Unlike the case above, this excess must not be rounded up to a
  // 3 m stop.
  tolerated.n2[8] = kVVal79Rows[8].m0_bar + 0.5e-6;
  EXPECT_FALSE(model.first_stop_ceiling(tolerated, 1.0, site).has_value());
  EXPECT_EQ(first_stop_depth(model, tolerated, 1.0, site, 3.0), 0.0);

  // A real ceiling: both agree with the ceiling depth.
  const auto deep = total_everywhere<VVal79Model>(2.5);
  EXPECT_NEAR(*model.switch_ceiling(deep, 1.0, site), 11.5835, 5e-5);
  EXPECT_EQ(*model.switch_ceiling(deep, 1.0, site), *model.first_stop_ceiling(deep, 1.0, site));
  // 11.5835 m rounds up to the next multiple of 3.
  EXPECT_EQ(first_stop_depth(model, deep, 1.0, site, 3.0), 12.0);
}

TEST(ThalmannModel, AdvanceAndRampUseTheSetKinetics) {
  const XValHe9023Model model;
  auto s = model.surface_state(kSurface);
  auto expected = s;
  // The arguments are minutes, the inspired nitrogen and helium pressures, then the ambient
  // pressure. The direct lem_advance call below takes the same values in the same order.
  model.advance(s, 1.0, InertPressures{1.2, 2.0}, 4.0);
  lem_advance<5>(kXValHe9023Rows, expected.n2, expected.he, 1.0, 1.2, 2.0, 4.0);
  EXPECT_EQ(s, expected);

  // A ramp of 0.94 min is nine constant-pressure sub-steps at their middles.
  auto r = model.surface_state(kSurface);
  auto manual = r;
  // Inspired pressures and ambient pressure each go from a start to an end value, and all move
  // together over the 0.94 minutes.
  model.advance_ramp(r, 0.94, InertPressures{0.75, 0.0}, InertPressures{2.0, 1.5}, kSurface, 4.0);
  for (int i = 0; i < 9; ++i) {
    // The middle of sub-step i as a fraction of the ramp: for i = 0 it is (0 + 1/9) / 2 = 0.0556,
    // giving nitrogen 0.75 + 1.25 × 0.0556 = 0.8194 bar. The expression is written out like this
    // because the final comparison is exact and another form could round differently.
    const double f = (i / 9.0 + (i + 1) / 9.0) / 2.0;
    lem_advance<5>(kXValHe9023Rows, manual.n2, manual.he, 0.94 / 9.0, 0.75 + (2.0 - 0.75) * f,
                   0.0 + (1.5 - 0.0) * f, kSurface + f * (4.0 - kSurface));
  }
  EXPECT_EQ(r, manual);
}

TEST(ThalmannModel, SurfaceInterval) {
  const VVal79Model model;
  auto s = total_everywhere<VVal79Model>(2.0, 0.8);
  const auto before = s;
  // Zero and negative intervals must leave the state untouched, so both run before the one
  // comparison.
  model.surface_interval(s, 0.0, kSurface);
  model.surface_interval(s, -3.0, kSurface);
  EXPECT_EQ(s, before);
  model.surface_interval(s, 60.0, kSurface);
  // Compares neighbours, so the loop stops one row early. The order holds because half-times rise
  // from row to row and all rows start at equal tensions.
  for (std::size_t i = 0; i + 1 < 9; ++i) {
    EXPECT_LT(s.n2[i], s.n2[i + 1]) << "faster rows off-gas more";
    EXPECT_LT(s.he[i], 0.8);
  }
}

// ---------------------------------------------------------------------------
// The variant-tagged state

TEST(ThalmannTaggedState, InitBuildsTheVariantsLists) {
  struct Case {
    ThalmannVariant variant;
    std::size_t count;
  };
  const Case cases[] = {{ThalmannVariant::VVal79, 9},     {ThalmannVariant::XValHe8023, 3},
                        {ThalmannVariant::XValHe9023, 5}, {ThalmannVariant::XValHe8040, 3},
                        {ThalmannVariant::XValHe9040, 5}, {ThalmannVariant::XValHe8050, 3},
                        {ThalmannVariant::XValHe9050, 5}};
  for (const Case& c : cases) {
    const ThalmannTissueState s = init_thalmann_tissues(c.variant, kSurface);
    EXPECT_EQ(s.variant, c.variant);
    // Guards the indexing below, since these lists are vectors whose length depends on the
    // variant.
    ASSERT_EQ(s.n2.size(), c.count);
    ASSERT_EQ(s.he.size(), c.count);
    for (std::size_t i = 0; i < c.count; ++i) {
      EXPECT_NEAR(s.n2[i], kSurfaceN2, 1e-15);
      EXPECT_EQ(s.he[i], 0.0);
    }
  }
}

// Copies a model's fixed arrays into the vector form and adds the model's own variant, so results
// of both levels can be compared with ==.
template <class Model>
ThalmannTissueState tagged(const typename Model::State& s) {
  return ThalmannTissueState{Model::kVariant, {s.n2.begin(), s.n2.end()}, {s.he.begin(), s.he.end()}};
}

TEST(ThalmannTaggedState, SurfaceIntervalUsesTheStatesOwnSet) {
  const auto loaded = total_everywhere<XValHe9040Model>(2.2, 1.4);
  ThalmannTissueState s = tagged<XValHe9040Model>(loaded);
  thalmann_surface_interval(s, 45.0, kSurface);

  auto as_040 = loaded;
  XValHe9040Model{}.surface_interval(as_040, 45.0, kSurface);
  EXPECT_EQ(s, tagged<XValHe9040Model>(as_040));

  // The 050 set also has five compartments, so choosing it by mistake would pass any length check.
  // The slow row's tension is what tells the sets apart.
  auto as_050 = loaded;
  XValHe9050Model{}.surface_interval(as_050, 45.0, kSurface);
  EXPECT_NE(s.n2[4], as_050.n2[4]);

  ThalmannTissueState unchanged = tagged<XValHe9040Model>(loaded);
  thalmann_surface_interval(unchanged, 0.0, kSurface);
  EXPECT_EQ(unchanged, tagged<XValHe9040Model>(loaded));
}

TEST(ThalmannTaggedState, RampMatchesTheModelRamp) {
  const XValHe8050Model model;
  auto direct = model.surface_state(kSurface);
  ThalmannTissueState s = init_thalmann_tissues(ThalmannVariant::XValHe8050, kSurface);
  // This call takes plain numbers: nitrogen and helium at the start, both at the end, ambient
  // start and end, and the minutes last. The model's own ramp takes the minutes right after the
  // state.
  advance_tissues_ramp(s, 0.75, 0.0, 1.1, 2.3, kSurface, 5.0, 2.0);
  model.advance_ramp(direct, 2.0, InertPressures{0.75, 0.0}, InertPressures{1.1, 2.3}, kSurface, 5.0);
  EXPECT_EQ(s, tagged<XValHe8050Model>(direct));
}

TEST(ThalmannTaggedState, ShortListsAreAProgramFault) {
  ThalmannTissueState s = init_thalmann_tissues(ThalmannVariant::XValHe8023, kSurface);
  // Changing the tag leaves the lists as they are, so the variant and the list lengths no longer
  // agree.
  s.variant = ThalmannVariant::XValHe9023;  // five-compartment set, three tensions
  EXPECT_THROW(thalmann_surface_interval(s, 10.0, kSurface), plan::InvariantViolation);
  // The ramp must check the lengths too, as it is a separate entry point to the same state.
  EXPECT_THROW(advance_tissues_ramp(s, 0.7, 0, 0.7, 0, 1, 1, 1.0), plan::InvariantViolation);
}

TEST(ThalmannModel, VisitSelectsTheModelOfAVariant) {
  // Relies on the seven variants being numbered 0 to 6 without gaps. A new variant needs a higher
  // bound here to be covered.
  for (int v = 0; v < 7; ++v) {
    const auto variant = static_cast<ThalmannVariant>(v);
    const std::size_t count =
        visit_thalmann_model(variant, [](const auto& model) { return std::decay_t<decltype(model)>::kCompartmentCount; });
    // The compartment count known from the model type must agree with the one looked up by variant
    // at run time.
    EXPECT_EQ(count, thalmann_compartment_count(variant));
    const ThalmannVariant seen =
        visit_thalmann_model(variant, [](const auto& model) { return std::decay_t<decltype(model)>::kVariant; });
    // The count alone could not tell apart sets of equal size, so the variant itself is checked as
    // well.
    EXPECT_EQ(seen, variant);
  }
}

}  // namespace
}  // namespace quorvane::deco
