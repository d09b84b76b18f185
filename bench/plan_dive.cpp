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
#include "deco/worker_scratch.hpp"
#include "deco/zhl16c.hpp"
#include "bench_support.hpp"
#include "json/parse.hpp"
#include "json/write.hpp"
#include "plan/plan_read.hpp"
#include "plan/result_json.hpp"
#include "planner/commands.hpp"
#include "planner/no_deco_levels.hpp"
#include "planner/plan_driver.hpp"
#include "scenarios/no_deco_limit.hpp"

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

// The cases run one at a time on the main thread, which plans with this
// scratch from one case and call to the next, as a command's worker does.
deco::WorkerScratch& bench_scratch() {
  static deco::WorkerScratch scratch;
  return scratch;
}

std::string with_algorithm(const char* name, const char* algorithm, const char* variant) {
  if (!algorithm) return json::write(bench::fixture_input(name));
  return json::write(bench::fixture_input(name, {{"algorithm", algorithm}, {"thalmannVariant", variant}}));
}

void full(benchmark::State& state, const char* name, const char* algorithm, const char* variant) {
  const std::string text = with_algorithm(name, algorithm, variant);
  for (auto _ : state) {
    auto answer = planner::plan_dive(*json::parse(text), bench_scratch());
    benchmark::DoNotOptimize(answer);
  }
  state.counters["peak_rss_kb"] = bench::peak_rss_kb();
}

// The schedule planner alone on a request's prepared context. Each plan's
// rows go back to the scratch's spare buffers, as plan_dive hands them back
// once its answer is written: without that every plan would grow a fresh
// row vector (hundreds of kilobytes on a long dive, each time new pages from
// the system), which the real path never pays.
void engine_on(benchmark::State& state, const json::Value& request) {
  const plan::PlanInput input = *plan::deserialize_plan_input(request);
  const plan::PlanContext plan = plan::make_plan_context(input, &bench_scratch());
  auto run = [&](auto model) {
    const deco::DiveState<decltype(model)> entry{model.surface_state(1.01325), {}};
    for (auto _ : state) {
      auto outcome = deco::plan_model_with_safety_stop(model, plan, nullptr, entry);
      benchmark::DoNotOptimize(outcome);
      bench_scratch().give_back_row_buffer(std::move(outcome.result.steps));
    }
  };
  if (input.config.algorithm == plan::DecoAlgorithm::Thalmann) {
    deco::visit_thalmann_model(input.config.thalmannVariant, run);
  } else {
    run(deco::ZhL16cModel{});
  }
}

void engine(benchmark::State& state, const char* name, const char* algorithm, const char* variant) {
  engine_on(state, *json::parse(with_algorithm(name, algorithm, variant)));
}

// The planner without reading and writing: validation, model, assembly.
void planned(benchmark::State& state, const char* name) {
  const plan::PlanInput input = *plan::deserialize_plan_input(bench::fixture_input(name));
  for (auto _ : state) {
    auto result = planner::run_dive_plan(input, bench_scratch());
    benchmark::DoNotOptimize(result);
  }
}

// Writing a finished result as JSON text.
void written(benchmark::State& state, const char* name) {
  const plan::PlanResult result =
      planner::run_dive_plan(*plan::deserialize_plan_input(bench::fixture_input(name)), bench_scratch());
  for (auto _ : state) {
    std::string text;
    plan::write_plan_result(text, result);
    benchmark::DoNotOptimize(text);
  }
}

// The gradient-factor solver on the 60 m trimix dive: its trial plans are
// most of its time.
void gf_solver(benchmark::State& state) {
  const std::string text = json::write(
      bench::fixture_input("plan_trimix_two_deco.json", {{"algorithm", json::Value("ThalmannGfSolver")}}));
  for (auto _ : state) {
    auto answer = planner::plan_dive(*json::parse(text), bench_scratch());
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
    auto answer = planner::plan_dive(*json::parse(text), bench_scratch());
    benchmark::DoNotOptimize(answer);
  }
}

