// The largest requests the planning commands accept, each planned whole
// (decode, plan, answer written), with the answer's size, the rows planned
// against the request's budget and the process's peak resident set: what the
// request bounds leave as the worst case of each command. Beside them,
// requests past a bound, refused once the budget is spent, and a request
// text past the planning bound, refused before it is read.
//
// The worst request each command of the table accepts (worst/...): each one
// handed to the dispatcher as the text a page or the engine pool sends, read,
// computed and answered, with the request's and the answer's size, the rows
// and search work counted against the request's budget, whether it was
// refused, the process's processor time and its peak resident set. The
// planning commands have one case for each of their bounds (rows, the
// frontier search, the compartment report, the text); the other commands one
// each. A command whose work is a device's (the dive computers) reads its
// largest argument text and answers that no Bluetooth is ready.
//
// Each case builds its request when it runs. peak_rss_kb is the process's
// peak so far (for worst/..., since its request was built, the request's
// text included): run one case at a time (--benchmark_filter) for the figure
// of that case alone (scripts/measure-request-bounds does).
//
// Measure pinned to one core: taskset -c 3 build/release/bench/bench_request_bounds
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <span>

#include <fmt/format.h>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "app/commands.hpp"
#include "app/help/help.hpp"
#include "app/save_file.hpp"
#include "app/splash/splash.hpp"
#include "codec/base64.hpp"
#include "dispatch/command_set.hpp"
#include "fit_files.hpp"
#include "json/write.hpp"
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
        [&](std::span<const std::string_view> pieces) { answer = dispatch::joined(pieces); });
  }
  report(state, answer, answer.find(R"("unresolvable":{)") != std::string::npos);
}

// ---- The worst request of every command -------------------------------------------

// What the desktop provides: a save dialog that always picks a file of the
// benchmark's own, a splash host without windows and a help context.
class BenchSaveDialog : public app::SaveDialog {
 public:
  std::optional<app::SaveLocation> choose_save_location(const std::string&) override {
    return std::filesystem::temp_directory_path() / "qv-bench-request-bounds.out";
  }
};
class NoSplash : public app::splash::SplashHost {
 public:
  std::shared_ptr<app::splash::WindowControl> find_window(std::string_view) override { return nullptr; }
  std::shared_ptr<app::splash::SplashState> splash_state() override { return nullptr; }
};

struct EveryCommand {
  runtime::Runtime runtime{[] {
    runtime::RuntimeOptions options;
    options.on_calling_thread = true;
    return options;
  }()};
  dispatch::Dispatcher dispatcher{[] {
                                    dispatch::Registry registry;
                                    app::DesktopServices services;
                                    services.help_context = std::make_shared<app::help::HelpContext>();
                                    services.splash = std::make_shared<NoSplash>();
                                    services.save_dialog = std::make_shared<BenchSaveDialog>();
                                    app::register_all_commands(registry, services);
                                    return registry;
                                  }(),
                                  runtime};
};

using Text = std::string (*)();

// One call (Iterations(1)): the request text is handed over, not copied.
void worst(benchmark::State& state, const char* command, Text make) {
  std::string text = make();
  const std::size_t request_bytes = text.size();
  EveryCommand road;
  std::size_t answer_bytes = 0;
  bool refused = false;
  uint64_t rows = 0;
  uint64_t search = 0;
  const double cpu_before = bench::process_cpu_ms();
  bench::reset_peak_rss();
  for (auto _ : state) {
    // Opened here so that the command's budget, nested in it, can be read.
    const deco::RequestBudgetScope budget;
    const auto answered =
        dispatch::call_and_wait(road.dispatcher, road.runtime, command, dispatch::JsonText{std::move(text)});
    answer_bytes = answered ? answered->json().size() : 0;
    // A plan refused has no rows; an analysis's failed scenarios are answers.
    refused = !answered || !answered->ok() || answered->json().starts_with(R"({"steps":[],)");
    rows = budget.budget().used();
    search = budget.budget().search_used();
  }
  state.counters["request_bytes"] = static_cast<double>(request_bytes);
  state.counters["answer_bytes"] = static_cast<double>(answer_bytes);
  state.counters["refused"] = refused ? 1 : 0;
  state.counters["planned_rows"] = static_cast<double>(rows);
  state.counters["search_work"] = static_cast<double>(search);
  state.counters["cpu_ms_per_request"] =
      (bench::process_cpu_ms() - cpu_before) / static_cast<double>(state.iterations());
  state.counters["peak_rss_kb"] = bench::peak_rss_kb();
}

