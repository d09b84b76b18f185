/*
 * Pins the constants of the seven Thalmann parameter sets, so that an edited half-time, washout
 * factor, M-value or slope shows up as a failed test. The sets are reached in three ways: by
 * variant at run time, by walking the catalogue, and as compile-time row arrays. Expected numbers
 * are written out here and compared exactly; M-values are also recomputed from feet of sea water.
 * Further tests tie the three routes together by comparing storage addresses, and check which rows
 * different sets have in common. The tests share no mutable state and can run in any order.
 */
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "deco/thalmann_kinetics.hpp"
#include "deco/thalmann_sets.hpp"

namespace quorvane::deco {
namespace {

// Drives the loop over fields that hold the same value in all sets. The list is kept by hand, so a
// new variant is not covered until it is added here. Its order differs from the catalogue's, so an
// index into one does not fit the other.
constexpr ThalmannVariant kAllVariants[] = {ThalmannVariant::VVal79,     ThalmannVariant::XValHe8023,
                                            ThalmannVariant::XValHe9023, ThalmannVariant::XValHe8040,
                                            ThalmannVariant::XValHe9040, ThalmannVariant::XValHe8050,
                                            ThalmannVariant::XValHe9050};

// The compartment count is checked by two routes, the size of the set's rows and the separate
// count function, because the two must agree for each variant.
TEST(ThalmannSets, VariantSelectsSetIdAndCompartmentCount) {
  struct Case {
    ThalmannVariant variant;
    std::string_view id;
    std::size_t count;
  };
  const Case cases[] = {
      {ThalmannVariant::VVal79, "VVal-79", 9},           {ThalmannVariant::XValHe8023, "XVal-He-8_023", 3},
      {ThalmannVariant::XValHe9023, "XVal-He-9_023", 5}, {ThalmannVariant::XValHe8040, "XVal-He-8_040", 3},
      {ThalmannVariant::XValHe9040, "XVal-He-9_040", 5}, {ThalmannVariant::XValHe8050, "XVal-He-8_050", 3},
      {ThalmannVariant::XValHe9050, "XVal-He-9_050", 5},
  };
  for (const Case& c : cases) {
    const ThalmannParameterSet& set = thalmann_parameter_set(c.variant);
    EXPECT_EQ(set.id, c.id);
    EXPECT_EQ(set.compartments.size(), c.count) << c.id;
    EXPECT_EQ(thalmann_compartment_count(c.variant), c.count) << c.id;
  }
}

// Comparing whole vectors fixes order and length together: a missing, repeated or moved set fails.
TEST(ThalmannSets, CatalogueListsVVal79ThenHe8ThenHe9) {
  std::vector<std::string_view> ids;
  for (const ThalmannParameterSet& set : kThalmannCatalogue) ids.push_back(set.id);
  EXPECT_EQ(ids, (std::vector<std::string_view>{"VVal-79", "XVal-He-8_023", "XVal-He-8_040", "XVal-He-8_050",
                                                 "XVal-He-9_023", "XVal-He-9_040", "XVal-He-9_050"}));
}

TEST(ThalmannSets, DescriptiveFields) {
  const ThalmannParameterSet& vval = thalmann_parameter_set(ThalmannVariant::VVal79);
  // VVal-79 has no PDCS figure, so the field is empty rather than zero; code reading it has to
  // test for a value first.
  EXPECT_FALSE(vval.pdcs_percent.has_value());
  EXPECT_EQ(vval.name, "VVal-79 (Air/N₂-O₂)");
  EXPECT_EQ(vval.category, "Air / N₂-O₂ OC");
  struct Case {
    ThalmannVariant variant;
    double pdcs;
    std::string_view name;
  };
  const Case cases[] = {
      {ThalmannVariant::XValHe8023, 2.3, "XVal-He-8_023 (He-O₂ CCR, 2.3%)"},
      {ThalmannVariant::XValHe8040, 4.0, "XVal-He-8_040 (He-O₂ CCR, 4.0%)"},
      {ThalmannVariant::XValHe8050, 5.0, "XVal-He-8_050 (He-O₂ CCR, 5.0%)"},
      {ThalmannVariant::XValHe9023, 2.3, "XVal-He-9_023 (He-O₂ CCR, 2.3%)"},
      {ThalmannVariant::XValHe9040, 4.0, "XVal-He-9_040 (He-O₂ CCR, 4.0%)"},
      {ThalmannVariant::XValHe9050, 5.0, "XVal-He-9_050 (He-O₂ CCR, 5.0%)"},
  };
  for (const Case& c : cases) {
    const ThalmannParameterSet& set = thalmann_parameter_set(c.variant);
    // Must come before the dereference below. A failed ASSERT leaves the whole test, so the
    // remaining cases and the checks after the loop are then not run.
    ASSERT_TRUE(set.pdcs_percent.has_value()) << c.name;
    EXPECT_EQ(*set.pdcs_percent, c.pdcs);
    EXPECT_EQ(set.name, c.name);
    EXPECT_EQ(set.category, "He-O₂ CCR (1.3 atm PO₂)");
  }
  for (ThalmannVariant v : kAllVariants) {
    EXPECT_EQ(thalmann_parameter_set(v).reserved_zero, 0.0);
    EXPECT_EQ(thalmann_parameter_set(v).reserved_three_hundred, 300.0);
    EXPECT_FALSE(thalmann_parameter_set(v).description.empty());
  }
  // Only the opening of this text and the ending of the next are pinned; the wording between can
  // change without failing here.
  EXPECT_TRUE(thalmann_parameter_set(ThalmannVariant::XValHe8040)
                  .description.starts_with("3-compartment He-O₂ CCR parameter set for accelerated decompression at "
                                           "4 % PDCS (NEDU TR 18-05, 2018)."));
  EXPECT_TRUE(thalmann_parameter_set(ThalmannVariant::XValHe9050)
                  .description.ends_with("Intended for extended single dives under special authority."));
}

// Every stored number, bit for bit, as the published tables give it.
struct RowCase {
  ThalmannVariant variant;
  // Zero-based position in the set's rows, which is how a row is identified: half-times are not
  // unique within a set.
  std::size_t row;
  // One number for both gases: the test compares it with the nitrogen and the helium half-time,
  // and does the same with the washout factor.
  double half_time;
  double washout;
  double m0_fsw;
  double m0_bar;
  double slope;
};

// The three He-9 sets agree in rows 0 to 3 and differ only in row 4, so a change to one of those
// shared rows has to be made three times here.
const RowCase kXValRows[] = {
    {ThalmannVariant::XValHe8023, 0, 10, 1, 66.016, 2.026991272727273, 1},
    {ThalmannVariant::XValHe8023, 1, 20, 0.67, 82.825, 2.543103977272727, 1},
    {ThalmannVariant::XValHe8023, 2, 210, 1, 34.165, 1.0490207954545454, 1},
    {ThalmannVariant::XValHe8040, 0, 10, 1, 70.82, 2.1744959090909086, 1},
    {ThalmannVariant::XValHe8040, 1, 20, 0.67, 83.204, 2.5547409999999995, 1},
    {ThalmannVariant::XValHe8040, 2, 200, 1, 38.274, 1.1751857727272728, 1.188},
    {ThalmannVariant::XValHe8050, 0, 10, 1, 71.5, 2.195375, 1},
    {ThalmannVariant::XValHe8050, 1, 20, 0.67, 83.171, 2.55372775, 1},
    {ThalmannVariant::XValHe8050, 2, 190, 1, 40.437, 1.2415997045454543, 1.31},
    {ThalmannVariant::XValHe9023, 0, 10, 1, 85.0, 2.6098863636363636, 1},
    {ThalmannVariant::XValHe9023, 1, 20, 2, 64.0, 1.965090909090909, 1},
    {ThalmannVariant::XValHe9023, 2, 20, 0.67, 83.0, 2.5484772727272724, 1},
    {ThalmannVariant::XValHe9023, 3, 120, 1, 41.731, 1.2813313863636364, 2},
    {ThalmannVariant::XValHe9023, 4, 210, 1, 34.165, 1.0490207954545454, 1},
    {ThalmannVariant::XValHe9040, 0, 10, 1, 85.0, 2.6098863636363636, 1},
    {ThalmannVariant::XValHe9040, 1, 20, 2, 64.0, 1.965090909090909, 1},
    {ThalmannVariant::XValHe9040, 2, 20, 0.67, 83.0, 2.5484772727272724, 1},
    {ThalmannVariant::XValHe9040, 3, 120, 1, 41.731, 1.2813313863636364, 2},
    {ThalmannVariant::XValHe9040, 4, 200, 1, 38.274, 1.1751857727272728, 1.188},
    {ThalmannVariant::XValHe9050, 0, 10, 1, 85.0, 2.6098863636363636, 1},
    {ThalmannVariant::XValHe9050, 1, 20, 2, 64.0, 1.965090909090909, 1},
    {ThalmannVariant::XValHe9050, 2, 20, 0.67, 83.0, 2.5484772727272724, 1},
    {ThalmannVariant::XValHe9050, 3, 120, 1, 41.731, 1.2813313863636364, 2},
    {ThalmannVariant::XValHe9050, 4, 190, 1, 40.437, 1.2415997045454543, 1.31},
};

TEST(ThalmannSets, XValRowsAreThePublishedNumbers) {
  for (const RowCase& c : kXValRows) {
    const ThalmannParameterSet& set = thalmann_parameter_set(c.variant);
    // Guards the index on the next line: reading past the end of the rows would be undefined
    // behaviour, not a test failure.
    ASSERT_LT(c.row, set.compartments.size());
    const ThalmannCompartment& r = set.compartments[c.row];
    SCOPED_TRACE(testing::Message() << set.id << " row " << c.row);
    EXPECT_EQ(r.n2_half_time_min, c.half_time);
    EXPECT_EQ(r.he_half_time_min, c.half_time);
    EXPECT_EQ(r.n2_washout_factor, c.washout);
    EXPECT_EQ(r.he_washout_factor, c.washout);
    EXPECT_EQ(r.m0_bar, c.m0_bar);
    // Exact equality depends on the parentheses: 1.01325 / 33 is rounded first and then
    // multiplied, and another order could change the last bit. For 71.5 fsw this gives 2.195375
    // bar.
    EXPECT_EQ(c.m0_fsw * (1.01325 / 33), c.m0_bar);
    EXPECT_EQ(r.m_slope, c.slope);
  }
}

TEST(ThalmannSets, VVal79RowsAreThePublishedNumbers) {
  struct Case {
    double n2_half_time;
    double he_half_time;
    double m0_fsw;
    double m0_bar;
  };
  // Unlike the XVal rows, the two gases differ here: each helium half-time is the nitrogen one
  // divided by 2.65, for example 5 / 2.65 = 1.8868 minutes.
  const Case cases[] = {
      {5, 1.8867924528301887, 99.3, 3.0489613636363635},  {10, 3.7735849056603774, 87.7, 2.692788636363636},
      {20, 7.547169811320755, 78.0, 2.3949545454545453},   {40, 15.09433962264151, 56.0, 1.7194545454545453},
      {80, 30.18867924528302, 48.5, 1.4891704545454545},   {120, 45.28301886792453, 45.5, 1.3970568181818181},
      {160, 60.37735849056604, 44.5, 1.3663522727272726},  {200, 75.47169811320755, 44.0, 1.351},
      {240, 90.56603773584906, 43.5, 1.3356477272727272},
  };
  const auto rows = thalmann_parameter_set(ThalmannVariant::VVal79).compartments;
  // The loop below runs to a fixed 9, so the size has to be settled before any row is read.
  ASSERT_EQ(rows.size(), 9u);
  for (std::size_t i = 0; i < 9; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].n2_half_time_min, cases[i].n2_half_time);
    EXPECT_EQ(rows[i].he_half_time_min, cases[i].he_half_time);
    // Washout factors and slope are 1 in all nine rows, which is why the case table has no columns
    // for them.
    EXPECT_EQ(rows[i].n2_washout_factor, 1.0);
    EXPECT_EQ(rows[i].he_washout_factor, 1.0);
    EXPECT_EQ(rows[i].m0_bar, cases[i].m0_bar);
    EXPECT_EQ(cases[i].m0_fsw * (1.01325 / 33), cases[i].m0_bar);
    EXPECT_EQ(rows[i].m_slope, 1.0);
  }
}

