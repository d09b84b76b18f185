// The hybrid planners on the shared trimix and rebreather fixtures beside the
// Bühlmann plan of the same request (plan_dive end to end), the Hybrid OC
// flight without its frontier search (so the share of the time spent
// searching can be read off), and a Hybrid Frontier series of eight
// preceding dives.
#include <benchmark/benchmark.h>

#include "deco/hybrid_carry.hpp"
#include "deco/hybrid_planner.hpp"
#include "deco/hybrid_series.hpp"
#include "deco/worker_scratch.hpp"
#include "bench_support.hpp"
#include "json/parse.hpp"
#include "json/write.hpp"
#include "plan/plan_read.hpp"
#include "planner/commands.hpp"

namespace {

using namespace quorvane;

json::Value with_algorithm(const char* name, const char* algorithm) {
  return bench::fixture_input(name, {{"algorithm", algorithm}});
}

void plan_dive(benchmark::State& state, const char* name, const char* algorithm) {
  const std::string text = json::write(with_algorithm(name, algorithm));
  deco::WorkerScratch scratch;
  for (auto _ : state) {
    auto answer = planner::plan_dive(*json::parse(text), scratch);
    benchmark::DoNotOptimize(answer);
  }
}

// The Hybrid OC planner alone, with or without its search.
void hybrid_oc(benchmark::State& state, const char* name, bool search) {
  const plan::PlanContext plan = plan::make_plan_context(
      *plan::deserialize_plan_input(with_algorithm(name, "HybridMaxCeiling")));
  const deco::HybridCarryState entry =
      deco::surface_hybrid_carry_state(plan.config().thalmannVariant, plan.config().altitudeM);
  for (auto _ : state) {
    auto outcome = deco::hybrid_oc_planner(plan, entry, {search, {}});
    benchmark::DoNotOptimize(outcome);
  }
}

// The trimix dive after eight copies of itself, four hours apart.
void frontier_series(benchmark::State& state) {
  plan::PlanInput input = *plan::deserialize_plan_input(with_algorithm("plan_trimix_two_deco.json", "HybridFrontier"));
  input.precedingDives.clear();
  for (int i = 0; i < 8; ++i) {
    plan::PrecedingDive dive;
    dive.levels = input.levels;
    dive.gases = input.gases;
    dive.startOffsetMin = 240.0 * i;
    input.precedingDives.push_back(dive);
  }
  input.startOffsetMin = 240.0 * 8;
  input.surfaceIntervalOverrideMin.reset();
  const plan::PlanContext plan = plan::make_plan_context(input);
  for (auto _ : state) {
    auto result = deco::plan_hybrid(plan);
    benchmark::DoNotOptimize(result);
  }
}

#define QV_HYBRID_BENCH(tag, file)                                                                          \
  BENCHMARK_CAPTURE(plan_dive, tag##_buhlmann, file, "Buhlmann")->Unit(benchmark::kMillisecond);           \
  BENCHMARK_CAPTURE(plan_dive, tag##_hybrid_oc, file, "HybridMaxCeiling")->Unit(benchmark::kMillisecond);  \
  BENCHMARK_CAPTURE(plan_dive, tag##_hybrid_frontier, file, "HybridFrontier")->Unit(benchmark::kMillisecond); \
  BENCHMARK_CAPTURE(hybrid_oc, tag##_searching, file, true)->Unit(benchmark::kMillisecond);                \
  BENCHMARK_CAPTURE(hybrid_oc, tag##_flight_only, file, false)->Unit(benchmark::kMillisecond)

QV_HYBRID_BENCH(trimix, "plan_trimix_two_deco.json");
QV_HYBRID_BENCH(ccr, "plan_ccr_bailout.json");
BENCHMARK(frontier_series)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
