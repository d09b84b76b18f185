#include "dispatch/invocation.hpp"

#include <exception>
#include <mutex>
#include <utility>

#include "json/write.hpp"
#include "log/log.hpp"

namespace quorvane::dispatch {

Answer Answer::resolved(std::string json_text) {
  if (json_text.empty()) json_text = "null";
  return Answer(true, std::move(json_text), {});
}

Answer Answer::rejected(std::string message) {
  std::string json_text = json::write(json::Value(message));
  return Answer(false, std::move(json_text), std::move(message));
}

struct Responder::Slot {
  std::mutex m;
  Delivery delivery;
  bool answered = false;
  CallbackIds callbacks;
};

Responder::Responder(Delivery delivery, CallbackIds callbacks) : slot_(std::make_shared<Slot>()) {
  slot_->delivery = std::move(delivery);
  slot_->callbacks = callbacks;
}

bool Responder::answer(Answer outcome) const {
  if (!slot_) return false;
  Delivery delivery;
  {
    std::lock_guard lock(slot_->m);
    if (slot_->answered) return false;
    slot_->answered = true;
    delivery = std::move(slot_->delivery);
    slot_->delivery = nullptr;
  }
  if (!delivery) return true;
  // Delivery runs outside the lock: it may be slow (a page far away) and must
  // not hold up a racing second answer, which simply finds the slot spent.
  // A fault in the shell's delivery must not take a runtime worker or the GUI
  // thread down with it.
  try {
    delivery(std::move(outcome));
  } catch (const std::exception& e) {
    log::error("quorvane_lib", "[dispatch] delivering an answer failed: {}", e.what());
  } catch (...) {
    log::error("quorvane_lib", "[dispatch] delivering an answer failed");
  }
  return true;
}

bool Responder::resolve_json(std::string json_text) const { return answer(Answer::resolved(std::move(json_text))); }

bool Responder::reject(std::string message) const { return answer(Answer::rejected(std::move(message))); }

bool Responder::answered() const {
  if (!slot_) return false;
  std::lock_guard lock(slot_->m);
  return slot_->answered;
}

CallbackIds Responder::callbacks() const {
  if (!slot_) return {};
  std::lock_guard lock(slot_->m);
  return slot_->callbacks;
}

}  // namespace quorvane::dispatch
