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

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "codec/base64.hpp"
#include "computers/garmin/crc16.hpp"
#include "computers/garmin/fit_import.hpp"

namespace {

using namespace quorvane;
using computers::garmin::crc16;

// FIT seconds of 2023-11-14 22:13:20 UTC.
constexpr std::uint32_t kStart = 1700000000u - 631065600u;

class FitWriter {
 public:
  // A definition of `local` for message `global` with (number, size, base type) fields.
  void define(std::uint8_t local, std::uint16_t global, const std::vector<std::array<std::uint8_t, 3>>& fields) {
    data_.insert(data_.end(), {static_cast<std::uint8_t>(0x40 | local), 0, 0});
    put(global, 2);
    data_.push_back(static_cast<std::uint8_t>(fields.size()));
    for (const auto& f : fields) data_.insert(data_.end(), f.begin(), f.end());
  }
  void header(std::uint8_t local) { data_.push_back(local); }
  void put(std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) data_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
  std::size_t size() const { return data_.size(); }

  // The file: 14-byte header, data, CRC.
  std::vector<std::uint8_t> finish() const {
    std::vector<std::uint8_t> out = {14, 0x20, 0x54, 0x08};
    const auto size = static_cast<std::uint32_t>(data_.size());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
    out.insert(out.end(), {'.', 'F', 'I', 'T'});
    const std::uint16_t header_crc = crc16(out);
    out.insert(out.end(), {static_cast<std::uint8_t>(header_crc), static_cast<std::uint8_t>(header_crc >> 8)});
    out.insert(out.end(), data_.begin(), data_.end());
    const std::uint16_t crc = crc16(out);
    out.insert(out.end(), {static_cast<std::uint8_t>(crc), static_cast<std::uint8_t>(crc >> 8)});
    return out;
  }

 private:
  std::vector<std::uint8_t> data_;
};

// A dive of `n` records at one a second, with depth and temperature.
void records(FitWriter& fit, std::uint32_t n, std::uint32_t first = kStart) {
  fit.define(1, 20, {{253, 4, 0x86}, {92, 4, 0x86}, {13, 1, 0x01}});
  for (std::uint32_t i = 0; i < n; ++i) {
    fit.header(1);
    fit.put(first + i, 4);
    fit.put(1000 * (10 + i % 30), 4);
    fit.put(20, 1);
  }
}

std::string longest_dive(std::uint32_t n) {
  FitWriter fit;
  fit.define(0, 0, {{3, 4, 0x8C}, {1, 2, 0x84}, {2, 2, 0x84}});
  fit.header(0);
  fit.put(3400001234u, 4);
  fit.put(1, 2);
  fit.put(4223, 2);
  records(fit, n);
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

// Just under the size bound of messages the profile does not know, 255
// fields each: decoded, none kept.
std::string unknown_messages() {
  FitWriter fit;
  std::vector<std::array<std::uint8_t, 3>> fields;
  for (int i = 0; i < 255; ++i) fields.push_back({static_cast<std::uint8_t>(i), 1, 0x02});
  fit.define(0, 0xFF00, fields);
  while (fit.size() + 256 + 16 <= computers::garmin::kFitImportMaxBytes) {
    fit.header(0);
    for (int i = 0; i < 255; ++i) fit.put(static_cast<std::uint64_t>(i), 1);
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
BENCHMARK_CAPTURE(import, dive_past_the_row_bound, longest_dive(computers::garmin::kFitRowLimit + 1))
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(import, laps_over_all_rows, laps_over_all_rows())->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(import, unknown_messages_16mib, unknown_messages())->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(import, not_a_fit_file_16mib, not_a_fit_file())->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
