#pragma once
// The desktop web-view shell on GTK 3 and WebKitGTK 4.1: an application
// builder that collects plug-ins, managed state and handlers, and the running
// application with its windows, the asset scheme, the invoke bridge and
// events. GTK types stay out of this header so the app code that includes it
// does not need GTK's include paths.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "core/result.hpp"
#include "shell/event_registry.hpp"
#include "shell/menu.hpp"
#include "shell/permissions.hpp"
#include "shell/plugin.hpp"
#include "shell/router.hpp"

namespace quorvane::shell {

struct WindowConfig {
  std::string label;
  std::string title;
  std::string page = "index.html";  // served from the asset scheme
  int width = 800;
  int height = 600;
  bool maximized = false;
  bool visible = true;
  bool resizable = true;
  bool minimizable = true;
  bool maximizable = true;
  bool decorations = true;  // title bar and border
  bool always_on_top = false;
  bool focused = true;       // takes the keyboard focus when shown
  bool skip_taskbar = false;
  bool centered = false;     // on the primary monitor
};

// One file of the front end as the asset scheme serves it.
struct Asset {
  std::string mime_type;
  std::vector<std::uint8_t> body;
};
// Looks up a request path ("/index.html", "/plans/abc"); an error becomes a
// 404 response carrying its text.
using AssetProvider = std::function<Result<Asset>(std::string_view path)>;

// What the application is built from (the program's built-in context).
struct AppContext {
  std::string identifier;
  std::string product_name;
  std::string version;
  std::vector<WindowConfig> windows;
  AssetProvider assets;
  std::shared_ptr<const PermissionAuthority> permissions;
  // The windows' icon: 8-bit RGBA rows from the top (none when empty).
  std::vector<std::uint8_t> icon_rgba;
  int icon_width = 0;
  int icon_height = 0;
  // URL schemes whose links are the program's deep links ("quorvane").
  std::vector<std::string> deep_link_schemes;
  // Plug-in name -> that plug-in's settings as JSON text ("updater").
  std::map<std::string, std::string> plugin_settings;
  // Root of the web view's persistent data (local storage, IndexedDB, caches).
  std::filesystem::path webview_data_directory;
};

class App;
class Window;

using SetupHook = std::function<Status(App&)>;
// Builds the application menu once, while the application is built; an
// error stops the start.
using MenuBuilder = std::function<Result<Menu>(App&)>;
// Receives the id of every activated menu item, on the GUI thread.
using MenuEventHandler = std::function<void(App&, std::string_view id)>;

class AppBuilder {
 public:
  // Creates the per-launch invoke key; fails when the random source does.
  static Result<AppBuilder> create();

  AppBuilder& add_plugin(std::unique_ptr<Plugin> plugin);
  template <class T>
  AppBuilder& manage_state(std::shared_ptr<T> value) {
    state_[std::type_index(typeid(T))] = std::move(value);
    return *this;
  }
  AppBuilder& set_setup_hook(SetupHook hook);
  // Without a builder the windows get the default menu.
  AppBuilder& set_menu_builder(MenuBuilder builder);
  AppBuilder& add_menu_event_handler(MenuEventHandler handler);
  AppBuilder& set_invoke_handler(InvokeHandler handler);
  // Lets WebDriver drive the web views (the test build only).
  AppBuilder& allow_automation(bool allowed);
  // Draws the pages with accelerated compositing, which WebDriver's
  // screenshots wait for (the test build); by default they draw in software.
  AppBuilder& composite_pages(bool composited);
  // The process's argument list (the deep-link plug-in reads it).
  AppBuilder& set_args(std::vector<std::string> args);
  // The account service the pages talk to in this launch (the bridge hands
  // it to them); empty keeps the address built into the front end.
  AppBuilder& set_account_service(std::string address);

  const std::string& invoke_key() const { return key_; }

  // Starts GTK, initialises the plug-ins in registration order and creates
  // the application. Fails when there is no display or a plug-in fails; a
  // later launch is handed to the running copy (and ends) before a missing
  // display counts.
  Result<std::unique_ptr<App>> build(AppContext context) &&;

