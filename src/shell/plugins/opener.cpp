#include <gio/gio.h>

#include "shell/app.hpp"
#include "shell/plugins/plugin_args.hpp"
#include "shell/plugins/plugins.hpp"

namespace quorvane::shell {

Status open_uri_with_desktop(const std::string& url) {
  GError* error = nullptr;
  // GIO hands the URI to the desktop's default handler for its scheme; no
  // shell ever sees the text, so nothing in it can become a command.
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    std::string message = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return make_error("Failed to open url " + url + ": " + message, ErrorKind::Io);
  }
  return ok_status();
}

namespace {

// Hands external link clicks to open_url: primary button, no Meta or Alt,
// target "_blank" or Ctrl/Shift held, and one of the four allowed protocols.
constexpr const char* kOpenerScript = R"JS((function () {
  'use strict';
  var internals = window.__QUORVANE_INTERNALS__;
  if (!internals) return;
  var protocols = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    var node = e.target;
    while (node && !(node.tagName === 'A' && node.href)) node = node.parentElement;
    if (!node) return;
    if (!(node.target === '_blank' || e.ctrlKey || e.shiftKey)) return;
    var url;
    try { url = new URL(node.href); } catch (err) { return; }
    if (protocols.indexOf(url.protocol) < 0) return;
    e.preventDefault();
    internals.invoke('plugin:opener|open_url', { url: node.href }).catch(function () {});
  });
})();
)JS";

class OpenerPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "opener"; }
  Status initialise(App& app) override {
    app_ = &app;
    return ok_status();
  }
  std::string page_script() const override { return kOpenerScript; }
  bool handle(std::string_view command, Invocation& call) override {
    if (command != "open_url") return false;
    auto args = PluginArgs::read(call);
    if (!args) return call.responder.reject(args.error()), true;
    auto url = args->string("url");
    if (!url) return call.responder.reject(url.error()), true;
    if (args->present("with")) {
      return call.responder.reject("Opening a URL with a chosen program is not supported"), true;
    }
    const auto& permissions = app_->context().permissions;
    const Status allowed =
        permissions ? permissions->check_open_url(*url) : Status(make_error("Not allowed to open url " + *url));
    if (!allowed) return call.responder.reject(allowed.error()), true;
    const Status opened = open_uri_with_desktop(*url);
    if (!opened) return call.responder.reject(opened.error()), true;
    call.responder.resolve_json("null");
    return true;
  }

 private:
  App* app_ = nullptr;
};

}  // namespace

std::unique_ptr<Plugin> make_opener_plugin() { return std::make_unique<OpenerPlugin>(); }

}  // namespace quorvane::shell
