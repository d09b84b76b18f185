// The updater's network side: the release check and the download, with
// libsoup's blocking API on the calling thread (never the GUI thread).
#include <libsoup/soup.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "config/app_config.hpp"
#include "log/log.hpp"
#include "shell/plugins/updater.hpp"
#include "update/limits.hpp"
#include "update/release.hpp"

namespace quorvane::shell {
namespace {

// The most one read() returns, and so the largest chunkLength a Progress event can carry: 65536
// bytes.
constexpr std::size_t kChunkSize = 64 * 1024;

template <class T>
struct GObjectUnref {
  void operator()(T* p) const {
    if (p) g_object_unref(p);
  }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectUnref<T>>;

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

// Which addresses the updater may fetch: HTTPS, and for tests plain HTTP to
// the loopback address.
bool allowed_address(GUri* uri, bool loopback_http) {
  if (!uri) return false;
  const char* scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  if (scheme && g_ascii_strcasecmp(scheme, "https") == 0) return true;
  return loopback_http && scheme && g_ascii_strcasecmp(scheme, "http") == 0 && host &&
         std::string_view(host) == "127.0.0.1";
}

bool allowed_address(const std::string& url, bool loopback_http) {
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  const bool allowed = allowed_address(uri, loopback_http);
  if (uri) g_uri_unref(uri);
  return allowed;
}

// Cancels the request unless the connection (TLS included) is up in time.
class ConnectDeadline {
 public:
  // The thread sleeps on the condition until stop() sets done_ or the limit passes. With the
  // default 30 s, a connection up after 2 s wakes it and it ends; otherwise it records the expiry
  // and cancels, which makes the blocked request return. The predicate keeps a stray wake-up, or a
  // stop() that came before the wait, from being misread.
  ConnectDeadline(GCancellable* cancellable, std::chrono::seconds limit)
      : thread_([this, cancellable, limit] {
          std::unique_lock lock(mutex_);
          if (!changed_.wait_for(lock, limit, [this] { return done_; })) {
            expired_ = true;
            g_cancellable_cancel(cancellable);
          }
        }) {}
  // stop() comes before join(), which would otherwise wait out the rest of the limit.
  ~ConnectDeadline() {
    stop();
    thread_.join();
  }
  void stop() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
  }
  bool expired() {
    std::lock_guard lock(mutex_);
    return expired_;
  }

 private:
  // Guards done_ and expired_, which the waiting thread shares with the requesting one.
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  bool expired_ = false;
  std::thread thread_;  // last: starts once the members above exist
};

// One GET, from the request to the end of the body.
class HttpGet {
 public:
  // Returns once the response headers are in; the body is then fetched with read(). An HTTP error
  // status such as 404 is still a successful open, so callers must look at success() or status().
  static Result<std::unique_ptr<HttpGet>> open(const std::string& url, bool loopback_http,
                                               const UpdaterTimeouts& timeouts, const char* accept) {
    if (!allowed_address(url, loopback_http)) return make_error(url + " is not an HTTPS address");
    // On the heap and never moved, because the signal handlers below keep its raw address.
    std::unique_ptr<HttpGet> get(new HttpGet(loopback_http, timeouts));
    // The session's timeout applies to each wait on the socket, not to the whole transfer, so a
    // slow but steady download is not cut off.
    get->session_.reset(soup_session_new_with_options(
        "timeout", static_cast<guint>(timeouts.idle.count()), "user-agent",
        ("Quorvane/" + std::string(config::kVersionText)).c_str(), nullptr));
    // The bytes as the server sent them: a Content-Length then counts what
    // arrives, and nothing is inflated beyond what was announced.
    soup_session_remove_feature_by_type(get->session_.get(), SOUP_TYPE_CONTENT_DECODER);
    get->message_.reset(soup_message_new("GET", url.c_str()));
    if (!get->message_) return make_error(url + " is not a valid address");
    soup_message_headers_replace(soup_message_get_request_headers(get->message_.get()), "Accept", accept);
    g_signal_connect(get->message_.get(), "network-event", G_CALLBACK(&HttpGet::on_network_event), get.get());
    g_signal_connect(get->message_.get(), "restarted", G_CALLBACK(&HttpGet::on_restarted), get.get());
    // Sent only after both handlers are connected, or the connection and redirect signals would be
    // missed.
    QV_TRY(get->send());
    return get;
  }

