#pragma once
// The program's entry: assembles the desktop shell with its plug-ins in the
// fixed order, builds the application context on a thread of its own, and
// hands the main thread to the GUI loop. The process ends with the loop.
#include <functional>
#include <string>
#include <vector>

#include "app/splash/splash.hpp"
#include "config/asset_bundle.hpp"
#include "shell/app.hpp"

namespace quorvane::app::desktop {

// What the test build changes; the shipped program always runs with the
// defaults and reads no option or variable to change them.
struct DesktopOptions {
  // Let WebDriver drive the web views.
  bool automation = false;
  // Draw the pages with accelerated compositing (WebDriver's screenshots
  // need it) instead of in software as the shipped program does.
  bool composited = false;
  // Serve pages from this bundle instead of the embedded front end.
  std::function<config::AssetBundle()> bundle;
  // How long the splash waits for the front end before it closes by itself.
  runtime::Duration splash_fallback_delay = app::splash::kSplashFallbackDelay;
};

// Called first thing in main, before any thread: a write to a closed pipe
// fails instead of ending the process, closed standard descriptors are
// reopened on /dev/null so logging to standard output never fails for want
// of one, the web processes' JavaScript engine is set to keep its memory
// low and, where the pages draw in software, the GL driver is kept out of
// this process.
void prepare_process(const DesktopOptions& options = {});

// Never returns: the process exits with the GUI loop's exit code, or with 101
// when start-up fails.
[[noreturn]] void run(std::vector<std::string> args);
[[noreturn]] void run_with(DesktopOptions options, std::vector<std::string> args);

}  // namespace quorvane::app::desktop
