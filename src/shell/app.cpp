#include "shell/app.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>

#include "log/log.hpp"
#include "shell/bridge_script.hpp"
#include "shell/invoke_key.hpp"
#include "shell/origin.hpp"
#include "shell/plugins/core.hpp"
#include "shell/window_manager.hpp"

namespace quorvane::shell {

namespace {

constexpr std::string_view kShellLog = "quorvane_lib::shell";

// The memory a web process aims to stay under, in MB (see build()).
constexpr guint kWebProcessMemoryLimitMb = 200;
// How often a web process measures itself against that limit, in seconds.
constexpr gdouble kWebProcessMemoryPollSeconds = 5;

// The script world of the shell's own scripts: the page's scripts neither
// see nor change what runs in it.
constexpr const char* kShellScriptWorld = "quorvane-shell";
// Settles once the page has drawn a frame: a frame callback runs before the
// frame is drawn, a task queued from it after that frame has gone out.
constexpr const char* kFrameDrawnScript =
    "return new Promise(done => requestAnimationFrame(() => setTimeout(done, 0)));";
// The longest a window's first show waits for its page's frame. A page that
// has not loaded yet may take seconds; the window appears regardless.
constexpr guint kFirstFrameLimitMs = 1000;

// What a window says once its page's web process is gone: the words of the
// page's own error screen. `why` is one of the shell's fixed reasons.
constexpr const char* kPageStoppedHeading = "Something went wrong";
std::string page_stopped_text(const char* why) {
  return std::string("The page stopped (") + why + "). Your plans are saved on this device.";
}

// Those words in the page's colours, with a way back to the app. Both
// arguments are the shell's own text (the app's URL, a fixed reason).
std::string page_stopped_html(const std::string& start_url, const char* why) {
  return std::string(
             "<!doctype html><html><head><meta charset=\"utf-8\"><style>"
             "html,body{margin:0;height:100%;background:#060f21;color:#dce6f0;font:15px system-ui,sans-serif}"
             "main{padding:48px;max-width:640px}h1{color:#f4f8fc;font-size:22px;margin:0 0 12px}"
             "a{display:inline-block;margin-top:16px;padding:8px 16px;border-radius:6px;background:#2a7ab0;"
             "color:#fff;text-decoration:none;font-weight:600}</style></head><body><main role=\"alert\">"
             "<h1>") +
         kPageStoppedHeading + "</h1><p>" + page_stopped_text(why) + "</p><a href=\"" + start_url +
         "\">Reload</a></main></body></html>";
}

// Owned GLib references, released with g_object_unref.
template <class T>
struct GObjectRef {
  T* ptr = nullptr;
  GObjectRef() = default;
  explicit GObjectRef(T* p) : ptr(p) {}
  GObjectRef(const GObjectRef&) = delete;
  GObjectRef& operator=(const GObjectRef&) = delete;
  GObjectRef(GObjectRef&& o) noexcept : ptr(std::exchange(o.ptr, nullptr)) {}
  ~GObjectRef() {
    if (ptr) g_object_unref(ptr);
  }
  T* get() const { return ptr; }
};

std::string take_gstring(gchar* s) {
  if (!s) return {};
  std::string out(s);
  g_free(s);
  return out;
}

// Reads one property of the message object; nullptr when absent.
GObjectRef<JSCValue> property(JSCValue* object, const char* name) {
  return GObjectRef<JSCValue>(jsc_value_object_get_property(object, name));
}

std::optional<std::string> string_property(JSCValue* object, const char* name) {
  auto v = property(object, name);
  if (!v.get() || !jsc_value_is_string(v.get())) return std::nullopt;
  return take_gstring(jsc_value_to_string(v.get()));
}

std::optional<std::uint32_t> u32_property(JSCValue* object, const char* name) {
  auto v = property(object, name);
  if (!v.get() || !jsc_value_is_number(v.get())) return std::nullopt;
  const double d = jsc_value_to_double(v.get());
  if (!(d >= 0 && d <= 4294967295.0) || std::floor(d) != d) return std::nullopt;
  return static_cast<std::uint32_t>(d);
}

// Settles one page promise through WebKit's reply object. Lives and dies on
// the GUI thread (the Responder guarantees it).
class WebkitReplyChannel final : public ReplyChannel {
 public:
  WebkitReplyChannel(const App* app, std::uint64_t webview_id, WebKitScriptMessageReply* reply, JSCContext* context)
      : app_(app), webview_id_(webview_id), reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~WebkitReplyChannel() override {
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }
  void deliver(std::string envelope) override {
    // A web view that is gone has no promise left to settle.
    if (!app_->webview_alive(webview_id_)) return;
    // The envelope is ASCII (the Responder made it so) and its length is
    // known: JavaScriptCore makes a one-byte string of it straight from the
    // bytes, without measuring it first or widening it to UTF-16.
    auto* owned = new std::string(std::move(envelope));
    GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                               [](gpointer text) { delete static_cast<std::string*>(text); }, owned);
    JSCValue* value = jsc_value_new_string_from_bytes(context_, bytes);
    g_bytes_unref(bytes);
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
  }

