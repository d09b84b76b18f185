// The updater against a local HTTP server (loopback only) that the tests
// start themselves; installs replace a copy of a test program in a scratch
// folder.
#include "shell/plugins/updater.hpp"

#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <linux/capability.h>
#include <sys/syscall.h>

#include <future>
#include <map>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/update_fixtures.hpp"
#include "update/limits.hpp"
#include "update/release.hpp"

namespace quorvane::shell {
namespace {

using quorvane::testing::ByteVector;
using quorvane::testing::bytes_of;
using quorvane::testing::read_file;
using quorvane::testing::TempDir;
using quorvane::testing::TestSigner;
using quorvane::testing::write_file;

constexpr std::string_view kOldProgram = "#!/bin/sh\necho 0.2.0\n";
constexpr std::string_view kNewProgram = "#!/bin/sh\necho 0.3.0\n";

// An HTTP server on 127.0.0.1 with a GLib loop on a thread of its own, so
// the updater's blocking calls can be made from the test's thread.
class TestServer {
 public:
  using Handler = std::function<void(SoupServerMessage*)>;

  // Everything GLib and libsoup need is created on the server thread. The constructor waits for
  // `ready`, which makes it sound to capture the promise by reference and lets the test thread
  // read port_, loop_ and context_ afterwards without a lock.
  TestServer() {
    std::promise<void> ready;
    thread_ = std::thread([this, &ready] {
      context_ = g_main_context_new();
      // This has to come before the server starts to listen: libsoup attaches its sources to the
      // thread's default context, and only this context is run by the loop below.
      g_main_context_push_thread_default(context_);
      server_ = soup_server_new(nullptr, nullptr);
      soup_server_add_handler(server_, nullptr, &TestServer::dispatch, this, nullptr);
      GError* error = nullptr;
      // Port 0 lets the kernel pick a free port, so test runs do not collide. After a failure the
      // thread carries on with port 0 and still signals `ready`; otherwise the constructor would
      // wait forever.
      if (!soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
        ADD_FAILURE() << "cannot listen: " << error->message;
        g_error_free(error);
      }
      GSList* uris = soup_server_get_uris(server_);
      port_ = uris ? g_uri_get_port(static_cast<GUri*>(uris->data)) : 0;
      // The caller owns the list and the URIs in it, so both are freed.
      g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
      loop_ = g_main_loop_new(context_, FALSE);
      ready.set_value();
      g_main_loop_run(loop_);
      g_main_loop_unref(loop_);
      g_object_unref(server_);
      g_main_context_pop_thread_default(context_);
    });
    ready.get_future().wait();
  }
  ~TestServer() {
    // The quit is queued on the server's context and so runs inside the loop. Calling
    // g_main_loop_quit directly could come before g_main_loop_run has begun, and the loop would
    // then run on and block the join.
    g_main_context_invoke(
        context_,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
    // Only after the join, since the thread still pops this context on its way out.
    g_main_context_unref(context_);
  }

  std::string url(std::string_view path) const { return "http://127.0.0.1:" + std::to_string(port_) + std::string(path); }

  // Replaces an earlier handler for the same path, which lets a test change the server's answer
  // between two calls.
  void on(const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    handlers_[path] = std::move(handler);
  }
  std::vector<std::string> requested() const {
    std::lock_guard lock(mutex_);
    return requested_;
  }

  static void respond(SoupServerMessage* msg, unsigned status, std::string_view body = {},
                      const char* type = "application/json") {
    soup_server_message_set_status(msg, status, nullptr);
    // The body is copied because the view may point into a handler that is replaced before libsoup
    // has sent the response.
    if (!body.empty()) soup_server_message_set_response(msg, type, SOUP_MEMORY_COPY, body.data(), body.size());
  }
  // Takes the connection over and writes `raw` (status line, headers and
  // whatever body) as it stands, then closes it.
  static void respond_raw(SoupServerMessage* msg, const std::string& raw) {
    // Once stolen, the connection is no longer written to by libsoup and the caller holds the
    // reference. That allows answers libsoup would not produce, such as a Content-Length larger
    // than the body.
    GIOStream* io = soup_server_message_steal_connection(msg);
    GOutputStream* out = g_io_stream_get_output_stream(io);
    g_output_stream_write_all(out, raw.data(), raw.size(), nullptr, nullptr, nullptr);
    g_io_stream_close(io, nullptr, nullptr);
    g_object_unref(io);
  }

 private:
  static void dispatch(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self) {
    auto* server = static_cast<TestServer*>(self);
    // The handler is copied out and runs without the lock, so it may itself use the server, and a
    // concurrent on() cannot destroy it while it runs. The path is recorded before the lookup, so
    // requests that end in 404 are listed too.
    Handler handler;
    {
      std::lock_guard lock(server->mutex_);
      server->requested_.push_back(path);
      const auto it = server->handlers_.find(path);
      if (it != server->handlers_.end()) handler = it->second;
    }
    if (handler) return handler(msg);
    respond(msg, SOUP_STATUS_NOT_FOUND);
  }

  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  SoupServer* server_ = nullptr;
  guint port_ = 0;
  // Guards handlers_ and requested_, which the test thread and the server thread share. Mutable so
  // that requested() can be const.
  mutable std::mutex mutex_;
  std::map<std::string, Handler> handlers_;
  std::vector<std::string> requested_;
};

// What reached the page, in order: channel messages and the answer.
struct Transcript {
  std::mutex mutex;
  std::vector<std::string> lines;
  void add(std::string line) {
    std::lock_guard lock(mutex);
    lines.push_back(std::move(line));
  }
};

class TranscriptChannel final : public ReplyChannel {
 public:
  explicit TranscriptChannel(std::shared_ptr<Transcript> out) : out_(std::move(out)) {}
  // The prefix tells answers from channel messages. It is 7 characters long, which is why tests
  // cut answers with substr(7) before parsing them.
  void deliver(std::string envelope) override { out_->add("answer " + envelope); }

