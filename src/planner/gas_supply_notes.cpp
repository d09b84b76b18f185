/*
 * Turns the gas figures of a finished plan into issues for the diver. Candidate notes are gathered
 * first from the ledger and then from the rebreather plan, each paired with its gas name. They are
 * then reduced to one per name and wrapped with the caller's scope, so the order of gathering
 * decides both the order of the issues and which of two equally severe notes survives.
 */
#include "planner/gas_supply_notes.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "text/format.hpp"

using namespace quorvane::plan;

namespace quorvane::planner {
namespace {

// Whole litres for a message: a NaN count is 0, a count past the largest
// whole number is that number.
uint64_t whole_litres(double litres) {
  if (!(litres > 0.0)) return 0;
  // The literal rounds to 2^64 as a double, the first value the cast below could not represent.
  if (litres >= 18446744073709551615.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(litres);
}

// Explicit ranks keep the comparison of notes independent of the order in which the enum declares
// its values.
int severity_rank(Severity s) {
  switch (s) {
    case Severity::Error: return 2;
    case Severity::Warning: return 1;
    case Severity::Info: return 0;
  }
  return 0;
}

}  // namespace

std::string bar_suffix_text(std::optional<double> bar) {
  if (!bar || !std::isfinite(*bar) || !(*bar > 0.0)) return {};
  return fmt::format(" ({} bar)", text::whole_or_tenth(text::tenths_up(*bar)));
}

std::optional<PlanNote> loop_gas_note(const std::string& name, GasSufficiency sufficiency, bool available_present,
                                      double required_l, double available_l, double reserve_multiple) {
  switch (sufficiency) {
    case GasSufficiency::Thin:
      return PlanNote{note::LoopGasThin{name, text::whole_or_tenth(text::tenths_up(reserve_multiple))}};
    case GasSufficiency::Short: {
      const double missing = required_l - (available_present ? available_l : 0.0);
      // Rounding up keeps the shortage from being understated: 120.2 l required against 100 l
      // available is reported as 21 l. A missing amount that is not finite or not positive is
      // reported as 0.
      const uint64_t litres = std::isfinite(missing) && missing > 0.0 ? whole_litres(std::ceil(missing)) : 0;
      return PlanNote{note::LoopGasShort{name, litres}};
    }
    case GasSufficiency::Ample:
    case GasSufficiency::Unknown: break;
  }
  return std::nullopt;
}

std::vector<PlanIssue> gas_supply_notes(const PlanResult& result, const PlanIssueScope& scope, bool include_ledger) {
  // Each note with the gas it is about.
  std::vector<std::pair<std::string, PlanNote>> notes;
  if (include_ledger) {
    for (const GasLedgerEntry& e : result.summary.gasLedger) {
      if (e.verdict == GasVerdict::Short) {
        const bool has = e.shortfallL && std::isfinite(*e.shortfallL) && *e.shortfallL > 0.0;
        notes.emplace_back(e.gasName, note::GasShort{e.gasName, has ? whole_litres(std::ceil(*e.shortfallL)) : 0,
                                                     bar_suffix_text(e.shortfallBar)});
      } else if (e.verdict == GasVerdict::IntoReserve) {
        const bool has = e.marginL && std::isfinite(*e.marginL) && *e.marginL < 0.0;
        std::optional<double> inside_bar;
        // A negative margin means the reserve is entered, while the suffix prints only positive
        // pressures, so the sign is turned: a margin of -12.34 bar reads " (12.4 bar)".
        if (e.marginBar) inside_bar = -*e.marginBar;
        notes.emplace_back(e.gasName, note::GasIntoReserve{e.gasName, has ? whole_litres(std::ceil(-*e.marginL)) : 0,
                                                           bar_suffix_text(inside_bar), e.reserveRule});
      }
    }
  }
  if (const auto& plan = result.summary.ccrGasPlan) {
    const CcrOxygenBudget& o2 = plan->oxygen;
    if (auto n = loop_gas_note("Oxygen", o2.sufficiency, o2.availableL.has_value(), o2.requiredL,
                               o2.availableL.value_or(0.0), plan->reserveMultiple)) {
      notes.emplace_back("Oxygen", std::move(*n));
    }
    for (const CcrDiluentBudget& d : plan->diluents) {
      if (auto n = loop_gas_note(d.gasName, d.sufficiency, d.availableL.has_value(), d.requiredL,
                                 d.availableL.value_or(0.0), plan->reserveMultiple)) {
        notes.emplace_back(d.gasName, std::move(*n));
      }
    }
  }

  std::vector<std::pair<std::string, PlanNote>> kept;
  for (auto& entry : notes) {
    // Plain names rather than a structured binding, which clang 14 cannot capture.
    std::string& name = entry.first;
    PlanNote& n = entry.second;
    // The name is the key across both sources, so a ledger entry and a diluent with the same name
    // compete for one place.
    auto it = std::find_if(kept.begin(), kept.end(), [&name](const auto& k) { return k.first == name; });
    if (it == kept.end()) {
      kept.emplace_back(std::move(name), std::move(n));
    } else if (severity_rank(plan_issue_severity(n)) > severity_rank(plan_issue_severity(it->second))) {
      // Only a strictly higher rank replaces the note, and it takes over the earlier place: a
      // warning followed by an error for the same gas leaves the error where the warning stood.
      it->second = std::move(n);
    }
  }
  std::vector<PlanIssue> issues;
  issues.reserve(kept.size());
  for (auto& k : kept) issues.push_back(make_plan_issue(std::move(k.second), scope));
  return issues;
}

}  // namespace quorvane::planner
