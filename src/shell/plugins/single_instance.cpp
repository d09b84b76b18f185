#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>

#include "shell/app.hpp"
#include "shell/plugins/plugins.hpp"

namespace quorvane::shell {

namespace {

// One copy of the program per user, through GApplication's uniqueness on the
// session bus: the first copy owns the bus name made from the application
// identifier; a later launch finds it taken, hands its argument list and
// working directory to the owner in one call, waits for the answer and ends
// with exit code 0 before it opens any window.
class SingleInstancePlugin final : public Plugin {
 public:
  explicit SingleInstancePlugin(SecondInstanceCallback callback) : callback_(std::move(callback)) {}
  ~SingleInstancePlugin() override {
    if (application_) g_object_unref(application_);
    if (bus_) g_object_unref(bus_);
  }
  std::string_view name() const override { return "single-instance"; }
  // A later launch without a display still hands itself over.
  bool needs_display() const override { return false; }
  bool handle(std::string_view, Invocation&) override { return false; }

  Status initialise(App& app) override {
    app_ = &app;
    const std::string& id = app.context().identifier;
    if (!g_application_id_is_valid(id.c_str())) return make_error("invalid application identifier " + id);
    // GApplication quietly runs without uniqueness when there is no session
    // bus; a second copy would then start unnoticed, so no bus stops the start.
    GError* error = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus_) return fail("cannot reach the session message bus", error);

    application_ = g_application_new(id.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
    g_signal_connect(application_, "command-line", G_CALLBACK(&SingleInstancePlugin::on_command_line), this);
    if (!g_application_register(application_, nullptr, &error)) {
      return fail("cannot register the application on the session bus", error);
    }
    if (g_application_get_is_remote(application_)) forward_and_exit(app.args());
    return ok_status();
  }

  // The successor of a restart must be able to take the name: give it up now,
  // and wait until the bus has it.
  void release_for_restart() override {
    if (!bus_ || !app_) return;
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
        g_variant_new("(s)", app_->context().identifier.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        nullptr);
    if (reply) g_variant_unref(reply);
  }

 private:
  static Status fail(const std::string& what, GError* error) {
    std::string message = what + ": " + (error ? error->message : "unknown error");
    if (error) g_error_free(error);
    return make_error(message, ErrorKind::Io);
  }

  [[noreturn]] void forward_and_exit(const std::vector<std::string>& args) {
    // GApplication sends the arguments and the working directory to the
    // running copy and waits for its answer; with no options of ours
    // registered it passes every argument through unparsed.
    std::vector<std::string> copy = args;
    if (copy.empty()) copy.push_back(g_get_prgname() ? g_get_prgname() : "quorvane");
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    (void)g_application_run(application_, static_cast<int>(copy.size()), argv.data());
    std::fflush(stdout);
    std::fflush(stderr);
    // Whatever the running copy answered: this launch has been handed over.
    std::exit(0);
  }

  static int on_command_line(GApplication*, GApplicationCommandLine* line, gpointer self) {
    auto* plugin = static_cast<SingleInstancePlugin*>(self);
    int argc = 0;
    gchar** argv = g_application_command_line_get_arguments(line, &argc);
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
    g_strfreev(argv);
    const gchar* cwd = g_application_command_line_get_cwd(line);
    std::string directory = cwd && g_utf8_validate(cwd, -1, nullptr) ? cwd : "";
    if (plugin->callback_ && plugin->app_) plugin->callback_(*plugin->app_, std::move(args), std::move(directory));
    return 0;
  }

  SecondInstanceCallback callback_;
  App* app_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  GApplication* application_ = nullptr;
};

}  // namespace

std::unique_ptr<Plugin> make_single_instance_plugin(SecondInstanceCallback callback) {
  return std::make_unique<SingleInstancePlugin>(std::move(callback));
}

}  // namespace quorvane::shell
