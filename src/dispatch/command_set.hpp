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
  // The longest argument text the command reads (the kMax...RequestBytes
  // below); a longer one is refused before it is parsed.
  std::size_t max_request_bytes = 0;
};

// The longest argument texts the commands read. Reading a request costs many
// times its length before anything in it can be checked (a parsed value
// takes some ten times its text), so each command reads no more than its
// largest real request needs, with room to spare, and every request of any
// command stays well inside a second and 100 MB.
//
// A command that plans a dive. 10.8 MB of levels took 143 MB and a second,
// and 2 MiB of the smallest levels some 60 MB, which keeps the worst request
// any planning command reads well inside 100 MB. The largest request the
// plan's own bounds accept as a page writes it (a hundred earlier dives of a
// hundred levels each) is about 0.4 MB, and the largest in the tests and
// benchmarks 60 kB.
inline constexpr std::size_t kMaxPlanRequestBytes = std::size_t{2} << 20;
// A calculator's record of a few numbers and a mix or two: under 1 kB as the
// page writes it, a blend with its supply cylinders under 2 kB.
inline constexpr std::size_t kMaxToolRequestBytes = std::size_t{64} << 10;
// The consumption calculators' segments (kMaxConsumptionSegments of them,
// some 70 bytes each) with a tank and a breathing configuration.
inline constexpr std::size_t kMaxSegmentsRequestBytes = std::size_t{256} << 10;
// A flown dive against its plan: a plan's steps (kMaxAdherencePlannedSteps)
// and a dive computer's samples (kMaxAdherenceSamples, some 100 bytes each as
// the page writes them).
inline constexpr std::size_t kMaxAdherenceRequestBytes = std::size_t{8} << 20;
// A dive computer's address, a time-out, a record's address or a help path.
inline constexpr std::size_t kMaxDeviceRequestBytes = std::size_t{4} << 10;
// The ids of the dives a watch's sync skips: thousands of dives.
inline constexpr std::size_t kMaxSyncRequestBytes = std::size_t{1} << 20;
// A file's path: 4,096 bytes, each escaped in six at worst.
inline constexpr std::size_t kMaxPathRequestBytes = std::size_t{32} << 10;
// What a line of the serve loop (line_server.hpp) holds besides its
// arguments: its id, its command, the keys and the blanks between them.
inline constexpr std::size_t kMaxEnvelopeBytes = std::size_t{4} << 10;
// A FIT file of at most 8 MiB in Base64 (some 10.7 MiB), with the member
// around it.
inline constexpr std::size_t kMaxFitDataRequestBytes = std::size_t{12} << 20;
// A file the page saves: a plan's PDF in Base64, a text it wrote.
inline constexpr std::size_t kMaxSaveRequestBytes = std::size_t{16} << 20;
// The longest line the serve loop reads, whatever its command: the largest
// command's bound with its envelope.
inline constexpr std::size_t kMaxRequestLineBytes = kMaxSaveRequestBytes + kMaxEnvelopeBytes;

// Counts inside requests, each refused past its bound with a sentence: far
// past any real request, and what the commands' work can afford (comparing a
// dive with its plan goes over every planned stop for every sample).
inline constexpr std::size_t kMaxConsumptionSegments = 1000;
inline constexpr std::size_t kMaxAdherencePlannedSteps = 5000;  // three and a half days of one-minute rows
inline constexpr std::size_t kMaxAdherenceSamples = 50000;      // 13 hours at one a second

inline constexpr std::size_t kCommandCount = 43;

// Every command, in the front end's documented order.
std::span<const CommandSpec> command_set();

// The command of that exact name (byte for byte, case-sensitive, nothing
// trimmed), or nullptr.
const CommandSpec* find_command(std::string_view name);

// "sync" or "async".
std::string_view kind_label(CommandKind kind);

}  // namespace quorvane::dispatch
