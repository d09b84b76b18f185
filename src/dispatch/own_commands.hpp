#pragma once
// The commands the dispatcher answers by itself.
#include "dispatch/registry.hpp"

namespace quorvane::dispatch {

// set_status_bar_hidden: the front end sends it when a full-screen view opens
// or closes. A desktop window has no status bar to hide, so it only checks its
// argument and answers null.
void register_own_commands(Registry& registry);

}  // namespace quorvane::dispatch
