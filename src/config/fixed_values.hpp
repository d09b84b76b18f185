#pragma once
// Values of ours that the rest of the configuration is built around: names,
// hosts, the update key and the key that marks plan numbers. They are fixed here, once, so a release that needs
// another host or key changes this file and nothing else.
#include <array>
#include <string_view>

namespace quorvane::config::fixed {

// Reverse-domain identifier of the application. The data folder (and with it
// the log folder) is named after it, and the single-instance bus name is
// derived from it, so changing it orphans existing users' logs.
inline constexpr std::string_view kIdentifier = "app.quorvane.desktop";

// The online handbook: scheme and host only, TLS, no path, no trailing slash.
// The help menu appends handbook paths such as "/start/interface".
inline constexpr std::string_view kHandbookBaseUrl = "https://handbook.quorvane.app";

// Host of the update server; the updater asks
// https://<host>/{{target}}/{{arch}}/{{current_version}}.
inline constexpr std::string_view kUpdateHost = "updates.quorvane.app";

// Address of the account back end that the front end talks to when it runs
// inside the desktop program (in a browser it uses the page's own origin).
// The native side never contacts it; the front end's build reads the same value.
inline constexpr std::string_view kAccountBackendUrl = "https://api.quorvane.app";

// Host of the web application, named in the deep-link plug-in's mobile
// (associated-domain) section. Nothing in the desktop program acts on it.
inline constexpr std::string_view kWebAppHost = "quorvane.app";

// Local development server of the front end (Vite's default port), used only
// when the front end is served live instead of from the bundle.
inline constexpr std::string_view kDevServerUrl = "http://localhost:5173";

// Public half of the minisign Ed25519 key that signs updates: the standard
// Base64 text of the key's two-line text form
//   untrusted comment: minisign public key 7367E335655A207A
//   RWR6IFplNeNnc8xcicjCCVJ7YdVuSl211n0h8xwkGXii0LrNKnn2Qub3
// The secret half is never in this repository: the release signing key is held
// outside it by whoever signs releases. The secret of the pair whose public
// half stands here was not kept, so no update can be signed for it; before the
// first signed release the signer makes their own pair and puts its public
// half here (this text is the only place to change).
inline constexpr std::string_view kUpdaterPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNzM2N0UzMzU2NTVBMjA3QQpSV1I2SUZwbE5lTm5jOHhj"
    "aWNqQ0NWSjdZZFZ1U2wyMTFuMGg4eHdrR1hpaTBMck5Lbm4yUXViMwo=";

// The shell's app command that reports the shell's own version (next to
// `version`, which reports the application's). Its name sorts between
// `supports_multiple_windows` and `version`, as the app command list is kept
// in name order.
inline constexpr std::string_view kShellVersionCommand = "ui_shell_version";

// The shell's internal command through which a page fetches data sent to it
// over a channel. It is exempt from the permission check.
inline constexpr std::string_view kChannelFetchCommand = "plugin:__channel__|fetch";

// Package description: a placeholder that nothing in the program shows.
inline constexpr std::string_view kPackageDescription = "Quorvane dive planner";

// SipHash key (128 bits: two little-endian words) of the marks that the plan
// results carry in the lowest mantissa bits of their gas partial pressures.
// It is no secret: anyone may recompute a mark; what matters is that every
// build uses the same key, so a number marked once reads the same everywhere.
// Changing it changes the low bits of every plan written afterwards.
// The bytes are the ASCII text "quorvane-marking".
inline constexpr std::array<unsigned char, 16> kPlanValueMarkKey{
    'q', 'u', 'o', 'r', 'v', 'a', 'n', 'e', '-', 'm', 'a', 'r', 'k', 'i', 'n', 'g'};

}  // namespace quorvane::config::fixed
