// plan_dive end to end on the shared plan fixtures (parse the request, decode,
// plan, assemble, mark, write) beside the schedule planner alone on the same
// request, so the share of the time spent outside the decompression engine
// can be read off. The trimix and rebreather plans also run on two Thalmann
// parameter sets.
#include <benchmark/benchmark.h>

#include <string>

#include "deco/plan_entry.hpp"
#include "deco/thalmann_model.hpp"
#include "deco/zhl16c.hpp"
#include "bench_support.hpp"
#include "json/parse.hpp"
#include "json/write.hpp"
#include "plan/plan_read.hpp"
#include "plan/result_json.hpp"
#include "planner/commands.hpp"
#include "planner/plan_driver.hpp"

namespace {

using namespace quorvane;

std::string with_algorithm(const char* name, const char* algorithm, const char* variant) {
  if (!algorithm) return json::write(bench::fixture_input(name));
  return json::write(bench::fixture_input(name, {{"algorithm", algorithm}, {"thalmannVariant", variant}}));
}

void full(benchmark::State& state, const char* name, const char* algorithm, const char* variant) {
  const std::string text = with_algorithm(name, algorithm, variant);
  for (auto _ : state) {
    auto answer = planner::plan_dive(*json::parse(text));
    benchmark::DoNotOptimize(answer);
  }
  state.counters["peak_rss_kb"] = bench::peak_rss_kb();
}

void engine(benchmark::State& state, const char* name, const char* algorithm, const char* variant) {
  const planner::PlanInput input = *planner::deserialize_plan_input(*json::parse(with_algorithm(name, algorithm, variant)));
  const planner::PlanContext plan = planner::make_plan_context(input);
  auto run = [&](auto model) {
    const deco::DiveState<decltype(model)> entry{model.surface_state(1.01325), {}};
    for (auto _ : state) {
      auto outcome = deco::plan_model_with_safety_stop(model, plan, nullptr, entry);
      benchmark::DoNotOptimize(outcome);
    }
  };
  if (algorithm) {
    deco::visit_thalmann_model(input.config.thalmannVariant, run);
  } else {
    run(deco::ZhL16cModel{});
  }
}

// The planner without reading and writing: validation, model, assembly.
void planned(benchmark::State& state, const char* name) {
  const planner::PlanInput input = *planner::deserialize_plan_input(bench::fixture_input(name));
  for (auto _ : state) {
    auto result = planner::run_dive_plan(input);
    benchmark::DoNotOptimize(result);
  }
}

// Writing a finished result as JSON text.
void written(benchmark::State& state, const char* name) {
  const planner::PlanResult result = planner::run_dive_plan(*planner::deserialize_plan_input(bench::fixture_input(name)));
  for (auto _ : state) {
    std::string text;
    planner::write_plan_result(text, result);
    benchmark::DoNotOptimize(text);
  }
}

BENCHMARK_CAPTURE(planned, ccr, "plan_ccr_bailout.json")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(written, ccr, "plan_ccr_bailout.json")->Unit(benchmark::kMicrosecond);

#define QV_PLAN_BENCH(tag, file, algorithm, variant)                        \
  BENCHMARK_CAPTURE(full, tag, file, algorithm, variant)->Unit(benchmark::kMicrosecond); \
  BENCHMARK_CAPTURE(engine, tag, file, algorithm, variant)->Unit(benchmark::kMicrosecond)

QV_PLAN_BENCH(air_no_stop, "plan_air_no_stop.json", nullptr, nullptr);
QV_PLAN_BENCH(trimix, "plan_trimix_two_deco.json", nullptr, nullptr);
QV_PLAN_BENCH(ccr, "plan_ccr_bailout.json", nullptr, nullptr);
QV_PLAN_BENCH(trimix_vval79, "plan_trimix_two_deco.json", "Thalmann", "VVal79");
QV_PLAN_BENCH(trimix_xvalhe9040, "plan_trimix_two_deco.json", "Thalmann", "XValHe9040");
QV_PLAN_BENCH(ccr_vval79, "plan_ccr_bailout.json", "Thalmann", "VVal79");
QV_PLAN_BENCH(ccr_xvalhe9040, "plan_ccr_bailout.json", "Thalmann", "XValHe9040");

}  // namespace

BENCHMARK_MAIN();
