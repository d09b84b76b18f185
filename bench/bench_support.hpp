#pragma once
// What the benchmarks share: the shared plan fixtures and the peak resident
// set they report.
#include <sys/resource.h>

#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>

#include "json/parse.hpp"
#include "json/value.hpp"
#include "qv_test_paths.hpp"

namespace quorvane::bench {

// The request of a shared plan fixture (tests/fixtures/NAME, its "input"
// member) with members added to its "config": a reader sees the last of a
// repeated key, so an added member replaces the fixture's.
inline json::Value fixture_input(const char* name,
                                 std::initializer_list<std::pair<const char*, json::Value>> config = {}) {
  std::ifstream in(std::string(QV_SOURCE_DIR) + "/tests/fixtures/" + name);
  std::stringstream text;
  text << in.rdbuf();
  json::Value input = *json::parse(text.str())->find("input");
  for (auto& m : input.as_object()) {
    if (m.key != "config") continue;
    for (const auto& [key, value] : config) m.value.push(key, value);
  }
  return input;
}

// The largest resident set this process has had since it started or since
// reset_peak_rss, in kilobytes (VmHWM; ru_maxrss does not see the reset).
inline double peak_rss_kb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6));
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss);
}

// Starts peak_rss_kb over from the resident set as it is now (Linux: writing
// 5 to /proc/self/clear_refs resets the peak), so that a case's figure leaves
// out what building its input took.
inline void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The processor time of every thread of this process so far (user and
// system), in milliseconds: beside the real time of a case that runs on
// several threads, it tells the work done from the time waited for cores.
inline double process_cpu_ms() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
  };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

}  // namespace quorvane::bench