// `text` padded with blanks before its last character to `bytes` in all.
std::string padded(std::string text, std::size_t bytes) {
  if (text.size() < bytes) text.insert(text.size() - 1, bytes - text.size(), ' ');
  return text;
}
std::string input_args(const json::Value& input) { return R"({"input":)" + json::write(input) + "}"; }

// Planning: the bounds' worst cases above as text, a hybrid dive whose
// searches come near the request's search budget, a hybrid analysis that
// shares it, and a plan of the text bound's length.
std::string plan_rows() { return input_args(no_deco_behind_long_levels()); }
std::string plan_tissues() { return input_args(tissues_on_the_longest_plan()); }
std::string hybrid_150_m() {
  return input_args(*json::parse(R"({"levels": [{"depthM": 150, "bottomTimeMin": 30}],
    "gases": [{"o2Percent": 5, "hePercent": 85, "useType": "BottomGas"},
      {"o2Percent": 10, "hePercent": 70, "useType": "DecoGas", "switchDepthM": 90},
      {"o2Percent": 18, "hePercent": 45, "useType": "DecoGas", "switchDepthM": 50},
      {"o2Percent": 50, "hePercent": 0, "useType": "DecoGas", "switchDepthM": 21},
      {"o2Percent": 100, "hePercent": 0, "useType": "DecoGas", "switchDepthM": 6}],
    "config": {"algorithm": "HybridFrontier", "gfLow": 0.3, "gfHigh": 0.8, "ccrMode": false, "ccrSetpoints": [],
      "waterType": "Salt", "altitudeM": 0}})"));
}
std::string hybrid_analysis() {
  return input_args(bench::fixture_input("plan_trimix_two_deco.json", {{"algorithm", json::Value("HybridFrontier")}}));
}
std::string plan_text_bound() {
  return padded(input_args(request(levels(0, 0).replace(1, 0, R"({"depthM": 30, "bottomTimeMin": 20})"), config())),
                dispatch::kMaxPlanRequestBytes);
}
std::string rebreather_analysis() { return input_args(deep_rebreather()); }
std::string tissue_series() {
  std::string args = input_args(longest_tissue_series());
  return args.insert(args.size() - 1, R"(,"scenarioId":"ovr:5x0")");
}

// The calculators: a request of each at the text bound.
std::string tool(const char* input) { return padded(std::string(R"({"input":)") + input + "}", dispatch::kMaxToolRequestBytes); }
std::string analyze_gas() { return tool(R"({"mix":{"o2Percent":10,"hePercent":70},"depthM":150,"maxPpo2":1.4})"); }
std::string icd_check_switch() {
  return padded(R"({"input":{"fromGas":{"o2Percent":10,"hePercent":70},"toGas":{"o2Percent":50,"hePercent":0},)"
                R"("depthM":21,"ceilingM":18},"config":null})",
                dispatch::kMaxToolRequestBytes);
}
std::string icd_find_safe_switch_gas() {
  return padded(R"({"fromGas":{"o2Percent":10,"hePercent":70},"depthM":60,"ceilingM":45})", dispatch::kMaxToolRequestBytes);
}
std::string compute_optimal_mix() { return tool(R"({"targetDepthM":150,"maxPpo2":1.2,"maxEadM":30,"maxDensityGl":5.2})"); }
std::string calculate_gas_blend() {
  return tool(R"({"current":{"o2Percent":21,"hePercent":0,"pressureBar":50},"target":{"o2Percent":18,"hePercent":45},)"
              R"("targetPressureBar":232,"cylinderSizeL":24,"supply":{"targetSizeL":24,)"
              R"("oxygenSources":[{"sizeL":50,"pressureBar":200},{"sizeL":50,"pressureBar":120}],)"
              R"("heliumSources":[{"sizeL":50,"pressureBar":200},{"sizeL":50,"pressureBar":80}],)"
              R"("topUpSources":[{"sizeL":50,"pressureBar":300}]}})");
}
std::string tools_mix_limits() {
  return tool(R"({"gas":{"o2Percent":10,"hePercent":70},"maxPpo2":1.4,"maxEndM":30,"maxDensityGl":5.2,"waterType":"salt"})");
}
std::string tools_diluent_check() {
  return tool(R"({"gas":{"o2Percent":10,"hePercent":70},"depthM":150,"setpointBar":1.3,"waterType":"salt"})");
}
std::string tools_rmv_from_dive() {
  return tool(R"({"cylinderSizeL":12,"cylinderCount":2,"startPressureBar":232,"endPressureBar":50,)"
              R"("durationMin":60,"avgDepthM":40,"waterType":"salt"})");
}
std::string tools_minimum_gas() {
  return tool(R"({"depthM":150,"targetDepthM":0,"rmvLPerMin":20,"stressFactor":2,"divers":2,"problemSolvingMin":4,)"
              R"("ascentRateMPerMin":9,"stopMin":1,"cylinderSizeL":12,"cylinderCount":2,"waterType":"salt"})");
}
std::string tools_oxygen_exposure() { return tool(R"({"ppo2Bar":1.6,"durationMin":1440})"); }
// The searches that go longest: a repetitive dive's tissues at altitude, to
// the cap of the search, on the slower model.
std::string tools_no_deco_limit() {
  return tool(R"({"depthM":3,"gas":{"o2Percent":21,"hePercent":0},"algorithm":"thalmann","gfLow":100,"gfHigh":100,)"
              R"("waterType":"salt","altitudeM":3000,"previous":{"dive":{"depthM":60,"bottomMin":60,)"
              R"("gas":{"o2Percent":21,"hePercent":0}},"surfaceIntervalMin":1}})");
}
std::string tools_repetitive_dive() {
  return tool(R"({"previous":{"depthM":60,"bottomMin":60,"gas":{"o2Percent":21,"hePercent":0}},"surfaceIntervalMin":1,)"
              R"("next":{"depthM":3,"gas":{"o2Percent":21,"hePercent":0}},"algorithm":"thalmann","gfLow":100,)"
              R"("gfHigh":100,"waterType":"salt","altitudeM":3000})");
}

