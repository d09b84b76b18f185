// The largest FIT files an import accepts, each imported whole from Base64
// (decoded, cut into dives, answer written), with the answer's size and the
// process's peak resident set: what the FIT bounds leave as the worst case.
// Beside them, files past a bound and data that is no FIT file, refused.
//
// peak_rss_kb is the process's peak so far: run one case at a time
// (--benchmark_filter) for the figure of that case alone.
//
// Measure pinned to one core: taskset -c 3 build/release/bench/bench_fit_import
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "codec/base64.hpp"
#include "computers/garmin/fit_import.hpp"
#include "fit_files.hpp"

namespace {

using namespace quorvane;
using bench::FitWriter;
using bench::kStart;
using bench::longest_dive;
using bench::records;
using bench::unknown_messages;

// As many laps as a file may hold, none of them over the records, and rows
// up to the bound: every lap is looked for in every row.
std::string laps_over_all_rows() {
  FitWriter fit;
  fit.define(0, 19, {{253, 4, 0x86}, {2, 4, 0x86}, {7, 4, 0x86}, {254, 2, 0x84}});
  for (std::uint32_t i = 0; i < computers::garmin::kFitLapLimit; ++i) {
    fit.header(0);
    fit.put(kStart + 200000 + i, 4);
    fit.put(kStart + 200000 + i, 4);
    fit.put(1000, 4);
    fit.put(i, 2);
  }
  records(fit, computers::garmin::kFitRowLimit);
  return codec::base64_encode(fit.finish());
}

// Random bytes of the size bound.
std::string not_a_fit_file() {
  std::vector<std::uint8_t> bytes(computers::garmin::kFitImportMaxBytes);
  std::mt19937 random(7);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return codec::base64_encode(bytes);
}

void import(benchmark::State& state, const std::string& data) {
  std::size_t bytes = 0;
  bool refused = false;
  for (auto _ : state) {
    auto answer = computers::garmin::import_fit_base64(data);
    refused = !answer.ok();
    bytes = answer.ok() ? answer->size() : answer.error().size();
    benchmark::DoNotOptimize(answer);
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
  state.counters["refused"] = refused ? 1 : 0;
  state.counters["peak_rss_kb"] = bench::peak_rss_kb();
}

}  // namespace

BENCHMARK_CAPTURE(import, ten_hour_dive, longest_dive(36000))->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(import, dive_at_the_row_bound, longest_dive(computers::garmin::kFitRowLimit))
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(import, dive_past_the_row_bound, longest_dive(computers::garmin::kFitRowLimit + 1))
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(import, laps_over_all_rows, laps_over_all_rows())->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(import, unknown_messages_16mib, unknown_messages())->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(import, not_a_fit_file_16mib, not_a_fit_file())->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