 private:
  std::shared_ptr<Transcript> out_;
};

// A program copy in a scratch folder, a key pair, a server, and the updater
// wired to all three. Commands run on the test's thread.
struct UpdaterFixture {
  // The order of the members matters: `target` is computed from `dir`, which must be built first.
  TestServer server;
  TempDir dir;
  std::filesystem::path target = dir.path() / "quorvane";
  TestSigner signer;
  std::shared_ptr<ResourceTable> resources = std::make_shared<ResourceTable>();
  std::shared_ptr<Transcript> transcript = std::make_shared<Transcript>();
  // Read anew for each command, so a test can lower it at any time before the call it should
  // affect.
  std::uint64_t max_download = update::kMaxUpdateBytes;

  UpdaterFixture() { write_file(target, kOldProgram, 0755); }

  UpdaterSettings settings() const {
    UpdaterSettings s;
    // The placeholders expand to /linux/x86_64/0.2.0, the path offer() serves, so these tests
    // expect an x86_64 Linux build.
    s.endpoints = {server.url("/{{target}}/{{arch}}/{{current_version}}")};
    s.pubkey = signer.public_key();
    s.current_version = "0.2.0";
    s.running_copy = {target, "binary"};
    return s;
  }
  Updater updater() const {
    return Updater::allowing_loopback_http(settings(), UpdaterTimeouts{std::chrono::seconds(5), std::chrono::seconds(1)},
                                           max_download);
  }

  UpdaterCommands commands() {
    // Built afresh for each call, so what must last from "check" to "download" and "install" lives
    // in the shared resource table under its rid. The last argument runs work inline, which means
    // a command has finished when handle() returns.
    return UpdaterCommands(
        std::make_shared<const Updater>(updater()), resources,
        [out = transcript](const WebviewRef&, std::uint32_t channel, std::string message) {
          out->add("channel " + std::to_string(channel) + " " + message);
        },
        [](std::function<void()> work) { work(); });
  }

