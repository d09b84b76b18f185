// The test build of the desktop app: the same program with WebDriver
// automation allowed, serving the end-to-end fixture front end (bundled at
// build time exactly like the real one). WebKitWebDriver starts it with
// "--automation", which the program ignores.
#include "app/desktop/run.hpp"

namespace quorvane::config {
AssetBundle e2e_asset_bundle();  // generated from tests/e2e/fixture
}

int main(int argc, char** argv) {
  quorvane::app::desktop::prepare_process();
  quorvane::app::desktop::DesktopOptions options;
  options.automation = true;
  options.bundle = &quorvane::config::e2e_asset_bundle;
  quorvane::app::desktop::run_with(std::move(options), std::vector<std::string>(argv, argv + argc));
}