  unsigned status() const { return soup_message_get_status(message_.get()); }
  std::string status_text() const {
    const char* reason = soup_message_get_reason_phrase(message_.get());
    return fmt::format("the server answered {} {}", status(), reason ? reason : "");
  }
  bool success() const { return status() >= 200 && status() < 300; }
  std::optional<std::uint64_t> content_length() const {
    SoupMessageHeaders* headers = soup_message_get_response_headers(message_.get());
    // A chunked answer, or one that ends when the connection closes, announces no length.
    if (soup_message_headers_get_encoding(headers) != SOUP_ENCODING_CONTENT_LENGTH) return std::nullopt;
    return static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers));
  }

  // The next piece of the body, empty at its end.
  Result<std::span<const std::uint8_t>> read() {
    GError* raw = nullptr;
    // Each call overwrites buffer_, so the span returned is good only until the next read() and
    // while this object lives.
    const gssize n = g_input_stream_read(body_.get(), buffer_.data(), buffer_.size(), cancellable_.get(), &raw);
    if (n < 0) return make_error(reason(ErrorPtr(raw)));
    return std::span<const std::uint8_t>(buffer_.data(), static_cast<std::size_t>(n));
  }

 private:
  HttpGet(bool loopback_http, const UpdaterTimeouts& timeouts)
      : loopback_http_(loopback_http), timeouts_(timeouts), cancellable_(g_cancellable_new()) {}

  Status send() {
    GError* raw = nullptr;
    {
      // The deadline exists for this block alone. on_network_event reaches it through deadline_,
      // so the pointer is cleared before the object goes out of scope; later waits for data are
      // left to the session's idle timeout.
      ConnectDeadline deadline(cancellable_.get(), timeouts_.connect);
      deadline_ = &deadline;
      body_.reset(soup_session_send(session_.get(), message_.get(), cancellable_.get(), &raw));
      deadline_ = nullptr;
      // Kept in a member, as the deadline is gone by the time reason() words the error.
      if (deadline.expired()) connect_timed_out_ = true;
    }
    if (!body_) return make_error(reason(ErrorPtr(raw)));
    // Looks at the address that finally answered, after any redirects, in addition to the check in
    // on_restarted.
    if (!allowed_address(soup_message_get_uri(message_.get()), loopback_http_)) {
      return make_error("the server redirected to an address that is not HTTPS");
    }
    return ok_status();
  }

  std::string reason(ErrorPtr error) const {
    // An expired deadline and a refused redirect both end the request through the cancellable, so
    // the GError would only say it was cancelled. The recorded causes are therefore looked at
    // before it.
    if (connect_timed_out_) {
      return fmt::format("could not connect to the server within {} s", timeouts_.connect.count());
    }
    if (!refused_redirect_.empty()) return "the server redirected to " + refused_redirect_ + ", which is not HTTPS";
    if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
      return fmt::format("the server sent nothing for {} s", timeouts_.idle.count());
    }
    return error ? error->message : "unknown error";
  }

  static void on_network_event(SoupMessage*, GSocketClientEvent event, GIOStream*, gpointer self) {
    auto* get = static_cast<HttpGet*>(self);
    if (event == G_SOCKET_CLIENT_COMPLETE && get->deadline_) get->deadline_->stop();
  }

  // A redirect must stay on an address the updater may fetch.
  static void on_restarted(SoupMessage* message, gpointer self) {
    auto* get = static_cast<HttpGet*>(self);
    GUri* uri = soup_message_get_uri(message);
    if (allowed_address(uri, get->loopback_http_)) return;
    char* text = uri ? g_uri_to_string(uri) : nullptr;
    get->refused_redirect_ = text ? text : "an unknown address";
    g_free(text);
    // Cancelling makes soup_session_send fail, after which reason() finds refused_redirect_ set
    // and names the address.
    g_cancellable_cancel(get->cancellable_.get());
  }

  bool loopback_http_;
  UpdaterTimeouts timeouts_;
  GPtr<GCancellable> cancellable_;
  GPtr<SoupSession> session_;
  GPtr<SoupMessage> message_;
  GPtr<GInputStream> body_;
  ConnectDeadline* deadline_ = nullptr;
  bool connect_timed_out_ = false;
  std::string refused_redirect_;
  std::array<std::uint8_t, kChunkSize> buffer_{};
};

