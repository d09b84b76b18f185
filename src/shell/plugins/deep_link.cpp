#include "shell/plugins/deep_link.hpp"

#include <glib.h>
#include <glib/gstdio.h>
#include <cerrno>

#include "app/desktop_entry.hpp"
#include "shell/app.hpp"
#include "shell/plugins/plugins.hpp"

namespace quorvane::shell {

namespace {

// A JSON array of the links, each quoted as the responder quotes text
// (invalid UTF-8 replaced).
std::string url_list_json(const std::vector<std::string>& urls) {
  std::string out = "[";
  for (const std::string& url : urls) {
    if (out.size() > 1) out += ',';
    out += json_quote(url);
  }
  out += ']';
  return out;
}

}  // namespace

std::optional<std::string> deep_link_from_args(const std::vector<std::string>& args,
                                               const std::vector<std::string>& schemes) {
  if (args.size() != 2) return std::nullopt;
  // Read the way the page's URL parser reads it: surrounding blanks dropped,
  // tabs and line breaks removed, and a "%" that starts no valid escape kept
  // as it stands (the strict grammar would refuse the whole link).
  GUri* uri = g_uri_parse(args[1].c_str(), static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_PARSE_RELAXED),
                          nullptr);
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

// Runs a desktop tool with its argument vector, directly (never through a
// shell); its output is not ours to show.
Status run_tool(std::vector<std::string> argv) {
  std::vector<char*> raw;
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  GError* error = nullptr;
  gint status = 0;
  const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                              G_SPAWN_STDERR_TO_DEV_NULL);
  if (!g_spawn_sync(nullptr, raw.data(), nullptr, flags, nullptr, nullptr, nullptr, nullptr, &status, &error) ||
      !g_spawn_check_wait_status(status, &error)) {
    std::string message = argv.front() + ": " + (error ? error->message : "unknown error");
    if (error) g_error_free(error);
    return make_error(message, ErrorKind::Io);
  }
  return ok_status();
}

}  // namespace

Status register_url_scheme(const App& app, std::string_view scheme) {
  const std::string executable = current_executable();
  if (executable.empty()) return make_error("the program's path is unknown");
  auto entry = app::url_handler_desktop_entry(app.context().product_name, executable, scheme);
  if (!entry) return std::move(entry).take_error();

  const std::string directory = std::string(g_get_user_data_dir()) + "/applications";
  if (g_mkdir_with_parents(directory.c_str(), 0755) != 0) {
    return make_error("cannot create " + directory + ": " + g_strerror(errno), ErrorKind::Io);
  }
  const std::string file_name = app::url_handler_file_name(scheme);
  const std::string path = directory + "/" + file_name;
  GError* error = nullptr;
  if (!g_file_set_contents(path.c_str(), entry->c_str(), static_cast<gssize>(entry->size()), &error)) {
    std::string message = "cannot write " + path + ": " + (error ? error->message : "unknown error");
    if (error) g_error_free(error);
    return make_error(message, ErrorKind::Io);
  }
  if (auto s = run_tool({"update-desktop-database", directory}); !s) return s;
  return run_tool({"xdg-mime", "default", file_name, "x-scheme-handler/" + std::string(scheme)});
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
