#pragma once
// The one-shot answer channel of a page's call. It may be copied and answered
// from any thread; the first answer wins and later ones are ignored. The
// delivery itself always happens on the GUI thread, through the poster the
// shell provides. If every copy is gone without an answer the call is
// rejected, so no promise in the page waits for ever.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace quorvane::shell {

// Delivers the answer envelope to the page. Implemented by the web-view layer;
// called at most once, and destroyed, on the GUI thread only.
class ReplyChannel {
 public:
  virtual ~ReplyChannel() = default;
  virtual void deliver(std::string envelope) = 0;
};

// Runs a function on the GUI thread (at once when already there).
using MainThreadPoster = std::function<void(std::function<void()>)>;

class Responder {
 public:
  Responder() = default;  // answers go nowhere (tests, spent calls)
  Responder(std::string command, std::unique_ptr<ReplyChannel> channel, MainThreadPoster post);

  // Every envelope reaches the page as ASCII (ascii_json), made on the
  // answering thread rather than the GUI thread.
  // Success: `json_text` is the compact JSON of the result ("null" for none).
  void resolve_json(std::string json_text) const;
  // Failure with a plain message (the usual form): the page receives the string.
  void reject(std::string_view message) const;
  // Failure with any JSON value.
  void reject_json(std::string json_text) const;

  bool answered() const;

 private:
  struct State;
  void answer(std::string envelope) const;
  std::shared_ptr<State> state_;
};

// The text that settles the page's promise: {"ok":<json>} or {"err":<json>}.
std::string ok_envelope(std::string_view json_text);
std::string err_envelope(std::string_view json_text);
// A string as a JSON string literal.
std::string json_quote(std::string_view text);
// The same JSON text in ASCII only: every character beyond ASCII becomes a
// \uXXXX escape (a surrogate pair beyond the Basic Multilingual Plane), and
// a byte sequence that is not UTF-8 becomes \ufffd. JSON holds such
// characters only inside strings, so the value read back is unchanged. The
// page's JavaScript engine keeps an all-ASCII string in one byte per
// character; a single other character would make it copy a scenario set of
// megabytes into two bytes per character.
std::string ascii_json(std::string json_text);

}  // namespace quorvane::shell
