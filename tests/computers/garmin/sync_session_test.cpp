// The Garmin sync session and disconnect_garmin through the dispatcher, on
// the fake client with a simulated watch and virtual time.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/log_capture.hpp"
#include "ble/ble_harness.hpp"
#include "ble/sim_garmin.hpp"
#include "computers/garmin/filesync.hpp"
#include "computers/garmin/fit_dives.hpp"
#include "computers/garmin/fit_import.hpp"
#include "json/parse.hpp"
#include "json/write.hpp"
#include "qv_test_paths.hpp"

namespace quorvane::computers::garmin {
namespace {

using testing::BleHarness;
using testing::FakeOp;
using testing::SimGarmin;

// Runs the Garmin commands against a simulated watch whose files are FIT fixtures, and compares
// the answers as whole texts. A start command lists the files and opens a session, each download
// command then hands out the next file, and finishing or disconnecting ends the session. The
// helpers are tied together by the fixture index: the watch's entries, the expected ids and the
// expected dives all derive from it, so a change to the id formula has to be made in each of them.
constexpr const char* kDescent = "F0:A1:B2:C3:D4:E5";
// The position in this list is the index used by all helpers below, and a watch can hold at most
// these five files.
const char* kFixtures[] = {"one_dive_one_lap.fit", "three_laps.fit", "events.fit", "no_lap.fit", "ccr_diluent.fit"};

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives empty bytes,
// not an error here.
Bytes fixture(const std::string& name) {
  std::ifstream in(std::string(QV_SOURCE_DIR) + "/tests/fixtures/fit/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A watch holding the first `n` fixtures as v2 files, newest first.
std::shared_ptr<SimGarmin> watch(BleHarness& h, std::size_t n) {
  auto sim = std::make_shared<SimGarmin>();
  for (std::size_t i = 0; i < n; ++i) {
    const Bytes fit = fixture(kFixtures[i]);
    // The high id falls as the index grows (1000 << 32, then 999 << 32), which makes index 0 the
    // newest file. The listed size is that of the real file.
    sim->files.push_back({SimGarmin::entry_bytes((std::uint64_t{1000} - i) << 32, i + 1, "FIT_TYPE_4", 4,
                                                 static_cast<std::uint32_t>(fit.size())),
                          fit});
  }
  h.client->add_device(testing::garmin_device(kDescent, "Descent Mk3", sim));
  return sim;
}

// Both ids are written as 16 hex digits. For index 0, 1000 is 0x3e8, so the result is
// garmin2-000003e8000000000000000000000001.
std::string v2_id(std::size_t i) { return fmt::format("garmin2-{:016x}{:016x}", (std::uint64_t{1000} - i) << 32, i + 1); }

// The skip list is pasted in unquoted, so it must already be a JSON array. The address has to stay
// equal to kDescent.
std::string start(BleHarness& h, const std::string& skip_json) {
  return h.call("garmin_start_sync", R"({"address":"F0:A1:B2:C3:D4:E5","skipIds":)" + skip_json + "}").text();
}

// The dives of fixture i as a session answers them.
std::string expected_pairs(std::size_t i) {
  // The expectation comes from the same FIT functions that the program offers, so these tests
  // check which file is answered and under which id, not the decoding itself. Keys are sorted
  // because the answers are compared as text.
  auto summary = read_fit_summary(fixture(kFixtures[i]));
  EXPECT_TRUE(summary.ok());
  json::Value dives = fit_to_imported_dives(*summary, 0);
  reidentify_v2_dives(dives, (std::uint64_t{1000} - i) << 32, i + 1);
  return json::write(dives, json::KeyOrder::Sorted);
}

std::string next_answer(std::size_t i) {
  return "ok {\"manifestId\":\"" + v2_id(i) + "\",\"pairs\":" + expected_pairs(i) + "}";
}

TEST(GarminSync, WithoutASession) {
  BleHarness h;
  // Downloading needs a session, while finishing without one is no error.
  EXPECT_EQ(h.call("garmin_download_next", "{}").text(), "err No active Garmin sync");
  EXPECT_EQ(h.call("garmin_finish_sync", "{}").text(), "ok null");
}

TEST(GarminSync, DownloadsTheFilesNotSkippedInListingOrder) {
  BleHarness h;
  watch(h, 5);
  // Files 1 and 3 are skipped. The third entry is the id of file 0 with "-1" added; it does not
  // match that file, so three of five remain.
  const std::string answer = start(h, "[\"" + v2_id(1) + "\",\"" + v2_id(3) + "\",\"" + v2_id(0) + "-1\"]");
  ASSERT_EQ(answer.substr(0, 3), "ok ");
  auto parsed = json::parse(answer.substr(3));
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed->as_object().front().key, "manifest");
  // The manifest lists skipped files too, and its dive numbers count down from 5 for the newest
  // file to 1.
  const auto& manifest = parsed->find("manifest")->as_array();
  ASSERT_EQ(manifest.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(manifest[i].find("id")->as_string(), v2_id(i));
    EXPECT_EQ(manifest[i].find("dive_number")->as_uint(), 5 - i);
  }
  EXPECT_EQ(parsed->find("remaining")->as_uint(), 3u);

  for (std::size_t i : {0, 2, 4}) EXPECT_EQ(h.call("garmin_download_next", "{}").text(), next_answer(i));
  // Running out of files answers null but leaves the session open; only finishing it brings the
  // error back.
  EXPECT_EQ(h.call("garmin_download_next", "{}").text(), "ok null");
  EXPECT_EQ(h.call("garmin_finish_sync", "{}").text(), "ok null");
  EXPECT_EQ(h.call("garmin_download_next", "{}").text(), "err No active Garmin sync");
}

TEST(GarminSync, ReplacingASessionLeavesTheNewLinkListening) {
  testing::LogCapture log;
  BleHarness h;
  auto sim = watch(h, 2);
  ASSERT_EQ(start(h, "[]").substr(0, 3), "ok ");
  // The second start replaces the session of the first, and its downloads begin again at file 0.
  ASSERT_EQ(start(h, "[]").substr(0, 3), "ok ");
  EXPECT_EQ(h.call("garmin_download_next", "{}").text(), next_answer(0));
  // The right answer alone proves too little, since a dead link would be repaired by the retry.
  // The missing warning shows that the first attempt worked.
  const auto lines = log.lines();
  EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("[garmin] download failed") != std::string::npos;
  }));
  // No closing message after the second registration.
  const auto received = sim->received();
  const GfdiMessage closing{GfdiKind::SystemEvent, 5030, {0x00, 0x00}};
  EXPECT_EQ(std::count(received.begin(), received.end(), closing), 0);
}

