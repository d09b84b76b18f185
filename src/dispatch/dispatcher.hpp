#pragma once
// The command dispatcher: the shell's single entry for the program's own
// commands.
//
// The shell builds an Invocation for each call the page makes (the name as
// sent, the arguments, the web view, and a Responder around its own delivery
// function) and hands it over on the thread that delivers calls:
//
//   dispatch::Registry registry;
//   app::register_all_commands(registry);
//   dispatch::Dispatcher dispatcher(std::move(registry), runtime::Runtime::global());
//
//   dispatch::Invocation call;
//   call.command = name;
//   call.web_view = webview_ref;                      // opaque to the core
//   call.payload = dispatch::JsonText{body_text};     // or dispatch::Bytes{...}
//   call.responder = dispatch::Responder(
//       [reply](dispatch::Answer a) { a.ok() ? reply.resolve_json(a.json()) : reply.reject(a.message()); },
//       {success_id, failure_id});
//   if (!dispatcher.dispatch_command(std::move(call))) {
//     // the shell answers "Command {name} not found" itself
//   }
//
// The delivery function runs on whichever thread answers; moving the answer
// to the GUI thread is the shell's part.
//
// For a name of the command set it returns true and the call is answered
// exactly once: a synchronous command before dispatch_command returns, on the
// calling thread; an asynchronous one later, from a runtime thread, by the
// detached task started for it (answers arrive in the order tasks finish). A
// command whose module is not part of this build answers "Command {} is not
// available in this build". For any other name it returns false and answers
// nothing.
//
// A body that throws never takes anything else down: a synchronous one is
// answered "command {} panicked with message {}", an asynchronous one with
// the runtime's text for its failed task, "task {} panicked with message {}".
//
// An argument text longer than its command's bound (max_request_bytes) is
// refused before it is parsed (refuse_oversize), on the calling thread.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "dispatch/invocation.hpp"
#include "dispatch/registry.hpp"
#include "runtime/runtime.hpp"

namespace quorvane::dispatch {

class Dispatcher {
 public:
  // `runtime` runs the asynchronous commands and must outlive the dispatcher.
  // Every command's bound is divided by `bound_divisor` (fuzzing reaches the
  // bounds with short inputs); 1 in the program.
  Dispatcher(Registry registry, runtime::Runtime& runtime, std::size_t bound_divisor = 1);

  bool dispatch_command(Invocation call) const;

  // `bytes` as this dispatcher bounds it (divided by its divisor, at least 1).
  std::size_t scaled_bound(std::size_t bytes) const;
  // The longest argument text a call of `spec` may carry.
  std::size_t request_bound(const CommandSpec& spec) const;
  // The longest of every command's.
  std::size_t largest_request_bound() const;

  // The answer to a call of `spec` whose argument text is `request_bytes`
  // long, when that is past request_bound(spec); none when it is within it.
  // dispatch_command asks it of every call that carries JSON text, before
  // anything parses it; the serve loop asks it of a request line it stopped
  // reading.
  std::optional<Answer> refuse_oversize(const CommandSpec& spec, std::size_t request_bytes) const;
  // The answer refusing a call of `spec` whose text is past its bound.
  Answer size_refusal(const CommandSpec& spec) const;

 private:
  std::shared_ptr<const Registry> registry_;
  runtime::Runtime* runtime_;
  std::size_t bound_divisor_;
};

// "2 MiB", "64 KiB", "80 bytes".
std::string size_text(std::size_t bytes);

}  // namespace quorvane::dispatch
