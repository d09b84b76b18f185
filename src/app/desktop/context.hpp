#pragma once
// The application context the shell is built from: windows, identifiers,
// pages and permissions. Built once, on the context thread.
#include "app/desktop/run.hpp"
#include "core/result.hpp"
#include "shell/app.hpp"

namespace quorvane::app::desktop {

inline constexpr const char* kProductName = "Quorvane";
inline constexpr const char* kVersion = QV_VERSION;
// TODO(config): take these from the built-in configuration once it lands.
inline constexpr const char* kIdentifier = "app.quorvane.desktop";
inline constexpr const char* kDeepLinkScheme = "quorvane";

Result<shell::AppContext> build_context(const DesktopOptions& options);

// "<data home>/<identifier>": the folder that also holds the log directory.
Result<std::filesystem::path> app_data_directory();

// The program's own commands until the dispatcher is wired in.
bool dispatch_interim(shell::Invocation call);

}  // namespace quorvane::app::desktop
