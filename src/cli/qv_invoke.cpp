// qv-invoke: runs one front-end command through the program's dispatcher and
// async runtime, without any window.
//
//   qv-invoke COMMAND 'JSON'     arguments given on the command line
//   qv-invoke COMMAND            arguments read from standard input
//   qv-invoke --serve            one request per line, see below
//
// Prints the JSON answer on standard output and exits 0, or prints the error
// text on standard error and exits 1. Asynchronous commands are waited for;
// their bodies bound their own waits. Standard input is read no further than
// the command's bound: a longer text is refused unread.
//
// --serve keeps one dispatcher and runtime for many calls (the account
// service's engine pool): one JSON request per line on standard input, one
// answer line each on standard output, in order (dispatch/line_server.hpp).
// The process ends at the end of its input.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <sys/types.h>
#include <unistd.h>

#include "app/commands.hpp"
#include "dispatch/command_set.hpp"
#include "dispatch/dispatcher.hpp"
#include "dispatch/line_server.hpp"
#include "runtime/runtime.hpp"

namespace {

using namespace quorvane;

// Reads standard input into `out` up to its end, or until it holds more than
// `bound` bytes (the command's bound: the rest is never read); false on a
// read error.
bool read_stdin(std::string& out, std::size_t bound) {
  char buffer[65536];
  while (out.size() <= bound) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, stdin);
    out.append(buffer, n);
    if (n < sizeof buffer) return std::ferror(stdin) == 0;
  }
  return true;
}

// Writes one line. The program uses stdio, not iostreams: setting those up
// (eight standard streams and every facet of the classic locale) was a
// noticeable part of a one-shot call.
void put_line(std::FILE* to, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), to);
  std::fputc('\n', to);
}

// `inline_arguments`: the arguments given on the command line; standard
// input is read when there are none.
int run(const std::string& command, const char* inline_arguments) {
  // The dispatcher knows no other names than the command set's: nothing
  // needs to be built to answer any other.
  const dispatch::CommandSpec* spec = dispatch::find_command(command);
  if (spec == nullptr) {
    put_line(stderr, dispatch::command_not_found(command));
    return 1;
  }
  std::string arguments;
  if (inline_arguments != nullptr) {
    arguments = inline_arguments;
  } else if (!read_stdin(arguments, spec->max_request_bytes)) {
    std::fputs("qv-invoke: cannot read the arguments from standard input\n", stderr);
    return 2;
  }
  // A synchronous or blocking-pool command answers and leaves no work behind;
  // commands that keep tasks of their own (device links) are Async.
  const bool leaves_no_work = spec->kind != dispatch::CommandKind::Async;
  // Its task and blocking job run one after the other on this thread: no
  // thread, stack or allocator arena of the runtime's is set up for them.
  runtime::RuntimeOptions options;
  options.on_calling_thread = leaves_no_work;
  runtime::Runtime rt(std::move(options));
  dispatch::Registry registry;
  app::register_commands_for(registry, command);
  const dispatch::Dispatcher dispatcher(std::move(registry), rt);

  // Past its bound the text is refused as the dispatcher refuses it, from
  // its length alone: standard input was read no further.
  const auto answer = arguments.size() > spec->max_request_bytes
                          ? std::optional<dispatch::Answer>(dispatcher.size_refusal(*spec))
                          : dispatch::call_and_wait(dispatcher, rt, command, dispatch::JsonText{std::move(arguments)});
  if (!answer) {
    put_line(stderr, dispatch::command_not_found(command));
    return 1;
  }
  const int status = answer->ok() ? 0 : 1;
  if (answer->ok()) {
    put_line(stdout, answer->json());
  } else {
    put_line(stderr, answer->message());
  }
  // With no work left the process can end without tearing down what it
  // built: freeing the registry, the runtime and every static object cost
  // about as much as a whole process start. The other commands end the
  // ordinary way.
  if (leaves_no_work) {
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}

int serve() {
  runtime::Runtime rt;
  dispatch::Registry registry;
  app::register_all_commands(registry);
  const dispatch::Dispatcher dispatcher(std::move(registry), rt);
  // Each answer is flushed: the pool waits for it before it sends the next call.
  const auto answer = [](std::span<const std::string_view> pieces) {
    for (const std::string_view piece : pieces) std::fwrite(piece.data(), 1, piece.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  };
  // The pool sends its next call only after this answer: read what is
  // there, never wait for more of a line than has been sent.
  const auto read_some = [](char* buffer, std::size_t size) -> std::size_t {
    for (;;) {
      const ssize_t n = ::read(STDIN_FILENO, buffer, size);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return 0;
    }
  };
  dispatch::serve_lines(dispatcher, rt, read_some, answer);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--serve") return serve();
  if (argc < 2 || argc > 3) {
    std::fputs("usage: qv-invoke COMMAND ['JSON']   (JSON from standard input when not given)\n"
               "       qv-invoke --serve            (one JSON request per line)\n",
               stderr);
    return 2;
  }
  return run(argv[1], argc == 3 ? argv[2] : nullptr);
}
