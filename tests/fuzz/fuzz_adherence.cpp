// A dive compared with its plan (`analyze_adherence`), with long lists: the
// input's bytes spell planned steps and samples, three bytes each (a time
// step, a depth, what else the entry carries), repeated as many times as its
// first byte says, so that a few hundred bytes make lists of thousands in
// any order (times backwards and repeated, depths off any grid, planned
// stops at every depth, ppO2 readings and texts). The call goes through the
// dispatcher as the page's JSON text; the answer must be a report that reads
// back or a one-line refusal, whatever the lists hold.
#include <cstddef>
#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "command_checks.hpp"

namespace {

// One list entry from three bytes.
void put_entry(std::string& out, bool planned, double& time, uint8_t a, uint8_t b, uint8_t c) {
  time += (static_cast<int>(a) - 32) / 8.0;  // mostly forward, sometimes back
  const double depth = b * 0.37;
  if (!out.ends_with('[')) out += ',';
  if (planned) {
    out += fmt::format(R"({{"time":{},"depth":{})", time, depth);
    if (c & 1) out += R"(,"type":"stop")";
    if (c & 2) out += fmt::format(R"(,"ppO2":{})", 0.4 + (c >> 4) / 10.0);
    if (c & 4) out += fmt::format(R"(,"ppO2":"{}")", (c >> 3) / 10.0);
    out += '}';
  } else if (c & 8) {
    out += fmt::format("[{},{}]", time, depth);
  } else {
    out += fmt::format(R"({{"timeMin":{},"depthM":{})", time, depth);
    if (c & 1) out += fmt::format(R"(,"ppo2Bar":{})", 0.5 + (c >> 4) / 10.0);
    out += '}';
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::size_t repeat = 1 + data[0] % 16;
  const std::size_t split = data[1];  // entries of the plan before the samples begin
  const uint8_t* body = data + 2;
  const std::size_t entries = (size - 2) / 3;
  std::string planned = "[";
  std::string actual = "[";
  double planned_time = 0;
  double actual_time = 0;
  for (std::size_t r = 0; r < repeat; ++r) {
    for (std::size_t e = 0; e < entries; ++e) {
      const uint8_t* at = body + 3 * e;
      const bool is_planned = e < split;
      put_entry(is_planned ? planned : actual, is_planned, is_planned ? planned_time : actual_time, at[0], at[1],
                at[2]);
    }
  }
  const std::string arguments = R"({"planned":)" + planned + R"(],"actual":)" + actual + "]}";
  quorvane::fuzz::check(quorvane::fuzz::commands().call("analyze_adherence", arguments));
  return 0;
}