 private:
  const App* app_;
  std::uint64_t webview_id_;
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

}  // namespace

class GtkWindowImpl;

struct App::Impl {
  App* self = nullptr;
  AppContext context;
  std::string key;
  std::vector<std::unique_ptr<Plugin>> plugins;
  SetupHook setup;
  MenuBuilder menu_builder;
  std::vector<MenuEventHandler> menu_handlers;
  Menu menu;
  InvokeHandler handler;
  bool automation = false;
  bool composited = false;
  std::vector<std::string> args;
  std::string account_service;
  GThread* gui_thread = nullptr;

  WebKitWebContext* web_context = nullptr;
  std::unique_ptr<Router> router;
  EventRegistry events;
  std::vector<std::unique_ptr<GtkWindowImpl>> windows;
  std::uint64_t next_webview_id = 1;
  bool windows_created = false;
  bool quitting = false;
  int exit_code = 0;

  Status create_windows();
  GtkWindowImpl* create_window(const WindowConfig& config);
  void window_destroyed(GtkWindowImpl* window);
  void menu_activated(const std::string& id);
  void on_message(GtkWindowImpl* window, JSCValue* message, WebKitScriptMessageReply* reply);
  void deliver_event(const std::string& event, const std::string& payload_json);
  void serve(WebKitURISchemeRequest* request);
};

class GtkWindowImpl final : public Window {
 public:
  GtkWindowImpl(App::Impl* app, const WindowConfig& config, std::uint64_t webview_id)
      : app_(app), label_(config.label), webview_id_(webview_id) {}

