#pragma once
// The application context the shell is built from: the built-in
// configuration, the asset bundle and the permission set, turned into what the
// shell asks for (windows, an asset provider, a permission authority).
#include <functional>

#include "app/heap_hand_back.hpp"
#include "desktop/run.hpp"
#include "config/app_config.hpp"
#include "core/result.hpp"
#include "dispatch/dispatcher.hpp"
#include "shell/app.hpp"

namespace quorvane::app::desktop {

// Runs config::build_context on `bundle` and adapts the result for the shell.
// The configuration context is kept alive by the providers that use it.
Result<shell::AppContext> build_shell_context(config::AssetBundle bundle);

// The desktop schemes of the deep-link plug-in's settings.
std::vector<std::string> deep_link_schemes(const config::Configuration& configuration);

// "<data home>/<identifier>": the folder that also holds the log directory.
Result<std::filesystem::path> app_data_directory();

// Hands a page's call of one of the program's own commands to the dispatcher;
// `hand_back`, when given, hears of every call's start and of its answer.
bool dispatch_to_core(const dispatch::Dispatcher& dispatcher, shell::Invocation call,
                      app::HeapHandBack* hand_back = nullptr);

}  // namespace quorvane::app::desktop
