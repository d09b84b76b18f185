#pragma once
// The running desktop application as the program's own code sees it: the
// set-up hook's and the splash's host, the save dialog and the application
// handle of the dive-computer commands, all in one object that reaches the
// shell's windows from any thread by handing work to the GUI thread.
#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_handle.hpp"
#include "app/save_file.hpp"
#include "app/splash/splash.hpp"
#include "shell/app.hpp"

namespace quorvane::app::desktop {

// The splash window: 520 x 360, no decorations, not resizable, on top,
// outside the task bar, centred, showing "splashscreen.html".
shell::WindowConfig splash_window_config(std::string_view product_name);

class DesktopHost final : public AppHandle,
                          public splash::SetupHost,
                          public SaveDialog,
                          public std::enable_shared_from_this<DesktopHost> {
 public:
  // Made before the application exists (the dispatcher needs it first);
  // attach() gives it the application once built, before the loop runs.
  void attach(shell::App& app);

  // SplashHost
  std::shared_ptr<splash::WindowControl> find_window(std::string_view label) override;
  std::shared_ptr<splash::SplashState> splash_state() override;
  // SetupHost
  std::shared_ptr<AppHandle> app_handle() override;
  std::vector<std::string> url_schemes() override;
  Status register_url_scheme(std::string_view scheme) override;
  Result<std::shared_ptr<splash::WindowControl>> build_splash_window() override;
  void register_splash_state(std::shared_ptr<splash::SplashState> state) override;
  // SaveDialog
  std::optional<SaveLocation> choose_save_location(const std::string& suggested_name) override;

 private:
  std::atomic<shell::App*> app_{nullptr};
};

}  // namespace quorvane::app::desktop
