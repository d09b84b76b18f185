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

// The same with every value a sample can carry: position, temperature,
// depth, next stop, times, CNS and ppO2.
void full_records(FitWriter& fit, std::uint32_t n) {
  fit.define(2, 20, {{253, 4, 0x86}, {0, 4, 0x85}, {1, 4, 0x85}, {13, 1, 0x01}, {92, 4, 0x86}, {93, 4, 0x86},
                     {94, 4, 0x86}, {96, 4, 0x86}, {97, 1, 0x02}, {129, 1, 0x02}});
  for (std::uint32_t i = 0; i < n; ++i) {
    fit.header(2);
    fit.put(kStart + i, 4);
    fit.put(123456789 + i, 4);
    fit.put(987654321 + i, 4);
    fit.put(18, 1);
    fit.put(1000 * (10 + i % 30) + 123, 4);
    fit.put(6000, 4);
    fit.put(120 + i % 60, 4);
    fit.put(600 + i % 600, 4);
    fit.put(i % 100, 1);
    fit.put(100 + i % 60, 1);
  }
}

std::string full_dive_at_the_row_bound() {
  FitWriter fit;
  full_records(fit, computers::garmin::kFitRowLimit);
  return codec::base64_encode(fit.finish());
}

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

// A lap message over `n` seconds from `start`, numbered `index`.
void lap(FitWriter& fit, std::uint32_t start, std::uint32_t seconds, std::uint16_t index) {
  fit.header(0);
  fit.put(start + seconds, 4);
  fit.put(start, 4);
  fit.put(seconds * 1000, 4);
  fit.put(index, 2);
}

void define_lap(FitWriter& fit) { fit.define(0, 19, {{253, 4, 0x86}, {2, 4, 0x86}, {7, 4, 0x86}, {254, 2, 0x84}}); }

// As many laps as a file may hold, each a dive of its own records, as many
// as the bounds let each have.
std::string laps_of_their_own_rows() {
  FitWriter fit;
  define_lap(fit);
  const std::uint32_t per_lap = static_cast<std::uint32_t>(computers::garmin::kFitRowLimit / computers::garmin::kFitLapLimit) - 1;
  for (std::uint32_t i = 0; i < computers::garmin::kFitLapLimit; ++i) {
    lap(fit, kStart + i * 1000, per_lap - 1, static_cast<std::uint16_t>(i));
  }
  for (std::uint32_t i = 0; i < computers::garmin::kFitLapLimit; ++i) records(fit, per_lap, kStart + i * 1000);
  return codec::base64_encode(fit.finish());
}

// As many laps as a file may hold, all over the same records, as many as
// the bounds let them share.
std::string laps_over_the_same_rows() {
  FitWriter fit;
  define_lap(fit);
  const std::uint32_t shared = static_cast<std::uint32_t>(computers::garmin::kFitDiveItemLimit / computers::garmin::kFitLapLimit) - 1;
  for (std::uint32_t i = 0; i < computers::garmin::kFitLapLimit; ++i) {
    lap(fit, kStart, shared - 1, static_cast<std::uint16_t>(i));
  }
  records(fit, shared);
  return codec::base64_encode(fit.finish());
}

// The same bound filled with messages of two-byte arrays (a value list
// each) and of one-byte texts.
std::string unknown_arrays_and_texts() {
  FitWriter fit;
  std::vector<std::array<std::uint8_t, 3>> arrays;
  std::vector<std::array<std::uint8_t, 3>> texts;
  for (int i = 0; i < 127; ++i) arrays.push_back({static_cast<std::uint8_t>(i), 2, 0x02});
  for (int i = 0; i < 255; ++i) texts.push_back({static_cast<std::uint8_t>(i), 1, 0x07});
  fit.define(0, 0xFF00, arrays);
  fit.define(1, 0xFF01, texts);
  while (fit.size() + 512 + 16 <= computers::garmin::kFitImportMaxBytes) {
    fit.header(0);
    for (int i = 0; i < 127; ++i) fit.put(0x0101, 2);
    fit.header(1);
    for (int i = 0; i < 255; ++i) fit.put('a', 1);
  }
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
BENCHMARK_CAPTURE(import, full_dive_at_the_row_bound, full_dive_at_the_row_bound())
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(import, dive_past_the_row_bound, longest_dive(computers::garmin::kFitRowLimit + 1))
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(import, laps_over_all_rows, laps_over_all_rows())->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(import, laps_of_their_own_rows, laps_of_their_own_rows())->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(import, laps_over_the_same_rows, laps_over_the_same_rows())->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(import, unknown_messages_at_the_size_bound, unknown_messages())->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(import, unknown_arrays_and_texts_at_the_size_bound, unknown_arrays_and_texts())
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(import, not_a_fit_file_at_the_size_bound, not_a_fit_file())->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
