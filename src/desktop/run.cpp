#include "desktop/run.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "app/app_handle.hpp"
#include "app/commands.hpp"
#include "desktop/context.hpp"
#include "desktop/desktop_host.hpp"
#include "desktop/handlers.hpp"
#include "app/help/help.hpp"
#include "app/splash/splash.hpp"
#include "config/fixed_values.hpp"
#include "log/log.hpp"
#include "runtime/runtime.hpp"
#include "shell/account_service.hpp"
#include "shell/plugins/deep_link.hpp"
#include "shell/plugins/plugins.hpp"

namespace quorvane::app::desktop {

namespace {

constexpr std::size_t kContextThreadStack = 8u * 1024u * 1024u;

[[noreturn]] void fail_start(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::exit(101);
}

// Builds the context on a thread with an 8 MiB stack and waits for it: the
// generated tables are large and this keeps the main thread's stack out of it.
struct ContextJob {
  const DesktopOptions* options;
  std::optional<Result<shell::AppContext>> result;
};

void* context_thread_main(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  const DesktopOptions& options = *job->options;
  job->result.emplace(build_shell_context(options.bundle ? options.bundle() : config::embedded_asset_bundle()));
  return nullptr;
}

Result<shell::AppContext> build_context_on_thread(const DesktopOptions& options) {
  ContextJob job{&options, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextThreadStack);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, &context_thread_main, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fail_start(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  // Names are limited to 15 characters.
  pthread_setname_np(thread, "qv-shell-ctx");
  pthread_join(thread, nullptr);
  return std::move(*job.result);
}

// The log plug-in's outputs: standard output and Quorvane.log in the logs
// folder of the app's data directory, Info and above, lines in UTC.
Status open_log() {
  auto directory = log::default_log_directory(config::fixed::kIdentifier);
  if (!directory) return std::move(directory).take_error();
  log::Settings settings;
  settings.directory = std::move(directory).value();
  settings.file_name = std::string(config::kProductName) + ".log";
  settings.max_file_bytes = 40000;
  settings.level = log::Level::Info;
  return log::init(std::move(settings));
}

// Records the pages send: 1 trace ... 5 error.
void write_page_log(int level, std::string_view target, std::string_view message) {
  static constexpr log::Level kLevels[] = {log::Level::Trace, log::Level::Trace, log::Level::Debug,
                                           log::Level::Info, log::Level::Warn, log::Level::Error};
  log::log_record(kLevels[level >= 1 && level <= 5 ? level : 0], target, message);
}

}  // namespace

void run(std::vector<std::string> args) { run_with(DesktopOptions{}, std::move(args)); }

void run_with(DesktopOptions options, std::vector<std::string> args) {
  auto created = shell::AppBuilder::create();
  if (!created) fail_start("failed to create the application builder: " + created.error());
  shell::AppBuilder builder = std::move(created).value();

  builder.add_plugin(shell::make_single_instance_plugin(&on_second_instance));
  builder.add_plugin(shell::make_deep_link_plugin());
  builder.add_plugin(shell::make_log_plugin(shell::LogHooks{&open_log, &write_page_log}));
  builder.add_plugin(shell::make_opener_plugin());
  builder.add_plugin(shell::make_dialog_plugin());
  builder.add_plugin(shell::make_ble_plugin());
  builder.add_plugin(shell::make_os_plugin(shell::probe_os_info()));
  builder.add_plugin(shell::make_updater_plugin());
  builder.add_plugin(shell::make_process_plugin());

  auto help_context = std::make_shared<help::HelpContext>();
  builder.manage_state(help_context);
  builder.set_menu_builder([](shell::App& app) {
    return build_app_menu(shell::default_app_menu(), app.context().product_name);
  });
  builder.add_menu_event_handler(
      [help_context](shell::App&, std::string_view id) { on_menu_event(*help_context, id); });

  // The host reaches the application once it is built; nothing uses it
  // before the loop runs the set-up hook.
  auto host = std::make_shared<DesktopHost>();
  builder.set_setup_hook([host, fallback = options.splash_fallback_delay](shell::App&) {
    splash::setup_hook(host, runtime::Runtime::global(), app_handle_cell(), fallback);
    return ok_status();
  });

  // The dispatcher runs its asynchronous commands on the runtime the
  // Bluetooth plug-in created; both live as long as the process.
  dispatch::Registry registry;
  register_all_commands(registry, DesktopServices{help_context, host, host});
  auto dispatcher = std::make_shared<const dispatch::Dispatcher>(std::move(registry), runtime::Runtime::global());
  // What the commands' threads freed goes back to the system after each
  // burst of commands, so a long session does not keep every plan's peak.
  auto hand_back = std::make_shared<HeapHandBack>(runtime::Runtime::global());
  builder.set_invoke_handler([dispatcher, hand_back](shell::Invocation call) {
    return dispatch_to_core(*dispatcher, std::move(call), hand_back.get());
  });
  builder.allow_automation(options.automation);
  builder.composite_pages(options.composited);
  // The option is the launch's own: a later launch forwards the rest of its
  // command line to the running copy, which keeps the service it started with.
  auto account_service = shell::take_account_service_option(args);
  if (!account_service) fail_start(account_service.error());
  if (*account_service) builder.set_account_service(**account_service);
  builder.set_args(std::move(args));

  auto context = build_context_on_thread(options);
  if (!context) {
    std::fprintf(stderr, "%s\n", context.error().c_str());
    fail_start("building the shell's generated context failed during its creation");
  }

  auto app = std::move(builder).build(std::move(context).value());
  if (!app) fail_start("error while running the application: " + app.error());
  host->attach(**app);
  std::exit((*app)->run());
}

}  // namespace quorvane::app::desktop
