#include "app/splash/splash.hpp"

#include "log/log.hpp"

namespace quorvane::app::splash {

void setup_hook(const std::shared_ptr<SetupHost>& host, runtime::Runtime& runtime, AppHandleCell& cell,
                runtime::Duration fallback_delay) {
  // Filled before any command can be delivered: the loop handles nothing
  // else until this hook returns.
  cell.set(host->app_handle());

  for (const std::string& scheme : host->url_schemes()) {
    const Status registered = host->register_url_scheme(scheme);
    if (!registered) {
      log::warn(kSetupLogTarget, "[deep-link] could not register the URL scheme: {}", registered.error());
      break;
    }
  }

  auto splash = host->build_splash_window();
  if (!splash) {
    log::warn(kLogTarget, "[splash] could not create the splash window: {}", splash.error());
    // No splash to wait for: the app shows itself now, and no fallback runs.
    reveal_main_window(*host);
    return;
  }
  if (const Status stripped = (*splash)->remove_menu(); !stripped) {
    log::warn(kLogTarget, "[splash] could not strip the menu from the splash window: {}", stripped.error());
  }
  host->register_splash_state(std::make_shared<SplashState>(runtime.now()));

  std::shared_ptr<SplashHost> base = host;
  runtime.spawn([base, fallback_delay]() { return splash_fallback(base, fallback_delay); });
}

void reveal_main_window(SplashHost& host) {
  auto main = host.find_window(kMainWindowLabel);
  if (!main) {
    log::error(kLogTarget, "[splash] no `{}` window to reveal", kMainWindowLabel);
    return;
  }
  // A query that fails counts as "not minimised", silently.
  const Result<bool> minimized = main->is_minimized();
  if (minimized.ok() && *minimized) {
    if (const Status s = main->unminimize(); !s) {
      log::warn(kLogTarget, "[splash] could not un-minimize the main window: {}", s.error());
    }
  }
  if (const Status s = main->show(); !s) {
    log::error(kLogTarget, "[splash] could not show the main window: {}", s.error());
  }
  if (const Status s = main->focus(); !s) {
    log::warn(kLogTarget, "[splash] could not focus the main window: {}", s.error());
  }
}

namespace {

// Holds until the main window is on the screen, at most kMainWindowWaitLimit.
// A window that is gone or a query that fails ends the wait at once.
runtime::Task<> wait_for_main_window(SplashHost& host) {
  auto main = host.find_window(kMainWindowLabel);
  if (!main) co_return;
  const runtime::TimePoint deadline = runtime::now() + kMainWindowWaitLimit;
  for (;;) {
    const Result<bool> on_screen = main->is_on_screen();
    if (!on_screen.ok() || *on_screen) co_return;
    if (runtime::now() >= deadline) break;
    co_await runtime::sleep_for(kMainWindowPoll);
  }
  log::warn(kLogTarget, "[splash] the main window was not on the screen after {} ms - fading anyway",
            std::chrono::duration_cast<std::chrono::milliseconds>(kMainWindowWaitLimit).count());
}

}  // namespace

runtime::Task<bool> close_splash(std::shared_ptr<SplashHost> host) {
  auto state = host->splash_state();
  if (!state) {
    // The splash never opened (set-up revealed the app already); showing
    // the main window again is harmless and covers a window hidden since.
    reveal_main_window(*host);
    co_return false;
  }
  // The front end's call and the fallback may race; one of them does it.
  if (state->close_claimed.exchange(true)) co_return false;

  const runtime::TimePoint now = runtime::now();
  const runtime::Duration elapsed = now > state->shown_at ? now - state->shown_at : runtime::Duration::zero();
  if (elapsed < kSplashMinVisible) co_await runtime::sleep_for(kSplashMinVisible - elapsed);

  // The main window appears underneath the splash, which stays on top while
  // it fades, so the user never sees an empty desktop in between.
  reveal_main_window(*host);
  co_await wait_for_main_window(*host);

  auto window = host->find_window(kSplashWindowLabel);
  if (!window) co_return true;  // closed by the desktop already: nothing to fade
  if (const Status s = window->eval(kExitScript); !s) {
    log::warn(kLogTarget, "[splash] could not start the fade-out: {}", s.error());
  }
  co_await runtime::sleep_for(kSplashFadeOut);
  if (const Status s = window->close(); !s) {
    log::warn(kLogTarget, "[splash] could not close the splash window: {}", s.error());
  }
  co_return true;
}

runtime::Task<> splash_fallback(std::shared_ptr<SplashHost> host, runtime::Duration delay) {
  co_await runtime::sleep_for(delay);
  const bool closed = co_await close_splash(host);
  if (closed) log::warn(kLogTarget, "[splash] frontend never reported ready - revealing the app anyway");
}

namespace {

runtime::Task<Status> close_splashscreen(std::shared_ptr<SplashHost> host) {
  co_await close_splash(std::move(host));
  co_return ok_status();
}

}  // namespace

void register_splash_commands(dispatch::Registry& registry, std::shared_ptr<SplashHost> host) {
  registry.add("close_splashscreen", [host]() { return close_splashscreen(host); });
}

}  // namespace quorvane::app::splash
