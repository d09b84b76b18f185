#pragma once
// The program's command bodies, gathered from the modules that compute them.
// Start-up (and qv-invoke) call this once and hand the registry to the
// dispatcher; a command whose module is not part of the build yet stays
// without a body and answers that it is not available.
#include "dispatch/registry.hpp"

namespace quorvane::app {

void register_all_commands(dispatch::Registry& registry);

}  // namespace quorvane::app