// The consumption calculators: as many segments as they take, at the text bound.
std::string segments(const char* key, const char* more) {
  std::string list;
  for (std::size_t i = 0; i < dispatch::kMaxConsumptionSegments; ++i) {
    list += (i ? "," : "") + std::string(R"({"startTimeMin":)") + std::to_string(i) + R"(,"depthM":40,"durationMin":1})";
  }
  return padded(std::string(R"({")") + key + R"(":[)" + list +
                    R"(],"tank":{"sizeL":24,"startPressureBar":232},)"
                    R"("config":{"sacLPerMin":20,"surfacePressureBar":1.01325,"waterType":"salt"})" +
                    more + "}",
                dispatch::kMaxSegmentsRequestBytes);
}
std::string consumption_calculate() { return segments("segments", ""); }
std::string consumption_turn_pressure() { return segments("outboundSegments", R"(,"reserveFraction":0.33)"); }
std::string consumption_waypoint_gas() { return segments("remainingSegments", R"(,"reserveFraction":0.33)"); }
std::string consumption_max_time() { return segments("segments", R"(,"reserveFraction":0.33)"); }

// A dive against its plan at both count bounds, every planned step a stop at
// a depth of its own within a metre and a half of every sample, so that each
// sample counts for every stop; ppO2 on every entry.
std::string analyze_adherence() {
  std::string planned;
  for (std::size_t i = 0; i < dispatch::kMaxAdherencePlannedSteps; ++i) {
    planned += (i ? "," : "") + fmt::format(R"({{"time":{},"depth":{:.4f},"type":"stop","ppO2":1.3}})", i * 0.1,
                                           20.0 + static_cast<double>(i) * 0.0005);
  }
  std::string actual;
  for (std::size_t i = 0; i < dispatch::kMaxAdherenceSamples; ++i) {
    actual += (i ? "," : "") + fmt::format(R"({{"timeMin":{:.3f},"depthM":21,"ppo2Bar":1.25,"tempC":12}})", i / 60.0);
  }
  return R"({"planned":[)" + planned + R"(],"actual":[)" + actual + "]}";
}

// The dive computers: their largest argument texts.
std::string device(const char* args) { return padded(args, dispatch::kMaxDeviceRequestBytes); }
std::string timeout_args() { return device(R"({"timeoutMs":1})"); }
std::string address_args() { return device(R"({"address":"AA:BB:CC:DD:EE:FF"})"); }
std::string record_args() { return device(R"({"address":"AA:BB:CC:DD:EE:FF","recordAddress":[1,2,3,4]})"); }
std::string no_args() { return device("{}"); }
std::string garmin_start_sync() {
  std::string ids;
  for (int i = 0; ids.size() + 64 < dispatch::kMaxSyncRequestBytes; ++i) ids += (i ? "," : "") + fmt::format(R"("{:020}")", i);
  return R"({"address":"AA:BB:CC:DD:EE:FF","skipIds":[)" + ids + "]}";
}

// A FIT file of the import's size bound, full of messages it decodes and
// drops, by path and as Base64 at the text bound.
std::string fit_path() {
  const std::filesystem::path path = std::filesystem::temp_directory_path() / "qv-bench-request-bounds.fit";
  const auto bytes = codec::base64_decode(bench::unknown_messages());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()),
                                             static_cast<std::streamsize>(bytes->size()));
  return padded(R"({"path":")" + path.string() + R"("})", dispatch::kMaxPathRequestBytes);
}
std::string fit_data() { return padded(R"({"dataBase64":")" + bench::unknown_messages() + R"("})", dispatch::kMaxFitDataRequestBytes); }