 private:
  AppBuilder() = default;
  std::string key_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> state_;
  SetupHook setup_;
  MenuBuilder menu_builder_;
  std::vector<MenuEventHandler> menu_handlers_;
  InvokeHandler handler_;
  bool automation_ = false;
  bool composited_ = false;
  std::vector<std::string> args_;
  std::string account_service_;
  friend class App;
};

// For a program whose pages draw in software (composite_pages(false)):
// keeps the system's GL driver out of this process. Call first thing in
// main, before any thread starts: it sets environment variables that GTK
// and WebKit read once, and AppBuilder::build takes them away again before
// any web process starts, so every child sees the launch's environment.
void keep_gl_driver_out_of_this_process();

// A top-level window with its single web view. Main thread only.
class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual bool is_visible() const = 0;
  virtual bool is_minimized() const = 0;
  // True once the display has mapped the window and it is not minimised:
  // what the user can see, where is_visible() tells what was asked for.
  virtual bool is_on_screen() const = 0;
  // The first show of a window created hidden lets its page draw a frame
  // before the window appears (at most 1 s), so the user never meets a bare
  // window; a focus() asked for meanwhile waits for it. Later shows are
  // immediate.
  virtual void show() = 0;
  virtual void unminimize() = 0;
  virtual void focus() = 0;
  virtual void close() = 0;
  virtual void eval(std::string_view script) = 0;
  // Takes the menu bar, and with it the menu's accelerators, off the window.
  virtual void remove_menu() = 0;
  // The GtkWindow*, for dialogs that need a parent.
  virtual void* native_window() const = 0;
};

class App {
 public:
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Runs the GUI loop on the calling thread until the last window is gone or
  // quit() is called; returns the loop's exit code.
  int run();
  // Ends the loop with `exit_code` (main thread).
  void quit(int exit_code);

  // Runs `fn` on the GUI thread: at once when called there, else queued.
  // Safe from any thread.
  void post(std::function<void()> fn);
  MainThreadPoster poster();

  // Sends a named event with a JSON payload to the listeners of every web
  // view. Safe from any thread; delivery happens on the GUI thread.
  void emit_event(std::string event, std::string payload_json);
  // Sends one message to a channel (a callback the page registered and
  // passed to a command) in one web view. Safe from any thread; messages
  // reach the page in the order they were sent, and before an answer sent
  // after them from the same thread.
  void send_to_channel(std::uint64_t webview_id, std::uint32_t channel, std::string message_json);

  // The window with that label while it is open (GUI thread).
  Window* find_window(std::string_view label);
  // Creates a window and its web view at once (GUI thread); fails when a
  // window with that label is open.
  Result<Window*> create_window(const WindowConfig& config);
  // True on the thread that runs the GUI loop.
  bool on_gui_thread() const;
  EventRegistry& events();
  // True while the web view with that id exists (main thread).
  bool webview_alive(std::uint64_t id) const;
  // The label of the window that holds a web view, or empty.
  std::string window_label_of(std::uint64_t webview_id) const;
  void* native_window_of(std::uint64_t webview_id) const;

  const AppContext& context() const;
  const std::string& invoke_key() const;
  const std::vector<std::string>& args() const;
  Plugin* plugin(std::string_view name) const;
  // Calls every plug-in's release_for_restart, in registration order.
  void release_for_restart();

  // Adds a value to the managed state (one per type); plug-ins use it while
  // they are initialised.
  // A value of a type already managed stays; the new one is dropped.
  // Safe from any thread, as is the lookup.
  template <class T>
  void manage_state(std::shared_ptr<T> value) {
    std::lock_guard lock(state_mutex_);
    state_.try_emplace(std::type_index(typeid(T)), std::move(value));
  }
  template <class T>
  std::shared_ptr<T> state() const {
    std::lock_guard lock(state_mutex_);
    auto it = state_.find(std::type_index(typeid(T)));
    return it == state_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

  struct Impl;

 private:
  explicit App(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  mutable std::mutex state_mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> state_;
  friend class AppBuilder;
};

}  // namespace quorvane::shell
