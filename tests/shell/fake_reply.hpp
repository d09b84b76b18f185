#pragma once
// A reply channel that records what would have reached the page, and a
// poster that runs at once (tests have no GUI loop).
#include <memory>
#include <string>
#include <vector>

#include "shell/responder.hpp"

namespace quorvane::shell::testing {

struct Delivered {
  std::vector<std::string> envelopes;
  int channels_destroyed = 0;
};

class RecordingChannel final : public ReplyChannel {
 public:
  explicit RecordingChannel(std::shared_ptr<Delivered> out) : out_(std::move(out)) {}
  ~RecordingChannel() override { ++out_->channels_destroyed; }
  void deliver(std::string envelope) override { out_->envelopes.push_back(std::move(envelope)); }

 private:
  std::shared_ptr<Delivered> out_;
};

inline MainThreadPoster immediate_poster() {
  return [](std::function<void()> fn) { fn(); };
}

inline Responder recording_responder(const std::string& command, const std::shared_ptr<Delivered>& out) {
  return Responder(command, std::make_unique<RecordingChannel>(out), immediate_poster());
}

}  // namespace quorvane::shell::testing
