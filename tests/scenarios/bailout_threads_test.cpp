// The bailout analysis on the real engines gives the same answer, byte for
// byte, whether its scenarios are planned and written on one thread, two or
// one per core.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "json/parse.hpp"
#include "plan/plan_read.hpp"
#include "runtime/fork_join.hpp"
#include "runtime/runtime.hpp"
#include "scenarios/bailout_analysis.hpp"

namespace quorvane::scenarios {
namespace {

// Two levels, two bailout gases, contingencies and two overruns: every
// producer of the rebreather analysis, each with more than one plan.
constexpr const char* kRebreather = R"({
  "levels": [{"depthM": 50, "bottomTimeMin": 15}, {"depthM": 40, "bottomTimeMin": 10}],
  "gases": [
    {"o2Percent": 10, "hePercent": 60, "useType": "CcrDiluent", "tankSizeL": 3, "workingPressureBar": 232},
    {"o2Percent": 100, "hePercent": 0, "useType": "CcrOxygen", "tankSizeL": 3, "workingPressureBar": 232},
    {"o2Percent": 15, "hePercent": 55, "useType": "OcBailout", "tankSizeL": 11.1, "workingPressureBar": 207},
    {"o2Percent": 50, "hePercent": 0, "useType": "OcBailout", "switchDepthM": 21, "tankSizeL": 7, "workingPressureBar": 207}],
  "config": {"algorithm": "Buhlmann", "gfLow": 0.4, "gfHigh": 0.75, "ccrMode": true,
    "ccrSetpoints": [{"ppo2Bar": 0.7, "switch": {"type": "atDepth", "value": 0}},
                     {"ppo2Bar": 1.3, "switch": {"type": "atDepth", "value": 20}}],
    "waterType": "Salt", "altitudeM": 0,
    "contingencyConfig": {"enabled": true},
    "overrunConfig": {"enabled": true, "rows": [{"extraTimeMin": 5, "extraDepthM": 0}, {"extraTimeMin": 0, "extraDepthM": 3}]}}})";

// Open circuit: the loss of each deco gas, and overruns with losses of their own.
constexpr const char* kTrimix = R"({
  "levels": [{"depthM": 60, "bottomTimeMin": 20}],
  "gases": [
    {"o2Percent": 18, "hePercent": 45, "useType": "BottomGas", "tankSizeL": 24, "workingPressureBar": 232},
    {"o2Percent": 50, "hePercent": 0, "useType": "DecoGas", "switchDepthM": 21, "tankSizeL": 7, "workingPressureBar": 207},
    {"o2Percent": 100, "hePercent": 0, "useType": "DecoGas", "switchDepthM": 6, "tankSizeL": 7, "workingPressureBar": 207}],
  "config": {"algorithm": "Buhlmann", "gfLow": 0.3, "gfHigh": 0.8, "ccrMode": false, "ccrSetpoints": [],
    "waterType": "Salt", "altitudeM": 0,
    "overrunConfig": {"enabled": true, "rows": [{"extraTimeMin": 5, "extraDepthM": 0}, {"extraTimeMin": 0, "extraDepthM": 3},
                                                 {"extraTimeMin": 5, "extraDepthM": 3}]}}})";

std::string answer(const char* request, const runtime::ForkJoin& fork) {
  ScenarioPlanners planners = engine_planners();
  planners.fork = fork;
  auto parsed = json::parse(request);
  EXPECT_TRUE(parsed.ok());
  auto planned = plan_ccr_bailout(*parsed, planners);
  EXPECT_TRUE(planned.ok()) << planned.error();
  return planned.ok() ? planned->text : std::string();
}

// Where two answers part, with the text around it.
void expect_same_text(const std::string& got, const std::string& expected) {
  ASSERT_EQ(got.size(), expected.size());
  std::size_t first = 0;
  while (first < expected.size() && expected[first] == got[first]) ++first;
  EXPECT_EQ(first, expected.size()) << "first difference at byte " << first << ": "
                                    << expected.substr(first > 80 ? first - 80 : 0, 200);
}

TEST(BailoutAnalysisThreads, TheSameAnswerOnOneTwoAndAllThreads) {
  runtime::RuntimeOptions options;
  options.blocking_threads = 8;
  runtime::Runtime rt(options);
  struct Case {
    const char* name;
    const char* request;
    const char* holds;  // a member only a full analysis has
  };
  for (const Case c : {Case{"rebreather", kRebreather, R"("id":"ovr:0x3/l0:all")"},
                       Case{"open circuit", kTrimix, R"("id":"ovr:5x3/lod:g2")"}}) {
    SCOPED_TRACE(c.name);
    const std::string one = answer(c.request, runtime::ForkJoin());
    ASSERT_NE(one.find(c.holds), std::string::npos) << one.substr(0, 400);
    for (std::size_t threads : {std::size_t{2}, std::size_t{0}}) {
      SCOPED_TRACE(threads);
      // Compared as text: a mismatch shows where the answers part.
      expect_same_text(answer(c.request, runtime::ForkJoin(rt, threads)), one);
    }
  }
}

// The command writes each option as soon as it is planned; the analysis kept
// whole and written at the end reads the same, on one thread and on many.
TEST(BailoutAnalysisThreads, WrittenAsPlannedReadsAsWrittenWhole) {
  runtime::RuntimeOptions options;
  options.blocking_threads = 8;
  runtime::Runtime rt(options);
  for (const char* request : {kRebreather, kTrimix}) {
    auto input = plan::deserialize_plan_input(*json::parse(request));
    ASSERT_TRUE(input.ok());
    const auto whole = run_bailout_analysis(*input);
    ASSERT_TRUE(whole.ok());
    const std::string expected = bailout_answer_json(*whole);
    for (std::size_t threads : {std::size_t{1}, std::size_t{0}}) {
      SCOPED_TRACE(threads);
      expect_same_text(answer(request, runtime::ForkJoin(rt, threads)), expected);
    }
  }
}

}  // namespace
}  // namespace quorvane::scenarios
