#include "shell/plugins/plugins.hpp"

namespace quorvane::shell {

namespace {

// Takes its place in the plug-in order; checking for and installing updates
// are not offered yet, so its commands answer "not supported".
class UpdaterPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "updater"; }
  bool handle(std::string_view, Invocation&) override { return false; }
};

}  // namespace

std::unique_ptr<Plugin> make_updater_plugin() { return std::make_unique<UpdaterPlugin>(); }

}  // namespace quorvane::shell
