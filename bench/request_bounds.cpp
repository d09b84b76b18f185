// The largest requests the planning commands accept, each planned whole
// (decode, plan, answer written), with the answer's size, the rows planned
// against the request's budget and the process's peak resident set: what the
// request bounds leave as the worst case of each command. Beside them,
// requests past a bound, refused once the budget is spent, and a request
// text past the planning bound, refused before it is read.
//
// Each case builds its request when it runs. peak_rss_kb is the process's
// peak so far: run one case at a time (--benchmark_filter) for the figure of
// that case alone.
//
// Measure pinned to one core: taskset -c 3 build/release/bench/bench_request_bounds
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "app/commands.hpp"
#include "deco/worker_scratch.hpp"
#include "bench_support.hpp"
#include "dispatch/dispatcher.hpp"
#include "dispatch/line_server.hpp"
#include "deco/request_budget.hpp"
#include "json/parse.hpp"
#include "planner/commands.hpp"
#include "runtime/runtime.hpp"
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

std::string request_text(const std::string& levels_json, const std::string& config_json,
                         const std::string& more = "") {
  return R"({"levels": )" + levels_json + R"(, "gases": )" + kAir + R"(, "config": )" + config_json + more + "}";
}
json::Value request(const std::string& levels_json, const std::string& config_json, const std::string& more = "") {
  return *json::parse(request_text(levels_json, config_json, more));
}

// Thirteen day-long levels (some 18,700 rows): a schedule just under the row
// bound of a plan. Each level timed to the no-decompression limit behind them
// replays them for its search: eight fit the request's budget, nine do not.
json::Value no_deco_behind_long_levels() { return request(levels(13, 8), config()); }
json::Value no_deco_past_the_budget() { return request(levels(13, 9), config()); }
// The long dive behind earlier dives as long: nine fit the budget, ten do
// not, and a hundred (the most a request may name) are refused as soon.
json::Value earlier_dives(int n) {
  const std::string dive = R"({"startOffsetMin": 0, "levels": )" + levels(13, 0) + R"(, "gases": )" + kAir + "}";
  return request(levels(13, 0), config(), R"(, "startOffsetMin": 3000000, "precedingDives": )" + repeated(dive, n));
}
json::Value nine_earlier_dives() { return earlier_dives(9); }
json::Value ten_earlier_dives() { return earlier_dives(10); }
json::Value hundred_earlier_dives() { return earlier_dives(100); }
// Three days and `last` min at 5 m: with 640, 4,964 rows, just under the
// bound on rows with compartment reports (the overrun scenario asked for
// below adds 5 min, so its dive ends 5 min sooner).
std::string days_at_five_metres(int last) {
  return R"([{"depthM": 5, "bottomTimeMin": 1440}, {"depthM": 5, "bottomTimeMin": 1440},
             {"depthM": 5, "bottomTimeMin": 1440}, {"depthM": 5, "bottomTimeMin": )" +
         std::to_string(last) + "}]";
}
json::Value tissues_on_the_longest_plan() {
  return request(days_at_five_metres(640), config(R"(, "includeTissues": true)"));
}
json::Value tissues_past_their_bound() { return request(levels(13, 0), config(R"(, "includeTissues": true)")); }
json::Value longest_tissue_series() { return request(days_at_five_metres(635), config()); }
std::string too_many_levels_text() {
  return request_text(repeated(R"({"depthM": 10, "bottomTimeMin": 0})", 300000), config());
}
json::Value too_many_levels() { return *json::parse(too_many_levels_text()); }
// An open-circuit analysis behind the hundred long earlier dives: each of its
// plans replays them, so it is refused once the budget is spent.
json::Value open_circuit_behind_earlier_dives() {
  const std::string dive = R"({"startOffsetMin": 0, "levels": )" + levels(13, 0) + R"(, "gases": )" + kAir + "}";
  return *json::parse(R"({"levels": )" + levels(13, 0) + R"(, "gases": [
      {"o2Percent": 21, "hePercent": 0, "useType": "BottomGas"},
      {"o2Percent": 50, "hePercent": 0, "useType": "DecoGas", "switchDepthM": 21}], "config": )" +
                      config(R"(, "overrunConfig": {"enabled": true,
                                 "rows": [{"extraTimeMin": 5, "extraDepthM": 0}]})") +
                      R"(, "startOffsetMin": 3000000, "precedingDives": )" + repeated(dive, 100) + "}");
}

