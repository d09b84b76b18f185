#include "shell/plugins/plugins.hpp"

namespace quorvane::shell {

namespace {

// Holds the place of the single-instance plug-in (first in the start-up
// order). Claiming the per-user bus name and forwarding a later launch come
// with the second-instance work; until then every launch runs on its own.
class SingleInstancePlugin final : public Plugin {
 public:
  explicit SingleInstancePlugin(SecondInstanceCallback callback) : callback_(std::move(callback)) {}
  std::string_view name() const override { return "single-instance"; }
  bool handle(std::string_view, Invocation&) override { return false; }

 private:
  SecondInstanceCallback callback_;
};

}  // namespace

std::unique_ptr<Plugin> make_single_instance_plugin(SecondInstanceCallback callback) {
  return std::make_unique<SingleInstancePlugin>(std::move(callback));
}

}  // namespace quorvane::shell
