/*
 * Connects the updater to the page's commands. UpdaterPlugin reads the settings once at start and,
 * if they are usable, builds an UpdaterCommands with a sender and a runner; otherwise it keeps the
 * reason and rejects the commands with it. A check stores its offer in the resource table and
 * returns the id, which the later download and install commands must pass back. The fetched file
 * waits in that same PendingUpdate, whose mutex keeps two commands from using it at once.
 */
#include "shell/plugins/updater.hpp"

#include <cstdlib>
#include <thread>

#include "log/log.hpp"
#include "shell/app.hpp"
#include "shell/plugins/plugin_args.hpp"
#include "shell/plugins/plugins.hpp"

namespace quorvane::shell {

namespace {

// The failure goes to the log as well as to the page; `what` appears in the log line alone.
void answer_null_or_error(const Responder& responder, const Status& status, std::string_view what) {
  if (status) return responder.resolve_json("null");
  log::warn(kUpdaterLog, "[updater] {} failed: {}", what, status.error());
  responder.reject(status.error());
}

}  // namespace

UpdaterCommands::UpdaterCommands(std::shared_ptr<const Updater> updater, std::shared_ptr<ResourceTable> resources,
                                 ChannelSender send, Runner run)
    : updater_(std::move(updater)), resources_(std::move(resources)), send_(std::move(send)), run_(std::move(run)) {}

bool UpdaterCommands::handle(std::string_view command, Invocation& call) {
  const bool check = command == "check";
  // download_and_install sets both flags, so one piece of work below serves all three commands
  // that take a rid.
  const bool fetch = command == "download" || command == "download_and_install";
  const bool install = command == "install" || command == "download_and_install";
  if (!check && !fetch && !install) return false;
  // The work may run after this method has returned, so it captures copies and not `call`.
  const Responder responder = call.responder;

  if (check) {
    run_([updater = updater_, resources = resources_, responder] {
      auto offer = updater->check();
      if (!offer) {
        log::warn(kUpdaterLog, "[updater] check failed: {}", offer.error());
        return responder.reject(offer.error());
      }
      if (!*offer) return responder.resolve_json("null");
      // The offer is stored before the answer is built, since the answer carries its id.
      const std::uint32_t rid = resources->add(std::make_shared<PendingUpdate>(**offer));
      responder.resolve_json(offer_json(rid, **offer));
    });
    return true;
  }

  auto args = PluginArgs::read(call);
  if (!args) return responder.reject(args.error()), true;
  auto rid = args->u32("rid");
  if (!rid) return responder.reject(rid.error()), true;
  std::optional<std::uint32_t> channel;
  if (fetch) {
    auto id = args->channel("onEvent");
    if (!id) return responder.reject(id.error()), true;
    channel = *id;
  }
  auto pending = resources_->get_as<PendingUpdate>(*rid);
  if (!pending) return responder.reject("Resource id " + std::to_string(*rid) + " is invalid"), true;

  DownloadEvents events;
  if (channel) {
    events = [send = send_, webview = call.webview, id = *channel](std::string message) {
      send(webview, id, std::move(message));
    };
  }
  run_([updater = updater_, pending, events = std::move(events), responder, fetch, install] {
    // Held across both steps, so another command on the same update cannot take or replace the
    // file between download and install.
    std::lock_guard busy(pending->busy());
    if (fetch) {
      auto file = updater->download(pending->offer(), events);
      if (!file) return answer_null_or_error(responder, std::move(file).take_error(), "download");
      pending->downloaded() = std::move(file).value();
    }
    if (!install) return responder.resolve_json("null");
    if (!pending->downloaded()) {
      return answer_null_or_error(responder, make_error(update::install_failed("the update has not been downloaded")),
                                  "install");
    }
    // Moving out of the optional leaves it engaged, so it is reset as well. The file is used up
    // even when the install fails; a second try needs a new download and otherwise gets the error
    // above.
    update::StagedFile file = std::move(*pending->downloaded());
    pending->downloaded().reset();
    answer_null_or_error(responder, updater->install(std::move(file), pending->offer()), "install");
  });
  return true;
}

namespace {

class UpdaterPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "updater"; }

  Status initialise(App& app) override {
    // A table the application already manages is shared, so the ids handed to the page come from
    // one place.
    auto table = app.state<ResourceTable>();
    if (!table) {
      app.manage_state(std::make_shared<ResourceTable>());
      table = app.state<ResourceTable>();
    }
    const auto& sections = app.context().plugin_settings;
    const auto section = sections.find("updater");
    auto settings = read_updater_settings(section == sections.end() ? "" : section->second, app.context().version,
                                          update::find_running_copy(std::getenv("APPIMAGE")));
    if (!settings) {
      // The program runs on without updates rather than not at all.
      unavailable_ = "The updater is not configured: " + settings.error();
      log::warn(kUpdaterLog, "[updater] {}", unavailable_);
      return ok_status();
    }
    auto updater = std::make_shared<const Updater>(std::move(settings).value());
    // What an install cut short at the last run left beside the program goes
    // at start, not only at the next check.
    std::thread([updater] { updater->remove_leftovers(); }).detach();
    commands_ = std::make_unique<UpdaterCommands>(
        std::move(updater), std::move(table),
        [&app](const WebviewRef& webview, std::uint32_t channel, std::string message) {
          app.send_to_channel(webview.id, channel, std::move(message));
        },
        // Checks and downloads wait on the network for up to a minute: each
        // gets a thread of its own, and answers from there.
        [](std::function<void()> work) { std::thread(std::move(work)).detach(); });
    return ok_status();
  }

  bool handle(std::string_view command, Invocation& call) override {
    // Without usable settings commands_ stays null. An unknown command still returns false then,
    // as it does from UpdaterCommands, rather than the configuration error.
    if (commands_) return commands_->handle(command, call);
    if (command != "check" && command != "download" && command != "install" && command != "download_and_install") {
      return false;
    }
    call.responder.reject(unavailable_);
    return true;
  }

 private:
  std::unique_ptr<UpdaterCommands> commands_;
  std::string unavailable_;
};

}  // namespace

std::unique_ptr<Plugin> make_updater_plugin() { return std::make_unique<UpdaterPlugin>(); }

}  // namespace quorvane::shell
