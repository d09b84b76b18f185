#include "plan/plan_issue.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <type_traits>
#include <utility>

#include "text/format.hpp"

namespace quorvane::plan {
namespace {

// A scenario's gas-supply issues read as sentences about that scenario's plan
// ("Loss of deco plan (EAN50) does not have enough gas - air short by ..."),
// not as a prefixed primary text; the gas label stays as it is.
std::optional<std::string> scenario_gas_supply_text(const PlanNote& note, const std::string& plan) {
  if (const auto* n = std::get_if<note::GasShort>(&note)) {
    return fmt::format("{} does not have enough gas - {} short by {} L{}", plan, n->gas_label, n->litres,
                       n->pressure_text);
  }
  if (const auto* n = std::get_if<note::GasIntoReserve>(&note)) {
    return fmt::format("{} finishes inside its reserve - {} {} L{} inside the {}", plan, n->gas_label, n->litres,
                       n->pressure_text, n->reserve_rule);
  }
  if (const auto* n = std::get_if<note::LoopGasShort>(&note)) {
    return fmt::format("{} does not have enough loop gas - {} short by {} L", plan, n->gas_label, n->litres);
  }
  if (const auto* n = std::get_if<note::LoopGasThin>(&note)) {
    return fmt::format("{} is thin on loop gas - {} is under the {}× reserve the plan asks for", plan,
                       n->gas_label, n->reserve_multiple);
  }
  return std::nullopt;
}

// Key of the total order of doubles: negative values have their magnitude
// bits flipped so that the signed integers sort like the doubles, with the
// NaNs at the ends.
int64_t total_order_key(double value) {
  auto bits = std::bit_cast<int64_t>(value);
  bits ^= static_cast<int64_t>(static_cast<uint64_t>(bits >> 63) >> 1);
  return bits;
}

// Notes without a run time sort as +infinity, after every timed note.
int64_t time_key(const PlanNote& note) {
  return total_order_key(note_time(note).value_or(std::numeric_limits<double>::infinity()));
}

}  // namespace

std::optional<std::string> plan_kind_name(const PlanIssueScope& scope) {
  return std::visit(
      [](const auto& s) -> std::optional<std::string> {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, scope::Primary>) {
          return std::nullopt;
        } else if constexpr (std::is_same_v<S, scope::Bailout>) {
          return fmt::format("OC bailout plan ({}, from {} m at {} min)", s.label, text::fixed(s.bailoutDepthM, 0),
                             text::fixed(text::snap_minutes(s.bailoutAtMin), 0));
        } else if constexpr (std::is_same_v<S, scope::LossOfDeco>) {
          return fmt::format("Loss of deco plan ({})", s.label);
        } else if constexpr (std::is_same_v<S, scope::Contingency>) {
          return fmt::format("O₂ failure plan ({})", s.label);
        } else {
          return s.label;
        }
      },
      scope);
}

std::string scoped_message(const PlanIssueScope& scope, const std::string& message) {
  const auto plan = plan_kind_name(scope);
  if (!plan) return message;
  return fmt::format("{} - {}", *plan, message);
}

PlanIssueScope clone_issue_scope(const PlanIssueScope& scope) { return scope; }

PlanIssue make_plan_issue(PlanNote note, const PlanIssueScope& scope) {
  PlanIssue issue;
  issue.severity = plan_issue_severity(note);
  const auto plan = plan_kind_name(scope);
  std::optional<std::string> message;
  if (plan) message = scenario_gas_supply_text(note, *plan);
  issue.message = message ? std::move(*message) : scoped_message(scope, plan_note_text(note));
  issue.timeMin = note_time(note);
  issue.code = plan_issue_code(note);
  issue.scope = clone_issue_scope(scope);
  return issue;
}

void append_issues(std::vector<PlanIssue>& issues, std::vector<PlanIssue> more) {
  issues.insert(issues.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

void prepend_issues(std::vector<PlanIssue>& issues, std::vector<PlanIssue> first) {
  append_issues(first, std::move(issues));
  issues = std::move(first);
}

void push_issue_once(std::vector<PlanIssue>& issues, PlanNote note) {
  const PlanIssueCode code = plan_issue_code(note);
  const auto found =
      std::find_if(issues.begin(), issues.end(), [code](const PlanIssue& issue) { return issue.code == code; });
  if (found == issues.end()) {
    issues.push_back(make_plan_issue(std::move(note), scope::Primary{}));
    return;
  }
  if (plan_issue_severity(note) == Severity::Error && found->severity != Severity::Error) {
    *found = make_plan_issue(std::move(note), scope::Primary{});
  }
}

void push_issue(std::vector<PlanIssue>& issues, PlanIssue issue) { issues.push_back(std::move(issue)); }

void sort_notes_by_time(std::vector<PlanNote>& notes) {
  // Sorted as (key, position) pairs, then the notes moved once: a sort that
  // moves the notes themselves instantiates the moves and swaps of every
  // alternative of PlanNote, which made this the slowest file of the build.
  // The position keeps notes of equal time in their order.
  std::vector<std::pair<int64_t, std::size_t>> order;
  order.reserve(notes.size());
  for (std::size_t i = 0; i < notes.size(); ++i) order.emplace_back(time_key(notes[i]), i);
  std::sort(order.begin(), order.end());
  std::vector<PlanNote> sorted;
  sorted.reserve(notes.size());
  for (const auto& [key, index] : order) sorted.push_back(std::move(notes[index]));
  notes = std::move(sorted);
}

std::vector<PlanIssue> notes_to_issues(std::vector<PlanNote> notes) {
  std::vector<PlanIssue> issues;
  issues.reserve(notes.size());
  for (auto& note : notes) issues.push_back(make_plan_issue(std::move(note), scope::Primary{}));
  return issues;
}

}  // namespace quorvane::plan
