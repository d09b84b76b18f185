// A whole `qv-invoke plan_dive` process on the trimix fixture, 50 times:
// the median wall time per process (start, plan, answer, exit) and the
// largest peak resident set of a process. The answer goes to /dev/null.
//
// Measure pinned: taskset -c 7 build/release/bench/bench_qv_invoke
// QV_INVOKE_PROGRAM=path measures another build's qv-invoke (a before/after
// comparison in one sitting).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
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

BENCHMARK(one_shot_plan_dive)->Iterations(50)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
