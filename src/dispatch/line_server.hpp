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
// N is an integer in JSON's integer form, within the 64-bit range, and comes
// back exactly as the request wrote it. A line that is not such a request is
// answered with "id":null and an error; a blank line is skipped.
//
// Every line has a bound known before its arguments are read: its command's
// bound (CommandSpec::max_request_bytes) and a few kilobytes for the rest,
// or the largest command's while the line has named none. The command and
// the id are read from the line as its bytes come, with their escapes, a
// byte-order mark first and members in any order, so no spelling of them
// reaches the parser past the bound. A line past it is refused under its id
// with its command's refusal, and none of it past the bound is kept.
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "dispatch/dispatcher.hpp"
#include "dispatch/invocation.hpp"
#include "runtime/runtime.hpp"

namespace quorvane::dispatch {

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
// Where an answer line goes, in the pieces it is made of: their
// concatenation is the line, without its line break. A result of megabytes
// is handed on as the command wrote it rather than copied into a line. The
// line must reach the caller before the next one is read, which the caller
// waits for.
using AnswerLine = std::function<void(std::span<const std::string_view> pieces)>;

// The pieces of an answer line joined.
std::string joined(std::span<const std::string_view> pieces);

// Answers every line that `read_some` gives until its end.
void serve_lines(const Dispatcher& dispatcher, runtime::Runtime& runtime, const ReadSome& read_some,
                 const AnswerLine& answer);

}  // namespace quorvane::dispatch
