#pragma once
// Planner issues: an error, warning or piece of information about a plan, with
// its code, English message, optional run time and the plan of a scenario set
// it belongs to. Issues are built from planner notes by `make_plan_issue`.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "plan/issue_codes.hpp"
#include "plan/plan_note.hpp"

namespace quorvane::plan {

// Which plan of a scenario set an issue belongs to. `scenarioId` and `label`
// are the id and display name of the scenario option.
namespace scope {
struct Primary {
  friend bool operator==(const Primary&, const Primary&) = default;
};
struct Bailout {
  std::string scenarioId{};
  std::string label{};
  double bailoutAtMin = 0;
  double bailoutDepthM = 0;
  friend bool operator==(const Bailout&, const Bailout&) = default;
};
struct LossOfDeco {
  std::string scenarioId{};
  std::string label{};
  friend bool operator==(const LossOfDeco&, const LossOfDeco&) = default;
};
struct Contingency {
  std::string scenarioId{};
  std::string label{};
  friend bool operator==(const Contingency&, const Contingency&) = default;
};
struct Overrun {
  std::string scenarioId{};
  std::string label{};
  friend bool operator==(const Overrun&, const Overrun&) = default;
};
}  // namespace scope

// Variants in their fixed order: primary, bailout, lossOfDeco, contingency,
// overrun. A default-constructed scope is the primary plan.
using PlanIssueScope = std::variant<scope::Primary, scope::Bailout, scope::LossOfDeco, scope::Contingency,
                                    scope::Overrun>;

struct PlanIssue {
  Severity severity = Severity::Warning;
  std::string message{};
  std::optional<double> timeMin{};
  PlanIssueCode code = PlanIssueCode::Unspecified;
  PlanIssueScope scope{};
  friend bool operator==(const PlanIssue&, const PlanIssue&) = default;
};

// The note as an issue of `scope`: code, severity and time from the note's
// kind; the message of the primary plan, or, for a scenario, prefixed with the
// scenario plan's name (the four gas-supply kinds have scenario texts of their
// own).
PlanIssue make_plan_issue(PlanNote note, const PlanIssueScope& scope);

// The name of a scenario's plan ("Loss of deco plan (EAN50)"); none for the
// primary plan.
std::optional<std::string> plan_kind_name(const PlanIssueScope& scope);
// "{plan name} - {message}", or the message alone for the primary plan.
std::string scoped_message(const PlanIssueScope& scope, const std::string& message);
PlanIssueScope clone_issue_scope(const PlanIssueScope& scope);

// Adds the note as a primary-plan issue while keeping one issue per code: the
// first issue of the note's code is replaced in place only when the note is an
// Error and that issue is not; otherwise the note is dropped. With no issue of
// that code the note's issue is appended.
void push_issue_once(std::vector<PlanIssue>& issues, PlanNote note);
// Appends unconditionally.
void push_issue(std::vector<PlanIssue>& issues, PlanIssue issue);
// Moves the issues of `more` behind those of `issues`, in their order.
void append_issues(std::vector<PlanIssue>& issues, std::vector<PlanIssue> more);
// Puts `first` in front of `issues`, both in their order.
void prepend_issues(std::vector<PlanIssue>& issues, std::vector<PlanIssue> first);

// Stable ascending order by run time; notes without a time go last. Times are
// compared in the total order of doubles, so a NaN time cannot break the sort.
void sort_notes_by_time(std::vector<PlanNote>& notes);
// Every note as a primary-plan issue, in order.
std::vector<PlanIssue> notes_to_issues(std::vector<PlanNote> notes);

}  // namespace quorvane::plan
