#include <gtk/gtk.h>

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

}  // namespace quorvane::shell