  // Runs one command and returns what the page saw.
  std::vector<std::string> call(std::string_view command, std::string args = "{}") {
    transcript->lines.clear();
    Invocation call;
    call.command = "plugin:updater|" + std::string(command);
    call.payload = JsonText{std::move(args)};
    call.responder = Responder(call.command, std::make_unique<TranscriptChannel>(transcript),
                               [](std::function<void()> fn) { fn(); });
    EXPECT_TRUE(commands().handle(command, call));
    // Drops the fixture's hold on the responder before the transcript is read. A command that
    // never answered then shows up as a rejection line instead of as nothing.
    call.responder = Responder();
    return transcript->lines;
  }

  // The release JSON for `payload`, served at the endpoint for 0.2.0.
  void offer(const ByteVector& payload, const std::string& signature, std::string version = "0.3.0") {
    nlohmann::json release = {{"version", version},
                              {"notes", "Faster ascent planning"},
                              {"pub_date", "2026-03-01T12:00:00Z"},
                              {"platforms", {{"linux-x86_64", {{"url", server.url("/files/update")}, {"signature", signature}}}}}};
    // The handlers own copies of the text and the body, because they run long after offer() has
    // returned.
    server.on("/linux/x86_64/0.2.0", [text = release.dump()](SoupServerMessage* msg) {
      TestServer::respond(msg, SOUP_STATUS_OK, text);
    });
    server.on("/files/update", [body = std::string(payload.begin(), payload.end())](SoupServerMessage* msg) {
      TestServer::respond(msg, SOUP_STATUS_OK, body, "application/octet-stream");
    });
  }
  // Checks, and returns the rid of the offer.
  std::uint32_t checked() {
    const auto lines = call("check");
    EXPECT_EQ(lines.size(), 1u);
    const auto answer = nlohmann::json::parse(lines.at(0).substr(7));
    return answer.at("ok").at("rid").get<std::uint32_t>();
  }
  // Offers kNewProgram, signed, and checks: the rid of the offer.
  std::uint32_t offered_update() {
    const auto payload = bytes_of(kNewProgram);
    offer(payload, signer.sign(payload));
    return checked();
  }
  std::vector<std::string> download_and_install(std::uint32_t rid) {
    // The number in "__qvChannel" comes back in each progress line, here as "channel 7 ...".
    return call("download_and_install", R"({"rid":)" + std::to_string(rid) + R"(,"onEvent":{"__qvChannel":7}})");
  }
  void expect_untouched() {
    EXPECT_EQ(read_file(target), kOldProgram);
    // Listing the whole folder also catches temporary files, which a look at the program alone
    // would miss.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"quorvane"});
  }
};

// Always gives text to compare: the error, or "answered ..." with the envelope when the command
// unexpectedly succeeded, or "no answer". A failing test thus prints what happened instead of
// throwing.
std::string error_of(const std::vector<std::string>& lines) {
  if (lines.empty() || !lines.back().starts_with("answer ")) return "no answer";
  const auto envelope = nlohmann::json::parse(lines.back().substr(7));
  return envelope.contains("err") ? envelope["err"].get<std::string>() : "answered " + envelope.dump();
}

TEST(Updater, EndpointPlaceholders) {
  UpdaterSettings s;
  s.current_version = "0.2.0";
  s.running_copy = {"/opt/Quorvane.AppImage", "appimage"};
  const Updater updater(s);
  EXPECT_TRUE(updater.endpoint_url("https://updates.example/{{target}}/{{arch}}/{{current_version}}")
                  .ends_with("/linux/x86_64/0.2.0"));
  // Placeholders are also filled in when their braces arrive percent-encoded, as %7B%7B and
  // %7D%7D. {{bundle_type}} takes the second value of running_copy.
  EXPECT_EQ(updater.endpoint_url("https://u.example/%7B%7Bcurrent_version%7D%7D/{{bundle_type}}"),
            "https://u.example/0.2.0/appimage");
}

TEST(Updater, CheckAnswers) {
  UpdaterFixture f;
  const Updater updater = f.updater();
  // Swaps in a new answer for the endpoint and checks at once, so each use is one request against
  // one response.
  const auto serve = [&](unsigned status, std::string body) {
    f.server.on("/linux/x86_64/0.2.0",
                [status, body](SoupServerMessage* msg) { TestServer::respond(msg, status, body); });
    return updater.check();
  };

  // 204 means there is nothing newer: a success that holds no offer, not an error.
  auto none = serve(SOUP_STATUS_NO_CONTENT, "");
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_FALSE(none->has_value());
  EXPECT_EQ(f.server.requested(), std::vector<std::string>{"/linux/x86_64/0.2.0"});

  // Only a version above the running 0.2.0 is an offer. The same version and the older 0.1.9 both
  // give an empty result, again without an error.
  for (const char* version : {"0.2.0", "0.1.9"}) {
    auto same = serve(SOUP_STATUS_OK, std::string(R"({"version":")") + version + R"(","url":"u","signature":"s"})");
    ASSERT_TRUE(same.ok()) << same.error();
    EXPECT_FALSE(same->has_value()) << version;
  }

  struct Failure {
    unsigned status;
    std::string body;
    std::string error;
  };
  const std::string no_release(update::kNoValidRelease);
  // A bad status, a body that is not JSON and one above the size limit share one general error; a
  // release that parses but has a bad or missing field gets an error naming it. The oversized body
  // has no url either, so the general error shows that it was turned away before its fields were
  // looked at.
  for (const Failure& c : std::vector<Failure>{
           {SOUP_STATUS_INTERNAL_SERVER_ERROR, R"({"version":"0.3.0"})", no_release},
           {SOUP_STATUS_NOT_FOUND, "", no_release},
           {SOUP_STATUS_OK, "<html>maintenance</html>", no_release},
           {SOUP_STATUS_OK, R"({"version":"0.3.0","notes":")" + std::string(1 << 20, 'x') + R"("})", no_release},
           {SOUP_STATUS_OK, R"({"version":"0.3.0","pub_date":"yesterday","url":"u","signature":"s"})",
            "invalid value for `pub_date`: yesterday"},
           {SOUP_STATUS_OK, R"({"version":"0.3.0","signature":"s"})", "the `url` field was not set on the updater response"},
           {SOUP_STATUS_OK, R"({"version":"0.3.0","url":"u"})", "the `signature` field was not set on the updater response"},
       }) {
    const auto result = serve(c.status, c.body);
    ASSERT_FALSE(result.ok()) << c.status << " " << c.body.substr(0, 60);
    EXPECT_EQ(result.error(), c.error);
  }
}

TEST(Updater, TheShippedUpdaterSpeaksHttpsOnly) {
  UpdaterFixture f;
  const Updater shipped(f.settings());
  const auto result = shipped.check();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), update::kNoValidRelease);
  EXPECT_TRUE(f.server.requested().empty());
}

TEST(Updater, CheckGivesThePageAHandle) {
  UpdaterFixture f;
  const auto payload = bytes_of(kNewProgram);
  f.offer(payload, f.signer.sign(payload));
  const auto lines = f.call("check");
  ASSERT_EQ(lines.size(), 1u);
  // ordered_json keeps the keys as they were sent; plain json would sort them and make the
  // comparison of `keys` below meaningless.
  const auto answer = nlohmann::ordered_json::parse(lines[0].substr(7)).at("ok");
  const auto rid = answer.at("rid").get<std::uint32_t>();
  EXPECT_NE(f.resources->get_as<PendingUpdate>(rid), nullptr);
  EXPECT_EQ(answer.at("currentVersion"), "0.2.0");
  EXPECT_EQ(answer.at("version"), "0.3.0");
  EXPECT_EQ(answer.at("date"), "2026-03-01T12:00:00Z");
  EXPECT_EQ(answer.at("body"), "Faster ascent planning");
  EXPECT_EQ(answer.at("rawJson").at("platforms").at("linux-x86_64").at("url"), f.server.url("/files/update"));
  std::vector<std::string> keys;
  for (const auto& [key, value] : answer.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"rid", "currentVersion", "version", "date", "body", "rawJson"}));