  const std::string& label() const override { return label_; }
  bool is_visible() const override { return window_ && gtk_widget_get_visible(window_); }
  bool is_minimized() const override {
    GdkWindow* gdk = window_ ? gtk_widget_get_window(window_) : nullptr;
    return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
  }
  bool is_on_screen() const override {
    if (!window_ || !gtk_widget_get_mapped(window_)) return false;
    // GDK keeps the window withdrawn until the display reports it mapped,
    // which with a window manager is after the manager has framed it.
    GdkWindow* gdk = gtk_widget_get_window(window_);
    return gdk && (gdk_window_get_state(gdk) & (GDK_WINDOW_STATE_WITHDRAWN | GDK_WINDOW_STATE_ICONIFIED)) == 0;
  }
  void show() override {
    if (!window_ || first_show_) return;
    if (shown_) {
      gtk_widget_show(window_);
      return;
    }
    start_first_show();
  }
  void unminimize() override {
    if (window_) gtk_window_deiconify(GTK_WINDOW(window_));
  }
  void focus() override {
    if (!window_) return;
    // Presenting a hidden window shows it; during the first show that
    // would bring the bare window up early.
    if (first_show_) {
      first_show_->focus = true;
      return;
    }
    gtk_window_present(GTK_WINDOW(window_));
  }
  void close() override {
    if (window_) gtk_widget_destroy(window_);
  }
  void eval(std::string_view script) override {
    if (!view_) return;
    const std::string text(script);
    webkit_web_view_evaluate_javascript(view_, text.c_str(), static_cast<gssize>(text.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }
  void* native_window() const override { return window_; }
  void remove_menu() override {
    if (menubar_) {
      gtk_widget_destroy(menubar_);
      // The window had grown by the menu bar; give the height back.
      if (window_) gtk_window_resize(GTK_WINDOW(window_), width_, height_);
    }
    menubar_ = nullptr;
    if (window_ && accel_) gtk_window_remove_accel_group(GTK_WINDOW(window_), accel_);
    if (accel_) g_object_unref(accel_);
    accel_ = nullptr;
  }

  std::uint64_t webview_id() const { return webview_id_; }
  WebKitWebView* view() const { return view_; }

  void build(const WindowConfig& config);

  ~GtkWindowImpl() override { end_first_show(); }

 private:
  // A first show in progress: the window realised, its content mapped in
  // it so the page draws, the window itself not yet mapped.
  struct FirstShow {
    FirstShow() = default;
    FirstShow(const FirstShow&) = delete;
    FirstShow& operator=(const FirstShow&) = delete;
    ~FirstShow() { g_object_unref(cancellable); }
    GCancellable* cancellable = g_cancellable_new();
    guint limit_source = 0;
    bool focus = false;  // present the window once it is up
  };
  // What the frame script's answer needs; the window may have gone by then.
  struct FrameWait {
    GtkWindowImpl* window;
    GCancellable* cancellable;
  };

  void start_first_show();
  void finish_first_show();
  // Drops the wait without showing anything.
  std::unique_ptr<FirstShow> end_first_show();
  static void on_frame_drawn(GObject* view, GAsyncResult* result, gpointer data) {
    auto* wait = static_cast<FrameWait*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (value) g_object_unref(value);
    if (error) g_error_free(error);
    // A failed script (the page gone, a document without frames) still
    // ends the wait: the window appears as it is.
    if (!g_cancellable_is_cancelled(wait->cancellable)) wait->window->finish_first_show();
    g_object_unref(wait->cancellable);
    delete wait;
  }
  static gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer self) {
    auto* w = static_cast<GtkWindowImpl*>(self);
    const bool unmaximized = (event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) != 0 &&
                             (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) == 0;
    if (w->restore_size_ && unmaximized) {
      w->restore_size_ = false;
      gtk_window_resize(GTK_WINDOW(widget), w->width_, w->height_);
    }
    return FALSE;
  }
  static gboolean on_first_frame_late(gpointer self) {
    auto* w = static_cast<GtkWindowImpl*>(self);
    if (w->first_show_) w->first_show_->limit_source = 0;
    w->finish_first_show();
    return G_SOURCE_REMOVE;
  }

  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self) {
    auto* w = static_cast<GtkWindowImpl*>(self);
    w->app_->on_message(w, value, reply);
    return TRUE;
  }
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri && is_allowed_navigation(uri)) return FALSE;
    // Pages stay on the app origin; links meant for the outside go through
    // the opener.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // A web process that crashes, or that WebKit ends for outgrowing its
  // memory limit, takes the page and its own error screen with it and leaves
  // the window blank. The diver is told what happened and offered the app
  // again, and the app's log says why.
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                        gpointer self) {
    auto* w = static_cast<GtkWindowImpl*>(self);
    const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it outgrew its memory limit"
                      : reason == WEBKIT_WEB_PROCESS_CRASHED              ? "it crashed"
                                                                          : "it was ended";
    w->app_->events.drop_webview(w->webview_id_);
    // The notice itself needs a new web process. One that ends too before
    // it has shown anything (a web process that cannot start at all ends
    // every time) would have each notice start the next: the window says
    // so with GTK's own widgets instead, until the diver asks again.
    if (w->restarting_page_) {
      log::warn(kShellLog, "[shell] window {}: the page's web process ended again before it showed anything: {}",
                w->label_, why);
      w->show_native_notice(why);
      return;
    }
    log::warn(kShellLog, "[shell] window {}: the page's web process ended: {}", w->label_, why);
    w->restarting_page_ = true;
    webkit_web_view_load_alternate_html(view, page_stopped_html(w->start_url_, why).c_str(), w->start_url_.c_str(),
                                        nullptr);
  }
  // Shown in place of the web view when no web process could show the
  // notice above: the same words, and a Reload that tries the app again.
  void show_native_notice(const char* why) {
    if (!view_) return;
    if (!native_notice_) {
      native_notice_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
      gtk_container_set_border_width(GTK_CONTAINER(native_notice_), 48);
      GtkWidget* heading = gtk_label_new(kPageStoppedHeading);
      PangoAttrList* attributes = pango_attr_list_new();
      pango_attr_list_insert(attributes, pango_attr_scale_new(PANGO_SCALE_X_LARGE));
      pango_attr_list_insert(attributes, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
      gtk_label_set_attributes(GTK_LABEL(heading), attributes);
      pango_attr_list_unref(attributes);
      gtk_label_set_xalign(GTK_LABEL(heading), 0);
      native_notice_text_ = gtk_label_new(nullptr);
      gtk_label_set_xalign(GTK_LABEL(native_notice_text_), 0);
      gtk_label_set_line_wrap(GTK_LABEL(native_notice_text_), TRUE);
      GtkWidget* reload = gtk_button_new_with_label("Reload");
      gtk_widget_set_halign(reload, GTK_ALIGN_START);
      g_signal_connect(reload, "clicked", G_CALLBACK(&GtkWindowImpl::on_native_reload), this);
      gtk_box_pack_start(GTK_BOX(native_notice_), heading, FALSE, FALSE, 0);
      gtk_box_pack_start(GTK_BOX(native_notice_), native_notice_text_, FALSE, FALSE, 0);
      gtk_box_pack_start(GTK_BOX(native_notice_), reload, FALSE, FALSE, 0);
      gtk_box_pack_start(GTK_BOX(gtk_widget_get_parent(GTK_WIDGET(view_))), native_notice_, TRUE, TRUE, 0);
    }
    gtk_label_set_text(GTK_LABEL(native_notice_text_), page_stopped_text(why).c_str());
    gtk_widget_hide(GTK_WIDGET(view_));
    gtk_widget_show_all(native_notice_);
  }
  static void on_native_reload(GtkButton*, gpointer self) {
    auto* w = static_cast<GtkWindowImpl*>(self);
    if (!w->view_) return;
    gtk_widget_hide(w->native_notice_);
    gtk_widget_show(GTK_WIDGET(w->view_));
    // Should this web process end before it shows anything too, the
    // window comes straight back here.
    w->restarting_page_ = true;
    webkit_web_view_load_uri(w->view_, w->start_url_.c_str());
  }
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }
  static void on_close(WebKitWebView*, gpointer self) { static_cast<GtkWindowImpl*>(self)->close(); }
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    // A new document starts without listeners; the old page's are gone.
    auto* w = static_cast<GtkWindowImpl*>(self);
    if (event != WEBKIT_LOAD_COMMITTED) return;
    w->app_->events.drop_webview(w->webview_id_);
    // A document arrived: a web process runs the page again.
    w->restarting_page_ = false;
  }
  static void on_destroy(GtkWidget*, gpointer self) {
    auto* w = static_cast<GtkWindowImpl*>(self);
    w->end_first_show();
    w->window_ = nullptr;
    w->view_ = nullptr;
    w->native_notice_ = nullptr;
    w->native_notice_text_ = nullptr;
    w->menubar_ = nullptr;
    if (w->accel_) g_object_unref(w->accel_);
    w->accel_ = nullptr;
    w->app_->window_destroyed(w);
  }
  // Leaves out the window-manager functions of the buttons a window does
  // not offer (GTK has no per-button switch of its own).
  static void on_realize(GtkWidget* widget, gpointer data) {
    const auto functions = static_cast<GdkWMFunction>(GPOINTER_TO_INT(data));
    if (GdkWindow* gdk = gtk_widget_get_window(widget)) gdk_window_set_functions(gdk, functions);
  }
  static void on_menu_item(GtkMenuItem*, gpointer data) {
    auto* target = static_cast<MenuTarget*>(data);
    target->app->menu_activated(target->id);
  }
  struct MenuTarget {
    App::Impl* app;
    std::string id;
  };
  void fill_menu(GtkWidget* shell, const std::vector<MenuEntry>& entries);

  App::Impl* app_;
  std::string label_;
  std::uint64_t webview_id_;
  /** The page the window opened with, where "Reload" goes once its web process is gone. */
  std::string start_url_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWidget* menubar_ = nullptr;
  GtkAccelGroup* accel_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  bool maximized_ = false;
  bool shown_ = false;  // on the screen once: later shows are immediate
  bool restore_size_ = false;  // first shown at the work area's size
  std::unique_ptr<FirstShow> first_show_;
  // A new page is on its way after a web process ended, and no web process
  // has shown a document since.
  bool restarting_page_ = false;
  GtkWidget* native_notice_ = nullptr;  // in the window's box, beside the web view
  GtkWidget* native_notice_text_ = nullptr;
};