// Reads a body of at most `max` bytes.
Result<std::string> read_small_body(HttpGet& get, std::uint64_t max) {
  std::string body;
  for (;;) {
    QV_TRY_ASSIGN(chunk, get.read());
    if (chunk.empty()) return body;
    // Tested before appending, so the text held never exceeds `max`: with a limit of 100, 60 bytes
    // held and a chunk of 50 fail without the chunk being stored. Exactly `max` bytes pass.
    if (body.size() + chunk.size() > max) return make_error(fmt::format("the answer is larger than {} bytes", max));
    body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
  }
}

std::string started_event(std::optional<std::uint64_t> length) {
  // Without a known length contentLength is the JSON word null, not 0.
  return R"({"event":"Started","data":{"contentLength":)" + (length ? std::to_string(*length) : "null") + "}}";
}
std::string progress_event(std::size_t chunk) {
  return R"({"event":"Progress","data":{"chunkLength":)" + std::to_string(chunk) + "}}";
}

}  // namespace

Result<UpdaterSettings> read_updater_settings(std::string_view section_json, std::string current_version,
                                              update::RunningCopy running_copy) {
  const auto section = nlohmann::json::parse(section_json, nullptr, false);
  if (section.is_discarded() || !section.is_object()) return make_error("the updater settings are not a JSON object");
  UpdaterSettings settings;
  const auto endpoints = section.find("endpoints");
  if (endpoints == section.end() || !endpoints->is_array()) return make_error("the updater settings name no endpoints");
  // An empty list is accepted here; check() then has nothing to ask and ends with its
  // no-valid-release error.
  for (const auto& e : *endpoints) {
    if (!e.is_string()) return make_error("an updater endpoint is not text");
    settings.endpoints.push_back(e.get<std::string>());
  }
  const auto pubkey = section.find("pubkey");
  if (pubkey == section.end() || !pubkey->is_string()) return make_error("the updater settings hold no public key");
  settings.pubkey = pubkey->get<std::string>();
  settings.current_version = std::move(current_version);
  settings.running_copy = std::move(running_copy);
  return settings;
}