  // Closing the handle withdraws the offer, so a later install with the same rid finds nothing.
  EXPECT_TRUE(f.resources->close(rid));
  EXPECT_EQ(error_of(f.download_and_install(rid)), "Resource id " + std::to_string(rid) + " is invalid");
}

TEST(Updater, DownloadAndInstallReportsProgressThenReplacesTheProgram) {
  UpdaterFixture f;
  ByteVector payload = bytes_of(kNewProgram);
  // 300 * 1024 is 307,200 bytes, the contentLength expected in the Started event. The padding is
  // '#', so the file still begins with the script.
  payload.resize(300 * 1024, '#');  // several chunks
  f.offer(payload, f.signer.sign(payload));
  const auto lines = f.download_and_install(f.checked());

  // At the least Started, one Progress, Finished and the answer.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines.front(), R"(channel 7 {"event":"Started","data":{"contentLength":307200}})");
  std::uint64_t sum = 0;
  // Skips Started at the front and the last two lines, Finished and the answer. Writing i + 2 <
  // size avoids subtracting from an unsigned size.
  for (std::size_t i = 1; i + 2 < lines.size(); ++i) {
    // "channel 7 " is 10 characters long; the JSON starts after it.
    const auto event = nlohmann::json::parse(lines[i].substr(10));
    ASSERT_EQ(event.at("event"), "Progress") << lines[i];
    sum += event.at("data").at("chunkLength").get<std::uint64_t>();
  }
  EXPECT_EQ(sum, payload.size());
  EXPECT_EQ(lines[lines.size() - 2], R"(channel 7 {"event":"Finished"})");
  EXPECT_EQ(lines.back(), R"(answer {"ok":null})");

  EXPECT_EQ(read_file(f.target), std::string(payload.begin(), payload.end()));
  EXPECT_TRUE(quorvane::testing::is_executable_by_all(f.target));
  EXPECT_EQ(f.dir.entries(), std::vector<std::string>{"quorvane"});
}

