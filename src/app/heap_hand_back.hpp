#pragma once
// Hands the heap's free memory back to the system once the program's own
// commands have gone quiet.
//
// The commands run on the runtime's threads, each with a malloc arena of its
// own. A plan frees what it built when its answer has gone, but an arena keeps
// freed pages for its next allocation, and after a large answer the allocator
// raises the size it keeps without trimming to twice that answer. In a long
// desktop session every thread that ever planned so holds memory nobody uses.
// A hand-back after each answer would cost every answer (tens of ms after a
// large one); one after the last answer of a burst costs nothing the user
// waits for.
#include <chrono>
#include <functional>
#include <memory>

#include "runtime/runtime.hpp"
#include "runtime/task.hpp"

namespace quorvane::app {

// How long no command may run or answer before the memory is handed back.
inline constexpr runtime::Duration kHeapQuietTime = std::chrono::seconds(2);

// Every arena's free pages back to the system (glibc's malloc_trim).
void release_free_heap();

class HeapHandBack {
 public:
  // `release` runs on one of `runtime`'s threads, at most once per quiet time.
  explicit HeapHandBack(runtime::Runtime& runtime, std::function<void()> release = &release_free_heap,
                        runtime::Duration quiet = kHeapQuietTime);

  // Called from any thread when a command starts, and again when it has
  // answered. The release runs once no command is under way and a whole
  // quiet time has passed without an answer (at most two quiet times after
  // the last one): a long plan still running keeps it waiting, for its
  // thread is still building what the release would find in use, and what
  // it frees comes only with its answer.
  void started();
  void answered();

 private:
  struct State;
  static runtime::Task<> release_when_quiet(std::shared_ptr<State> state);
  runtime::Runtime& runtime_;
  std::shared_ptr<State> state_;
};

}  // namespace quorvane::app