std::string offer_json(std::uint32_t rid, const UpdateOffer& offer) {
  // ordered_json keeps the keys in the order they are set here; a default-constructed value stands
  // for null.
  nlohmann::ordered_json answer;
  answer["rid"] = rid;
  answer["currentVersion"] = offer.current_version;
  answer["version"] = offer.version;
  answer["date"] = offer.date ? nlohmann::ordered_json(*offer.date) : nlohmann::ordered_json();
  answer["body"] = offer.body ? nlohmann::ordered_json(*offer.body) : nlohmann::ordered_json();
  answer["rawJson"] = nlohmann::ordered_json::parse(offer.raw_json, nullptr, false);
  // Text that is not valid UTF-8 gets replacement characters, where the default handler would
  // throw.
  return answer.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Plain HTTP stays off on this path; allowing_loopback_http is the one place that turns it on.
Updater::Updater(UpdaterSettings settings) : Updater(std::move(settings), false, UpdaterTimeouts{}, update::kMaxUpdateBytes) {}

Updater::Updater(UpdaterSettings settings, bool loopback_http, UpdaterTimeouts timeouts,
                 std::uint64_t max_download_bytes)
    : settings_(std::move(settings)),
      loopback_http_(loopback_http),
      timeouts_(timeouts),
      max_download_bytes_(max_download_bytes) {}

Updater Updater::allowing_loopback_http(UpdaterSettings settings, UpdaterTimeouts timeouts,
                                        std::uint64_t max_download_bytes) {
  return Updater(std::move(settings), true, timeouts, max_download_bytes);
}

std::string Updater::endpoint_url(std::string_view endpoint) const {
  const config::UpdateTarget target{"linux", config::update_arch(), settings_.running_copy.bundle_type};
  return config::expand_update_endpoint(endpoint, target, settings_.current_version);
}

void Updater::remove_leftovers() const {
  for (const auto& path : update::remove_stale_staged_files(settings_.running_copy.path)) {
    log::info(kUpdaterLog, "[updater] removed {}, left by an unfinished update", path.string());
  }
}

// Endpoints are asked in order, and the first that gives a usable answer decides. A failed
// request, an error status, an oversized body or an unreadable release is logged and the next is
// tried. An answer of no update ends the search, so later endpoints are not consulted. The error
// at the end is reached only when none gave a usable answer.
Result<std::optional<UpdateOffer>> Updater::check() const {
  remove_leftovers();
  QV_TRY_ASSIGN(current, config::parse_semver(settings_.current_version));
  const std::string platform = "linux-" + std::string(config::update_arch());
  for (const std::string& endpoint : settings_.endpoints) {
    const std::string url = endpoint_url(endpoint);
    const auto failed = [&](const std::string& why) {
      log::warn(kUpdaterLog, "[updater] {} failed: {}", url, why);
    };
    auto get = HttpGet::open(url, loopback_http_, timeouts_, "application/json");
    if (!get) {
      failed(get.error());
      continue;
    }
    HttpGet& answer = **get;
    if (answer.status() == SOUP_STATUS_NO_CONTENT) return std::optional<UpdateOffer>();
    if (!answer.success()) {
      failed(answer.status_text());
      continue;
    }
    auto body = read_small_body(answer, update::kMaxReleaseJsonBytes);
    if (!body) {
      failed(body.error());
      continue;
    }
    // An error from read_release ends the check at once, unlike the Unreadable status, which moves
    // on to the next endpoint.
    QV_TRY_ASSIGN(reading, update::read_release(*body, current, platform));
    if (reading.status == update::ReleaseStatus::Unreadable) {
      failed(reading.problem);
      continue;
    }
    if (reading.status == update::ReleaseStatus::NoUpdate) return std::optional<UpdateOffer>();
    update::Release& r = reading.release;
    log::info(kUpdaterLog, "[updater] version {} is available", r.version);
    return std::optional<UpdateOffer>(UpdateOffer{settings_.current_version, std::move(r.version),
                                                  std::move(r.pub_date), std::move(r.notes), std::move(r.raw_json),
                                                  std::move(r.url), std::move(r.signature)});
  }
  return make_error(std::string(update::kNoValidRelease));
}

Result<update::StagedFile> Updater::download(const UpdateOffer& offer, const DownloadEvents& events) const {
  const auto failed = [](const std::string& reason) { return make_error("Could not download the update: " + reason); };
  // The file goes beside the running copy so that installing it is a rename
  // within one folder; a folder we cannot write to fails here, before any
  // traffic.
  auto file = update::StagedFile::create_beside(settings_.running_copy.path);
  if (!file) return make_error(update::install_failed(file.error()));

  auto get = HttpGet::open(offer.url, loopback_http_, timeouts_, "application/octet-stream");
  if (!get) return failed(get.error());
  HttpGet& answer = **get;
  if (!answer.success()) return failed(answer.status_text());
  const auto length = answer.content_length();
  // Refuses an announced size before Started is sent or any body is read; an announcement equal to
  // the limit passes.
  if (length && *length > max_download_bytes_) return failed(update::larger_than_text(max_download_bytes_));

  const auto emit = [&events](std::string message) {
    if (events) events(std::move(message));
  };
  emit(started_event(length));
  for (;;) {
    auto chunk = answer.read();
    if (!chunk) return failed(chunk.error());
    if (chunk->empty()) break;
    // Counted again on what arrives, because the length may be unknown. The test comes before
    // append(), so the file does not grow past the limit.
    if (file->size() + chunk->size() > max_download_bytes_) return failed(update::larger_than_text(max_download_bytes_));
    const Status written = file->append(*chunk);
    if (!written) return failed(written.error());
    emit(progress_event(chunk->size()));
  }
  // If 65536 bytes of an announced 100000 arrive, the download fails and Finished is not sent, so
  // a page may see Started and Progress without it. With no announced length, this comparison
  // cannot be made.
  if (length && file->size() != *length) return failed("the connection closed before the whole file arrived");
  emit(R"({"event":"Finished"})");
  log::info(kUpdaterLog, "[updater] downloaded {} bytes of version {}", file->size(), offer.version);
  return std::move(file).value();
}

// Takes the file by value, so the caller gives it up whether or not the install succeeds. The key
// is decoded first: a bad pubkey fails before install_update is reached, and the running copy is
// not touched.
Status Updater::install(update::StagedFile file, const UpdateOffer& offer) const {
  auto key = update::read_public_key(settings_.pubkey);
  if (!key) return make_error(update::install_failed(key.error()));
  QV_TRY(update::install_update(std::move(file), offer.signature, *key, {offer.version, settings_.current_version},
                                settings_.running_copy.path));
  log::info(kUpdaterLog, "[updater] version {} installed at {}", offer.version, settings_.running_copy.path.string());
  return ok_status();
}

}  // namespace quorvane::shell