TEST(Updater, InstallsFromATarGzHoldingOneFile) {
  UpdaterFixture f;
  // The file in the archive has another name than the installed program. Its content ends up under
  // the program's own name, and the signature covers the archive, not the file inside.
  const auto archive = quorvane::testing::make_tar_gz({{"Quorvane.AppImage", std::string(kNewProgram)}});
  f.offer(archive, f.signer.sign(archive, "Ed"));
  EXPECT_EQ(f.download_and_install(f.checked()).back(), R"(answer {"ok":null})");
  EXPECT_EQ(read_file(f.target), kNewProgram);
  EXPECT_TRUE(quorvane::testing::is_executable_by_all(f.target));
  EXPECT_EQ(f.dir.entries(), std::vector<std::string>{"quorvane"});
}

TEST(Updater, ABadSignatureChangesNothing) {
  UpdaterFixture f;
  auto payload = bytes_of(kNewProgram);
  const std::string signature = f.signer.sign(payload);
  // Changes one bit after signing: byte 12 is the "h" of "echo", 0x68, which becomes "i", 0x69.
  // The length stays the same, so only the signature can tell.
  payload[12] ^= 0x01;
  f.offer(payload, signature);
  EXPECT_EQ(error_of(f.download_and_install(f.checked())), "The signature verification failed");
  f.expect_untouched();

  const TestSigner other;
  // This signature does fit the payload as it now stands, but it comes from another key pair, and
  // the error says so instead of reporting a failed verification.
  f.offer(payload, other.sign(payload));
  EXPECT_EQ(error_of(f.download_and_install(f.checked())),
            "The signature was created with a different key than the one provided");
  f.expect_untouched();
}

TEST(Updater, AGenuineOlderBuildOfferedAsNewerChangesNothing) {
  UpdaterFixture f;
  const auto payload = bytes_of("#!/bin/sh\necho 0.1.0\n");
  // The release JSON claims 0.3.0 while the signature carries 0.1.0. The check believes the JSON
  // and makes an offer; the install compares the signed version with the running 0.2.0 and
  // refuses.
  f.offer(payload, f.signer.sign(payload, "ED", "0.1.0"), "0.3.0");
  EXPECT_EQ(error_of(f.download_and_install(f.checked())),
            "Failed to install the update: the update is signed as version 0.1.0, which is not newer than the "
            "running version 0.2.0");
  f.expect_untouched();
}

