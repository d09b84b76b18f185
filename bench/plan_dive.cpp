// plan_dive end to end on the shared plan fixtures (parse the request, decode,
// plan, assemble, mark, write) beside the schedule planner alone on the same
// request, so the share of the time spent outside the decompression engine
// can be read off. The trimix and rebreather plans also run on two Thalmann
// parameter sets.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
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

// Every allocation of this program is counted, so a case can report the bytes
// a call allocates.
namespace {
std::atomic<uint64_t> g_allocated_bytes{0};
std::atomic<uint64_t> g_allocations{0};
}  // namespace

// GCC pairs an inlined operator delete's free() with the operator new it
// knows, not with this one, and warns.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  g_allocated_bytes.fetch_add(size, std::memory_order_relaxed);
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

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

// The gradient-factor solver on the 60 m trimix dive: its trial plans are
// most of its time.
void gf_solver(benchmark::State& state) {
  const std::string text = json::write(
      bench::fixture_input("plan_trimix_two_deco.json", {{"algorithm", json::Value("ThalmannGfSolver")}}));
  for (auto _ : state) {
    auto answer = planner::plan_dive(*json::parse(text));
    benchmark::DoNotOptimize(answer);
  }
}

// 30 m on air planned to its no-decompression limit: the limit's search is
// most of its time.
void no_deco_level(benchmark::State& state) {
  json::Value input = bench::fixture_input("plan_air_no_stop.json");
  json::Value level = json::Value::object();
  level.push("depthM", json::Value(30.0));
  level.push("bottomTimeMin", json::Value(0.0));
  level.push("timeMode", json::Value("noDeco"));
  json::Value levels = json::Value::array();
  levels.push_back(std::move(level));
  input.push("levels", std::move(levels));
  const std::string text = json::write(input);
  for (auto _ : state) {
    auto answer = planner::plan_dive(*json::parse(text));
    benchmark::DoNotOptimize(answer);
  }
}

// The bytes one plan_dive of the rebreather fixture allocates once the
// per-thread answer buffer is warm, beside the size of its answer: the plan
// should allocate no more than about twice its answer.
void ccr_allocations(benchmark::State& state) {
  const json::Value request = bench::fixture_input("plan_ccr_bailout.json");
  for (int i = 0; i < 3; ++i) benchmark::DoNotOptimize(planner::plan_dive(request));
  uint64_t bytes = 0;
  uint64_t count = 0;
  std::size_t answer_size = 0;
  for (auto _ : state) {
    const uint64_t bytes_before = g_allocated_bytes.load(std::memory_order_relaxed);
    const uint64_t count_before = g_allocations.load(std::memory_order_relaxed);
    auto answer = planner::plan_dive(request);
    bytes = g_allocated_bytes.load(std::memory_order_relaxed) - bytes_before;
    count = g_allocations.load(std::memory_order_relaxed) - count_before;
    answer_size = answer ? answer->text.size() : 0;
    benchmark::DoNotOptimize(answer);
  }
  state.counters["alloc_bytes"] = static_cast<double>(bytes);
  state.counters["allocations"] = static_cast<double>(count);
  state.counters["answer_bytes"] = static_cast<double>(answer_size);
  state.counters["alloc_per_answer"] = answer_size ? static_cast<double>(bytes) / static_cast<double>(answer_size) : 0.0;
}

BENCHMARK(ccr_allocations)->Unit(benchmark::kMicrosecond);
BENCHMARK(gf_solver)->Unit(benchmark::kMicrosecond);
BENCHMARK(no_deco_level)->Unit(benchmark::kMicrosecond);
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
