// The frontier search from the bottom states of the trimix and the CCR plan
// fixtures, with the default settings, on pools of 1, 2, 4 and all threads:
// wall time (median of the repetitions; the speed-up is the 1-thread time over
// the others), labels created and pruned, whether any run hit its budget, and
// the work of the largest run (what the budget counts).
//
// BM_FrontierHostile runs the settings a hostile request could carry within
// the validated bounds, on all threads: the longest run (its budget counted
// in work cuts it), its work and the process's peak resident memory are its
// counters.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <string>

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/info.h>
#include <oneapi/tbb/task_arena.h>

#include "../tests/deco/frontier_fixture.hpp"
#include "deco/frontier_search.hpp"

namespace {

using quorvane::deco::FrontierConfig;
using quorvane::deco::FrontierSearchResult;
using quorvane::deco::LambdaRun;
using quorvane::deco::test::FrontierStart;
using quorvane::deco::test::fixture_bottom_state;

const FrontierStart& start(int fixture) {
  static const FrontierStart trimix = fixture_bottom_state("plan_trimix_two_deco.json", 0);
  static const FrontierStart ccr = fixture_bottom_state("plan_ccr_bailout.json", 2);  // on the 15/55 bailout
  return fixture == 0 ? trimix : ccr;
}

quorvane::deco::FrontierSearchInputs inputs(const FrontierStart& s, const FrontierConfig& config) {
  return quorvane::deco::frontier_search_inputs(s.state, s.context.gases, s.gas, s.context.config(), s.runtimeS,
                                                s.depthM, config, s.context.site.surface_bar,
                                                s.context.site.bar_per_metre);
}

FrontierSearchResult search(const FrontierStart& s, const FrontierConfig& config, oneapi::tbb::task_arena& pool) {
  return quorvane::deco::run_frontier_search(inputs(s, config), {{}, &pool});
}

// range(0): 0 trimix, 1 CCR; range(1): pool threads, 0 for one per processor.
void BM_FrontierSearch(benchmark::State& state) {
  const int threads = state.range(1) > 0 ? static_cast<int>(state.range(1)) : oneapi::tbb::info::default_concurrency();
  const oneapi::tbb::global_control allow(oneapi::tbb::global_control::max_allowed_parallelism, threads);
  oneapi::tbb::task_arena pool(threads);
  FrontierSearchResult last;
  for (auto _ : state) {
    last = search(start(static_cast<int>(state.range(0))), FrontierConfig{}, pool);
    benchmark::DoNotOptimize(last);
  }
  state.SetLabel(std::string(state.range(0) == 0 ? "trimix" : "ccr") + " threads=" + std::to_string(threads));
  state.counters["labelsCreated"] = static_cast<double>(last.stats.labelsCreated);
  state.counters["labelsPruned"] = static_cast<double>(last.stats.labelsPruned);
  state.counters["rows"] = static_cast<double>(last.rows.size());
  state.counters["timeoutHit"] = last.stats.timeoutHit ? 1 : 0;
  // The work the budget counts: its largest run against the default budget.
  uint64_t work = 0;
  const FrontierStart& s = start(static_cast<int>(state.range(0)));
  for (const LambdaRun& run : quorvane::deco::evaluate_lambda_runs(FrontierConfig{}.lambdaValues,
                                                                   inputs(s, FrontierConfig{}), {{}, &pool})) {
    work = std::max(work, run.work);
  }
  state.counters["largestRunWork"] = static_cast<double>(work);
}
BENCHMARK(BM_FrontierSearch)
    ->ArgsProduct({{0, 1}, {1, 2, 4, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_FrontierHostile(benchmark::State& state) {
  FrontierConfig config;
  config.maxLabelsPerDepth = 1000;
  config.dominanceEpsilon = 0;
  config.dwellStepS = 1;
  config.maxDwellPerStopS = 86400;
  config.maxRuntimeMs = 200;
  const quorvane::deco::FrontierSearchInputs in = inputs(start(1), config);
  uint64_t longest = 0;
  uint64_t work = 0;
  bool timeout = false;
  for (auto _ : state) {
    for (const LambdaRun& run : quorvane::deco::evaluate_lambda_runs(config.lambdaValues, in)) {
      longest = std::max(longest, run.runtime_ms);
      work = std::max(work, run.work);
      timeout = timeout || run.timed_out;
    }
  }
  state.counters["largestRunWork"] = static_cast<double>(work);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["longestRunMs"] = static_cast<double>(longest);
  state.counters["peakRssMiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  state.counters["timeoutHit"] = timeout ? 1 : 0;
}
BENCHMARK(BM_FrontierHostile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
