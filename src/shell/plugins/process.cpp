#include <glib.h>
#include <unistd.h>

#include <climits>

#include "shell/app.hpp"
#include "shell/plugins/plugins.hpp"

namespace quorvane::shell {

std::string current_executable() {
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  return std::string(buffer, static_cast<std::size_t>(n));
}

namespace {

class ProcessPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "process"; }
  Status initialise(App& app) override {
    app_ = &app;
    return ok_status();
  }
  bool handle(std::string_view command, Invocation& call) override {
    if (command != "restart") return false;
    const std::string exe = current_executable();
    if (exe.empty()) return call.responder.reject("Failed to restart: the program's path is unknown"), true;
    // The new copy must be able to take the single-instance name, so it is
    // given up before the successor starts.
    app_->release_for_restart();
    std::string file = exe;
    std::vector<std::string> args = app_->args();
    if (args.empty()) args.push_back(exe);
    // The file to run first, then the argument vector as this copy got it.
    std::vector<char*> argv{file.data()};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    GError* error = nullptr;
    // Started directly with its argument vector, never through a shell.
    if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_FILE_AND_ARGV_ZERO, nullptr, nullptr, nullptr,
                       &error)) {
      std::string message = error ? error->message : "unknown error";
      if (error) g_error_free(error);
      return call.responder.reject("Failed to restart: " + message), true;
    }
    app_->quit(0);
    return true;
  }

 private:
  App* app_ = nullptr;
};

}  // namespace

std::unique_ptr<Plugin> make_process_plugin() { return std::make_unique<ProcessPlugin>(); }

}  // namespace quorvane::shell
