#pragma once
// The updater: asks the configured endpoint whether a newer release exists,
// downloads it with progress reports, checks its minisign signature and puts
// it in place of the running copy. Restarting into it is the page's own call
// of "plugin:process|restart".
//
// Commands (each answers from a thread of its own):
//   check                 {}                 -> null, or the update offer below
//   download              { rid, onEvent }   -> null; the file waits beside the program
//   install               { rid }            -> null; installs what `download` fetched
//   download_and_install  { rid, onEvent }   -> null
// `onEvent` is a channel ({ "__qvChannel": id }) that receives, in order,
//   { "event": "Started", "data": { "contentLength": N or null } }
//   { "event": "Progress", "data": { "chunkLength": n } }   (once per chunk)
//   { "event": "Finished" }
// before the command answers.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "shell/plugin.hpp"
#include "shell/plugins/core.hpp"
#include "update/install.hpp"

namespace quorvane::shell {

// The log target of the updater's lines, the plug-in's and its network side's.
inline constexpr std::string_view kUpdaterLog = "quorvane_lib::updater";

// What the updater works with; the endpoints and the key come from the
// configuration's "updater" section.
struct UpdaterSettings {
  std::vector<std::string> endpoints;  // with "{{...}}" placeholders
  std::string pubkey;                  // Base64 of the minisign public key text
  std::string current_version;         // "0.2.0"
  update::RunningCopy running_copy;
};

// Reads "endpoints" and "pubkey" from the "updater" section's JSON text.
Result<UpdaterSettings> read_updater_settings(std::string_view section_json, std::string current_version,
                                              update::RunningCopy running_copy);

// The connection limits: `connect` to reach the server (TLS included),
// `idle` for the longest wait for data once connected.
struct UpdaterTimeouts {
  std::chrono::seconds connect{30};
  std::chrono::seconds idle{60};
};

// An update the endpoint offers.
struct UpdateOffer {
  std::string current_version;
  std::string version;
  std::optional<std::string> date;
  std::optional<std::string> body;
  std::string raw_json;
  std::string url;
  std::string signature;
};

// The answer of `check` for an offer held as `rid`.
std::string offer_json(std::uint32_t rid, const UpdateOffer& offer);

// Receives each download event as the JSON text of its channel message.
using DownloadEvents = std::function<void(std::string message_json)>;

class Updater {
 public:
  // Talks HTTPS only.
  explicit Updater(UpdaterSettings settings);
  // For tests against a local server: also plain HTTP to 127.0.0.1, and
  // limits of their own.
  static Updater allowing_loopback_http(UpdaterSettings settings, UpdaterTimeouts timeouts,
                                        std::uint64_t max_download_bytes);

  const UpdaterSettings& settings() const { return settings_; }
  // The endpoint with its placeholders filled in.
  std::string endpoint_url(std::string_view endpoint) const;

  // Removes the files an interrupted download or install left beside the
  // running copy (update::remove_stale_staged_files). Reads the folder; call
  // off the GUI thread.
  void remove_leftovers() const;
  // Blocking; call off the GUI thread. None when there is no newer release.
  // Removes leftovers first.
  Result<std::optional<UpdateOffer>> check() const;
  // Streams the offer's file into a temporary file beside the running copy.
  Result<update::StagedFile> download(const UpdateOffer& offer, const DownloadEvents& events) const;
  // Verifies the downloaded file and replaces the running copy with it.
  Status install(update::StagedFile file, const UpdateOffer& offer) const;

 private:
  Updater(UpdaterSettings settings, bool loopback_http, UpdaterTimeouts timeouts, std::uint64_t max_download_bytes);
  UpdaterSettings settings_;
  bool loopback_http_ = false;
  UpdaterTimeouts timeouts_;
  std::uint64_t max_download_bytes_;
};

// The update a page holds by its resource id: the offer and, between
// `download` and `install`, the downloaded file.
class PendingUpdate final : public Resource {
 public:
  explicit PendingUpdate(UpdateOffer offer) : offer_(std::move(offer)) {}
  const UpdateOffer& offer() const { return offer_; }
  // Serialises the downloads and installs of one update.
  std::mutex& busy() { return busy_; }
  std::optional<update::StagedFile>& downloaded() { return downloaded_; }

 private:
  UpdateOffer offer_;
  std::mutex busy_;
  std::optional<update::StagedFile> downloaded_;
};

// The updater's four commands apart from the application, so tests can drive
// them with a table, a channel and a runner of their own.
class UpdaterCommands {
 public:
  // Delivers a message to the page's channel `channel` in the calling web view.
  using ChannelSender = std::function<void(const WebviewRef& webview, std::uint32_t channel, std::string message)>;
  // Runs the blocking part of a command.
  using Runner = std::function<void(std::function<void()> work)>;

  UpdaterCommands(std::shared_ptr<const Updater> updater, std::shared_ptr<ResourceTable> resources,
                  ChannelSender send, Runner run);
  // False for a command the updater does not have.
  bool handle(std::string_view command, Invocation& call);

 private:
  std::shared_ptr<const Updater> updater_;
  std::shared_ptr<ResourceTable> resources_;
  ChannelSender send_;
  Runner run_;
};

}  // namespace quorvane::shell
