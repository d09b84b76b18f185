#pragma once
// The front end's command set: the 43 names the native side answers, how each
// one runs, and the arguments it reads in order. The table is the single
// source for which names exist; the bodies that compute the commands are
// registered by their modules (registry.hpp) and checked against it.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace quorvane::dispatch {

enum class CommandKind : std::uint8_t {
  // Read, computed and answered on the thread that delivered the call.
  Sync,
  // Started as a detached task on the async runtime; the task reads the
  // arguments, computes and answers from a runtime thread.
  Async,
  // Async, and the computation moves on to the runtime's blocking pool.
  AsyncBlocking,
};

// How an argument's JSON value is read. The scalar kinds have one reader each
// (arguments.hpp); a record is read by the reader its module provides.
enum class ArgType : std::uint8_t {
  Text,        // a string
  Number,      // any number, as a double
  Unsigned,    // an integer from 0 to 2^64 - 1, no fraction or exponent
  Boolean,
  ByteList,    // an array of integers 0 to 255
  TextList,    // an array of strings
  Record,      // `record` names it: an object keyed by member, or an array in member order
};

struct ArgSpec {
  std::string_view key;
  ArgType type;
  std::string_view record;  // for ArgType::Record: the record read ("PlanInput", "list of DiveSegment")
  bool optional = false;    // may be missing or null; the command then runs without it
};

struct CommandSpec {
  std::string_view name;
  CommandKind kind;
  std::span<const ArgSpec> args;  // in reading order
  // The command needs nothing from the call but its answer channel: the
  // arguments and the web view are let go before its task starts.
  bool releases_request = false;
  // The longest argument text the command reads; a longer one is refused
  // before it is parsed. 0: no bound of its own.
  std::size_t max_request_bytes = 0;
};

// The longest argument text of a command that plans a dive. Reading a
// request costs many times its length before the request's own bounds
// (levels, gases, earlier dives) can refuse it: 10.8 MB of levels took
// 143 MB and a second, and 2 MiB of the smallest levels some 60 MB, which
// keeps the worst request any planning command reads well inside 100 MB.
// The largest request those bounds accept as a page writes it (a hundred
// earlier dives of a hundred levels each) is about 0.4 MB, and the largest in
// the tests and benchmarks 60 kB.
inline constexpr std::size_t kMaxPlanRequestBytes = std::size_t{2} << 20;

inline constexpr std::size_t kCommandCount = 43;

// Every command, in the front end's documented order.
std::span<const CommandSpec> command_set();

// The command of that exact name (byte for byte, case-sensitive, nothing
// trimmed), or nullptr.
const CommandSpec* find_command(std::string_view name);

// "sync" or "async".
std::string_view kind_label(CommandKind kind);

}  // namespace quorvane::dispatch
