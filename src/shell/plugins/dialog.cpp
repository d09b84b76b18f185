#include <gtk/gtk.h>

#include <future>
#include <stdexcept>

#include "shell/app.hpp"
#include "shell/plugins/plugin_args.hpp"
#include "shell/plugins/plugins.hpp"

namespace quorvane::shell {

namespace {

// alert() becomes a native message box that does not block the page;
// confirm() answers false at once: the permission set does not grant the
// dialog's confirm command, and a promise in its place would read as "yes".
constexpr const char* kDialogScript = R"JS((function () {
  'use strict';
  var internals = window.__QUORVANE_INTERNALS__;
  if (!internals) return;
  window.alert = function (message) {
    internals.invoke('plugin:dialog|message', { message: String(message === undefined ? '' : message) })
      .catch(function () {});
  };
  window.confirm = function () { return false; };
})();
)JS";

struct PendingMessage {
  Responder responder;
};

void on_response(GtkDialog* dialog, gint, gpointer data) {
  auto* pending = static_cast<PendingMessage*>(data);
  pending->responder.resolve_json("true");
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

class DialogPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "dialog"; }
  Status initialise(App& app) override {
    app_ = &app;
    return ok_status();
  }
  std::string page_script() const override { return kDialogScript; }
  bool handle(std::string_view command, Invocation& call) override {
    if (command != "message") return false;
    auto args = PluginArgs::read(call);
    if (!args) return call.responder.reject(args.error()), true;
    auto message = args->string("message");
    if (!message) return call.responder.reject(message.error()), true;
    auto title = args->optional_string("title");
    if (!title) return call.responder.reject(title.error()), true;
    auto kind = args->optional_string("kind");
    if (!kind) return call.responder.reject(kind.error()), true;
    GtkMessageType type = GTK_MESSAGE_INFO;
    if (*kind == std::optional<std::string>("warning")) type = GTK_MESSAGE_WARNING;
    if (*kind == std::optional<std::string>("error")) type = GTK_MESSAGE_ERROR;

    auto* parent = static_cast<GtkWidget*>(app_->native_window_of(call.webview.id));
    // The text is shown as plain text, never parsed as markup.
    GtkWidget* dialog = gtk_message_dialog_new(parent ? GTK_WINDOW(parent) : nullptr, GTK_DIALOG_DESTROY_WITH_PARENT,
                                               type, GTK_BUTTONS_OK, "%s", message->c_str());
    const std::string window_title = title->value_or(app_->context().product_name);
    gtk_window_set_title(GTK_WINDOW(dialog), window_title.c_str());
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    // The pending answer is freed with the handler, also when the dialog goes
    // with its window before anyone pressed OK.
    g_signal_connect_data(dialog, "response", G_CALLBACK(&on_response), new PendingMessage{call.responder},
                          [](gpointer data, GClosure*) { delete static_cast<PendingMessage*>(data); },
                          GConnectFlags{});
    gtk_widget_show(dialog);
    return true;
  }

 private:
  App* app_ = nullptr;
};

}  // namespace

std::unique_ptr<Plugin> make_dialog_plugin() { return std::make_unique<DialogPlugin>(); }

namespace {

struct PendingSave {
  std::promise<std::optional<ChosenFile>> answer;
  GtkFileChooserNative* chooser = nullptr;
};

void on_save_response(GtkNativeDialog*, gint response, gpointer data) {
  auto* pending = static_cast<PendingSave*>(data);
  std::optional<ChosenFile> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(pending->chooser);
    ChosenFile file;
    if (gchar* path = gtk_file_chooser_get_filename(chooser)) {
      file.path = path;
      g_free(path);
    } else if (gchar* uri = gtk_file_chooser_get_uri(chooser)) {
      file.uri = uri;
      g_free(uri);
    }
    if (!file.path.empty() || !file.uri.empty()) chosen = std::move(file);
  }
  pending->answer.set_value(std::move(chosen));
  // The chooser is let go once its signal has returned.
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto* done = static_cast<PendingSave*>(data);
        g_object_unref(done->chooser);
        delete done;
        return G_SOURCE_REMOVE;
      },
      pending);
}

}  // namespace

std::optional<ChosenFile> save_file_dialog(App& app, const std::string& suggested_name) {
  // The chooser runs on the GUI thread; waiting there for it would never end.
  if (app.on_gui_thread()) throw std::logic_error("the save dialog was asked for on the GUI thread");
  auto* pending = new PendingSave;
  auto answer = pending->answer.get_future();
  app.post([pending, name = suggested_name] {
    // No title, parent, filter or folder of ours: the platform's defaults.
    pending->chooser =
        gtk_file_chooser_native_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(pending->chooser);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_name(chooser, name.c_str());
    g_signal_connect(pending->chooser, "response", G_CALLBACK(&on_save_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(pending->chooser));
  });
  return answer.get();
}

}  // namespace quorvane::shell
