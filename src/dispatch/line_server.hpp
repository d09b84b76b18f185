#pragma once
// Calls through the dispatcher that wait for their answer, as qv-invoke makes
// them: one call from the command line, or one call per line of a stream
// (`qv-invoke --serve`, the account service's engine pool).
//
// The line protocol: each line is one JSON object
//   {"id": N, "command": "NAME", "args": {...}}
// answered, in order, by one line:
//   {"id":N,"ok":true,"result":RESULT}    RESULT exactly as the command answers it
//   {"id":N,"ok":false,"error":"TEXT"}    the command's error text
// A line that is not such a request is answered with "id":null and an error;
// a blank line is skipped. A planning command's arguments past their bound
// (kMaxPlanRequestBytes) are refused under the request's id before anything
// parses them.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "dispatch/dispatcher.hpp"
#include "dispatch/invocation.hpp"
#include "runtime/runtime.hpp"

namespace quorvane::dispatch {

// The longest request line served; a longer one is answered with an error
// and never held whole.
inline constexpr std::size_t kMaxRequestLineBytes = std::size_t{256} << 20;

// "Command {} not found" with the name as sent, or its first 100 bytes and
// "…" when longer: a page or a script can send a name of megabytes.
std::string command_not_found(std::string_view name);

// Runs one call and waits for its answer; none when the name is not a
// command. A runtime that runs on the calling thread runs the call's work
// here meanwhile.
std::optional<Answer> call_and_wait(const Dispatcher& dispatcher, runtime::Runtime& runtime, std::string command,
                                    Payload payload);

// The answer line (without its line break) of one request line.
std::string serve_line(const Dispatcher& dispatcher, runtime::Runtime& runtime, std::string_view line);

// Where the lines come from: reads up to `size` bytes into `buffer` and
// returns how many, waiting only while nothing at all is there; 0 at the end.
using ReadSome = std::function<std::size_t(char* buffer, std::size_t size)>;
// Where an answer line goes (without its line break); it must reach the
// caller before the next line is read, which the caller waits for.
using AnswerLine = std::function<void(std::string_view line)>;

// Answers every line that `read_some` gives until its end. A line longer
// than `max_line_bytes` is read no further than that: the rest of it is
// skipped unread into memory and the line is answered "invalid request:
// longer than {}". A planning request whose id, command and arguments come in
// that order (as the engine pool writes them) is kept no further than its
// arguments' bound: past it the line is skipped the same way and refused.
void serve_lines(const Dispatcher& dispatcher, runtime::Runtime& runtime, const ReadSome& read_some,
                 const AnswerLine& answer, std::size_t max_line_bytes = kMaxRequestLineBytes);

}  // namespace quorvane::dispatch
