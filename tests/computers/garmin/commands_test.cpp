// connect_garmin, list_garmin_dives and download_garmin_dive through the
// dispatcher, on the fake client with a simulated watch and virtual time.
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
#include "computers/garmin/commands.hpp"
#include "computers/garmin/fit_dives.hpp"
#include "computers/garmin/fit_import.hpp"
#include "json/parse.hpp"
#include "json/write.hpp"
#include "qv_test_paths.hpp"

namespace quorvane::computers::garmin {
namespace {

using namespace std::chrono_literals;
using testing::BleHarness;
using testing::FakeOp;
using testing::SimGarmin;

constexpr const char* kDescent = "F0:A1:B2:C3:D4:E5";

// A file that can't be read gives empty bytes rather than an error, so a test that relies on the
// content checks for that itself.
Bytes fixture(const std::string& name) {
  std::ifstream in(std::string(QV_SOURCE_DIR) + "/tests/fixtures/fit/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Puts a simulated watch within reach of the harness. The device and the test share the same
// object, so files and status codes set after this call still take effect, as long as they are set
// before the command runs.
std::shared_ptr<SimGarmin> watch(BleHarness& h) {
  auto sim = std::make_shared<SimGarmin>();
  h.client->add_device(testing::garmin_device(kDescent, "Descent Mk3", sim));
  return sim;
}

// The record is inserted as raw JSON, so it must be a complete array such as [7,0]. The address is
// the one in kDescent, which watch() gives to the device.
std::string address_args(const std::string& record) {
  return std::string(R"({"address":"F0:A1:B2:C3:D4:E5","recordAddress":)") + record + "}";
}

TEST(ConnectGarmin, TwiceLeavesOneConnection) {
  BleHarness h;
  watch(h);
  EXPECT_EQ(h.call("connect_garmin", R"({"address":"F0:A1:B2:C3:D4:E5"})").text(), "ok null");
  EXPECT_EQ(h.call("connect_garmin", R"({"address":"F0:A1:B2:C3:D4:E5"})").text(), "ok null");
  // The second call must find the open connection and reuse it. No subscription shows that
  // connecting stops at the link itself and leaves the watch's messages alone.
  EXPECT_EQ(h.client->calls_of(FakeOp::Connect).size(), 1u);
  EXPECT_TRUE(h.client->calls_of(FakeOp::Subscribe).empty());
}

TEST(GarminManifest, EntriesOfAListing) {
  const std::vector<ListingEntry> listing{LegacyDirectoryEntry{258, 128, 4, 1000},
                                          parse_filesync_entry(SimGarmin::entry_bytes(258, 1, "FIT_TYPE_4", 4, 10))};
  // The legacy entry's time counts from the FIT epoch: 1000 + 631065600 = 631066600. The v2 entry
  // takes its time from the upper half of its first id, which is 0 for 258. Its id text joins both
  // ids as 16 hex digits each, whereas the record address holds the same two numbers as 8 bytes
  // each, low byte first. Only the v2 entry gets a dive number.
  EXPECT_EQ(json::write(manifest_entries_of(listing), json::KeyOrder::Sorted),
            R"([{"avg_depth":null,"computer_mode":"OC","depth_units":"meters","dive_number":0,"duration":0,)"
            R"("end_time":null,"id":"garmin-258-0","manifest_version":0,"max_depth":0.0,)"
            R"("record_address_end":[2,1,0,0],"record_address_start":[2,1,0,0],"start_time":631066600},)"
            R"({"avg_depth":null,"computer_mode":"OC","depth_units":"meters","dive_number":1,"duration":0,)"
            R"("end_time":null,"id":"garmin2-00000000000001020000000000000001","manifest_version":0,"max_depth":0.0,)"
            R"("record_address_end":[2,1,0,0,0,0,0,0,1,0,0,0,0,0,0,0],)"
            R"("record_address_start":[2,1,0,0,0,0,0,0,1,0,0,0,0,0,0,0],"start_time":0}])");
  // The start time wraps in 32 bits; a timestamp of 0 stays 0.
  const auto wrapped = manifest_entries_of({LegacyDirectoryEntry{1, 128, 4, 0xFFFFFFF0u}, LegacyDirectoryEntry{2, 128, 4, 0}});
  // The sum is one of 32-bit unsigned values and wraps to 631065584; the expected value is formed
  // the same way.
  EXPECT_EQ(wrapped.as_array()[0].find("start_time")->as_uint(), (0xFFFFFFF0u + 631065600u) & 0xFFFFFFFFu);
  EXPECT_EQ(wrapped.as_array()[1].find("start_time")->as_uint(), 0u);
}

TEST(ListGarminDives, NumbersV2DivesFromTheNewestDown) {
  testing::LogCapture log;
  BleHarness h;
  auto sim = watch(h);
  // The watch lists its files out of order, so the order checked below must come from sorting by
  // time. Each time serves as the upper half of the first id and as the second id.
  for (std::uint32_t t : {300u, 100u, 200u}) {
    sim->files.push_back({SimGarmin::entry_bytes(std::uint64_t{t} << 32, t, "FIT_TYPE_4", 4, 5000), {}});
  }
  const auto answer = h.call("list_garmin_dives", R"({"address":"F0:A1:B2:C3:D4:E5"})");
  ASSERT_TRUE(answer.answer.ok()) << answer.text();
  auto parsed = json::parse(answer.answer.json());
  ASSERT_TRUE(parsed.ok());
  std::vector<std::pair<std::uint64_t, std::string>> got;
  for (const auto& e : parsed->as_array()) {
    got.emplace_back(e.find("dive_number")->as_uint(), e.find("id")->as_string());
  }
  // The newest of three dives is number 3 and comes first. 300 is 0x12c, 200 is 0xc8 and 100 is
  // 0x64, which appear in both halves of the ids.
  EXPECT_EQ(got, (std::vector<std::pair<std::uint64_t, std::string>>{
                     {3, "garmin2-0000012c00000000000000000000012c"},
                     {2, "garmin2-000000c80000000000000000000000c8"},
                     {1, "garmin2-00000064000000000000000000000064"}}));
  // The link was closed: the closing event went out and notifications stopped.
  EXPECT_EQ(sim->received().back(), (GfdiMessage{GfdiKind::SystemEvent, 5030, {0x00, 0x00}}));
  EXPECT_FALSE(h.client->subscribed(std::string(kNotifyCharacteristic)));
}

TEST(DownloadGarminDive, ByRecordAddress) {
  const Bytes fit = fixture("one_dive_one_lap.fit");
  ASSERT_FALSE(fit.empty());
  auto summary = read_fit_summary(fit);
  ASSERT_TRUE(summary.ok());

  // A v2 dive is first built as an ordinary import and then given its v2 ids, the same two steps
  // the expected text is put together from here. 0x0102 and 258 are the same number.
  json::Value v2_expected = fit_to_imported_dives(*summary, 0x0102);
  reidentify_v2_dives(v2_expected, 258, 1);
  const std::string v2_text = json::write(v2_expected, json::KeyOrder::Sorted);
  const std::string legacy_text = json::write(fit_to_imported_dives(*summary, 7), json::KeyOrder::Sorted);

  const struct {
    const char* name;
    const char* record;
    std::string answer;
    // Whether the command has to ask the watch for its listing. A v2 address is looked up there
    // first; a legacy index is fetched directly.
    bool lists;
  } cases[] = {
      {"v2 identifier", "[2,1,0,0,0,0,0,0,1,0,0,0,0,0,0,0]", "ok " + v2_text, true},
      {"v2 identifier with more bytes", "[2,1,0,0,0,0,0,0,1,0,0,0,0,0,0,0,9,9,9,9]", "ok " + v2_text, true},
      {"v2 identifier no longer listed", "[2,1,0,0,0,0,0,0,2,0,0,0,0,0,0,0]",
       "err That dive is no longer listed on the device", true},
      {"legacy index", "[7,0,0,0]", "ok " + legacy_text, false},
      {"too short", "[7]", "err record address too short for a Garmin file index", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BleHarness h;
    auto sim = watch(h);
    // The watch offers the same content both ways, so the address alone decides which way is
    // taken. Bytes beyond the sixteenth of a v2 address are ignored.
    sim->files = {{SimGarmin::entry_bytes(258, 1, "FIT_TYPE_4", 4, static_cast<std::uint32_t>(fit.size())), fit}};
    sim->legacy_files[7] = fit;
    const auto answer = h.call("download_garmin_dive", address_args(c.record));
    EXPECT_EQ(answer.text(), c.answer);
    // A listing asks for at least one page, so an empty list of offsets means that no listing took
    // place.
    EXPECT_EQ(sim->page_offsets().empty(), !c.lists);
    // Whatever happened, the link was closed before the answer.
    const auto stops = h.client->calls_of(FakeOp::Unsubscribe);
    // This holds for the address that is too short as well: it is refused while the link is open,
    // and the link is then closed like any other.
    ASSERT_EQ(stops.size(), 1u);
    // Both times come from the harness's clock, so the order can be compared directly.
    EXPECT_LE(stops[0].at, answer.at);
  }
}

TEST(DownloadGarminDive, AFileThatIsNotFitIsAnEmptyList) {
  testing::LogCapture log;
  BleHarness h;
  auto sim = watch(h);
  // The first byte announces a 14-byte header, but the data ends after 11 bytes, in the middle of
  // the ".FIT" mark.
  sim->legacy_files[7] = Bytes{0x0E, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, '.', 'F', 'I'};
  // Two address bytes are enough for a legacy index. The download itself worked, so the answer is
  // a success with no dives, and the log is the only place that tells why.
  EXPECT_EQ(h.call("download_garmin_dive", address_args("[7,0]")).text(), "ok []");
  const auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "[quorvane_lib::garmin::commands][WARN] [garmin] downloaded file is not a FIT dive (11 B)"),
            lines.end());
}

TEST(DownloadGarminDive, AFailedDownloadClosesTheLinkFirst) {
  BleHarness h;
  auto sim = watch(h);
  sim->legacy_files[7] = fixture("one_dive_one_lap.fit");
  // The file is there; only the watch's reply to the request is a refusal, so the error must come
  // from the status.
  sim->legacy_status = 2;
  const auto answer = h.call("download_garmin_dive", address_args("[7,0,0,0]"));
  EXPECT_EQ(answer.text(), "err Download request rejected (status 2)");
  // The closing event is the last message even after a failure, so nothing more was sent once the
  // download had been given up.
  EXPECT_EQ(sim->received().back(), (GfdiMessage{GfdiKind::SystemEvent, 5030, {0x00, 0x00}}));
  EXPECT_LE(h.client->calls_of(FakeOp::Unsubscribe).at(0).at, answer.at);
}

}  // namespace
}  // namespace quorvane::computers::garmin
