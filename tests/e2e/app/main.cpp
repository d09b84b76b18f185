// The test build of the desktop app: the same program with WebDriver
// automation allowed, serving the end-to-end fixture front end (bundled at
// build time exactly like the real one), with a longer splash fallback.
// WebKitWebDriver starts it with "--automation", which the program ignores.
// With "--embedded-front-end" it serves the front end the shipped program
// embeds instead (a smoke test of the real pages in the shell). Its pages
// are composited for WebDriver's screenshots; "--draw-in-software" draws
// them as the shipped program does (for measuring its memory; no
// screenshots through WebDriver then).
#include <chrono>
#include <string_view>

#include "desktop/run.hpp"

namespace quorvane::config {
AssetBundle e2e_asset_bundle();  // generated from tests/e2e/fixture
}

int main(int argc, char** argv) {
  quorvane::app::desktop::DesktopOptions options;
  options.automation = true;
  options.composited = true;
  options.bundle = &quorvane::config::e2e_asset_bundle;
  // The suite dismisses the splash itself and looks at it first; a slow
  // machine's WebDriver session must find it still up.
  options.splash_fallback_delay = std::chrono::seconds(60);
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--embedded-front-end") options.bundle = &quorvane::config::embedded_asset_bundle;
    if (std::string_view(argv[i]) == "--draw-in-software") options.composited = false;
  }
  quorvane::app::desktop::prepare_process(options);
  quorvane::app::desktop::run_with(std::move(options), std::vector<std::string>(argv, argv + argc));
}