// The variant is a template parameter because the row lookup needs it at compile time. Addresses
// are compared, not values: a second array with equal numbers would fail.
template <ThalmannVariant V>
void expect_catalogue_holds_compile_time_rows_of() {
  EXPECT_EQ(thalmann_parameter_set(V).compartments.data(), thalmann_rows<V>().data()) << thalmann_parameter_set(V).id;
}

// The comma fold makes one call per variant, from left to right. A failure names its set through
// the id in the message, since all calls share one source line.
template <ThalmannVariant... Vs>
void expect_catalogue_holds_compile_time_rows() {
  (expect_catalogue_holds_compile_time_rows_of<Vs>(), ...);
}

TEST(ThalmannSets, CatalogueAndCompileTimeRowsAreTheSameArrays) {
  expect_catalogue_holds_compile_time_rows<ThalmannVariant::VVal79, ThalmannVariant::XValHe8023,
                                           ThalmannVariant::XValHe9023, ThalmannVariant::XValHe8040,
                                           ThalmannVariant::XValHe9040, ThalmannVariant::XValHe8050,
                                           ThalmannVariant::XValHe9050>();
}

// Exact comparison of the six fields one by one; a field added to the compartment type is ignored
// until it is added here.
bool same_row(const ThalmannCompartment& a, const ThalmannCompartment& b) {
  return a.n2_half_time_min == b.n2_half_time_min && a.n2_washout_factor == b.n2_washout_factor &&
         a.he_half_time_min == b.he_half_time_min && a.he_washout_factor == b.he_washout_factor && a.m0_bar == b.m0_bar &&
         a.m_slope == b.m_slope;
}

