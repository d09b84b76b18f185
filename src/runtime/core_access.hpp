#pragma once
// What the runtime's own helpers (fork_join.cpp) ask of its core, kept out of
// runtime.hpp, which most of the program includes.
#include <memory>

#include "runtime/runtime.hpp"

namespace quorvane::runtime::detail {

std::shared_ptr<Core> current_core_if_any();  // null outside a runtime thread
bool core_has_threads(const Core& core);      // false for a runtime built with on_calling_thread

}  // namespace quorvane::runtime::detail
