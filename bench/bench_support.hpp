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

// The largest resident set this process has had so far, in kilobytes (Linux
// counts ru_maxrss in kilobytes).
inline double peak_rss_kb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss);
}

}  // namespace quorvane::bench
