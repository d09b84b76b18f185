// plan_ccr_bailout end to end (decode, analysis, answer written) on a
// rebreather dive with five bailout gases and six overrun rows, beside the
// analysis alone and the writing alone, so the share of each can be read
// off; "plans" counts the full dive plans one analysis makes. The trimix
// fixture runs the open-circuit analysis on the Hybrid Frontier planner.
// The argument is the most threads the scenarios are planned and written on
// (0: one per core), helpers taken from a runtime's blocking pool as the
// command takes them.
//
// Measure pinned to two cores: taskset -c 0,1 build/release/bench/bench_bailout
#include <benchmark/benchmark.h>

#include <atomic>
#include <utility>

#include "bench_support.hpp"
#include "json/parse.hpp"
#include "plan/plan_read.hpp"
#include "runtime/fork_join.hpp"
#include "runtime/runtime.hpp"
#include "scenarios/bailout_analysis.hpp"

namespace {

using namespace quorvane;

// 60 m for 25 min on 10/50 with oxygen; five bailout gases; contingencies on
// with their defaults; six overrun rows.
constexpr const char* kRebreather = R"({
  "levels": [{"depthM": 60, "bottomTimeMin": 25}],
  "gases": [
    {"o2Percent": 10, "hePercent": 50, "useType": "CcrDiluent", "tankSizeL": 3, "workingPressureBar": 232},
    {"o2Percent": 100, "hePercent": 0, "useType": "CcrOxygen", "tankSizeL": 3, "workingPressureBar": 232},
    {"o2Percent": 15, "hePercent": 55, "useType": "OcBailout", "tankSizeL": 11.1, "workingPressureBar": 207},
    {"o2Percent": 21, "hePercent": 35, "useType": "OcBailout", "tankSizeL": 11.1, "workingPressureBar": 207},
    {"o2Percent": 35, "hePercent": 25, "useType": "OcBailout", "switchDepthM": 33, "tankSizeL": 7, "workingPressureBar": 207},
    {"o2Percent": 50, "hePercent": 0, "useType": "OcBailout", "switchDepthM": 21, "tankSizeL": 7, "workingPressureBar": 207},
    {"o2Percent": 100, "hePercent": 0, "useType": "OcBailout", "switchDepthM": 6, "tankSizeL": 5.7, "workingPressureBar": 207}],
  "config": {"algorithm": "Buhlmann", "gfLow": 0.4, "gfHigh": 0.75, "ccrMode": true,
    "ccrSetpoints": [{"ppo2Bar": 0.7, "switch": {"type": "atDepth", "value": 0}},
                     {"ppo2Bar": 1.3, "switch": {"type": "atDepth", "value": 20}}],
    "waterType": "Salt", "altitudeM": 0,
    "contingencyConfig": {"enabled": true},
    "overrunConfig": {"enabled": true, "rows": [
      {"extraTimeMin": 3, "extraDepthM": 0}, {"extraTimeMin": 5, "extraDepthM": 0},
      {"extraTimeMin": 0, "extraDepthM": 3}, {"extraTimeMin": 0, "extraDepthM": 6},
      {"extraTimeMin": 5, "extraDepthM": 3}, {"extraTimeMin": 10, "extraDepthM": 6}]}}})";

// The runtime whose blocking pool lends the helpers.
runtime::Runtime& bench_runtime() {
  static runtime::Runtime rt;
  return rt;
}

runtime::ForkJoin fork_for(const benchmark::State& state) {
  return runtime::ForkJoin(bench_runtime(), static_cast<std::size_t>(state.range(0)));
}

// The processor time of all threads per run since `before`.
double cpu_ms_per_run(double before, benchmark::IterationCount runs) {
  return runs > 0 ? (bench::process_cpu_ms() - before) / static_cast<double>(runs) : 0.0;
}

// The engines, counting the full plans they make.
struct CountingPlanners {
  std::atomic<long> plans{0};
  scenarios::ScenarioPlanners planners() {
    const scenarios::ScenarioPlanners& engines = scenarios::engine_planners();
    auto model = [this](scenarios::ModelEntry entry) {
      return [this, entry](const plan::PlanContext& plan, const scenarios::BailoutSpec* spec) {
        ++plans;
        return entry(plan, spec);
      };
    };
    return {model(engines.buhlmann), model(engines.thalmann), [this, dive = engines.dive](plan::PlanInput input) {
              ++plans;
              return dive(std::move(input));
            }};
  }
};

void whole_command(benchmark::State& state, json::Value request) {
  CountingPlanners counting;
  scenarios::ScenarioPlanners planners = counting.planners();
  planners.fork = fork_for(state);
  long runs = 0;
  const double cpu_before = bench::process_cpu_ms();
  for (auto _ : state) {
    auto answer = scenarios::plan_ccr_bailout(request, planners);
    if (!answer.ok()) {
      state.SkipWithError(answer.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(answer);
    ++runs;
  }
  state.counters["peak_rss_kb"] = bench::peak_rss_kb();
  state.counters["all_threads_cpu_ms"] = cpu_ms_per_run(cpu_before, runs);
  state.counters["plans"] = runs ? static_cast<double>(counting.plans) / static_cast<double>(runs) : 0.0;
}

void ccr_command(benchmark::State& state) { whole_command(state, *json::parse(kRebreather)); }
void trimix_frontier_command(benchmark::State& state) {
  whole_command(state, bench::fixture_input("plan_trimix_two_deco.json", {{"algorithm", "HybridFrontier"}}));
}

// The analysis without reading and writing.
void ccr_analysis(benchmark::State& state) {
  const plan::PlanInput input = *plan::deserialize_plan_input(*json::parse(kRebreather));
  scenarios::ScenarioPlanners planners = scenarios::engine_planners();
  planners.fork = fork_for(state);
  const double cpu_before = bench::process_cpu_ms();
  for (auto _ : state) {
    auto result = scenarios::run_bailout_analysis(input, planners);
    benchmark::DoNotOptimize(result);
  }
  state.counters["all_threads_cpu_ms"] = cpu_ms_per_run(cpu_before, state.iterations());
}

// Writing a finished analysis.
void ccr_answer_written(benchmark::State& state) {
  const auto result = scenarios::run_bailout_analysis(*plan::deserialize_plan_input(*json::parse(kRebreather)));
  const runtime::ForkJoin fork = fork_for(state);
  const double cpu_before = bench::process_cpu_ms();
  for (auto _ : state) {
    auto text = scenarios::bailout_answer_json(*result, fork);
    benchmark::DoNotOptimize(text);
  }
  state.counters["all_threads_cpu_ms"] = cpu_ms_per_run(cpu_before, state.iterations());
  state.counters["bytes"] = static_cast<double>(scenarios::bailout_answer_json(*result).size());
}

BENCHMARK(ccr_command)->ArgName("threads")->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ccr_analysis)->ArgName("threads")->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ccr_answer_written)->ArgName("threads")->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(trimix_frontier_command)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
