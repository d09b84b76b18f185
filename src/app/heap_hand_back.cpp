#include "app/heap_hand_back.hpp"

#include <malloc.h>

#include <cstdint>
#include <mutex>

namespace quorvane::app {

void release_free_heap() { malloc_trim(0); }

struct HeapHandBack::State {
  std::function<void()> release;
  runtime::Duration quiet;
  std::mutex mutex;
  std::uint64_t answers = 0;
  // Commands started and not yet answered.
  std::uint64_t under_way = 0;
  // A waiting task is running; it sees every later answer.
  bool waiting = false;
};

runtime::Task<> HeapHandBack::release_when_quiet(std::shared_ptr<State> state) {
  for (;;) {
    std::uint64_t seen = 0;
    {
      std::lock_guard lock(state->mutex);
      seen = state->answers;
    }
    co_await runtime::sleep_for(state->quiet);
    std::lock_guard lock(state->mutex);
    if (state->answers == seen) {
      state->waiting = false;
      // A command still running ends this wait; its answer starts the next.
      if (state->under_way > 0) co_return;
      break;
    }
  }
  state->release();
}

HeapHandBack::HeapHandBack(runtime::Runtime& runtime, std::function<void()> release, runtime::Duration quiet)
    : runtime_(runtime), state_(std::make_shared<State>()) {
  state_->release = std::move(release);
  state_->quiet = quiet;
}

void HeapHandBack::started() {
  std::lock_guard lock(state_->mutex);
  ++state_->under_way;
}

void HeapHandBack::answered() {
  {
    std::lock_guard lock(state_->mutex);
    ++state_->answers;
    if (state_->under_way > 0) --state_->under_way;
    if (state_->waiting) return;
    state_->waiting = true;
  }
  runtime_.spawn([state = state_]() { return release_when_quiet(state); });
}

}  // namespace quorvane::app
