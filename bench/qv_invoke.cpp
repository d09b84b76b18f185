// A whole `qv-invoke plan_dive` process on the trimix fixture, 50 times:
// the median wall time per process (start, plan, answer, exit) and the
// largest peak resident set of a process. The answer goes to /dev/null.
// Beside it, plan_dive over one `qv-invoke --serve` process (the account
// service's engine pool): the median time from a request line written to its
// answer line read, the requests per second, the answer's size and the
// median time per kilobyte of answer, on the same fixture and on dives whose
// answers grow from 6 KB to 190 KB (a serve loop that keeps its heap costs
// the same per kilobyte at every size).
//
// Measure pinned: taskset -c 7 build/release/bench/bench_qv_invoke
// QV_INVOKE_PROGRAM=path measures another build's qv-invoke (a before/after
// comparison in one sitting).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "json/write.hpp"

extern char** environ;

namespace {

using namespace quorvane;

void one_shot_plan_dive(benchmark::State& state) {
  json::Value args = json::Value::object();
  args.push("input", bench::fixture_input("plan_trimix_two_deco.json"));
  const std::string text = json::write(args);
  const char* other = std::getenv("QV_INVOKE_PROGRAM");
  std::string program = other ? other : QV_INVOKE_PATH;
  std::string command = "plan_dive";
  char* argv[] = {program.data(), command.data(), const_cast<char*>(text.c_str()), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);

  std::vector<double> wall_ms;
  long peak_kb = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) != 0) {
      state.SkipWithError("qv-invoke did not start");
      break;
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    wall_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    peak_kb = std::max(peak_kb, usage.ru_maxrss);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("qv-invoke failed");
      break;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  if (wall_ms.empty()) return;
  std::nth_element(wall_ms.begin(), wall_ms.begin() + static_cast<long>(wall_ms.size() / 2), wall_ms.end());
  state.counters["median_ms"] = wall_ms[wall_ms.size() / 2];
  state.counters["peak_rss_kb"] = static_cast<double>(peak_kb);
}

// A shared plan fixture's request with one level instead of its own.
json::Value one_level(const char* fixture, double depth_m, double minutes) {
  json::Value input = bench::fixture_input(fixture);
  json::Value level = json::Value::object();
  level.push("depthM", json::Value(depth_m));
  level.push("bottomTimeMin", json::Value(minutes));
  json::Value levels = json::Value::array();
  levels.push_back(std::move(level));
  input.push("levels", std::move(levels));
  return input;
}

void served_plan_dive(benchmark::State& state, json::Value input) {
  json::Value request = json::Value::object();
  request.push("id", json::Value(int64_t{1}));
  request.push("command", json::Value("plan_dive"));
  json::Value args = json::Value::object();
  args.push("input", std::move(input));
  request.push("args", std::move(args));
  const std::string line = json::write(request) + "\n";
  const char* other = std::getenv("QV_INVOKE_PROGRAM");
  std::string program = other ? other : QV_INVOKE_PATH;
  std::string flag = "--serve";
  char* argv[] = {program.data(), flag.data(), nullptr};

  int to_child[2];
  int from_child[2];
  if (pipe(to_child) != 0 || pipe(from_child) != 0) {
    state.SkipWithError("no pipe");
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  posix_spawn_file_actions_addclose(&actions, to_child[1]);
  posix_spawn_file_actions_addclose(&actions, from_child[0]);
  pid_t pid = 0;
  const bool started = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  close(to_child[0]);
  close(from_child[1]);
  if (!started) {
    state.SkipWithError("qv-invoke --serve did not start");
    return;
  }
  FILE* answers = fdopen(from_child[0], "r");
  std::vector<double> wall_ms;
  std::string answer;
  const auto begin = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (write(to_child[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      state.SkipWithError("request not written");
      break;
    }
    answer.clear();
    for (int c; (c = std::fgetc(answers)) != EOF && c != '\n';) answer.push_back(static_cast<char>(c));
    wall_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (answer.find("\"ok\":true") == std::string::npos) {
      state.SkipWithError("plan_dive failed over --serve");
      break;
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  close(to_child[1]);
  std::fclose(answers);
  int status = 0;
  waitpid(pid, &status, 0);
  if (wall_ms.empty()) return;
  const std::size_t n = wall_ms.size();
  std::nth_element(wall_ms.begin(), wall_ms.begin() + static_cast<long>(n / 2), wall_ms.end());
  state.counters["median_ms"] = wall_ms[n / 2];
  state.counters["requests_per_s"] = static_cast<double>(n) / seconds;
  state.counters["answer_kb"] = static_cast<double>(answer.size() + 1) / 1000;
  state.counters["median_us_per_kb"] = wall_ms[n / 2] * 1000 / state.counters["answer_kb"];
}

// The fixture, then plans whose answers grow from about 6 KB (air, 6 m for
// a minute) through 17, 50, 63 and 100 to 190 KB (trimix at 60 m for 1, 25,
// 35, 60 and 120 min).
const bool served_registered = [] {
  struct Case {
    const char* name;
    json::Value input;
  };
  Case cases[] = {{"trimix_fixture", bench::fixture_input("plan_trimix_two_deco.json")},
                  {"air_6m_1min", one_level("plan_air_no_stop.json", 6, 1)}};
  for (auto& c : cases) {
    benchmark::RegisterBenchmark((std::string("served_plan_dive/") + c.name).c_str(), served_plan_dive,
                                 std::move(c.input))
        ->Iterations(500)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  for (const int minutes : {1, 25, 35, 60, 120}) {
    benchmark::RegisterBenchmark(("served_plan_dive/trimix_60m_" + std::to_string(minutes) + "min").c_str(),
                                 served_plan_dive, one_level("plan_trimix_two_deco.json", 60, minutes))
        ->Iterations(500)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  return true;
}();
BENCHMARK(one_shot_plan_dive)->Iterations(50)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
