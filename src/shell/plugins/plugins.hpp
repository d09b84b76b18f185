#pragma once
// Constructors of the shell's plug-ins (the deep-link plug-in has its own
// header). Each lives in its own file; only the commands the front end uses
// are offered, every other command of a namespace answers "not supported".
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "shell/plugin.hpp"

namespace quorvane::shell {

class App;

// Single instance: one copy of the program per user. The callback receives a
// later launch's arguments and working directory, on the GUI thread.
using SecondInstanceCallback =
    std::function<void(App& app, std::vector<std::string> args, std::string cwd)>;
std::unique_ptr<Plugin> make_single_instance_plugin(SecondInstanceCallback callback);

// Log: `open` sets up the outputs when the plug-in is initialised (an error
// stops the start); `write` takes each record the pages send ("plugin:log|log").
// Levels: 1 trace, 2 debug, 3 info, 4 warn, 5 error.
struct LogHooks {
  std::function<Status()> open;
  std::function<void(int level, std::string_view target, std::string_view message)> write;
};
std::unique_ptr<Plugin> make_log_plugin(LogHooks hooks);

// Opener: "plugin:opener|open_url" opens a URL that the permission set's
// opener scope allows with the desktop's default handler (never a shell);
// its page script hands external link clicks to it.
std::unique_ptr<Plugin> make_opener_plugin();
// Opens `url` with the default handler through GIO; the error text on failure.
Status open_uri_with_desktop(const std::string& url);

// Dialog: "plugin:dialog|message" shows a native message box; its page script
// routes alert() to it and makes confirm() answer false.
std::unique_ptr<Plugin> make_dialog_plugin();

// Where the user chose to save: a local file, or the URI of a location that
// is not one (a remote folder of the chooser).
struct ChosenFile {
  std::string path;
  std::string uri;
};
// Shows the desktop's native save dialog (asking before an existing file is
// replaced) with `suggested_name` in its name field, on the GUI thread, and
// blocks the calling thread until the user answers: none when the dialog was
// cancelled or closed. Must not be called on the GUI thread.
std::optional<ChosenFile> save_file_dialog(App& app, const std::string& suggested_name);

// Bluetooth LE: initialisation builds the BlueZ client (bluez_client.hpp)
// and fills the process's Bluetooth handler cell with it; without a bus,
// BlueZ or an adapter it is a client without adapter, silently.
std::unique_ptr<Plugin> make_ble_plugin();

// OS information, probed once when the plug-in is made.
struct OsInfo {
  std::string platform = "linux";
  std::string os_type = "linux";
  std::string family = "unix";
  std::string arch;
  std::string exe_extension;
  std::string version;
  std::optional<std::string> locale;
};
OsInfo probe_os_info();
// "en_GB.UTF-8" -> "en-GB"; nullopt for "C", "POSIX" or nothing.
std::optional<std::string> locale_to_bcp47(std::string_view posix_locale);
std::unique_ptr<Plugin> make_os_plugin(OsInfo info);

// Updater (updater.hpp): reads the "updater" settings of the application
// context when it is initialised; checks for, downloads and installs updates.
std::unique_ptr<Plugin> make_updater_plugin();

// Process: "plugin:process|restart" releases what plug-ins hold (the
// single-instance name), starts the program again and ends this copy.
std::unique_ptr<Plugin> make_process_plugin();
// This program's executable (from /proc/self/exe); empty when unknown.
std::string current_executable();

}  // namespace quorvane::shell