// 100 m for 86 min on 10/50 with five bailout gases (12/60 breathable at the
// bottom), contingencies and six overrun rows: the longest bottom time the
// analysis accepts (87 min is refused), some 190,000 rows of scenario plans
// and an answer of 63 MB.
json::Value deep_rebreather() {
  return *json::parse(R"({"levels": [{"depthM": 100, "bottomTimeMin": 86}],
    "gases": [
      {"o2Percent": 10, "hePercent": 50, "useType": "CcrDiluent"}, {"o2Percent": 100, "hePercent": 0, "useType": "CcrOxygen"},
      {"o2Percent": 12, "hePercent": 60, "useType": "OcBailout"}, {"o2Percent": 21, "hePercent": 35, "useType": "OcBailout"},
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
using Request = json::Value (*)();

void run(benchmark::State& state, const Command& command, Request make) {
  const json::Value input = make();
  std::size_t bytes = 0;
  bool refused = false;
  uint64_t rows = 0;
  for (auto _ : state) {
    // The command's own budget, opened here so that its count can be read.
    const deco::RequestBudgetScope budget;
    auto answer = command(input);
    refused = !answer.ok() || answer->text.find(R"("unresolvable":{)") != std::string::npos;
    bytes = answer.ok() ? answer->text.size() : answer.error().size();
    rows = budget.budget().used();
    benchmark::DoNotOptimize(answer);
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
  state.counters["planned_rows"] = static_cast<double>(rows);
  state.counters["refused"] = refused ? 1 : 0;
  state.counters["peak_rss_kb"] = bench::peak_rss_kb();
}

void plan_dive(benchmark::State& state, Request make) {
  deco::WorkerScratch scratch;
  run(state, [&](const json::Value& v) { return planner::plan_dive(v, scratch); }, make);
}
void plan_ccr_bailout(benchmark::State& state, Request make) {
  run(state, [](const json::Value& v) { return scenarios::plan_ccr_bailout(v); }, make);
}
void scenario_tissues(benchmark::State& state, Request make) {
  run(state, [](const json::Value& v) { return scenarios::plan_scenario_tissues(v, "ovr:5x0"); }, make);
}
void unknown_scenario(benchmark::State& state, Request make) {
  run(state, [](const json::Value& v) { return scenarios::plan_scenario_tissues(v, "nothing"); }, make);
}

// The 300,000 levels as text (10.8 MB), the way requests arrive: through the
// dispatcher, as the desktop shell hands on a page's call, and as a line of
// the serve loop, as the account service's engine pool writes it. Both are
// refused by their length, before anything parses them.
struct TextRoad {
  runtime::Runtime runtime{[] {
    runtime::RuntimeOptions options;
    options.on_calling_thread = true;
    return options;
  }()};
  dispatch::Dispatcher dispatcher{[] {
                                    dispatch::Registry registry;
                                    app::register_all_commands(registry);
                                    return registry;
                                  }(),
                                  runtime};
};

void report(benchmark::State& state, const std::string& answer, bool refused) {
  state.counters["answer_bytes"] = static_cast<double>(answer.size());
  state.counters["refused"] = refused ? 1 : 0;
  state.counters["peak_rss_kb"] = bench::peak_rss_kb();
}

void plan_dive_text_through_dispatcher(benchmark::State& state) {
  const std::string text = R"({"input": )" + too_many_levels_text() + "}";
  TextRoad road;
  std::string answer;
  for (auto _ : state) {
    auto answered =
        dispatch::call_and_wait(road.dispatcher, road.runtime, "plan_dive", dispatch::JsonText{text});
    answer = answered ? answered->json() : std::string();
  }
  report(state, answer, answer.find(R"("unresolvable":{)") != std::string::npos);
}

void plan_dive_line_through_serve_loop(benchmark::State& state) {
  std::string line = R"({"id":1,"command":"plan_dive","args":{"input": )" + too_many_levels_text() + "}}";
  // One line, as the pool writes it: line breaks between tokens become blanks.
  std::replace(line.begin(), line.end(), '\n', ' ');
  line += '\n';
  TextRoad road;
  std::string answer;
  for (auto _ : state) {
    std::size_t at = 0;
    dispatch::serve_lines(
        road.dispatcher, road.runtime,
        [&](char* buffer, std::size_t size) {
          const std::size_t n = std::min(size, line.size() - at);
          std::memcpy(buffer, line.data() + at, n);
          at += n;
          return n;
        },
        [&](std::string_view text) { answer = text; });
  }
  report(state, answer, answer.find(R"("unresolvable":{)") != std::string::npos);
}

}  // namespace

BENCHMARK(plan_dive_text_through_dispatcher)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(plan_dive_line_through_serve_loop)->Unit(benchmark::kMillisecond)->Iterations(3);

#define QV_CASE(command, request) \
  BENCHMARK_CAPTURE(command, request, &request)->Unit(benchmark::kMillisecond)->Iterations(3)

QV_CASE(plan_dive, no_deco_behind_long_levels);
QV_CASE(plan_dive, no_deco_past_the_budget);
QV_CASE(plan_dive, nine_earlier_dives);
QV_CASE(plan_dive, ten_earlier_dives);
QV_CASE(plan_dive, hundred_earlier_dives);
QV_CASE(plan_dive, tissues_on_the_longest_plan);
QV_CASE(plan_dive, tissues_past_their_bound);
QV_CASE(plan_dive, too_many_levels);
QV_CASE(plan_ccr_bailout, deep_rebreather);
QV_CASE(plan_ccr_bailout, open_circuit_behind_earlier_dives);
QV_CASE(scenario_tissues, longest_tissue_series);
QV_CASE(scenario_tissues, no_deco_behind_long_levels);
QV_CASE(unknown_scenario, no_deco_behind_long_levels);

BENCHMARK_MAIN();
