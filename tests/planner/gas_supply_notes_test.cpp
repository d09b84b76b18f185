/*
 * Checks how gas shortages turn into the sentences a diver reads. Ledger verdicts and the loop gas
 * budget both feed one list of issues, which the tests compare by code, by order and by exact
 * text. The smaller helpers for the bar suffix and the loop note are also tested alone, since
 * their rounding shows up in the full messages. Results are built by hand, so no schedule is
 * computed here.
 */
#include "planner/gas_supply_notes.hpp"

#include <gtest/gtest.h>

#include "support/schedule_fixture.hpp"

using namespace quorvane::plan;

namespace quorvane::planner {
namespace {

using test::codes;

// Sets no shortfall or margin; each test fills in just the figures its verdict needs. The rule
// name matters only for IntoReserve, whose message quotes it.
GasLedgerEntry entry(std::string name, GasVerdict verdict) {
  GasLedgerEntry e;
  e.gasName = std::move(name);
  e.verdict = verdict;
  e.reserveRule = "Rule of thirds";
  return e;
}

// Rounding goes up, so a shortage is not understated: 26.01 becomes 26.1. The 1e-7 case shows that
// a tiny excess does not push the figure up to 0.1, yet being above zero it still gets a suffix.
TEST(BarSuffixText, TenthsUpWholeOrOneDecimal) {
  EXPECT_EQ(bar_suffix_text(26.01), " (26.1 bar)");
  EXPECT_EQ(bar_suffix_text(26.0), " (26 bar)");
  EXPECT_EQ(bar_suffix_text(43.45), " (43.5 bar)");
  EXPECT_EQ(bar_suffix_text(1e-7), " (0 bar)");
  EXPECT_EQ(bar_suffix_text(0.0), "");
  EXPECT_EQ(bar_suffix_text(-3.0), "");
  EXPECT_EQ(bar_suffix_text(std::nullopt), "");
  EXPECT_EQ(bar_suffix_text(std::numeric_limits<double>::infinity()), "");
}

// Margins are negative once the reserve is touched; the text drops the sign and rounds the size
// up, so -40.2 L reads 41 L and -3.62 bar reads 3.7 bar. Ok and Unknown entries yield no issue.
TEST(GasSupplyNotes, ShortAndIntoReserveFromTheLedger) {
  PlanResult r;
  GasLedgerEntry short_gas = entry("air", GasVerdict::Short);
  short_gas.shortfallL = 312.2;
  short_gas.shortfallBar = 26.01;
  GasLedgerEntry reserve = entry("50%", GasVerdict::IntoReserve);
  reserve.marginL = -40.2;
  reserve.marginBar = -3.62;
  r.summary.gasLedger = {short_gas, entry("32%", GasVerdict::Ok), reserve, entry("18/45", GasVerdict::Unknown)};
  const auto issues = gas_supply_notes(r, scope::Primary{}, true);
  ASSERT_EQ(codes(issues), (std::vector{PlanIssueCode::GasShort, PlanIssueCode::GasIntoReserve}));
  EXPECT_EQ(issues[0].message, "Air runs out before the dive ends. You need 313 L (26.1 bar) more");
  EXPECT_EQ(issues[1].message,
            "50% finishes 41 L (3.7 bar) into its reserve, which your Rule of thirds rule keeps back");
  // The same ledger gives nothing when the last argument is false, even with a Short entry.
  EXPECT_TRUE(gas_supply_notes(r, scope::Primary{}, false).empty());
}

TEST(GasSupplyNotes, ScenarioScopeUsesTheScenarioTexts) {
  PlanResult r;
  GasLedgerEntry e = entry("air", GasVerdict::Short);
  e.shortfallL = 849.3;
  e.shortfallBar = 43.45;
  r.summary.gasLedger = {e};
  // The scope's second string appears in the message, the first does not.
  const auto issues = gas_supply_notes(r, scope::LossOfDeco{"x", "EAN50"}, true);
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].message, "Loss of deco plan (EAN50) does not have enough gas - air short by 850 L (43.5 bar)");
  EXPECT_EQ(issues[0].scope, PlanIssueScope(scope::LossOfDeco{"x", "EAN50"}));
}

TEST(LoopGasNote, ShortThinAndNothing) {
  // 600 L covers the 400 L required but not 400 × 2 = 800 L.
  const auto thin = loop_gas_note("Oxygen", GasSufficiency::Thin, true, 400, 600, 2);
  ASSERT_TRUE(thin);
  EXPECT_EQ(make_plan_issue(*thin, scope::Primary{}).message,
            "Oxygen covers the loop but not the 2× reserve this plan asks for");
  const auto thin15 = loop_gas_note("Oxygen", GasSufficiency::Thin, true, 400, 500, 1.5);
  EXPECT_EQ(std::get<note::LoopGasThin>(*thin15).reserve_multiple, "1.5");
  // 410 - 300.5 = 109.5 L, rounded up to 110.
  const auto shortfall = loop_gas_note("21/35", GasSufficiency::Short, true, 410, 300.5, 2);
  EXPECT_EQ(std::get<note::LoopGasShort>(*shortfall).litres, 110u);
  // Without a known cylinder the whole requirement is missing.
  EXPECT_EQ(std::get<note::LoopGasShort>(*loop_gas_note("21/35", GasSufficiency::Short, false, 410, 999, 2)).litres,
            410u);
  EXPECT_FALSE(loop_gas_note("Oxygen", GasSufficiency::Ample, true, 1, 10, 2));
  EXPECT_FALSE(loop_gas_note("Oxygen", GasSufficiency::Unknown, false, 1, 0, 2));
}

// Both diluents also have a ledger entry, so each gas is reported twice before merging. A more
// severe note takes over the earlier one's position; on equal severity the earlier one stays,
// hence 10 L and not 100 L for 18/45.
TEST(GasSupplyNotes, OneIssuePerGasTheMostSevereInThePlaceOfTheFirst) {
  PlanResult r;
  GasLedgerEntry reserve = entry("21/35", GasVerdict::IntoReserve);
  reserve.marginL = -5;
  reserve.marginBar = -0.5;
  GasLedgerEntry short_gas = entry("18/45", GasVerdict::Short);
  short_gas.shortfallL = 10;
  r.summary.gasLedger = {reserve, short_gas};
  CcrGasPlan plan;
  plan.reserveMultiple = 2;
  plan.oxygen.sufficiency = GasSufficiency::Thin;
  CcrDiluentBudget dil;
  dil.gasName = "21/35";
  dil.sufficiency = GasSufficiency::Short;
  dil.requiredL = 300;
  dil.availableL = 200;
  CcrDiluentBudget again = dil;
  again.gasName = "18/45";
  plan.diluents = {dil, again};
  r.summary.ccrGasPlan = plan;
  const auto issues = gas_supply_notes(r, scope::Primary{}, true);
  // 21/35: the loop shortage (Error) replaces the reserve warning in its place;
  // 18/45: the ledger shortage comes first and stays.
  ASSERT_EQ(codes(issues),
            (std::vector{PlanIssueCode::LoopGasShort, PlanIssueCode::GasShort, PlanIssueCode::LoopGasThin}));
  EXPECT_EQ(issues[0].message, "21/35 runs out before the loop is done. You need 100 L more");
  EXPECT_EQ(issues[1].message, "18/45 runs out before the dive ends. You need 10 L more");
  EXPECT_EQ(issues[2].message, "Oxygen covers the loop but not the 2× reserve this plan asks for");
}

}  // namespace
}  // namespace quorvane::planner
