#pragma once
// The application's own origin: pages served from the asset bundle under the
// custom scheme. The host must be present, otherwise WebKit gives the page an
// opaque origin and its storage stops working.
#include <string>
#include <string_view>

namespace quorvane::shell {

inline constexpr std::string_view kAppScheme = "app";
inline constexpr std::string_view kAppOrigin = "app://localhost";

// The front end's entry document, which the asset scheme serves for "/".
inline constexpr std::string_view kEntryPage = "index.html";

// "app://localhost/<page>"; "app://localhost/" for the entry page.
std::string app_url(std::string_view page);

// True for URIs on the application's origin ("app://localhost" and below);
// what the permission check calls a local page.
bool is_app_uri(std::string_view uri);

// Top-level navigation the web view may follow: the app origin, plus the
// about: and blob: documents pages make for themselves.
bool is_allowed_navigation(std::string_view uri);

}  // namespace quorvane::shell
