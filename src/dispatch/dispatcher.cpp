#include "dispatch/dispatcher.hpp"

#include <exception>
#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "log/log.hpp"

namespace quorvane::dispatch {
namespace {

constexpr std::string_view kTarget = "quorvane_lib";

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
    return Error{fmt::format("command {} panicked with message {}", call.command, e.what()), ErrorKind::Internal};
  } catch (...) {
    return Error{fmt::format("command {} panicked", call.command), ErrorKind::Internal};
  }
}

runtime::Task<> run_task(std::shared_ptr<const CommandBody> body, Invocation call) {
  const Responder responder = call.responder;
  auto work = body->run_async(std::move(call));
  Outcome outcome = co_await std::move(work);
  answer(responder, std::move(outcome));
}

}  // namespace

Dispatcher::Dispatcher(Registry registry, runtime::Runtime& runtime)
    : registry_(std::make_shared<const Registry>(std::move(registry))), runtime_(&runtime) {}

bool Dispatcher::dispatch_command(Invocation call) const {
  const CommandSpec* spec = find_command(call.command);
  if (spec == nullptr) return false;
  log::debug(kTarget, "ipc::request::handler cmd={} kind={}", spec->name, kind_label(spec->kind));

  std::shared_ptr<const CommandBody> body = registry_->body(*spec);
  if (!body) {
    call.responder.reject(fmt::format("Command {} is not available in this build", spec->name));
    return true;
  }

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

  if (spec->releases_request) {
    call.payload = json::Value::object();
    call.web_view.reset();
  }
  // The fault handler keeps its own copy of the answer channel: if the body
  // throws, the task's frame (and its copy) is gone by the time it runs.
  Responder on_fault = call.responder;
  runtime_->spawn(
      [body = std::move(body), call = std::move(call)]() mutable { return run_task(std::move(body), std::move(call)); },
      [responder = std::move(on_fault), name = std::string(spec->name)](const runtime::TaskFault& fault) {
        const std::string text = fault.description();
        log::warn(kTarget, "[dispatch] {} failed: {}", name, text);
        responder.reject(text);
      });
  return true;
}

std::optional<Answer> Dispatcher::refuse_oversize(const CommandSpec& spec, std::size_t request_bytes) const {
  if (spec.max_request_bytes == 0 || request_bytes <= spec.max_request_bytes) return std::nullopt;
  static_assert(kMaxPlanRequestBytes == std::size_t{2} << 20, "the sentence names the bound");
  const std::string sentence =
      "This plan is too large to read: its request is more than 2 MiB of text, far more than any dive needs. "
      "Remove levels, gases or earlier dives and plan again.";
  const Registry::SizeRefusal* own = registry_->size_refusal(spec);
  Outcome outcome = own != nullptr ? (*own)(sentence) : Outcome(Error{sentence, ErrorKind::InvalidInput});
  if (outcome.ok()) return Answer::resolved(std::move(outcome).value());
  return Answer::rejected(std::move(outcome).take_error().message);
}

}  // namespace quorvane::dispatch