void GtkWindowImpl::start_first_show() {
  GtkWindow* gtk_window = GTK_WINDOW(window_);
  // A window manager that maximises the window resizes it as it maps it,
  // and whatever the page had drawn at the smaller size would leave the
  // rest bare until the page draws again. At the size of the largest work
  // area, the first frame covers the maximised window on any monitor.
  if (maximized_ && desktop_maximizes_windows()) {
    if (const auto area = largest_work_area(); area && area->width > 0 && area->height > 0) {
      gtk_window_resize(gtk_window, area->width, area->height);
      // The window manager keeps the size a window was mapped at for its
      // return from maximised; that return gets the configured size instead.
      restore_size_ = true;
      g_signal_connect(window_, "window-state-event", G_CALLBACK(&GtkWindowImpl::on_window_state), this);
    }
  }
  first_show_ = std::make_unique<FirstShow>();
  // A web view draws only while it is mapped; mapped inside the realised
  // but unmapped window it draws at the window's size, out of sight.
  gtk_widget_realize(window_);
  if (GtkWidget* content = gtk_bin_get_child(GTK_BIN(window_)); content && gtk_widget_get_visible(content)) {
    gtk_widget_map(content);
  }
  first_show_->limit_source = g_timeout_add(kFirstFrameLimitMs, &GtkWindowImpl::on_first_frame_late, this);
  auto* wait = new FrameWait{this, G_CANCELLABLE(g_object_ref(first_show_->cancellable))};
  webkit_web_view_call_async_javascript_function(view_, kFrameDrawnScript, -1, nullptr, kShellScriptWorld, nullptr,
                                                 first_show_->cancellable, &GtkWindowImpl::on_frame_drawn, wait);
}

void GtkWindowImpl::finish_first_show() {
  const std::unique_ptr<FirstShow> done = end_first_show();
  if (!done || !window_) return;
  shown_ = true;
  gtk_widget_show(window_);
  if (done->focus) gtk_window_present(GTK_WINDOW(window_));
}

std::unique_ptr<GtkWindowImpl::FirstShow> GtkWindowImpl::end_first_show() {
  std::unique_ptr<FirstShow> done = std::move(first_show_);
  if (!done) return nullptr;
  if (done->limit_source != 0) g_source_remove(done->limit_source);
  g_cancellable_cancel(done->cancellable);
  return done;
}

void GtkWindowImpl::fill_menu(GtkWidget* shell, const std::vector<MenuEntry>& entries) {
  for (const MenuEntry& entry : entries) {
    GtkWidget* item = nullptr;
    switch (entry.kind) {
      case MenuEntry::Kind::Separator:
        item = gtk_separator_menu_item_new();
        break;
      case MenuEntry::Kind::Submenu: {
        // Plain labels: an "&" or "_" in a text is shown as it is.
        item = gtk_menu_item_new_with_label(entry.text.c_str());
        GtkWidget* submenu = gtk_menu_new();
        gtk_menu_set_accel_group(GTK_MENU(submenu), accel_);
        fill_menu(submenu, entry.children);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
        break;
      }
      case MenuEntry::Kind::Item: {
        item = gtk_menu_item_new_with_label(entry.text.c_str());
        gtk_widget_set_sensitive(item, entry.enabled ? TRUE : FALSE);
        guint key = 0;
        GdkModifierType mods{};
        if (entry.accelerator) gtk_accelerator_parse(entry.accelerator->c_str(), &key, &mods);
        if (key != 0) gtk_widget_add_accelerator(item, "activate", accel_, key, mods, GTK_ACCEL_VISIBLE);
        g_signal_connect_data(item, "activate", G_CALLBACK(&GtkWindowImpl::on_menu_item),
                              new MenuTarget{app_, entry.id},
                              [](gpointer data, GClosure*) { delete static_cast<MenuTarget*>(data); },
                              GConnectFlags{});
        break;
      }
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(shell), item);
  }
}

