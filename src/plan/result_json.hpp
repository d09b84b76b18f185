#pragma once
// JSON documents of plan results and planner issues.
//
// Every object lists its keys in ascending byte order. The record writers
// put the members in that order, either into a json::Value tree or straight
// to text (`write_plan_result`); a tree written with json::KeyOrder::Sorted
// or AsBuilt gives the same text as the direct writer.
// Doubles are written as stored (non-finite ones as null), counts and indices
// as JSON integers. Optional members are null or left out as the record says.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "json/value.hpp"
#include "plan/plan_issue.hpp"
#include "plan/plan_result.hpp"

namespace quorvane::json {
class TreeMembers;
class TextMembers;
}  // namespace quorvane::json

namespace quorvane::plan {

// The plan result document: "steps", "summary", "warnings", and, when
// present, "hybridOutput", "gfSolverOutput", "series" and "levelTimes" (an
// empty level-time list is still written).
json::Value plan_result_to_json(const PlanResult& result);
// The same document appended to `out` as text, without a tree.
void write_plan_result(std::string& out, const PlanResult& result);
// The document's members, for a record that holds a whole plan.
void plan_result_members(json::TreeMembers& object, const PlanResult& result);
void plan_result_members(json::TextMembers& object, const PlanResult& result);
// A generous estimate of the document's size from its rows, to reserve the
// answer buffer once.
std::size_t expected_answer_size(const PlanResult& result);

// The "hybridOutput" object: the frontier rows, the risks, the solver
// statistics and the ceiling timeline.
json::Value hybrid_output_to_json(const HybridOutput& output);

// Adds `key` holding the schedule rows ("steps", or "thalmannSteps").
void write_steps_field(json::Value& object, std::string key, const std::vector<ScheduleStep>& steps);
// Adds `key` holding the summary ("summary", or "thalmannSummary").
void write_summary_field(json::Value& object, std::string key, const PlanSummary& summary);

// One object per issue, in list order, nothing merged or sorted. Also the
// whole answer of the gas-set check.
json::Value write_plan_issues(const std::vector<PlanIssue>& issues);
void write_plan_issues(std::string& out, const std::vector<PlanIssue>& issues);
// Adds "warnings" holding `write_plan_issues`.
void write_warnings_field(json::Value& object, const std::vector<PlanIssue>& issues);
// {"kind": ..., and the variant's members}.
json::Value issue_scope_to_json(const PlanIssueScope& scope);
// The same object's members, for a record that holds a scope.
void issue_scope_members(json::TreeMembers& object, const PlanIssueScope& scope);

// Adds `key` holding the text, or null when absent.
void json_field_opt_str(json::Value& object, std::string key, const std::optional<std::string>& text);

}  // namespace quorvane::plan