// The bytes one plan_dive of the rebreather fixture allocates once the
// per-thread answer buffer is warm, beside the size of its answer: the plan
// should allocate no more than about twice its answer.
void ccr_allocations(benchmark::State& state) {
  const json::Value request = bench::fixture_input("plan_ccr_bailout.json");
  for (int i = 0; i < 3; ++i) benchmark::DoNotOptimize(planner::plan_dive(request, bench_scratch()));
  uint64_t bytes = 0;
  uint64_t count = 0;
  std::size_t answer_size = 0;
  for (auto _ : state) {
    const uint64_t bytes_before = g_allocated_bytes.load(std::memory_order_relaxed);
    const uint64_t count_before = g_allocations.load(std::memory_order_relaxed);
    auto answer = planner::plan_dive(request, bench_scratch());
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

// ---- The no-decompression search alone and the fixed cost per plan ----------

// A fixture's request with its levels replaced by one level of `depth_m` for
// `minutes` (a "noDeco" level when `no_deco`), and its gases by `gases` when
// given.
json::Value one_level_request(const char* fixture, double depth_m, double minutes, bool no_deco = false,
                              json::Value gases = {}) {
  json::Value input = bench::fixture_input(fixture);
  json::Value level = json::Value::object();
  level.push("depthM", json::Value(depth_m));
  level.push("bottomTimeMin", json::Value(minutes));
  if (no_deco) level.push("timeMode", json::Value("noDeco"));
  json::Value levels = json::Value::array();
  levels.push_back(std::move(level));
  input.push("levels", std::move(levels));
  if (!gases.is_null()) input.push("gases", std::move(gases));
  return input;
}

// The limit of the air level of no_deco_level searched on its prepared
// context (what planning that level spends on its limit), at 30 m and at
// 15 m (a long limit: most of its trials' time is the level's minutes), and
// the calculator's no_deco_limit for 30 m on air (the search, the limiting
// compartment and the gas analysis).
void no_deco_search(benchmark::State& state, double depth_m) {
  const plan::PlanInput input =
      *plan::deserialize_plan_input(one_level_request("plan_air_no_stop.json", depth_m, 0, true));
  const plan::PlanContext plan = plan::make_plan_context(input, &bench_scratch());
  for (auto _ : state) {
    auto limit = planner::no_deco_limit_at_level(plan, 0, false);
    benchmark::DoNotOptimize(limit);
  }
  state.counters["ndl_min"] = planner::no_deco_limit_at_level(plan, 0, false)->ndl;
}

void no_deco_calculator(benchmark::State& state) {
  scenarios::NoDecoLimitInput input;
  input.depthM = 30;
  input.gas.o2Percent = 21;
  input.gas.hePercent = 0;
  input.gfLow = 40;
  input.gfHigh = 85;
  for (auto _ : state) {
    auto answer = scenarios::no_deco_limit_calculator(input, &bench_scratch());
    benchmark::DoNotOptimize(answer);
  }
  state.counters["ndl_min"] = *scenarios::no_deco_limit_calculator(input, &bench_scratch())->ndlMin;
}

// A whole plan_dive of `request`, with its row count and answer size.
void fixed_cost(benchmark::State& state, const json::Value& request) {
  const std::string text = json::write(request);
  std::size_t answer_size = 0;
  for (auto _ : state) {
    auto answer = planner::plan_dive(*json::parse(text), bench_scratch());
    answer_size = answer ? answer->text.size() : 0;
    benchmark::DoNotOptimize(answer);
  }
  state.counters["rows"] =
      static_cast<double>(planner::run_dive_plan(*plan::deserialize_plan_input(request), bench_scratch()).steps.size());
  state.counters["answer_bytes"] = static_cast<double>(answer_size);
  state.counters["peak_rss_kb"] = bench::peak_rss_kb();
}

json::Value gas_json(double o2, double he, const char* use, double switch_depth_m) {
  json::Value g = json::Value::object();
  g.push("o2Percent", json::Value(o2));
  g.push("hePercent", json::Value(he));
  g.push("useType", json::Value(use));
  if (switch_depth_m > 0) g.push("switchDepthM", json::Value(switch_depth_m));
  g.push("tankSizeL", json::Value(11.1));
  g.push("workingPressureBar", json::Value(232.0));
  return g;
}

// 79 m for 30 min on Tx 15/45 with EAN36 and oxygen, GF 100/100.
json::Value deep_trimix_request() {
  json::Value gases = json::Value::array();
  gases.push_back(gas_json(15, 45, "BottomGas", 0));
  gases.push_back(gas_json(36, 0, "DecoGas", 33));
  gases.push_back(gas_json(100, 0, "DecoGas", 6));
  json::Value input = one_level_request("plan_trimix_two_deco.json", 79, 30, false, std::move(gases));
  for (auto& m : input.as_object()) {
    if (m.key != "config") continue;
    m.value.push("gfLow", json::Value(1.0));
    m.value.push("gfHigh", json::Value(1.0));
  }
  return input;
}

BENCHMARK_CAPTURE(no_deco_search, air_30m, 30.0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(no_deco_search, air_15m, 15.0)->Unit(benchmark::kMicrosecond);
BENCHMARK(no_deco_calculator)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(fixed_cost, air_30m_30min, one_level_request("plan_air_no_stop.json", 30, 30))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(fixed_cost, trimix_60m_60min, one_level_request("plan_trimix_two_deco.json", 60, 60))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(fixed_cost, trimix_60m_120min, one_level_request("plan_trimix_two_deco.json", 60, 120))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(fixed_cost, trimix_79m_30min, deep_trimix_request())->Unit(benchmark::kMicrosecond);
// The schedule planner's share of the same dives.
BENCHMARK_CAPTURE(engine_on, trimix_60m_60min, one_level_request("plan_trimix_two_deco.json", 60, 60))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(engine_on, trimix_60m_120min, one_level_request("plan_trimix_two_deco.json", 60, 120))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(engine_on, trimix_79m_30min, deep_trimix_request())->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
