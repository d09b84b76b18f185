// get_manifest against a simulated Shearwater on virtual time.
#include "computers/shearwater/manifest.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/log_capture.hpp"
#include "ble/ble_harness.hpp"
#include "ble/sim_shearwater.hpp"
#include "computers/shearwater/link.hpp"

namespace quorvane::computers::shearwater {
namespace {

using namespace std::chrono_literals;
using testing::BleHarness;
using testing::FakeOp;
using testing::SimShearwater;

// The address also stands inside kArgs; the two must stay equal, or the command would ask for a
// device that was not added.
constexpr const char* kPerdix = "C4:DD:57:01:02:03";
constexpr const char* kArgs = R"({"address":"C4:DD:57:01:02:03"})";
// Log lines are compared whole, so these prefixes are part of the expected text.
constexpr const char* kProtocol = "[quorvane_lib::shearwater::protocol]";
constexpr const char* kCommands = "[quorvane_lib::shearwater::commands]";

// The first entry of the fixture, worked out by hand from its 32 bytes.
constexpr const char* kDive42 =
    R"({"id":"0001a2c0-0001b400","dive_number":42,"start_time":1000,"end_time":2000,"duration":3600,)"
    R"("max_depth":40.0,"avg_depth":12.3,"record_address_start":[0,1,162,192],"record_address_end":[0,1,180,0],)"
    R"("depth_units":"meters","computer_mode":"OC Tec","manifest_version":12})";

// A connected Perdix listing `records`.
std::shared_ptr<SimShearwater> perdix(BleHarness& h, std::vector<Bytes> records,
                                      SimShearwater::Knobs knobs = {}) {
  // The records and knobs are in place before the device connects. The returned pointer lets a
  // test read the requests that the simulated computer received.
  auto sim = std::make_shared<SimShearwater>();
  sim->serve_manifest(std::move(records));
  sim->set_knobs(knobs);
  h.client->add_device(testing::shearwater_device(kPerdix, "Perdix", sim));
  h.client->connect_now(kPerdix);
  return sim;
}

// Counts exact matches of the whole line; a line that merely contains the text does not count.
std::size_t count(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

TEST(ManifestRecord, TheDerivedRecordReadsByteForByte) {
  const auto record = testing::read_hex_records("manifest.hex").at(0);
  // The span below has a fixed extent of 32, so a shorter record must stop the test here.
  ASSERT_EQ(record.size(), 32u);
  // Start 1000, end 2000 and duration 3600 do not agree, which shows that the duration is read
  // from the record and not worked out from the two times. The id is the two addresses in hex: 0,
  // 1, 162, 192 gives 0001a2c0.
  EXPECT_EQ(manifest_text({manifest_entry(std::span<const std::uint8_t, 32>(record.data(), 32))}),
            std::string("[") + kDive42 + "]");
  EXPECT_EQ(manifest_text({}), "[]");
}

TEST(ManifestBlock, ChecksTheEscapedHeaderAndKeepsSignedRecords) {
  Bytes signed_record(32, 0x11);
  // A record is listed when it begins with A5 C4.
  signed_record[0] = 0xA5;
  signed_record[1] = 0xC4;
  // This byte takes more than one byte in the frame, so records can be cut out at 32-byte steps
  // only after unescaping. Cutting first would shift what follows it.
  signed_record[5] = 0xC0;  // escaped in the frame
  Bytes unsigned_record(32, 0x22);
  // Two bytes stand between the frame header and the first record.
  Bytes body{0x00, 0x00};
  body.insert(body.end(), unsigned_record.begin(), unsigned_record.end());
  body.insert(body.end(), signed_record.begin(), signed_record.end());
  // The tail has the signature but not 32 bytes, so it must not become a record.
  body.insert(body.end(), {0xA5, 0xC4, 0x01});  // a short tail
  const Bytes frame = SimShearwater::reply_frame(body);
  const ManifestBlock block = parse_manifest_block(frame);
  EXPECT_TRUE(block.header_ok);
  // The unsigned record in front is stepped over and does not end the walk.
  ASSERT_EQ(block.records.size(), 1u);
  EXPECT_EQ(block.records[0], signed_record);

  Bytes bad = frame;
  // Changing the first byte alone is enough to fail the header check.
  bad[0] = 0x02;
  EXPECT_FALSE(parse_manifest_block(bad).header_ok);
  // Four bytes before the end mark are two fewer than in the header-only frame below.
  EXPECT_FALSE(parse_manifest_block(Bytes{0x01, 0xFF, 0x00, 0x00, 0xC0}).header_ok);
  // Header only: nothing to walk.
  const ManifestBlock empty = parse_manifest_block(SimShearwater::reply_frame({0x00, 0x00}));
  EXPECT_TRUE(empty.header_ok);
  // Four bytes of frame header plus the two in front of the records.
  EXPECT_EQ(empty.unescaped_size, 6u);
  EXPECT_TRUE(empty.records.empty());
}

TEST(GetManifest, ListsEveryDiveOfTheComputer) {
  // Notifications of one or two bytes must give the same answer, requests and timing as whole
  // ones, so the link has to join the pieces.
  for (const bool tiny : {false, true}) {
    SCOPED_TRACE(tiny ? "with 1- and 2-byte notifications" : "plain");
    testing::LogCapture log;
    BleHarness h;
    SimShearwater::Knobs knobs;
    knobs.tiny_notifications = tiny;
    auto sim = perdix(h, testing::read_hex_records("manifest.hex"), knobs);
    const auto answer = h.call("get_manifest", kArgs);
    EXPECT_EQ(answer.text(),
              std::string("ok [") + kDive42 +
                  R"(,{"id":"0001b400-0001dbc0","dive_number":43,"start_time":1765432100,"end_time":1765434800,)"
                  R"("duration":2700,"max_depth":40.1,"avg_depth":21.7,"record_address_start":[0,1,180,0],)"
                  R"("record_address_end":[0,1,219,192],"depth_units":"feet","computer_mode":"CC/BO","manifest_version":12},)"
                  R"({"id":"0001dbc0-00021000","dive_number":44,"start_time":1765500000,"end_time":1765501200,)"
                  R"("duration":1200,"max_depth":18.5,"avg_depth":9.2,"record_address_start":[0,1,219,192],)"
                  R"("record_address_end":[0,2,16,0],"depth_units":"unknown","computer_mode":"Unknown","manifest_version":12}])");
    // The requests are compared in order: one to open the listing, twelve for blocks numbered from
    // 1, and one to close it.
    std::vector<Bytes> expected{{0x35, 0x00, 0x34, 0xE0, 0x00, 0x00, 0x00}};
    for (std::uint8_t b = 1; b <= 12; ++b) expected.push_back({0x36, b});
    expected.push_back({0x37});
    EXPECT_EQ(sim->requests(), expected);
    EXPECT_EQ(h.client->calls_of(FakeOp::Unsubscribe).size(), 1u);
    // 500 ms settling, 500 ms after the init, 50 ms per block.
    EXPECT_EQ(answer.at - h.start, 1000ms + 12 * 50ms);
    const auto lines = log.lines();
    // The fixture's three dives arrive in three blocks; the other nine of the twelve are still
    // fetched and found empty.
    EXPECT_EQ(count(lines, std::string(kProtocol) + "[INFO] [manifest] Block: 1 entries"), 3u);
    EXPECT_EQ(count(lines, std::string(kProtocol) + "[INFO] [manifest] Block: 0 entries"), 9u);
    EXPECT_EQ(count(lines, std::string(kProtocol) + "[INFO] [manifest] Done - 3 entries"), 1u);
    EXPECT_EQ(count(lines, std::string(kCommands) + "[INFO] [ble] get_manifest - done: 3 entries (err=None)"), 1u);
  }
}

TEST(GetManifest, RecordsWithoutTheSignatureListNothing) {
  testing::LogCapture log;
  BleHarness h;
  // Twelve full blocks whose records do not start with A5 C4. The command succeeds with an empty
  // list and reports no error.
  perdix(h, std::vector<Bytes>(12, Bytes(32, 0x5A)));
  EXPECT_EQ(h.call("get_manifest", kArgs).text(), "ok []");
  EXPECT_EQ(count(log.lines(), std::string(kProtocol) + "[INFO] [manifest] Block: 0 entries"), 12u);
}

TEST(GetManifest, ABadHeaderLosesThatBlockOnly) {
  testing::LogCapture log;
  BleHarness h;
  SimShearwater::Knobs knobs;
  // Block 2 carries dive 43, so that dive must be missing while dive 44, from the block after it,
  // is still listed.
  knobs.bad_header_block = 2;
  auto sim = perdix(h, testing::read_hex_records("manifest.hex"), knobs);
  const auto answer = h.call("get_manifest", kArgs);
  ASSERT_EQ(answer.text().substr(0, 5), "ok [{");
  EXPECT_EQ(answer.text().find("\"dive_number\":43"), std::string::npos);
  EXPECT_NE(answer.text().find("\"dive_number\":44"), std::string::npos);
  // The opening request, twelve blocks and the closing one: the damaged block is neither asked for
  // again nor does it end the listing.
  EXPECT_EQ(sim->requests().size(), 14u);
  // The warning shows the first ten bytes. The damaged 02 comes first, the record starts at a5 c4,
  // and 00 2b is its dive number, 43.
  EXPECT_EQ(count(log.lines(), std::string(kProtocol) + "[WARN] [manifest] Bad frame header: 02 ff 23 00 00 00 a5 c4 00 2b"), 1u);
}

TEST(GetManifest, TimeLimits) {
  // The time is counted from the start of the harness and is compared exactly, which virtual time
  // makes possible.
  struct Case {
    const char* name;
    SimShearwater::Knobs knobs;
    std::string answer;
    runtime::Duration at;
  };
  // Two different limits are at work here: silence ends the wait for a notification, while
  // unrelated data keeps notifications coming and leaves the block's own limit to end it.
  SimShearwater::Knobs silent;
  silent.silent_from_block = 5;
  SimShearwater::Knobs noisy;
  noisy.noise_from_block = 5;
  SimShearwater::Knobs slow;
  slow.reply_delay = 4s;
  // Block 5 is asked at 1.2 s: four blocks after the 1 s of pauses.
  const Case cases[] = {
      {"silent from block 5", silent, "err Timeout waiting for BLE notification", 11200ms},
      // Other data once a second: the block's 10 s have passed at the first
      // notification after 11.2 s.
      {"noise from block 5", noisy, "err Timeout on block 5", 12200ms},
      // 4 s per block: block 10 would end at 41 s; the listing began at 0.5 s.
      {"slow computer", slow, "err Manifest download timed out after 40 s", 40500ms},
  };
  // A new harness per case restarts the clock and the connection, so one time limit cannot affect
  // the next case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::LogCapture log;
    BleHarness h;
    perdix(h, testing::read_hex_records("manifest.hex"), c.knobs);
    const auto answer = h.call("get_manifest", kArgs);
    EXPECT_EQ(answer.text(), c.answer);
    EXPECT_EQ(answer.at - h.start, c.at);
    // The failed listing still gives up its subscription, once.
    EXPECT_EQ(h.client->calls_of(FakeOp::Unsubscribe).size(), 1u);
    // Dropping the four characters of the err prefix leaves the message as logged. The count is 0
    // although blocks before the failure had brought dives: a partial list is discarded.
    EXPECT_EQ(count(log.lines(), std::string(kCommands) + "[INFO] [ble] get_manifest - done: 0 entries (err=Some(\"" +
                                     c.answer.substr(4) + "\"))"),
              1u);
  }
}

TEST(GetManifest, ASubscriptionFailureAnswersAtOnce) {
  testing::LogCapture log;
  BleHarness h;
  perdix(h, testing::read_hex_records("manifest.hex"));
  // Set after the connection is up, so the failure hits the command's own subscription.
  h.client->fail_next(FakeOp::Subscribe, {BleErrorKind::CharacteristicMissing, std::string(kCharacteristic)});
  const auto answer = h.call("get_manifest", kArgs);
  EXPECT_EQ(answer.text().substr(0, 4), "err ");
  // No virtual time passes, so the settling pause must come after a successful subscription.
  EXPECT_EQ(answer.at, h.start);
  // Without a subscription there is nothing to give up, no request is written, and the closing log
  // line does not appear.
  EXPECT_TRUE(h.client->calls_of(FakeOp::Unsubscribe).empty());
  EXPECT_TRUE(h.client->writes().empty());
  for (const auto& line : log.lines()) EXPECT_EQ(line.find("get_manifest - done"), std::string::npos) << line;
}

}  // namespace
}  // namespace quorvane::computers::shearwater
