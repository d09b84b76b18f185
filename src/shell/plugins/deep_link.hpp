#pragma once
// Deep links of the program's own URL scheme: the link the program was
// started with (or the latest one a later launch handed over) and the event
// that carries a new link to the pages.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "shell/plugin.hpp"

namespace quorvane::shell {

inline constexpr const char* kDeepLinkEvent = "deep-link://new-url";

struct DeepLinkState {
  std::vector<std::string> schemes;  // the desktop schemes, e.g. "quorvane"
  std::mutex mutex;
  std::optional<std::vector<std::string>> current;
};

// The deep link in a launch's argument list: exactly one argument after the
// program path, an absolute URL whose (lower-cased) scheme is one of
// `schemes`. Returns the URL in its parsed text form.
std::optional<std::string> deep_link_from_args(const std::vector<std::string>& args,
                                               const std::vector<std::string>& schemes);

class App;
// Applies the rule to `args`: a link found becomes the current link and is
// sent to the pages as the deep-link event. Safe from any thread.
void apply_deep_link(App& app, DeepLinkState& state, const std::vector<std::string>& args);

// Makes this program the desktop's handler of `scheme`: writes the handler's
// desktop entry (running this executable with the link) into the user's
// applications folder and updates the desktop's MIME associations with its
// tools (update-desktop-database, xdg-mime). No text reaches a shell: the
// tools get their arguments as a vector.
Status register_url_scheme(const App& app, std::string_view scheme);

// Takes its schemes from the application context; initialising it applies
// the rule to the program's own arguments.
std::unique_ptr<Plugin> make_deep_link_plugin();

}  // namespace quorvane::shell
