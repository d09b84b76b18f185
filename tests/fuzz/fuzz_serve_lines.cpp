// Feeds any bytes to the line loop of `qv-invoke --serve` as its standard
// input, a few bytes at a time: every answer must be one line of JSON with
// an id and an "ok", at most one per line of input, whatever the lines hold
// (broken JSON, lines past their bounds, names and ids of any spelling, a
// byte-order mark, blank lines, a last line without a break).
//
// The commands behind it are the ones the account service's engine pool
// serves: the planning commands and the calculators (what they compute has
// fuzz targets of its own). Their text bounds are the program's, divided by
// kBoundDivisor so that short inputs reach them: a plan's arguments past
// 2 KiB, a calculator's past 64 bytes, and a line naming no command past the
// largest command's bound with its envelope (kMaxRequestLineBytes, a saved
// file's 16 MiB and 4 KiB, here 16 KiB and the envelope's least 256 bytes).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "dispatch/dispatcher.hpp"
#include "dispatch/line_server.hpp"
#include "dispatch/own_commands.hpp"
#include "gas/register_commands.hpp"
#include "json/parse.hpp"
#include "planner/commands.hpp"
#include "runtime/runtime.hpp"
#include "scenarios/commands.hpp"
#include "tools/commands.hpp"

namespace {

using namespace quorvane;

constexpr std::size_t kBoundDivisor = 1024;

struct Server {
  runtime::Runtime runtime{[] {
    runtime::RuntimeOptions options;
    options.on_calling_thread = true;
    return options;
  }()};
  std::unique_ptr<dispatch::Dispatcher> dispatcher = [this] {
    dispatch::Registry registry;
    dispatch::register_own_commands(registry);
    gas::register_gas_commands(registry);
    tools::register_tools_commands(registry);
    planner::register_planner_commands(registry);
    scenarios::register_scenario_commands(registry);
    return std::make_unique<dispatch::Dispatcher>(std::move(registry), runtime, kBoundDivisor);
  }();
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Server server;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t at = 0;
  std::size_t answers = 0;
  // The bytes arrive in reads of 1 to 7 bytes, as a pipe may hand them over.
  const auto read_some = [&](char* buffer, std::size_t want) {
    const std::size_t n = std::min({want, input.size() - at, 1 + at % 7});
    std::memcpy(buffer, input.data() + at, n);
    at += n;
    return n;
  };
  const auto answer = [&](std::span<const std::string_view> pieces) {
    const std::string line = dispatch::joined(pieces);
    ++answers;
    if (line.find('\n') != std::string::npos) std::abort();
    const auto parsed = json::parse(line);
    if (!parsed.ok() || !parsed->is_object() || parsed->find("id") == nullptr || parsed->find("ok") == nullptr) {
      std::abort();
    }
  };
  dispatch::serve_lines(*server.dispatcher, server.runtime, read_some, answer);
  const auto lines = static_cast<std::size_t>(std::count(input.begin(), input.end(), '\n')) + 1;
  if (answers > lines) std::abort();
  return 0;
}