TEST(GarminSync, AFailedStartKeepsTheOpenSession) {
  BleHarness h;
  watch(h, 2);
  ASSERT_EQ(start(h, "[]").substr(0, 3), "ok ");
  // No device with this address was added, so the start fails after the first session is already
  // open.
  const auto failed =
      h.call("garmin_start_sync", R"({"address":"F0:00:00:00:00:09","skipIds":[]})").text();
  EXPECT_EQ(failed.substr(0, 4), "err ");
  // The failed start's connect step left the watch, so the session's link
  // is dead: its first attempt fails and the reconnect repairs it.
  EXPECT_EQ(h.call("garmin_download_next", "{}").text(), next_answer(0));
}

TEST(GarminSync, AFailedAttemptReconnectsAndTriesOnce) {
  const struct {
    const char* name;
    // The number of download requests the watch leaves unanswered. One is made up for by the
    // retry; two use up both attempts and the timeout becomes the answer.
    int ignored;
    std::string answer;
  } cases[] = {
      {"second attempt succeeds", 1, next_answer(0)},
      {"second attempt fails too", 2, "err Timeout waiting for BLE notification"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::LogCapture log;
    BleHarness h;
    auto sim = watch(h, 2);
    ASSERT_EQ(start(h, "[]").substr(0, 3), "ok ");
    // Set only after the start, so that the session opens normally and just the downloads time
    // out.
    sim->ignore_downloads = c.ignored;
    EXPECT_EQ(h.call("garmin_download_next", "{}").text(), c.answer);
    const auto lines = log.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "[quorvane_lib::garmin::commands][WARN] [garmin] download failed (Timeout waiting for BLE "
                        "notification); reconnecting and retrying"),
              lines.end());
    // One subscription comes from the start and one from the reconnect. A failed second attempt
    // causes no third.
    EXPECT_EQ(h.client->calls_of(FakeOp::Subscribe).size(), 2u);  // the reconnect's handshake
    // The failed file is not offered again.
    EXPECT_EQ(h.call("garmin_download_next", "{}").text(), next_answer(1));
  }
}