// The slow row is the last in each set, index 4 in He-9 and index 2 in He-8. For the 023 pair both
// hold 210 minutes and 1.0490207954545454 bar, so changing one set alone breaks the match.
TEST(ThalmannSets, He9SetsShareTheirSlowRowWithTheHe8SetOfTheSameTarget) {
  EXPECT_TRUE(same_row(kXValHe9023Rows[4], kXValHe8023Rows[2]));
  EXPECT_TRUE(same_row(kXValHe9040Rows[4], kXValHe8040Rows[2]));
  EXPECT_TRUE(same_row(kXValHe9050Rows[4], kXValHe8050Rows[2]));
  // The two 20-minute compartments are separate rows.
  EXPECT_EQ(kXValHe9023Rows[1].n2_half_time_min, kXValHe9023Rows[2].n2_half_time_min);
  // With equal half-times, the washout factor (2 against 0.67) and the M-value (64 against 83 fsw)
  // tell the two rows apart.
  EXPECT_NE(kXValHe9023Rows[1].n2_washout_factor, kXValHe9023Rows[2].n2_washout_factor);
  EXPECT_NE(kXValHe9023Rows[1].m0_bar, kXValHe9023Rows[2].m0_bar);
}

TEST(ThalmannSets, DerivedRatesMatchThePublishedConstants) {
  // Washout of the factor-2 row equals the 10-minute rate; the 0.67 row and
  // the plain 20-minute rate as published.
  const ThalmannCompartment& fast_washout = kXValHe9023Rows[1];
  // Exact equality holds because 20 is twice 10: halving and doubling a double only shifts its
  // exponent, so 2 * (ln 2 / 20) has the same bits as ln 2 / 10.
  EXPECT_EQ(fast_washout.n2_washout_factor * (kLn2 / fast_washout.n2_half_time_min), kLn2 / 10.0);
  EXPECT_EQ(fast_washout.n2_washout_factor * (kLn2 / fast_washout.n2_half_time_min), 0.06931471805599453);
  const ThalmannCompartment& reduced = kXValHe8023Rows[1];
  EXPECT_EQ(kLn2 / reduced.n2_half_time_min, 0.03465735902799726);
  // The factor scales the rate, not the half-time: 0.67 * 0.034657 gives 0.023220 per minute, a
  // slower washout than the plain 20-minute rate.
  EXPECT_EQ(reduced.n2_washout_factor * (kLn2 / reduced.n2_half_time_min), 0.023220430548758168);
}

}  // namespace
}  // namespace quorvane::deco
