#include "shell/responder.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <utility>

#include <nlohmann/json.hpp>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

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
      envelope = ascii_json(err_envelope(json_quote("Command " + command + " ended without an answer")));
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
  envelope = ascii_json(std::move(envelope));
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

namespace {

bool beyond_ascii(char c) { return static_cast<unsigned char>(c) >= 0x80; }

void append_escape(std::string& out, std::uint16_t unit) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::array<char, 6> escape = {'\\', 'u', kHex[unit >> 12], kHex[(unit >> 8) & 0xf], kHex[(unit >> 4) & 0xf],
                                      kHex[unit & 0xf]};
  out.append(escape.data(), escape.size());
}

}  // namespace

std::string ascii_json(std::string json_text) {
  const auto first = std::find_if(json_text.begin(), json_text.end(), beyond_ascii);
  if (first == json_text.end()) return json_text;
  std::string out;
  out.reserve(json_text.size() + json_text.size() / 4);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(json_text.data());
  const std::size_t size = json_text.size();
  std::size_t copied = 0;
  for (auto pos = static_cast<std::size_t>(first - json_text.begin()); pos < size;) {
    if (!beyond_ascii(json_text[pos])) {
      ++pos;
      continue;
    }
    out.append(json_text, copied, pos - copied);
    // One character. ICU reads at most four bytes for it and says how many it
    // took; an ill-formed sequence is taken as its longest broken start.
    std::int32_t taken = 0;
    const auto window = static_cast<std::int32_t>(std::min<std::size_t>(size - pos, 4));
    UChar32 c = 0;
    U8_NEXT(bytes + pos, taken, window, c);
    if (c < 0) c = 0xfffd;
    if (U_IS_BMP(c)) {
      append_escape(out, static_cast<std::uint16_t>(c));
    } else {
      append_escape(out, U16_LEAD(c));
      append_escape(out, U16_TRAIL(c));
    }
    pos += static_cast<std::size_t>(taken);
    copied = pos;
  }
  out.append(json_text, copied);
  return out;
}

}  // namespace quorvane::shell