void GtkWindowImpl::build(const WindowConfig& config) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const BridgeValues values{app_->key, config.label, config.label, app_->account_service};
  std::vector<std::string> scripts{bridge_script(values)};
  for (const auto& plugin : app_->plugins) {
    std::string script = plugin->page_script();
    if (!script.empty()) scripts.push_back(std::move(script));
  }
  for (const auto& script : scripts) {
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
  }
  const std::string signal = std::string("script-message-with-reply-received::") + kIpcHandlerName;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(&GtkWindowImpl::on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kIpcHandlerName, nullptr);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app_->web_context,
                                       "user-content-manager", content, "is-controlled-by-automation",
                                       app_->automation ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, app_->automation ? TRUE : FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, app_->automation ? TRUE : FALSE);
  // The pages draw in software. Accelerated compositing gives these pages
  // (forms, tables, SVG charts) nothing they need, yet costs each web
  // process about 100 MB and, where GL is Mesa's software renderer (virtual
  // displays, machines without a GPU driver), seconds before a newly shown
  // window holds its first frame: a bare grey window. The test build may
  // keep compositing: WebDriver's screenshots wait for a composited frame
  // and never come without one.
  if (!app_->composited) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }

  g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkWindowImpl::on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(&GtkWindowImpl::on_create), this);
  g_signal_connect(view_, "close", G_CALLBACK(&GtkWindowImpl::on_close), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkWindowImpl::on_load_changed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&GtkWindowImpl::on_web_process_terminated), this);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  width_ = config.width;
  height_ = config.height;
  maximized_ = config.maximized;
  GtkWindow* gtk_window = GTK_WINDOW(window_);
  gtk_window_set_title(gtk_window, config.title.c_str());
  gtk_window_set_default_size(gtk_window, config.width, config.height);
  if (config.maximized) gtk_window_maximize(gtk_window);
  gtk_window_set_resizable(gtk_window, config.resizable ? TRUE : FALSE);
  // A window that cannot be resized takes its web view's requested size.
  if (!config.resizable) gtk_widget_set_size_request(GTK_WIDGET(view_), config.width, config.height);
  gtk_window_set_decorated(gtk_window, config.decorations ? TRUE : FALSE);
  gtk_window_set_keep_above(gtk_window, config.always_on_top ? TRUE : FALSE);
  gtk_window_set_skip_taskbar_hint(gtk_window, config.skip_taskbar ? TRUE : FALSE);
  gtk_window_set_skip_pager_hint(gtk_window, config.skip_taskbar ? TRUE : FALSE);
  gtk_window_set_focus_on_map(gtk_window, config.focused ? TRUE : FALSE);
  if (config.centered) gtk_window_set_position(gtk_window, GTK_WIN_POS_CENTER_ALWAYS);
  if (!config.minimizable || !config.maximizable || !config.resizable) {
    int functions = GDK_FUNC_MOVE | GDK_FUNC_CLOSE;
    if (config.resizable) functions |= GDK_FUNC_RESIZE;
    if (config.minimizable) functions |= GDK_FUNC_MINIMIZE;
    if (config.maximizable) functions |= GDK_FUNC_MAXIMIZE;
    g_signal_connect(window_, "realize", G_CALLBACK(&GtkWindowImpl::on_realize), GINT_TO_POINTER(functions));
  }
  const AppContext& context = app_->context;
  if (context.icon_width > 0 && context.icon_height > 0 &&
      context.icon_rgba.size() == static_cast<std::size_t>(context.icon_width) * context.icon_height * 4) {
    // The context keeps the pixels for the life of the process.
    GdkPixbuf* icon = gdk_pixbuf_new_from_data(context.icon_rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                               context.icon_width, context.icon_height, context.icon_width * 4,
                                               nullptr, nullptr);
    gtk_window_set_icon(GTK_WINDOW(window_), icon);
    g_object_unref(icon);
  }
  // The application menu above the web view; its accelerators (F1, Ctrl+Q)
  // work while the page has the focus.
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  if (!app_->menu.entries.empty()) {
    accel_ = gtk_accel_group_new();
    gtk_window_add_accel_group(gtk_window, accel_);
    menubar_ = gtk_menu_bar_new();
    fill_menu(menubar_, app_->menu.entries);
    gtk_box_pack_start(GTK_BOX(box), menubar_, FALSE, FALSE, 0);
    gtk_widget_show_all(menubar_);
  }
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view_), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), box);
  gtk_widget_show(GTK_WIDGET(view_));
  gtk_widget_show(box);
  g_signal_connect(window_, "destroy", G_CALLBACK(&GtkWindowImpl::on_destroy), this);

  start_url_ = app_url(config.page);
  webkit_web_view_load_uri(view_, start_url_.c_str());
  // A window visible from the start (the splash) is up before its page has
  // loaded at all; it shows at once, its own background until then.
  if (config.visible) {
    shown_ = true;
    gtk_widget_show(window_);
  }
}

// ---------------------------------------------------------------------------

Result<AppBuilder> AppBuilder::create() {
  auto key = make_invoke_key();
  if (!key) return std::move(key).take_error();
  AppBuilder builder;
  builder.key_ = std::move(key).value();
  return builder;
}

