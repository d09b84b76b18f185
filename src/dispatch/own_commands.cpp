/*
 * Binds one command to a body that ignores its flag and reports success.
 */
#include "dispatch/own_commands.hpp"

namespace quorvane::dispatch {

void register_own_commands(Registry& registry) {
  registry.add("set_status_bar_hidden", args(bool_arg("hidden")), [](bool) -> Status { return ok_status(); });
}

}  // namespace quorvane::dispatch
