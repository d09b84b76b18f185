#include "shell/responder.hpp"

#include <atomic>
#include <utility>

#include <nlohmann/json.hpp>

namespace quorvane::shell {

struct Responder::State {
  std::string command;
  std::unique_ptr<ReplyChannel> channel;
  MainThreadPoster post;
  std::atomic<bool> answered{false};

  ~State() {
    // The channel holds web-view objects: it is used and freed on the GUI
    // thread only, whichever thread lets go of the last copy.
    if (!channel || !post) return;
    std::string envelope;
    if (!answered.exchange(true)) {
      envelope = err_envelope(json_quote("Command " + command + " ended without an answer"));
    }
    std::shared_ptr<ReplyChannel> owned(std::move(channel));
    post([owned, envelope = std::move(envelope)]() mutable {
      if (!envelope.empty()) owned->deliver(std::move(envelope));
    });
  }
};

Responder::Responder(std::string command, std::unique_ptr<ReplyChannel> channel, MainThreadPoster post)
    : state_(std::make_shared<State>()) {
  state_->command = std::move(command);
  state_->channel = std::move(channel);
  state_->post = std::move(post);
}

void Responder::answer(std::string envelope) const {
  if (!state_ || state_->answered.exchange(true)) return;
  if (!state_->channel || !state_->post) return;
  // Keep the state alive until the GUI thread has delivered; the channel
  // pointer stays owned by the state.
  auto state = state_;
  state_->post([state, envelope = std::move(envelope)]() mutable { state->channel->deliver(std::move(envelope)); });
}

void Responder::resolve_json(std::string json_text) const {
  answer(ok_envelope(json_text.empty() ? std::string_view("null") : std::string_view(json_text)));
}
void Responder::reject(std::string_view message) const { answer(err_envelope(json_quote(message))); }
void Responder::reject_json(std::string json_text) const { answer(err_envelope(json_text)); }
bool Responder::answered() const { return state_ && state_->answered.load(); }

std::string ok_envelope(std::string_view json_text) {
  std::string out;
  out.reserve(json_text.size() + 7);
  out.append("{\"ok\":").append(json_text).append("}");
  return out;
}

std::string err_envelope(std::string_view json_text) {
  std::string out;
  out.reserve(json_text.size() + 8);
  out.append("{\"err\":").append(json_text).append("}");
  return out;
}

std::string json_quote(std::string_view text) {
  // Invalid UTF-8 (a command name is whatever the page sent) is replaced
  // rather than thrown on.
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace quorvane::shell
