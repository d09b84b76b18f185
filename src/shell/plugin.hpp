#pragma once
// A shell plug-in: a namespace of "plugin:<name>|<command>" commands, an
// optional script injected into every page after the bridge, and hooks the
// application calls at start and before a restart.
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "shell/invocation.hpp"

namespace quorvane::shell {

class App;

class Plugin {
 public:
  virtual ~Plugin() = default;
  // The command namespace, e.g. "deep-link" for "plugin:deep-link|get_current".
  virtual std::string_view name() const = 0;
  // Runs while the application is built, in registration order; an error
  // stops the start.
  virtual Status initialise(App& app);
  // False for a plug-in that can be initialised without a display (the
  // single-instance hand-over of a later launch, which needs none).
  virtual bool needs_display() const { return true; }
  // Script injected at document start after the bridge (may be empty).
  virtual std::string page_script() const;
  // Takes a permitted call of `command` (the part after "|"). Returns false,
  // leaving the call unanswered, for a command the plug-in does not offer.
  virtual bool handle(std::string_view command, Invocation& call) = 0;
  // Called on the GUI thread just before the process starts its successor
  // (process restart): give up what the new process must be able to take.
  virtual void release_for_restart();
};

}  // namespace quorvane::shell