AppBuilder& AppBuilder::add_plugin(std::unique_ptr<Plugin> plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}
AppBuilder& AppBuilder::set_setup_hook(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}
AppBuilder& AppBuilder::set_menu_builder(MenuBuilder builder) {
  menu_builder_ = std::move(builder);
  return *this;
}
AppBuilder& AppBuilder::add_menu_event_handler(MenuEventHandler handler) {
  menu_handlers_.push_back(std::move(handler));
  return *this;
}
AppBuilder& AppBuilder::set_invoke_handler(InvokeHandler handler) {
  handler_ = std::move(handler);
  return *this;
}
AppBuilder& AppBuilder::allow_automation(bool allowed) {
  automation_ = allowed;
  return *this;
}
AppBuilder& AppBuilder::composite_pages(bool composited) {
  composited_ = composited;
  return *this;
}
AppBuilder& AppBuilder::set_args(std::vector<std::string> args) {
  args_ = std::move(args);
  return *this;
}
AppBuilder& AppBuilder::set_account_service(std::string address) {
  account_service_ = std::move(address);
  return *this;
}

namespace {

// What keep_gl_driver_out_of_this_process() set, for build() to take back.
// Written before any thread starts; read on the main thread.
std::vector<const char*> gl_variables_set;

// Once GTK has started and the web context exists, both have read what they
// needed. The web processes must not inherit a vendor list naming no driver:
// they make an EGL display of their own even when they draw in software,
// and WebKit ends any that cannot. GTK itself unsets a variable at this
// stage (the start-up notification's), while the only other threads,
// GLib's and the runtime's, wait idle.
void give_gl_environment_back() {
  for (const char* name : gl_variables_set) unsetenv(name);
  gl_variables_set.clear();
}

}  // namespace

// The app process draws nothing with GL when the pages draw in software:
// GTK paints its widgets with cairo, and WebKit hands the pages over as
// shared-memory images. Yet GDK probes GLX when it opens the display, and
// WebKit makes an EGL display while it builds the web context; each loads
// the system's GL driver. On Mesa that brings in LLVM: loading the two
// costs this process about 25 MB of memory, and a few tens of
// milliseconds before the splash. GDK_GL=disable stops GDK's probe; an EGL
// vendor list that names no driver (libglvnd's variable) leaves WebKit here
// without an EGL display, so it takes the pages as shared-memory images,
// as it does for software drawing anyway. A value the launch set is kept.
void keep_gl_driver_out_of_this_process() {
  static constexpr std::pair<const char*, const char*> kVariables[] = {
      {"GDK_GL", "disable"}, {"__EGL_VENDOR_LIBRARY_FILENAMES", "/dev/null"}};
  for (const auto& [name, value] : kVariables) {
    if (std::getenv(name) != nullptr) continue;
    setenv(name, value, 0);
    gl_variables_set.push_back(name);
  }
}

namespace {

void serve_request(WebKitURISchemeRequest* request, gpointer impl) {
  static_cast<App::Impl*>(impl)->serve(request);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer impl);

}  // namespace

Result<std::unique_ptr<App>> AppBuilder::build(AppContext context) && {
  // Only the first copy of the program needs a display: a later launch hands
  // itself to the running copy in the single-instance plug-in and ends there.
  // So a missing display ends the start only at the first plug-in that needs
  // one, or when a plug-in fails without one (no display also means no
  // session bus the desktop would have started).
  const bool display = gtk_init_check(nullptr, nullptr) != FALSE;
  const auto no_display = [] { return make_error("cannot open a display: GTK could not be initialised", ErrorKind::Unsupported); };

  auto impl = std::make_unique<App::Impl>();
  impl->context = std::move(context);
  impl->key = std::move(key_);
  impl->plugins = std::move(plugins_);
  // The shell's own namespaces come after the registered plug-ins.
  impl->plugins.push_back(make_event_plugin());
  impl->plugins.push_back(make_resources_plugin());
  impl->setup = std::move(setup_);
  impl->menu_builder = std::move(menu_builder_);
  impl->menu_handlers = std::move(menu_handlers_);
  impl->handler = std::move(handler_);
  impl->gui_thread = g_thread_self();
  impl->automation = automation_;
  impl->composited = composited_;
  impl->args = std::move(args_);
  impl->account_service = std::move(account_service_);
  std::unique_ptr<App> app(new App(std::move(impl)));
  app->state_ = std::move(state_);
  App::Impl& a = *app->impl_;

  a.router = std::make_unique<Router>(
      a.key, a.context.permissions,
      [&a](std::string_view name) -> Plugin* {
        for (const auto& p : a.plugins) {
          if (p->name() == name) return p.get();
        }
        return nullptr;
      },
      a.handler);

  for (const auto& plugin : a.plugins) {
    if (!display && plugin->needs_display()) return no_display();
    const Status status = plugin->initialise(*app);
    if (!status && !display) return no_display();
    if (!status) {
      return make_error("the " + std::string(plugin->name()) + " plug-in failed: " + status.error(), status.error_kind());
    }
  }
  if (!display) return no_display();

  // Web-site data (local storage, IndexedDB) persists under the user's data
  // directory so a restart keeps plans and sessions.
  const std::string data_dir = a.context.webview_data_directory.string();
  const std::string cache_dir = (a.context.webview_data_directory / "cache").string();
  WebKitWebsiteDataManager* manager =
      data_dir.empty() ? webkit_website_data_manager_new_ephemeral()
                       : webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                         "base-cache-directory", cache_dir.c_str(), nullptr);
  // Without settings of its own a web process measures itself against the
  // machine's memory, so where gigabytes are free it lets a long session's
  // garbage and caches pile up long before it releases any (a page of 160 MB
  // passed 300 MB in ten replans). Past the conservative share of this limit
  // (80 MB) it collects garbage and drops caches, past the strict share
  // (110 MB) all it can; it is never killed. It looks every 5 s rather than
  // every 30 s: a replan makes tens of MB of garbage in a second or two, and
  // a diver replans more often than twice a minute.
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, kWebProcessMemoryLimitMb);
  webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.4);
  webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.55);
  webkit_memory_pressure_settings_set_kill_threshold(pressure, 0);
  webkit_memory_pressure_settings_set_poll_interval(pressure, kWebProcessMemoryPollSeconds);
  a.web_context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager,
                                                  "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  give_gl_environment_back();
  g_object_unref(manager);
  webkit_web_context_register_uri_scheme(a.web_context, std::string(kAppScheme).c_str(), &serve_request, &a,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(a.web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kAppScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kAppScheme).c_str());
  if (a.automation) {
    webkit_web_context_set_automation_allowed(a.web_context, TRUE);
    g_signal_connect(a.web_context, "automation-started", G_CALLBACK(&on_automation_started), &a);
  }

  if (a.menu_builder) {
    auto menu = a.menu_builder(*app);
    if (!menu) return make_error("building the application menu failed: " + menu.error(), menu.error_kind());
    a.menu = std::move(menu).value();
  } else {
    a.menu = default_app_menu();
  }
  return app;
}

