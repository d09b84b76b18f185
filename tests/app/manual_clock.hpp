#pragma once
// A runtime on a manual clock that moves only when the test advances it.
#include "runtime/runtime.hpp"

namespace quorvane::app {

inline runtime::RuntimeOptions manual_clock() {
  runtime::RuntimeOptions options;
  options.worker_threads = 2;
  options.blocking_threads = 2;
  options.clock = runtime::ClockMode::Manual;
  options.auto_advance = false;
  return options;
}

}  // namespace quorvane::app