TEST(Updater, ACheckRemovesWhatAnInterruptedInstallLeft) {
  UpdaterFixture f;
  const auto leftover = f.dir.path() / ".quorvane.update-k1LL3d";
  write_file(leftover, std::string(4096, 'x'));
  // Set back by an hour, because the test is about an old leftover and not a file that was written
  // a moment ago.
  std::filesystem::last_write_time(leftover, std::filesystem::last_write_time(leftover) - std::chrono::hours(1));
  f.offer(bytes_of(kNewProgram), f.signer.sign(bytes_of(kNewProgram)));
  // No install follows: the check alone has to clear the folder.
  f.checked();
  f.expect_untouched();
}

TEST(Updater, BrokenDownloadsLeaveNothingBehind) {
  UpdaterFixture f;
  // One offer serves every case below, so a failed download must leave the rid usable for another
  // try.
  const std::uint32_t rid = f.offered_update();

  struct Case {
    std::string raw;
    std::string error;
    bool started;
  };
  const std::string half(50000, 'x');
  // The first server promises 100,000 bytes and closes after 50,000, so the failure comes after
  // Started. The second announces 629,145,600 bytes, which is 600 MiB, and is refused on its
  // header alone, before Started. The first error is matched by its beginning only, as its ending
  // is left open here.
  for (const Case& c : std::vector<Case>{
           {"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + half, "Could not download the update: ", true},
           {"HTTP/1.1 200 OK\r\nContent-Length: 629145600\r\n\r\n" + half,
            "Could not download the update: the file is larger than 512 MiB", false},
           {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", "Could not download the update: the server answered 404 Not Found", false},
       }) {
    f.server.on("/files/update", [raw = c.raw](SoupServerMessage* msg) { TestServer::respond_raw(msg, raw); });
    const auto lines = f.download_and_install(rid);
    EXPECT_TRUE(error_of(lines).starts_with(c.error)) << error_of(lines);
    EXPECT_EQ(!lines.empty() && lines.front().find("Started") != std::string::npos, c.started) << c.raw.substr(0, 40);
    for (const auto& line : lines) EXPECT_EQ(line.find("Finished"), std::string::npos);
    f.expect_untouched();
  }
}

TEST(Updater, DownloadsAreBoundedAndWatched) {
  UpdaterFixture f;
  f.max_download = 1024 * 1024;
  const std::uint32_t rid = f.offered_update();

  // No length announced: the body itself is counted.
  f.server.on("/files/update", [](SoupServerMessage* msg) {
    soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
    soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
    SoupMessageBody* body = soup_server_message_get_response_body(msg);
    const std::string chunk(256 * 1024, 'x');
    // Six chunks of 256 KiB make 1.5 MiB against a limit of 1 MiB, so the download has to be
    // stopped while the body is still arriving.
    for (int i = 0; i < 6; ++i) soup_message_body_append(body, SOUP_MEMORY_COPY, chunk.data(), chunk.size());
    soup_message_body_complete(body);
  });
  EXPECT_EQ(error_of(f.download_and_install(rid)), "Could not download the update: the file is larger than 1 MiB");
  f.expect_untouched();

  // A server that goes quiet is given up after the idle time (1 s here).
  std::promise<void> done;
  // Keeps the stolen connection open during the download. Releasing it in the handler would close
  // it, and the updater would see a cut-off body instead of silence.
  GIOStream* held = nullptr;
  f.server.on("/files/update", [&held](SoupServerMessage* msg) {
    held = soup_server_message_steal_connection(msg);
    const std::string headers = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n";
    g_output_stream_write_all(g_io_stream_get_output_stream(held), headers.data(), headers.size(), nullptr, nullptr,
                              nullptr);
  });
  EXPECT_EQ(error_of(f.download_and_install(rid)), "Could not download the update: the server sent nothing for 1 s");
  f.expect_untouched();
  if (held) g_object_unref(held);
}

TEST(Updater, RedirectsStayOnAllowedAddresses) {
  UpdaterFixture f;
  const std::uint32_t rid = f.offered_update();
  const std::string elsewhere = "http://localhost:" + f.server.url("").substr(17) + "/files/other";
  f.server.on("/files/update", [elsewhere](SoupServerMessage* msg) {
    soup_server_message_set_redirect(msg, SOUP_STATUS_FOUND, elsewhere.c_str());
  });
  EXPECT_EQ(error_of(f.download_and_install(rid)),
            "Could not download the update: the server redirected to " + elsewhere + ", which is not HTTPS");
  f.expect_untouched();
}

// Runs `work` on a thread that, even as root, is refused what file
// permissions refuse (as a user would be).
void without_permission_override(const std::function<void()>& work) {
  // Capabilities belong to a thread on Linux, and the raw system calls change the calling thread
  // only. Using a short-lived thread leaves the rest of the test program with what it had.
  std::thread([&work] {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 of the interface spreads the capability bits over two 32-bit words, hence two
    // elements, with cap / 32 choosing the word and cap % 32 the bit.
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) == 0) {
      for (unsigned cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
        // CAP_DAC_OVERRIDE is 1, for example, so this clears bit 1 of data[0].effective. Only the
        // effective set is changed, since that is the one the kernel consults for file access.
        data[cap / 32].effective &= ~(1u << (cap % 32));
      }
      syscall(SYS_capset, &header, data);
    }
    work();
  }).join();
}

