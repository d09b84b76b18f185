#pragma once
// One call of a front-end command as the shell hands it to the dispatcher,
// and the one-shot channel through which the call is answered.
//
// The core knows nothing of windows or web views: what the shell needs to
// route an answer back lives in the delivery function it gives the Responder,
// and the web view a call came from travels as an opaque value that only the
// shell (and the few command bodies of the app that need it) look inside.
#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/value.hpp"

namespace quorvane::dispatch {

// The arguments as JSON text, exactly as the page wrote them. They are parsed
// when the command reads its first argument, so that for an asynchronous
// command even the parsing happens on the runtime rather than on the GUI
// thread.
struct JsonText {
  std::string text;
};
// A raw byte body: every argument read from it fails.
using Bytes = std::vector<std::uint8_t>;
// The arguments already parsed (qv-invoke, tests).
using Payload = std::variant<json::Value, JsonText, Bytes>;

// How a call ended, as handed to the shell's delivery function.
class Answer {
 public:
  // `json_text` is the compact JSON of the result ("null" for none).
  static Answer resolved(std::string json_text);
  static Answer rejected(std::string message);

  bool ok() const { return ok_; }
  // The result's JSON text, or the rejection message as a JSON string: what
  // the front end's promise settles with. Taken from an answer that goes, it
  // is moved out rather than copied (a result can run to megabytes).
  const std::string& json() const& { return json_; }
  std::string json() && { return std::move(json_); }
  // The rejection message as plain text (empty for a success).
  const std::string& message() const { return message_; }

 private:
  Answer(bool ok, std::string json, std::string message)
      : ok_(ok), json_(std::move(json)), message_(std::move(message)) {}
  bool ok_;
  std::string json_;
  std::string message_;
};

// Called once per call with its answer, on whichever thread answers: the
// calling thread for a synchronous command, a runtime thread for an
// asynchronous one. The shell's function moves the answer to its web view.
using Delivery = std::function<void(Answer)>;

// The front end's success and failure callback identifiers of a call.
struct CallbackIds {
  std::uint32_t success = 0;
  std::uint32_t failure = 0;
};

// A call's one-shot answer channel. Copies share one slot holding the
// delivery function; the first answer takes it out, later ones find the slot
// empty and are dropped. Safe to copy and answer from any thread.
class Responder {
 public:
  Responder() = default;  // answers go nowhere
  explicit Responder(Delivery delivery, CallbackIds callbacks = {});

  // Each returns false when the call had already been answered.
  bool resolve_json(std::string json_text) const;
  bool reject(std::string message) const;
  bool answer(Answer outcome) const;

  bool answered() const;
  CallbackIds callbacks() const;

 private:
  struct Slot;
  std::shared_ptr<Slot> slot_;
};

struct Invocation {
  // The name exactly as the front end sent it.
  std::string command;
  // The web view (and through it the window) the call came from; the shell's
  // own handle, never looked at by the dispatcher.
  std::any web_view;
  Payload payload = json::Value::object();
  Responder responder;
};

}  // namespace quorvane::dispatch