TEST(GarminSync, AFileThatIsNotFitIsSkipped) {
  testing::LogCapture log;
  BleHarness h;
  auto sim = std::make_shared<SimGarmin>();
  // The entry looks like a FIT file by type and its size matches, but the content is eleven times
  // the letter A. That must give an empty dive list under the file's id, not an error that stops
  // the sync.
  sim->files = {{SimGarmin::entry_bytes(std::uint64_t{5} << 32, 9, "FIT_TYPE_4", 4, 11), Bytes(11, 0x41)}};
  h.client->add_device(testing::garmin_device(kDescent, "Descent Mk3", sim));
  ASSERT_EQ(start(h, "[]").substr(0, 3), "ok ");
  const std::string id = fmt::format("garmin2-{:016x}{:016x}", std::uint64_t{5} << 32, 9);
  EXPECT_EQ(h.call("garmin_download_next", "{}").text(), "ok {\"manifestId\":\"" + id + "\",\"pairs\":[]}");
  const auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "[quorvane_lib::garmin::commands][WARN] [garmin] " + id +
                          " is not a FIT file (11 B); skipping (not a dive)"),
            lines.end());
}

TEST(DisconnectGarmin, EndsTheSessionAndDisconnects) {
  {
    BleHarness h;
    EXPECT_EQ(h.call("disconnect_garmin", "{}").text(), "ok null");
    EXPECT_TRUE(h.client->calls_of(FakeOp::Disconnect).empty());
  }
  {
    BleHarness h;
    auto sim = watch(h, 1);
    ASSERT_EQ(start(h, "[]").substr(0, 3), "ok ");
    EXPECT_EQ(h.call("disconnect_garmin", "{}").text(), "ok null");
    // The closing message needs a live link, so it has to go out before the disconnect.
    EXPECT_EQ(sim->received().back(), (GfdiMessage{GfdiKind::SystemEvent, 5030, {0x00, 0x00}}));
    EXPECT_EQ(h.client->calls_of(FakeOp::Disconnect).size(), 1u);
    EXPECT_FALSE(h.client->connected_address());
    EXPECT_EQ(h.call("garmin_download_next", "{}").text(), "err No active Garmin sync");
  }
  {
    BleHarness h;
    watch(h, 1);
    ASSERT_EQ(start(h, "[]").substr(0, 3), "ok ");
    // With the link already gone there is nothing to disconnect, but the session must still be
    // removed.
    h.client->device_goes_away(kDescent);  // nothing connected any more
    EXPECT_EQ(h.call("disconnect_garmin", "{}").text(), "ok null");
    EXPECT_TRUE(h.client->calls_of(FakeOp::Disconnect).empty());
    EXPECT_EQ(h.call("garmin_download_next", "{}").text(), "err No active Garmin sync");
  }
  {
    BleHarness h;
    watch(h, 0);
    // Connected without a session: the disconnect is still attempted, and one that never ends is
    // cut off with an error.
    h.client->connect_now(kDescent);
    h.client->hang_next(FakeOp::Disconnect);
    EXPECT_EQ(h.call("disconnect_garmin", "{}").text(), "err BLE disconnect timed out");
  }
}

}  // namespace
}  // namespace quorvane::computers::garmin