// ---------------------------------------------------------------------------

App::App(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) { impl_->self = this; }

App::~App() {
  impl_->windows.clear();
  if (impl_->web_context) g_object_unref(impl_->web_context);
}

namespace {

gboolean first_iteration(gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  Status status = impl->create_windows();
  if (status && impl->setup) status = impl->setup(*impl->self);
  if (!status) {
    std::fprintf(stderr, "Failed to setup app: %s\n", status.error().c_str());
    std::fflush(stderr);
    std::_Exit(101);
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

int App::run() {
  g_idle_add_full(G_PRIORITY_HIGH, &first_iteration, impl_.get(), nullptr);
  if (!impl_->quitting) gtk_main();
  return impl_->exit_code;
}

void App::quit(int exit_code) {
  impl_->exit_code = exit_code;
  if (!impl_->quitting) {
    impl_->quitting = true;
    if (gtk_main_level() > 0) gtk_main_quit();
  }
}

void App::post(std::function<void()> fn) {
  auto* heap = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

MainThreadPoster App::poster() {
  return [this](std::function<void()> fn) { post(std::move(fn)); };
}

void App::emit_event(std::string event, std::string payload_json) {
  post([impl = impl_.get(), event = std::move(event), payload = std::move(payload_json)] {
    impl->deliver_event(event, payload);
  });
}

void App::send_to_channel(std::uint64_t webview_id, std::uint32_t channel, std::string message_json) {
  post([impl = impl_.get(), webview_id, channel, message = std::move(message_json)] {
    for (const auto& w : impl->windows) {
      if (w->webview_id() != webview_id || !w->view()) continue;
      w->eval("window.__QUORVANE_INTERNALS__ && window.__QUORVANE_INTERNALS__.runCallback(" + std::to_string(channel) +
              ", " + message + ");");
    }
  });
}

Window* App::find_window(std::string_view label) {
  for (const auto& w : impl_->windows) {
    if (w->label() == label && w->view()) return w.get();
  }
  return nullptr;
}

Result<Window*> App::create_window(const WindowConfig& config) {
  if (!on_gui_thread()) return make_error("windows are created on the GUI thread");
  if (find_window(config.label)) return make_error("a window labelled `" + config.label + "` is already open");
  return static_cast<Window*>(impl_->create_window(config));
}

bool App::on_gui_thread() const { return g_thread_self() == impl_->gui_thread; }

EventRegistry& App::events() { return impl_->events; }

bool App::webview_alive(std::uint64_t id) const {
  for (const auto& w : impl_->windows) {
    if (w->webview_id() == id && w->view()) return true;
  }
  return false;
}

std::string App::window_label_of(std::uint64_t webview_id) const {
  for (const auto& w : impl_->windows) {
    if (w->webview_id() == webview_id) return w->label();
  }
  return {};
}

void* App::native_window_of(std::uint64_t webview_id) const {
  for (const auto& w : impl_->windows) {
    if (w->webview_id() == webview_id) return w->native_window();
  }
  return nullptr;
}

const AppContext& App::context() const { return impl_->context; }
const std::string& App::invoke_key() const { return impl_->key; }
const std::vector<std::string>& App::args() const { return impl_->args; }

Plugin* App::plugin(std::string_view name) const {
  for (const auto& p : impl_->plugins) {
    if (p->name() == name) return p.get();
  }
  return nullptr;
}

void App::release_for_restart() {
  for (const auto& p : impl_->plugins) p->release_for_restart();
}

// ---------------------------------------------------------------------------

Status App::Impl::create_windows() {
  if (windows_created) return ok_status();
  windows_created = true;
  for (const auto& config : context.windows) create_window(config);
  return ok_status();
}

GtkWindowImpl* App::Impl::create_window(const WindowConfig& config) {
  auto window = std::make_unique<GtkWindowImpl>(this, config, next_webview_id++);
  GtkWindowImpl* raw = window.get();
  windows.push_back(std::move(window));
  raw->build(config);
  return raw;
}

void App::Impl::window_destroyed(GtkWindowImpl* window) {
  events.drop_webview(window->webview_id());
  bool any_left = false;
  for (const auto& w : windows) {
    if (w.get() != window && w->view()) any_left = true;
  }
  // The loop ends with the last window; the record itself stays until the
  // application goes, so late answers can still ask whether it is alive.
  if (!any_left) {
    self->quit(exit_code);
    return;
  }
  // Once start-up's extra window (the splash) has gone, the app's pages stay
  // for the session and never navigate away: the web-browser cache model
  // would keep pages left and unused resources for a return that never
  // comes, where the document-viewer model keeps none. Not before: under
  // that model no web process is kept warm, which delayed the second web
  // view's first frame at start-up by a second or more.
  webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
}

void App::Impl::menu_activated(const std::string& id) {
  if (id == kQuitItemId) {
    self->quit(0);
    return;
  }
  for (const auto& handler : menu_handlers) handler(*self, id);
}

void App::Impl::on_message(GtkWindowImpl* window, JSCValue* message, WebKitScriptMessageReply* reply) {
  JSCContext* js = jsc_value_get_context(message);
  Responder responder;
  IncomingCall call;
  Invocation& inv = call.invocation;
  inv.webview = WebviewRef{window->webview_id(), window->label(), window->label()};
  const char* uri = window->view() ? webkit_web_view_get_uri(window->view()) : nullptr;
  inv.origin = uri && is_app_uri(uri) ? Origin::Local : Origin::Remote;

  std::string problem;
  std::optional<std::string> cmd;
  if (!jsc_value_is_object(message)) {
    problem = "the message is not an object";
  } else {
    cmd = string_property(message, "cmd");
    if (!cmd) problem = "`cmd` is not a string";
  }
  inv.command = cmd.value_or(std::string());
  inv.responder = Responder(inv.command, std::make_unique<WebkitReplyChannel>(self, window->webview_id(), reply, js),
                            self->poster());
  if (!problem.empty()) {
    inv.responder.reject("invalid IPC message: " + problem);
    return;
  }

  call.key = string_property(message, "key");
  inv.callback = u32_property(message, "callback").value_or(0);
  inv.error = u32_property(message, "error").value_or(0);
  const auto payload = string_property(message, "payload");
  if (!payload) {
    inv.responder.reject("invalid IPC message: `payload` is not a string");
    return;
  }
  auto raw = property(message, "raw");
  if (raw.get() && jsc_value_is_boolean(raw.get()) && jsc_value_to_boolean(raw.get())) {
    gsize length = 0;
    guchar* bytes = g_base64_decode(payload->c_str(), &length);
    inv.payload = Bytes(bytes, bytes + length);
    g_free(bytes);
  } else {
    inv.payload = JsonText{*payload};
  }
  router->route(std::move(call));
}

void App::Impl::deliver_event(const std::string& event, const std::string& payload_json) {
  if (!is_valid_event_name(event)) return;
  for (const Listener& l : events.listeners(event)) {
    for (const auto& w : windows) {
      if (w->webview_id() != l.webview_id || !w->view()) continue;
      const std::string script = "window.__QUORVANE_INTERNALS__ && window.__QUORVANE_INTERNALS__.runCallback(" +
                                 std::to_string(l.handler) + ", {\"event\":" + json_quote(event) +
                                 ",\"id\":" + std::to_string(l.id) + ",\"payload\":" + payload_json + "});";
      w->eval(script);
    }
  }
}

namespace {

void finish_with(WebKitURISchemeRequest* request, int status, const char* reason, const std::string& mime,
                 std::vector<std::uint8_t> body) {
  const auto size = static_cast<gint64>(body.size());
  auto* heap = new std::vector<std::uint8_t>(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(heap->data(), heap->size(),
                                             [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); },
                                             heap);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  // Without explicit headers WebKit shows scripts no Content-Type on the
  // response (fetch() sees null); the headers object also carries the length.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", mime.c_str());
  soup_message_headers_set_content_length(headers, size);
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

}  // namespace

void App::Impl::serve(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  auto text = [](std::string_view s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
  if (!uri || !is_app_uri(uri)) {
    finish_with(request, 404, "Not Found", "text/plain", text("not an application page"));
    return;
  }
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  const std::string path = raw_path && *raw_path ? std::string(raw_path) : std::string(1, '/');
  Result<Asset> asset = context.assets ? context.assets(path) : Result<Asset>(make_error("asset not found: " + path));
  if (!asset) {
    finish_with(request, 404, "Not Found", "text/plain", text(asset.error()));
    return;
  }
  finish_with(request, 200, "OK", asset->mime_type, std::move(asset->body));
}

namespace {

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer impl_ptr) {
  auto* impl = static_cast<App::Impl*>(impl_ptr);
  (void)impl->create_windows();
  // WebDriver drives the first configured window (the main window). It is
  // left as the program has it: hidden until the splash screen reveals it.
  for (const auto& w : impl->windows) {
    if (w->view()) return w->view();
  }
  return nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer impl_ptr) {
  auto* impl = static_cast<App::Impl*>(impl_ptr);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, impl->context.product_name.c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(&on_create_web_view), impl);
}

}  // namespace

}  // namespace quorvane::shell
