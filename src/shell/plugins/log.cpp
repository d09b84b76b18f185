/*
 * Passes log calls from the page to hooks supplied by the program. Either hook may be empty:
 * without an open hook the start succeeds, and without a write hook a valid message is dropped
 * while the page still gets its answer.
 */
#include "shell/plugins/plugins.hpp"
#include "shell/plugins/plugin_args.hpp"

namespace quorvane::shell {

namespace {

class LogPlugin final : public Plugin {
 public:
  explicit LogPlugin(LogHooks hooks) : hooks_(std::move(hooks)) {}
  std::string_view name() const override { return "log"; }
  Status initialise(App&) override { return hooks_.open ? hooks_.open() : ok_status(); }
  bool handle(std::string_view command, Invocation& call) override {
    if (command != "log") return false;
    auto args = PluginArgs::read(call);
    if (!args) return call.responder.reject(args.error()), true;
    auto level = args->u32("level");
    // A missing or unreadable level gets the same refusal as 0 or 6; testing the result first
    // keeps the dereference valid.
    if (!level || *level < 1 || *level > 5) {
      return call.responder.reject("invalid args `level` for command `" + call.command +
                                   "`: expected a level from 1 (trace) to 5 (error)"),
             true;
    }
    auto message = args->string("message");
    if (!message) return call.responder.reject(message.error()), true;
    // The fixed "webview" argument marks the message as coming from a page.
    if (hooks_.write) hooks_.write(static_cast<int>(*level), "webview", *message);
    call.responder.resolve_json("null");
    return true;
  }

 private:
  LogHooks hooks_;
};

}  // namespace

std::unique_ptr<Plugin> make_log_plugin(LogHooks hooks) { return std::make_unique<LogPlugin>(std::move(hooks)); }

}  // namespace quorvane::shell
