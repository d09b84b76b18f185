// qv-invoke: runs one front-end command through the program's dispatcher and
// async runtime, without any window.
//
//   qv-invoke COMMAND 'JSON'     arguments given on the command line
//   qv-invoke COMMAND            arguments read from standard input
//   qv-invoke --serve            one request per line, see below
//
// Prints the JSON answer on standard output and exits 0, or prints the error
// text on standard error and exits 1. Asynchronous commands are waited for;
// their bodies bound their own waits.
//
// --serve keeps one dispatcher and runtime for many calls (the account
// service's engine pool). Each line on standard input is one JSON object
// {"id": N, "command": "NAME", "args": {...}}; each is answered, in order, by
// one line on standard output:
//   {"id":N,"ok":true,"result":RESULT}    RESULT exactly as the one-shot form prints it
//   {"id":N,"ok":false,"error":"TEXT"}    the command's error text
// A line that is not such a request is answered with "id":null and an error.
// The process ends at the end of its input.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>
#include <string>
#include <utility>

#include <sys/types.h>

#include "app/commands.hpp"
#include "dispatch/command_set.hpp"
#include "dispatch/dispatcher.hpp"
#include "json/parse.hpp"
#include "json/write.hpp"
#include "runtime/heap.hpp"
#include "runtime/runtime.hpp"

namespace {

using namespace quorvane;

// Arguments on standard input may be a whole file in Base64, but never more
// than this.
constexpr std::size_t kMaxStdinBytes = std::size_t{256} << 20;

bool read_stdin(std::string& out) {
  char buffer[65536];
  for (;;) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, stdin);
    if (n > 0) {
      if (out.size() + n > kMaxStdinBytes) return false;
      out.append(buffer, n);
    }
    if (n < sizeof buffer) return std::ferror(stdin) == 0;
  }
}

// Runs one call and waits for its answer; nullopt when the command is unknown.
// A runtime without threads of its own runs the call's work here meanwhile.
std::optional<dispatch::Answer> call(const dispatch::Dispatcher& dispatcher, runtime::Runtime& rt,
                                     std::string command, dispatch::Payload payload) {
  auto promise = std::make_shared<std::promise<dispatch::Answer>>();
  auto answered = promise->get_future();
  dispatch::Invocation invocation;
  invocation.command = std::move(command);
  invocation.payload = std::move(payload);
  invocation.responder = dispatch::Responder([promise](dispatch::Answer a) { promise->set_value(std::move(a)); });
  if (!dispatcher.dispatch_command(std::move(invocation))) return std::nullopt;
  if (rt.on_calling_thread()) {
    rt.run_until([&] { return answered.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  }
  return answered.get();
}

std::string not_found(const std::string& command) { return "Command " + command + " not found"; }

// Writes one line. The program uses stdio, not iostreams: setting those up
// (eight standard streams and every facet of the classic locale) was a
// noticeable part of a one-shot call.
void put_line(std::FILE* to, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), to);
  std::fputc('\n', to);
}

int run(const std::string& command, std::string arguments) {
  // The dispatcher knows no other names than the command set's: nothing
  // needs to be built to answer any other.
  const dispatch::CommandSpec* spec = dispatch::find_command(command);
  if (spec == nullptr) {
    put_line(stderr, not_found(command));
    return 1;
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

  const auto answer = call(dispatcher, rt, command, dispatch::JsonText{std::move(arguments)});
  if (!answer) {
    put_line(stderr, not_found(command));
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

// The answer line of --serve. `id_text` is the request's id as JSON.
std::string answer_line(const std::string& id_text, bool ok, const std::string& json_text) {
  return "{\"id\":" + id_text + (ok ? ",\"ok\":true,\"result\":" : ",\"ok\":false,\"error\":") + json_text + "}";
}

std::string serve_one(const dispatch::Dispatcher& dispatcher, runtime::Runtime& rt, const std::string& line) {
  const auto error_line = [](const std::string& id_text, const std::string& message) {
    return answer_line(id_text, false, json::write(json::Value(message)));
  };
  auto request = json::parse(line);
  if (!request) return error_line("null", "invalid request: " + request.error());
  const json::Value& r = *request;
  const json::Value* id = r.is_object() ? r.find("id") : nullptr;
  if (id == nullptr || !id->is_integer()) return error_line("null", "invalid request: no integer id");
  const std::string id_text = json::write(*id);
  const json::Value* command = r.find("command");
  const json::Value* args = r.find("args");
  if (command == nullptr || !command->is_string()) return error_line(id_text, "invalid request: no command");
  const std::string name = command->as_string();
  dispatch::Payload payload = args != nullptr ? *args : json::Value::object();
  const auto answer = call(dispatcher, rt, name, std::move(payload));
  if (!answer) return error_line(id_text, not_found(name));
  return answer_line(id_text, answer->ok(), answer->json());
}

int serve() {
  // Before the runtime starts its threads, so their heaps keep room too.
  runtime::keep_heap_between_answers();
  runtime::Runtime rt;
  dispatch::Registry registry;
  app::register_all_commands(registry);
  const dispatch::Dispatcher dispatcher(std::move(registry), rt);
  // Each answer is flushed: the pool waits for it before it sends the next call.
  const auto answer = [](std::string_view text) {
    put_line(stdout, text);
    std::fflush(stdout);
  };
  char* data = nullptr;
  std::size_t capacity = 0;
  for (ssize_t length; (length = ::getline(&data, &capacity, stdin)) >= 0;) {
    std::string line(data, static_cast<std::size_t>(length));
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (line.size() > kMaxStdinBytes) {
      answer(answer_line("null", false, "\"invalid request: longer than 256 MiB\""));
      continue;
    }
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    answer(serve_one(dispatcher, rt, line));
  }
  std::free(data);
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
  std::string arguments;
  if (argc == 3) {
    arguments = argv[2];
  } else if (!read_stdin(arguments)) {
    std::fputs("qv-invoke: cannot read the arguments from standard input (at most 256 MiB)\n", stderr);
    return 2;
  }
  return run(argv[1], std::move(arguments));
}
