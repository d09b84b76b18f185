#include "shell/plugins/deep_link.hpp"

#include <glib.h>

#include <nlohmann/json.hpp>

#include "shell/app.hpp"

namespace quorvane::shell {

namespace {

std::string url_list_json(const std::vector<std::string>& urls) {
  return nlohmann::json(urls).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::optional<std::string> deep_link_from_args(const std::vector<std::string>& args,
                                               const std::vector<std::string>& schemes) {
  if (args.size() != 2) return std::nullopt;
  GUri* uri = g_uri_parse(args[1].c_str(), G_URI_FLAGS_ENCODED, nullptr);
  if (!uri) return std::nullopt;
  // GLib reports the scheme in lower case whatever the argument wrote.
  const std::string scheme = g_uri_get_scheme(uri);
  gchar* text = g_uri_to_string(uri);
  std::string link = text ? text : "";
  g_free(text);
  g_uri_unref(uri);
  for (const auto& s : schemes) {
    if (s == scheme) return link;
  }
  return std::nullopt;
}

void apply_deep_link(App& app, DeepLinkState& state, const std::vector<std::string>& args) {
  auto link = deep_link_from_args(args, state.schemes);
  if (!link) return;
  std::lock_guard lock(state.mutex);
  state.current = std::vector<std::string>{*link};
  app.emit_event(kDeepLinkEvent, url_list_json(*state.current));
}

namespace {

class DeepLinkPlugin final : public Plugin {
 public:
  DeepLinkPlugin() : state_(std::make_shared<DeepLinkState>()) {}
  std::string_view name() const override { return "deep-link"; }
  Status initialise(App& app) override {
    state_->schemes = app.context().deep_link_schemes;
    app.manage_state(state_);
    apply_deep_link(app, *state_, app.args());
    return ok_status();
  }
  bool handle(std::string_view command, Invocation& call) override {
    if (command != "get_current") return false;
    std::string answer;
    {
      std::lock_guard lock(state_->mutex);
      answer = state_->current ? url_list_json(*state_->current) : std::string("null");
    }
    call.responder.resolve_json(std::move(answer));
    return true;
  }

 private:
  std::shared_ptr<DeepLinkState> state_;
};

}  // namespace

std::unique_ptr<Plugin> make_deep_link_plugin() { return std::make_unique<DeepLinkPlugin>(); }

}  // namespace quorvane::shell