TEST(Updater, AProgramFolderWithoutWriteAccessChangesNothing) {
  UpdaterFixture f;
  const std::uint32_t rid = f.offered_update();
  chmod(f.dir.path().c_str(), 0555);
  std::vector<std::string> lines;
  // The fixture runs a command's work inline, so the install happens on this restricted thread.
  // Were the work handed to another thread, root would still be able to write.
  without_permission_override([&] { lines = f.download_and_install(rid); });
  // Restored before the checks, so that the folder can be cleaned up however they turn out.
  chmod(f.dir.path().c_str(), 0755);
  EXPECT_EQ(error_of(lines), "Failed to install the update: " + f.dir.path().string() + ": Permission denied");
  f.expect_untouched();
}

TEST(Updater, DownloadAndInstallAsTwoCalls) {
  UpdaterFixture f;
  const std::uint32_t rid = f.offered_update();
  // Left without its closing brace on purpose: each call below adds either "}" or further
  // arguments.
  const std::string rid_arg = R"({"rid":)" + std::to_string(rid);

  // The offer exists but nothing has been downloaded for it yet, which is a different error from
  // an unknown rid.
  EXPECT_EQ(error_of(f.call("install", rid_arg + "}")), "Failed to install the update: the update has not been downloaded");
  EXPECT_EQ(error_of(f.call("download", rid_arg + "}")),
            "invalid args `onEvent` for command `plugin:updater|download`: command plugin:updater|download missing "
            "required key onEvent");

  const auto downloaded = f.call("download", rid_arg + R"(,"onEvent":{"__qvChannel":3}})");
  EXPECT_EQ(downloaded.back(), R"(answer {"ok":null})");
  EXPECT_EQ(downloaded[downloaded.size() - 2], R"(channel 3 {"event":"Finished"})");
  EXPECT_EQ(read_file(f.target), kOldProgram);  // not yet
  EXPECT_EQ(f.dir.entries().size(), 2u);        // the download waits beside it

  // Installing reports no progress: the answer is the only line the page sees. The file that
  // waited beside the program is gone afterwards.
  EXPECT_EQ(f.call("install", rid_arg + "}"), std::vector<std::string>{R"(answer {"ok":null})"});
  EXPECT_EQ(read_file(f.target), kNewProgram);
  EXPECT_EQ(f.dir.entries(), std::vector<std::string>{"quorvane"});

  EXPECT_EQ(error_of(f.call("install", R"({"rid":4000})")), "Resource id 4000 is invalid");
  Invocation other;
  // An unknown command is declined with false, without needing a responder, and the caller is left
  // to answer it.
  EXPECT_FALSE(f.commands().handle("update_everything", other));
}

}  // namespace
}  // namespace quorvane::shell
