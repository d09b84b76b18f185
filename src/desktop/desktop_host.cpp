/*
 * Lets code on other threads work with the shell's windows by posting the work to the GUI thread.
 * Questions go through ask_gui, which waits a limited time for the answer; actions go through
 * DesktopWindow::request, which posts and returns. DesktopHost holds the application in an atomic
 * pointer that stays null until attach, and the methods that need it answer null, empty or an
 * error before then. Windows are passed around as labels and looked up afresh for each piece of
 * work.
 */
#include "desktop/desktop_host.hpp"

#include <chrono>
#include <future>

#include "config/app_config.hpp"
#include "shell/plugins/deep_link.hpp"
#include "shell/plugins/plugins.hpp"

namespace quorvane::app::desktop {

namespace {

using namespace std::chrono_literals;

// The GUI thread answers within milliseconds unless it is gone (the loop has
// ended); past this the question counts as failed.
constexpr auto kGuiAnswerLimit = 5s;

// Runs `fn` on the GUI thread and waits for its answer; at once when already
// there.
template <class T, class F>
Result<T> ask_gui(shell::App& app, F fn) {
  // Posting from the GUI thread and then waiting would block the very thread that has to run the
  // task, until the limit expired.
  if (app.on_gui_thread()) return fn();
  // The promise is shared with the posted task, so an answer that comes after the wait was given
  // up still has somewhere to go. For the same reason fn must own what it captures: it can run
  // after the caller has returned.
  auto answer = std::make_shared<std::promise<T>>();
  auto future = answer->get_future();
  app.post([answer, fn] { answer->set_value(fn()); });
  if (future.wait_for(kGuiAnswerLimit) != std::future_status::ready) {
    return Error{"the GUI thread did not answer", ErrorKind::Timeout};
  }
  return future.get();
}

Error not_attached() { return Error{"the application is not running", ErrorKind::Unsupported}; }

// A window addressed by its label: every request finds it again on the GUI
// thread, so a window closed in between is simply left alone.
class DesktopWindow final : public splash::WindowControl {
 public:
  DesktopWindow(shell::App& app, std::string label) : app_(app), label_(std::move(label)) {}

  Result<bool> is_minimized() override {
    // The task takes the application pointer and a copy of the label, not this, so it can outlive
    // the DesktopWindow. A window that no longer exists answers false, not an error.
    return ask_gui<bool>(app_, [app = &app_, label = label_] {
      shell::Window* w = app->find_window(label);
      return w != nullptr && w->is_minimized();
    });
  }
  Result<bool> is_on_screen() override {
    return ask_gui<bool>(app_, [app = &app_, label = label_] {
      shell::Window* w = app->find_window(label);
      return w != nullptr && w->is_on_screen();
    });
  }
  Status unminimize() override { return request([](shell::Window& w) { w.unminimize(); }); }
  Status show() override { return request([](shell::Window& w) { w.show(); }); }
  Status focus() override { return request([](shell::Window& w) { w.focus(); }); }
  Status close() override { return request([](shell::Window& w) { w.close(); }); }
  Status eval(std::string_view script) override {
    // The script is copied because the viewed text may be gone by the time the GUI thread
    // evaluates it.
    return request([script = std::string(script)](shell::Window& w) { w.eval(script); });
  }
  Status remove_menu() override { return request([](shell::Window& w) { w.remove_menu(); }); }

 private:
  // Handed to the GUI thread without waiting for the effect.
  template <class F>
  Status request(F action) {
    app_.post([app = &app_, label = label_, action = std::move(action)] {
      if (shell::Window* w = app->find_window(label)) action(*w);
    });
    // Success here means only that the action was posted; a window that has closed by then is not
    // reported.
    return ok_status();
  }

  shell::App& app_;
  std::string label_;
};

}  // namespace

shell::WindowConfig splash_window_config(std::string_view product_name) {
  shell::WindowConfig c;
  c.label = std::string(splash::kSplashWindowLabel);
  c.title = std::string(product_name);
  c.page = "splashscreen.html";
  c.width = 520;
  c.height = 360;
  c.resizable = false;
  c.minimizable = false;
  c.maximizable = false;
  c.decorations = false;
  c.always_on_top = true;
  c.focused = true;
  c.skip_taskbar = true;
  c.centered = true;
  c.visible = true;
  return c;
}

void DesktopHost::attach(shell::App& app) { app_.store(&app); }

// Returns null alike when there is no application yet, when the GUI thread does not answer in time
// and when no window has the label. The window may close right after the check, which the returned
// handle tolerates by searching again on each request.
std::shared_ptr<splash::WindowControl> DesktopHost::find_window(std::string_view label) {
  shell::App* app = app_.load();
  if (!app) return nullptr;
  auto open = ask_gui<bool>(*app, [app, label = std::string(label)] { return app->find_window(label) != nullptr; });
  if (!open.ok() || !*open) return nullptr;
  return std::make_shared<DesktopWindow>(*app, std::string(label));
}

std::shared_ptr<splash::SplashState> DesktopHost::splash_state() {
  shell::App* app = app_.load();
  return app ? app->state<splash::SplashState>() : nullptr;
}

// shared_from_this needs the host to be owned by a shared_ptr already, otherwise it throws; run
// creates it with make_shared.
std::shared_ptr<AppHandle> DesktopHost::app_handle() { return shared_from_this(); }

std::vector<std::string> DesktopHost::url_schemes() {
  shell::App* app = app_.load();
  if (!app) return {};
  auto state = app->state<shell::DeepLinkState>();
  return state ? state->schemes : std::vector<std::string>{};
}

Status DesktopHost::register_url_scheme(std::string_view scheme) {
  shell::App* app = app_.load();
  if (!app) return not_attached();
  return shell::register_url_scheme(*app, scheme);
}

Result<std::shared_ptr<splash::WindowControl>> DesktopHost::build_splash_window() {
  shell::App* app = app_.load();
  if (!app) return not_attached();
  auto window = app->create_window(splash_window_config(app->context().product_name));
  if (!window) return std::move(window).take_error();
  // The handle takes its label from the window just created, so later lookups use the name the
  // shell knows.
  return std::shared_ptr<splash::WindowControl>(std::make_shared<DesktopWindow>(*app, (*window)->label()));
}

void DesktopHost::register_splash_state(std::shared_ptr<splash::SplashState> state) {
  if (shell::App* app = app_.load()) app->manage_state(std::move(state));
}

std::optional<SaveLocation> DesktopHost::choose_save_location(const std::string& suggested_name) {
  shell::App* app = app_.load();
  if (!app) return std::nullopt;
  auto chosen = shell::save_file_dialog(*app, suggested_name);
  // The caller sees the same empty result for a dialog without a choice as for a host with no
  // application.
  if (!chosen) return std::nullopt;
  // A local path wins; only when it is empty does the URI stand for the chosen place.
  if (!chosen->path.empty()) return SaveLocation(std::filesystem::path(chosen->path));
  return SaveLocation(NonLocalLocation{chosen->uri});
}

}  // namespace quorvane::app::desktop