// Files the page saves, at the text bound.
std::string save_text_file() {
  return R"({"defaultName":"plan.txt","contents":")" + std::string(dispatch::kMaxSaveRequestBytes - 64, 'a') + R"("})";
}
std::string save_binary_file() {
  return R"({"defaultName":"plan.pdf","contentsBase64":")" + std::string((dispatch::kMaxSaveRequestBytes - 64) / 4 * 4, 'A') +
         R"("})";
}
std::string help_path() { return padded(R"({"path":"/planner/scenarios"})", dispatch::kMaxPathRequestBytes); }
std::string status_bar() { return device(R"({"hidden":true})"); }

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

#define QV_WORST(command, tag, make)                                                                   \
  BENCHMARK_CAPTURE(worst, command##__##tag, #command, &make)->Unit(benchmark::kMillisecond)->Iterations(1)

QV_WORST(plan_dive, rows, plan_rows);
QV_WORST(plan_dive, frontier_search, hybrid_150_m);
QV_WORST(plan_dive, compartment_report, plan_tissues);
QV_WORST(plan_dive, text, plan_text_bound);
QV_WORST(check_gas_set, text, plan_text_bound);
QV_WORST(plan_ccr_bailout, rows, rebreather_analysis);
QV_WORST(plan_ccr_bailout, frontier_search, hybrid_analysis);
QV_WORST(plan_ccr_bailout, text, plan_text_bound);
QV_WORST(plan_scenario_tissues, compartment_report, tissue_series);
QV_WORST(analyze_gas, text, analyze_gas);
QV_WORST(icd_check_switch, text, icd_check_switch);
QV_WORST(icd_find_safe_switch_gas, text, icd_find_safe_switch_gas);
QV_WORST(compute_optimal_mix, text, compute_optimal_mix);
QV_WORST(calculate_gas_blend, text, calculate_gas_blend);
QV_WORST(tools_mix_limits, text, tools_mix_limits);
QV_WORST(tools_diluent_check, text, tools_diluent_check);
QV_WORST(tools_rmv_from_dive, text, tools_rmv_from_dive);
QV_WORST(tools_minimum_gas, text, tools_minimum_gas);
QV_WORST(tools_oxygen_exposure, text, tools_oxygen_exposure);
QV_WORST(tools_no_deco_limit, search, tools_no_deco_limit);
QV_WORST(tools_repetitive_dive, search, tools_repetitive_dive);
QV_WORST(consumption_calculate, segments, consumption_calculate);
QV_WORST(consumption_turn_pressure, segments, consumption_turn_pressure);
QV_WORST(consumption_waypoint_gas, segments, consumption_waypoint_gas);
QV_WORST(consumption_max_time, segments, consumption_max_time);
QV_WORST(analyze_adherence, samples, analyze_adherence);
QV_WORST(scan_for_computers, text, timeout_args);
QV_WORST(scan_all_computers, text, timeout_args);
QV_WORST(connect_device, text, address_args);
QV_WORST(connection_status, text, address_args);
QV_WORST(disconnect_computer, text, no_args);
QV_WORST(get_manifest, text, address_args);
QV_WORST(download_dive, text, record_args);
QV_WORST(scan_for_garmin, text, timeout_args);
QV_WORST(connect_garmin, text, address_args);
QV_WORST(disconnect_garmin, text, no_args);
QV_WORST(list_garmin_dives, text, address_args);
QV_WORST(garmin_start_sync, skipped_ids, garmin_start_sync);
QV_WORST(garmin_download_next, text, no_args);
QV_WORST(garmin_finish_sync, text, no_args);
QV_WORST(download_garmin_dive, text, record_args);
QV_WORST(import_garmin_fit, file, fit_path);
QV_WORST(import_garmin_fit_data, file, fit_data);
QV_WORST(save_text_file, text, save_text_file);
QV_WORST(save_binary_file, text, save_binary_file);
QV_WORST(close_splashscreen, text, no_args);
QV_WORST(set_help_context, text, help_path);
QV_WORST(set_status_bar_hidden, text, status_bar);

BENCHMARK_MAIN();
