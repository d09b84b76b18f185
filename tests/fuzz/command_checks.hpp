#pragma once
// What the fuzz targets that call commands share: one in-process harness
// for the whole run, and the check every answer must pass (a value that is
// JSON which reads back, or a one-line message).
#include <cstdlib>
#include <string>

#include "json/parse.hpp"
#include "support/command_harness.hpp"

namespace quorvane::fuzz {

inline const testing::CommandHarness& commands() {
  static const testing::CommandHarness harness;
  return harness;
}

inline void check(const dispatch::Answer& a) {
  if (a.ok()) {
    if (!json::parse(a.json()).ok()) std::abort();
  } else if (a.message().empty() || a.message().find('\n') != std::string::npos) {
    std::abort();
  }
}

}  // namespace quorvane::fuzz
