/*
 * Carries a call from its name to its answer: finds the command's spec and body, refuses an
 * argument text past the bound, then computes on the calling thread or starts a task on the
 * runtime. Results from both routes pass through one helper that resolves or rejects the call,
 * while refusals and task faults go to the responder directly. The size checks share one scaled
 * bound, so the limit that is enforced and the limit named in the refusal agree.
 */
#include "dispatch/dispatcher.hpp"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "log/log.hpp"

namespace quorvane::dispatch {
namespace {

constexpr std::string_view kTarget = "quorvane_lib";

// Only the error's message reaches the page; its kind is dropped here.
void answer(const Responder& responder, Outcome outcome) {
  if (outcome.ok()) {
    responder.resolve_json(std::move(outcome).value());
  } else {
    responder.reject(std::move(outcome).take_error().message);
  }
}

Outcome run_sync(const CommandBody& body, const Invocation& call) {
  // The GUI thread must survive a faulty body: the fault becomes the call's
  // answer, in the same form the runtime gives a failed task.
  try {
    return body.run_sync(call);
  } catch (const std::exception& e) {
    // If analyze_gas throws an exception whose text is "bad mix", the page gets "command
    // analyze_gas panicked with message bad mix".
    return Error{fmt::format("command {} panicked with message {}", call.command, e.what()), ErrorKind::Internal};
  } catch (...) {
    return Error{fmt::format("command {} panicked", call.command), ErrorKind::Internal};
  }
}

// The parameters are taken by value so that the coroutine's frame owns them while it is suspended;
// the shared pointer keeps the body alive until its work is done. If the work throws, the answer
// below is skipped and the fault handler given to spawn rejects the call instead.
runtime::Task<> run_task(std::shared_ptr<const CommandBody> body, Invocation call) {
  // Copied before the call is moved into the body on the next line.
  const Responder responder = call.responder;
  auto work = body->run_async(std::move(call));
  Outcome outcome = co_await std::move(work);
  answer(responder, std::move(outcome));
}

}  // namespace

// A divisor of 0 is raised to 1, which keeps the division in scaled_bound defined.
Dispatcher::Dispatcher(Registry registry, runtime::Runtime& runtime, std::size_t bound_divisor)
    : registry_(std::make_shared<const Registry>(std::move(registry))),
      runtime_(&runtime),
      bound_divisor_(std::max<std::size_t>(bound_divisor, 1)) {}

bool Dispatcher::dispatch_command(Invocation call) const {
  const CommandSpec* spec = find_command(call.command);
  if (spec == nullptr) return false;
  log::debug(kTarget, "ipc::request::handler cmd={} kind={}", spec->name, kind_label(spec->kind));

  std::shared_ptr<const CommandBody> body = registry_->body(*spec);
  if (!body) {
    call.responder.reject(fmt::format("Command {} is not available in this build", spec->name));
    return true;
  }

  // Only JSON text is measured. Arguments that arrive as an already parsed value or as raw bytes
  // pass without this check.
  if (const auto* text = std::get_if<JsonText>(&call.payload)) {
    if (auto refused = refuse_oversize(*spec, text->text.size())) {
      call.responder.answer(std::move(*refused));
      return true;
    }
  }

  if (spec->kind == CommandKind::Sync) {
    answer(call.responder, run_sync(*body, call));
    return true;
  }

  // This follows the size check, so a text past the bound is refused even for a command that would
  // discard it: disconnect_computer accepts 4,096 bytes and refuses 4,097.
  if (spec->releases_request) {
    call.payload = json::Value::object();
    call.web_view.reset();
  }
  // The fault handler keeps its own copy of the answer channel: if the body
  // throws, the task's frame (and its copy) is gone by the time it runs.
  Responder on_fault = call.responder;
  // The first lambda moves its captures out, so it can start the task only once. It hands them by
  // value to run_task, so the coroutine does not depend on the lambda staying alive.
  runtime_->spawn(
      [body = std::move(body), call = std::move(call)]() mutable { return run_task(std::move(body), std::move(call)); },
      [responder = std::move(on_fault), name = std::string(spec->name)](const runtime::TaskFault& fault) {
        const std::string text = fault.description();
        log::warn(kTarget, "[dispatch] {} failed: {}", name, text);
        responder.reject(text);
      });
  return true;
}

// Rounds down: 4,096 bytes with a divisor of 100 gives 40, and with 5,000 gives 0, which is raised
// to 1.
std::size_t Dispatcher::scaled_bound(std::size_t bytes) const { return std::max<std::size_t>(bytes / bound_divisor_, 1); }

std::size_t Dispatcher::request_bound(const CommandSpec& spec) const { return scaled_bound(spec.max_request_bytes); }

std::size_t Dispatcher::largest_request_bound() const {
  std::size_t largest = 0;
  for (const CommandSpec& spec : command_set()) largest = std::max(largest, request_bound(spec));
  return largest;
}

std::optional<Answer> Dispatcher::refuse_oversize(const CommandSpec& spec, std::size_t request_bytes) const {
  // A text of exactly the bound is accepted.
  if (request_bytes <= request_bound(spec)) return std::nullopt;
  return size_refusal(spec);
}

Answer Dispatcher::size_refusal(const CommandSpec& spec) const {
  const std::string size = size_text(request_bound(spec));
  // The test for an empty span must come first, as front() on one is undefined and some commands
  // take no arguments.
  const bool plans = !spec.args.empty() && spec.args.front().record == "PlanInput";
  const std::string sentence =
      plans ? fmt::format("This plan is too large to read: its request is more than {} of text, far more than any "
                          "dive needs. Remove levels, gases or earlier dives and plan again.",
                          size)
            : fmt::format("This request is too large to read: {} takes at most {} of text, far more than any of "
                          "its requests needs. Send a smaller request.",
                          spec.name, size);
  // A command may have its own refusal registered, which turns the sentence into an outcome. That
  // outcome may be a success, so a refused request can reach the page as a resolved answer.
  const Registry::SizeRefusal* own = registry_->size_refusal(spec);
  Outcome outcome = own != nullptr ? (*own)(sentence) : Outcome(Error{sentence, ErrorKind::InvalidInput});
  if (outcome.ok()) return Answer::resolved(std::move(outcome).value());
  return Answer::rejected(std::move(outcome).take_error().message);
}

// A larger unit is used only when it divides evenly, so the text is always exact: 262,144 gives
// "256 KiB", while 1,536 stays "1536 bytes".
std::string size_text(std::size_t bytes) {
  constexpr std::size_t kKiB = std::size_t{1} << 10;
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  if (bytes >= kMiB && bytes % kMiB == 0) return fmt::format("{} MiB", bytes / kMiB);
  if (bytes >= kKiB && bytes % kKiB == 0) return fmt::format("{} KiB", bytes / kKiB);
  return fmt::format("{} bytes", bytes);
}

}  // namespace quorvane::dispatch
