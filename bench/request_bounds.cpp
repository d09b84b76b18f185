// The largest requests the planning commands accept, each planned whole
// (decode, plan, answer written), with the answer's size and the process's
// peak resident set: what the request bounds leave as the worst case of each
// command. Beside them, requests past a bound, refused before planning.
//
// peak_rss_kb is the process's peak so far: run one case at a time
// (--benchmark_filter) for the figure of that case alone.
//
// Measure pinned to one core: taskset -c 3 build/release/bench/bench_request_bounds
#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <utility>

#include "bench_support.hpp"
#include "json/parse.hpp"
#include "planner/commands.hpp"
#include "scenarios/bailout_analysis.hpp"
#include "scenarios/scenario_series.hpp"

namespace {

using namespace quorvane;

constexpr const char* kAir = R"([{"o2Percent": 21, "hePercent": 0, "useType": "BottomGas"}])";

std::string config(const std::string& extra = "") {
  return R"({"algorithm": "Buhlmann", "gfLow": 0.3, "gfHigh": 0.8, "ccrMode": false, "ccrSetpoints": [],
             "waterType": "Salt", "altitudeM": 0)" +
         extra + "}";
}

std::string repeated(const std::string& item, int n) {
  std::string out = "[";
  for (int i = 0; i < n; ++i) out += (i ? "," : "") + item;
  return out + "]";
}

std::string levels(int day_long, int no_deco) {
  std::string out = "[";
  for (int i = 0; i < day_long + no_deco; ++i) {
    out += i ? "," : "";
    out += i < day_long ? R"({"depthM": 5, "bottomTimeMin": 1440})"
                        : R"({"depthM": 6, "bottomTimeMin": 0, "timeMode": "noDeco"})";
  }
  return out + "]";
}

json::Value request(const std::string& levels_json, const std::string& config_json, const std::string& more = "") {
  return *json::parse(R"({"levels": )" + levels_json + R"(, "gases": )" + kAir + R"(, "config": )" + config_json +
                      more + "}");
}

// Thirteen day-long levels: a schedule just under the row bound of a plan.
json::Value no_deco_behind_long_levels() { return request(levels(13, 20), config()); }
json::Value earlier_dives() {
  const std::string dive = R"({"startOffsetMin": 0, "levels": )" + levels(13, 0) + R"(, "gases": )" + kAir + "}";
  return request(levels(13, 0), config(), R"(, "startOffsetMin": 3000000, "precedingDives": )" + repeated(dive, 100));
}
json::Value tissues_on_the_longest_plan() { return request(levels(13, 0), config(R"(, "includeTissues": true)")); }
json::Value too_many_levels() { return request(repeated(R"({"depthM": 10, "bottomTimeMin": 0})", 300000), config()); }

// 100 m for 40 min on 10/50 with five bailout gases, contingencies and six
// overrun rows: about 160,000 rows of scenario plans.
json::Value deep_rebreather() {
  return *json::parse(R"({"levels": [{"depthM": 100, "bottomTimeMin": 40}],
    "gases": [
      {"o2Percent": 10, "hePercent": 50, "useType": "CcrDiluent"}, {"o2Percent": 100, "hePercent": 0, "useType": "CcrOxygen"},
      {"o2Percent": 15, "hePercent": 55, "useType": "OcBailout"}, {"o2Percent": 21, "hePercent": 35, "useType": "OcBailout"},
      {"o2Percent": 35, "hePercent": 25, "useType": "OcBailout", "switchDepthM": 33},
      {"o2Percent": 50, "hePercent": 0, "useType": "OcBailout", "switchDepthM": 21},
      {"o2Percent": 100, "hePercent": 0, "useType": "OcBailout", "switchDepthM": 6}],
    "config": {"algorithm": "Buhlmann", "gfLow": 0.4, "gfHigh": 0.75, "ccrMode": true,
      "ccrSetpoints": [{"ppo2Bar": 0.7, "switch": {"type": "atDepth", "value": 0}},
                       {"ppo2Bar": 1.3, "switch": {"type": "atDepth", "value": 20}}],
      "waterType": "Salt", "altitudeM": 0, "contingencyConfig": {"enabled": true},
      "overrunConfig": {"enabled": true, "rows": [
        {"extraTimeMin": 3, "extraDepthM": 0}, {"extraTimeMin": 5, "extraDepthM": 0},
        {"extraTimeMin": 0, "extraDepthM": 3}, {"extraTimeMin": 0, "extraDepthM": 6},
        {"extraTimeMin": 5, "extraDepthM": 3}, {"extraTimeMin": 10, "extraDepthM": 6}]}}})");
}

using Command = std::function<Result<dispatch::ResultJson>(const json::Value&)>;

void run(benchmark::State& state, const Command& command, const json::Value& input) {
  std::size_t bytes = 0;
  bool refused = false;
  for (auto _ : state) {
    auto answer = command(input);
    refused = !answer.ok();
    bytes = answer.ok() ? answer->text.size() : answer.error().size();
    benchmark::DoNotOptimize(answer);
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
  state.counters["refused"] = refused ? 1 : 0;
  state.counters["peak_rss_kb"] = bench::peak_rss_kb();
}

void plan_dive(benchmark::State& state, json::Value input) { run(state, &planner::plan_dive, input); }
void plan_ccr_bailout(benchmark::State& state, json::Value input) {
  run(state, [](const json::Value& v) { return scenarios::plan_ccr_bailout(v); }, input);
}
void unknown_scenario(benchmark::State& state, json::Value input) {
  run(state, [](const json::Value& v) { return scenarios::plan_scenario_tissues(v, "nothing"); }, input);
}

}  // namespace

BENCHMARK_CAPTURE(plan_dive, no_deco_behind_long_levels, no_deco_behind_long_levels())
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(plan_dive, earlier_dives, earlier_dives())->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(plan_dive, tissues_on_the_longest_plan, tissues_on_the_longest_plan())
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(plan_dive, too_many_levels, too_many_levels())->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(plan_ccr_bailout, deep_rebreather, deep_rebreather())->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(unknown_scenario, no_deco_behind_long_levels, no_deco_behind_long_levels())
    ->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
