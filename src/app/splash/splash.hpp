#pragma once
// The set-up hook and the splash screen.
//
// The shell calls the set-up hook once, on the GUI thread, inside the loop's
// first event: the configured windows exist (the main window hidden) and no
// command has been delivered yet. The hook publishes the application handle,
// registers the deep-link URL schemes with the desktop, opens the small
// splash window and arms a 12 s fallback.
//
// The splash ends through one close path, `close_splash`, started by the
// front end's `close_splashscreen` when its first screen is ready, or by the
// fallback if it never calls. The first caller claims the path: it waits
// until the splash has been up for 2 s, reveals the main window beneath it,
// asks the splash page to play its exit transition, waits 380 ms (the
// transition's length) and closes the splash window. Every later call
// returns at once.
//
// Nothing here fails start-up or rejects a command: every failure is logged
// and the sequence goes on. The waits are timers of the async runtime, so the
// tests run them on a manual clock.
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_handle.hpp"
#include "config/app_config.hpp"
#include "core/result.hpp"
#include "dispatch/registry.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"

namespace quorvane::app::splash {

using namespace std::chrono_literals;

// Shortest time between showing the splash and revealing the main window.
inline constexpr runtime::Duration kSplashMinVisible = 2s;
// From the end of set-up to the fallback's close.
inline constexpr runtime::Duration kSplashFallbackDelay = 12s;
// Between asking the splash page to exit and closing its window; the page's
// exit transition lasts as long.
inline constexpr runtime::Duration kSplashFadeOut = 380ms;
// How often the close path looks whether the revealed main window is on the
// screen yet, and how long at most it holds the fade for it. The shell shows
// a window for the first time once its page has drawn (at most 1 s later);
// fading before that would uncover the desktop.
inline constexpr runtime::Duration kMainWindowPoll = 20ms;
inline constexpr runtime::Duration kMainWindowWaitLimit = 1500ms;

inline constexpr std::string_view kMainWindowLabel = config::kMainWindowLabel;
inline constexpr std::string_view kSplashWindowLabel = "splashscreen";
// Does nothing on a page without the exit function.
inline constexpr std::string_view kExitScript = "window.__quorvaneExit && window.__quorvaneExit()";

inline constexpr std::string_view kLogTarget = "quorvane_lib::splash";
inline constexpr std::string_view kSetupLogTarget = "quorvane_lib";

// Registered once, by the set-up hook, when the splash window was created.
struct SplashState {
  explicit SplashState(runtime::TimePoint shown) : shown_at(shown) {}
  // When the splash window had been created and stripped of its menu.
  const runtime::TimePoint shown_at;
  // Set by the first run of the close path; never cleared.
  std::atomic<bool> close_claimed{false};
};

// One window of the shell. Requests are handed to the GUI thread and do not
// wait for their effect; they fail only when the shell cannot deliver them.
// `is_minimized` and `is_on_screen` wait for the GUI thread's answer.
class WindowControl {
 public:
  virtual ~WindowControl() = default;
  virtual Result<bool> is_minimized() = 0;
  // Mapped by the display and not minimised: what the user sees.
  virtual Result<bool> is_on_screen() = 0;
  virtual Status unminimize() = 0;
  virtual Status show() = 0;
  virtual Status focus() = 0;
  // The ordinary close request, as if the user closed the window.
  virtual Status close() = 0;
  // Returns once the script has been handed to the web view.
  virtual Status eval(std::string_view script) = 0;
  virtual Status remove_menu() = 0;
};

// What the close path needs of the running application; safe from any thread.
class SplashHost {
 public:
  virtual ~SplashHost() = default;
  // The live window with that label, or nullptr.
  virtual std::shared_ptr<WindowControl> find_window(std::string_view label) = 0;
  // The registered splash state, or nullptr.
  virtual std::shared_ptr<SplashState> splash_state() = 0;
};

// What the set-up hook needs besides; called on the GUI thread.
class SetupHost : public SplashHost {
 public:
  virtual std::shared_ptr<AppHandle> app_handle() = 0;
  // The desktop schemes of the deep-link settings ("quorvane").
  virtual std::vector<std::string> url_schemes() = 0;
  // Makes the desktop hand links of `scheme` to this program.
  virtual Status register_url_scheme(std::string_view scheme) = 0;
  // Creates the 520 x 360 splash window, visible at once.
  virtual Result<std::shared_ptr<WindowControl>> build_splash_window() = 0;
  // Registers the state unless one is registered already (that one stays).
  virtual void register_splash_state(std::shared_ptr<SplashState> state) = 0;
};

// The set-up hook: fills `cell`, registers the URL schemes, opens the splash
// and starts the fallback on `runtime`, whose clock times the splash. Never
// fails. The test build of the app waits longer before its fallback, so a
// slow machine's WebDriver session still finds the splash up.
void setup_hook(const std::shared_ptr<SetupHost>& host, runtime::Runtime& runtime, AppHandleCell& cell,
                runtime::Duration fallback_delay = kSplashFallbackDelay);

// Un-minimises (when minimised), shows and focuses the main window; failures
// only reach the log.
void reveal_main_window(SplashHost& host);

// The close path. True when this call did the close (also when the splash
// window had gone already); false when another call had claimed it, or when
// there is no splash state (the main window is then revealed again).
runtime::Task<bool> close_splash(std::shared_ptr<SplashHost> host);

// Waits `delay` (12 s), runs the close path and, when it did the close, logs
// that the front end never reported ready.
runtime::Task<> splash_fallback(std::shared_ptr<SplashHost> host, runtime::Duration delay = kSplashFallbackDelay);

// close_splashscreen: runs the close path to its end and answers null.
void register_splash_commands(dispatch::Registry& registry, std::shared_ptr<SplashHost> host);

}  // namespace quorvane::app::splash
