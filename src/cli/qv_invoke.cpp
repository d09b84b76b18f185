// qv-invoke: runs one front-end command through the program's dispatcher and
// async runtime, without any window.
//
//   qv-invoke COMMAND 'JSON'     arguments given on the command line
//   qv-invoke COMMAND            arguments read from standard input
//
// Prints the JSON answer on standard output and exits 0, or prints the error
// text on standard error and exits 1. Asynchronous commands are waited for;
// their bodies bound their own waits.
#include <cstdio>
#include <future>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

#include "app/commands.hpp"
#include "dispatch/dispatcher.hpp"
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

int run(const std::string& command, std::string arguments) {
  runtime::Runtime rt;
  dispatch::Registry registry;
  app::register_all_commands(registry);
  const dispatch::Dispatcher dispatcher(std::move(registry), rt);

  auto promise = std::make_shared<std::promise<dispatch::Answer>>();
  auto answered = promise->get_future();
  dispatch::Invocation call;
  call.command = command;
  call.payload = dispatch::JsonText{std::move(arguments)};
  call.responder = dispatch::Responder([promise](dispatch::Answer a) { promise->set_value(std::move(a)); });

  if (!dispatcher.dispatch_command(std::move(call))) {
    std::cerr << "Command " << command << " not found\n";
    return 1;
  }
  const dispatch::Answer answer = answered.get();
  if (answer.ok()) {
    std::cout << answer.json() << '\n';
    return 0;
  }
  std::cerr << answer.message() << '\n';
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: qv-invoke COMMAND ['JSON']   (JSON from standard input when not given)\n";
    return 2;
  }
  std::string arguments;
  if (argc == 3) {
    arguments = argv[2];
  } else if (!read_stdin(arguments)) {
    std::cerr << "qv-invoke: cannot read the arguments from standard input (at most 256 MiB)\n";
    return 2;
  }
  return run(argv[1], std::move(arguments));
}
