// download_dive and its receiving side against a simulated Shearwater on
// virtual time.
#include "computers/shearwater/download.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/log_capture.hpp"
#include "ble/ble_harness.hpp"
#include "ble/sim_shearwater.hpp"
#include "computers/shearwater/dive_log.hpp"
#include "computers/shearwater/log_record.hpp"
#include "json/parse.hpp"
#include "json/write.hpp"
#include "qv_test_paths.hpp"

namespace quorvane::computers::shearwater {
namespace {

using namespace std::chrono_literals;
using testing::BleHarness;
using testing::FakeOp;
using testing::SimShearwater;

constexpr const char* kPerdix = "C4:DD:57:01:02:03";
constexpr const char* kArgs = R"({"address":"C4:DD:57:01:02:03","recordAddress":[0,1,162,192]})";

using Progress = DiveTransfer::Progress;

Bytes unpacked(const Bytes& packed) {
  Bytes out;
  EXPECT_TRUE(unpack_log_bits(packed, out, kMaxUnpackedBytes));
  return out;
}

// One notification: a 2-byte prefix, then `body`.
Bytes notification(const Bytes& body) {
  Bytes n{0x07, 0x00};
  n.insert(n.end(), body.begin(), body.end());
  return n;
}

// A block frame carrying `plain` (already XOR-chained) as the computer packs it.
Bytes block_frame(const Bytes& plain) { return SimShearwater::dive_frame(plain); }

Progress take(DiveTransfer& t, const Bytes& n) {
  auto r = t.take(n);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  return r.ok() ? *r : Progress::NeedMore;
}

// The document of `records` as the download writes it.
std::string document_of(const std::vector<Bytes>& records) {
  std::vector<json::Value> parsed;
  for (const Bytes& r : records) {
    LogRecord record{};
    std::copy(r.begin(), r.end(), record.begin());
    parsed.push_back(parse_log_record(record));
  }
  return json::write(dive_document_value(assemble_dive_log(parsed)), json::KeyOrder::Sorted);
}

TEST(LogUnpacking, NineBitGroups) {
  struct Case {
    Bytes packed;
    Bytes plain;
  };
  const Case cases[] = {
      {{0xFF, 0x80}, {0xFF}},                      // 111111111 + 7 ignored bits
      {{0x02, 0x80}, Bytes(5, 0x00)},              // 000000101: five zeros
      {{0x00, 0x00}, {}},                          // 000000000: nothing
      {{0xA0, 0xD0, 0x80}, {0x41, 0x42}},          // 101000001 101000010 + 6 bits
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(unpacked(c.packed), c.plain);
  Bytes plain(300, 0);
  plain[0] = 0x10;
  plain[299] = 0xFE;
  EXPECT_EQ(unpacked(SimShearwater::pack_log_bits(plain)), plain);

  Bytes out{0x01};
  EXPECT_FALSE(unpack_log_bits(Bytes{0x7F, 0xC0}, out, 200));  // a run of 255 past the limit
  EXPECT_EQ(out, Bytes{0x01});
}

TEST(DiveTransfer, CutsRecordsAcrossFramesAndUndoesTheXorChain) {
  Bytes first(32, 0);
  first[0] = 1;
  first[2] = 0x64;
  Bytes second = first;
  second[2] = 0x65;  // XORed with the first: only byte 2 differs
  Bytes chained = first;
  for (std::size_t i = 0; i < 8; ++i) chained.push_back(first[i] ^ second[i]);

  DiveTransfer t;
  // A notification holding the download reply is ignored whole, so are
  // notifications of its prefix alone.
  EXPECT_EQ(take(t, notification({0x01, 0xFF, 0x04, 0x00, 0x75, 0x10, 0x82, 0xC0})), Progress::NeedMore);
  EXPECT_EQ(take(t, Bytes{0x01, 0x02}), Progress::NeedMore);
  const Bytes frame = block_frame(chained);
  EXPECT_EQ(take(t, notification(Bytes(frame.begin(), frame.begin() + 5))), Progress::NeedMore);
  EXPECT_EQ(take(t, notification(Bytes(frame.begin() + 5, frame.end()))), Progress::BlockDone);
  // 40 bytes: one record, 8 waiting.
  ASSERT_EQ(t.records().size(), 1u);
  EXPECT_EQ(json::write(*t.records()[0].find("depth")), "100");

  Bytes rest;
  for (std::size_t i = 8; i < 32; ++i) rest.push_back(first[i] ^ second[i]);
  EXPECT_EQ(take(t, notification(block_frame(rest))), Progress::BlockDone);
  ASSERT_EQ(t.records().size(), 2u);
  EXPECT_EQ(json::write(*t.records()[1].find("depth")), "101");
  EXPECT_FALSE(t.final_record_done());
}

TEST(DiveTransfer, TheFinalRecordEndsOnlyWithNothingLeftOver) {
  Bytes final_record(32, 0);
  final_record[0] = 0xFF;
  Bytes with_tail = final_record;
  with_tail.insert(with_tail.end(), 8, 0x01);

  DiveTransfer whole;
  EXPECT_EQ(take(whole, notification(block_frame(final_record))), Progress::BlockDone);
  EXPECT_TRUE(whole.final_record_done());

  DiveTransfer partial;
  EXPECT_EQ(take(partial, notification(block_frame(with_tail))), Progress::BlockDone);
  EXPECT_EQ(partial.records().size(), 1u);
  EXPECT_FALSE(partial.final_record_done());

  // A frame of its header alone is a block that yields nothing.
  DiveTransfer header_only;
  EXPECT_EQ(take(header_only, notification({0x01, 0xFF, 0x00, 0x00, 0x00, 0xC0})), Progress::BlockDone);
  EXPECT_TRUE(header_only.records().empty());
}

TEST(DiveTransfer, TheEndMarkerWinsEvenInsideAFrame) {
  testing::LogCapture log;
  Bytes record(32, 0);
  record[0] = 1;
  DiveTransfer t;
  EXPECT_EQ(take(t, notification(block_frame(record))), Progress::BlockDone);
  EXPECT_EQ(take(t, notification({0x01, 0xFF, 0x00, 0x00, 0x00, 0x01, 0x44})), Progress::NeedMore);
  EXPECT_EQ(take(t, notification({0x77, 0x00, 0xC0})), Progress::TransferComplete);
  EXPECT_EQ(t.records().size(), 1u);
  const Status whole = t.whole(false);
  ASSERT_FALSE(whole.ok());
  EXPECT_EQ(whole.error(), "Dive download incomplete: the transfer ended in the middle of a block");
  const auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "[quorvane_lib::shearwater::commands][WARN] [shearwater] end of transfer with 7 bytes of an "
                      "unfinished block dropped"),
            lines.end());
}

// A 32-byte record of `type` with the given bytes set.
Bytes record_of(std::uint8_t type, std::initializer_list<std::pair<std::size_t, std::uint8_t>> bytes = {}) {
  Bytes r(32, 0);
  r[0] = type;
  for (const auto& [at, value] : bytes) r[at] = value;
  return r;
}

// `records` XOR-chained as the computer stores them, then `tail`.
Bytes chained(const std::vector<Bytes>& records, const Bytes& tail = {}) {
  Bytes out;
  Bytes previous(32, 0);
  for (const Bytes& r : records) {
    for (std::size_t i = 0; i < 32; ++i) out.push_back(r[i] ^ previous[i]);
    previous = r;
  }
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

TEST(DiveTransfer, SaysWhyTheRecordsAreNotTheWholeDive) {
  // Trimix 21/35 and 50 % in the slots, a sample on 21/35 at 10 m.
  const Bytes opening = record_of(16, {{20, 21}, {21, 50}, {30, 35}});
  const Bytes opening_1 = record_of(17, {{1, 0}, {4, 0}});
  const Bytes sample = record_of(1, {{2, 100}, {8, 21}, {9, 35}});
  const Bytes closing = record_of(32, {{20, 21}, {21, 50}, {30, 35}});
  const Bytes last = record_of(0xFF);
  struct Case {
    const char* name;
    std::vector<Bytes> records;
    Bytes tail;
    bool ended_by_marker;  // else by the final record
    bool out_of_blocks;
    const char* answer;    // empty: the whole dive
  };
  const Case cases[] = {
      {"whole", {opening, opening_1, sample, closing, last}, {}, false, false, ""},
      {"a sample breathing 60 % oxygen and 50 % helium",
       {opening, record_of(1, {{8, 60}, {9, 50}}), closing, last}, {}, false, false,
       "Dive download corrupted: a record holds values the computer cannot record"},
      {"a gas slot of 101 % oxygen", {record_of(16, {{22, 101}}), sample, closing, last}, {}, false, false,
       "Dive download corrupted: a record holds values the computer cannot record"},
      {"a first slot of 21 % oxygen and 80 % helium", {record_of(16, {{20, 21}, {30, 80}}), sample, closing, last},
       {}, false, false, "Dive download corrupted: a record holds values the computer cannot record"},
      {"a closing slot of 200 % helium", {opening, sample, closing, record_of(33, {{5, 200}}), last}, {}, false,
       false, "Dive download corrupted: a record holds values the computer cannot record"},
      {"a record after the final one", {opening, sample, closing, last, sample}, {}, false, false,
       "Dive download corrupted: records follow the dive's final record"},
      {"8 bytes after the final record", {opening, sample, closing, last}, Bytes(8, 0x01), true, false,
       "Dive download corrupted: the data does not end on a whole record"},
      {"no closing record", {opening, sample, last}, {}, false, false,
       "Dive download incomplete: the dive's opening or closing records are missing"},
      {"no opening record", {sample, closing, last}, {}, false, false,
       "Dive download incomplete: the dive's opening or closing records are missing"},
      {"no final record", {opening, sample, closing}, {}, true, false,
       "Dive download incomplete: the computer ended the transfer before the end of the dive"},
      {"no final record in 255 blocks", {opening, sample, closing}, {}, false, true,
       "Dive download incomplete: the dive did not end within 255 blocks"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiveTransfer t;
    EXPECT_EQ(take(t, notification(block_frame(chained(c.records, c.tail)))), Progress::BlockDone);
    if (c.ended_by_marker) {
      EXPECT_EQ(take(t, notification({0x77, 0x00, 0xC0})), Progress::TransferComplete);
    }
    const Status whole = t.whole(c.out_of_blocks);
    EXPECT_EQ(whole.ok() ? std::string() : whole.error(), c.answer);
  }
}

TEST(DiveTransfer, RefusesDataPastItsBounds) {
  // A frame that never ends.
  DiveTransfer endless;
  Result<Progress> r = Progress::NeedMore;
  const Bytes chunk = notification(Bytes(1000, 0x11));
  for (int i = 0; i < 70 && r.ok(); ++i) r = endless.take(chunk);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Dive download data too large");

  // Zero runs: every 9 bits 255 bytes, 40 KB of them make over 8 MiB.
  Bytes runs;
  std::uint32_t acc = 0;
  int bits = 0;
  while (runs.size() < 40000) {
    acc = (acc << 9) | 0xFF;
    bits += 9;
    while (bits >= 8) {
      runs.push_back(static_cast<std::uint8_t>(acc >> (bits - 8)));
      bits -= 8;
    }
    acc &= (1U << bits) - 1U;
  }
  Bytes frame{0x01, 0xFF, 0x00, 0x00, 0x00, 0x01};
  frame.insert(frame.end(), runs.begin(), runs.end());  // no C0 or DB in this pattern
  frame.push_back(0xC0);
  ASSERT_EQ(std::count(frame.begin(), frame.end(), 0xC0), 1);
  ASSERT_EQ(std::count(frame.begin(), frame.end(), 0xDB), 0);
  DiveTransfer zeros;
  auto z = zeros.take(notification(frame));
  ASSERT_FALSE(z.ok());
  EXPECT_EQ(z.error(), "Dive download data too large");
}

// A connected Perdix holding `records`.
std::shared_ptr<SimShearwater> perdix(BleHarness& h, const std::vector<Bytes>& records, std::size_t block_bytes = 200,
                                      SimShearwater::Knobs knobs = {}) {
  auto sim = std::make_shared<SimShearwater>();
  sim->serve_dive(records, block_bytes);
  sim->set_knobs(knobs);
  h.client->add_device(testing::shearwater_device(kPerdix, "Perdix", sim));
  h.client->connect_now(kPerdix);
  return sim;
}

std::vector<Bytes> block_requests(std::size_t n) {
  std::vector<Bytes> out;
  for (std::size_t b = 1; b <= n; ++b) out.push_back({0x36, static_cast<std::uint8_t>(b)});
  return out;
}

TEST(DownloadDive, ADiveRoundTripsThroughTheComputer) {
  const auto records = testing::read_hex_records("dive.hex");
  ASSERT_GE(records.size(), 300u);
  BleHarness h;
  SimShearwater::Knobs knobs;
  knobs.notification_size = 18;  // 20-byte notifications with their prefix
  auto sim = perdix(h, records, 200, knobs);
  const auto answer = h.call("download_dive", R"({"address":"C4:DD:57:01:02:03","recordAddress":[18,52,86,120]})");
  ASSERT_TRUE(answer.answer.ok()) << answer.text();
  EXPECT_EQ(answer.answer.json(), document_of(records));

  // The request names the address without its first byte; the final record
  // ends the transfer once all 53 blocks have come.
  const std::size_t blocks = (records.size() * 32 + 199) / 200;
  std::vector<Bytes> expected{{0x35, 0x10, 0x34, 0x80, 0x34, 0x56, 0x78}};
  for (auto& b : block_requests(blocks)) expected.push_back(b);
  expected.push_back({0x37});
  EXPECT_EQ(sim->requests(), expected);
  EXPECT_EQ(h.client->calls_of(FakeOp::Unsubscribe).size(), 1u);

  // The same dive, reviewed by hand once.
  const std::string path = std::string(QV_SOURCE_DIR) + "/tests/fixtures/shearwater/dive.golden.json";
  // Compared as JSON values, so the file may be laid out for reading.
  if (std::getenv("QV_UPDATE_GOLDEN")) std::ofstream(path) << answer.answer.json();
  std::ifstream file(path);
  ASSERT_TRUE(file) << path;
  std::stringstream golden;
  golden << file.rdbuf();
  EXPECT_EQ(json::parse(golden.str()).value(), json::parse(answer.answer.json()).value());
}

// The ways a download can go wrong that the protocol itself does not
// notice: each answers an error that says the dive did not come whole,
// still ends the session with 37 and lets the subscription go.
TEST(DownloadDive, AHostileDownloadIsNeverTakenForTheDive) {
  const auto records = testing::read_hex_records("dive.hex");
  const unsigned blocks = static_cast<unsigned>((records.size() * 32 + 199) / 200);
  ASSERT_EQ(blocks, 53u);
  struct Case {
    std::string name;
    SimShearwater::Knobs knobs;
    std::string answer;  // empty: any of the texts below
  };
  std::vector<Case> cases;
  for (unsigned b = 1; b <= blocks; ++b) {
    SimShearwater::Knobs k;
    k.noise_blocks = {b};
    cases.push_back({"noise in block " + std::to_string(b), k, ""});
  }
  SimShearwater::Knobs every;
  for (unsigned b = 1; b <= blocks; ++b) every.noise_blocks.insert(b);
  cases.push_back({"noise in every block", every, ""});
  SimShearwater::Knobs early;
  early.end_marker_at_block = 5;
  cases.push_back({"the end marker at block 5", early,
                   "Dive download incomplete: the computer ended the transfer before the end of the dive"});
  for (unsigned b : {1u, 27u, 53u}) {
    SimShearwater::Knobs k;
    k.lost_notification_block = b;
    cases.push_back({"a notification lost in block " + std::to_string(b), k, ""});
  }
  SimShearwater::Knobs cut;
  cut.end_inside_block = 30;
  cases.push_back({"the end marker inside block 30", cut,
                   "Dive download incomplete: the transfer ended in the middle of a block"});

  const std::vector<std::string> texts = {
      "Dive download incomplete: the computer ended the transfer before the end of the dive",
      "Dive download incomplete: the transfer ended in the middle of a block",
      "Dive download incomplete: the dive did not end within 255 blocks",
      "Dive download incomplete: the dive's opening or closing records are missing",
      "Dive download corrupted: the data does not end on a whole record",
      "Dive download corrupted: records follow the dive's final record",
      "Dive download corrupted: a record holds values the computer cannot record",
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BleHarness h;
    auto sim = perdix(h, records, 200, c.knobs);
    const auto answer = h.call("download_dive", kArgs);
    ASSERT_FALSE(answer.answer.ok()) << answer.text().substr(0, 200);
    if (c.answer.empty()) {
      EXPECT_NE(std::find(texts.begin(), texts.end(), answer.answer.message()), texts.end()) << answer.text();
    } else {
      EXPECT_EQ(answer.answer.message(), c.answer);
    }
    EXPECT_EQ(sim->requests().back(), Bytes{0x37});
    EXPECT_EQ(h.client->calls_of(FakeOp::Unsubscribe).size(), 1u);
  }
}

TEST(DownloadDive, TheEndMarkerBeforeTheFinalRecordIsAnIncompleteDive) {
  auto records = testing::read_hex_records("dive.hex");
  records.resize(40);
  BleHarness h;
  auto sim = perdix(h, records, 256);
  const auto answer = h.call("download_dive", kArgs);
  EXPECT_EQ(answer.text(), "err Dive download incomplete: the computer ended the transfer before the end of the dive");
  auto expected = block_requests(6);  // five frames, then the marker
  expected.insert(expected.begin(), Bytes{0x35, 0x10, 0x34, 0x80, 0x01, 0xA2, 0xC0});
  expected.push_back({0x37});
  EXPECT_EQ(sim->requests(), expected);
}

TEST(DownloadDive, AsksForAtMost255Blocks) {
  auto records = testing::read_hex_records("dive.hex");
  records.resize(300);  // no final record: only the counter ends it
  BleHarness h;
  auto sim = perdix(h, records, 32);
  const auto answer = h.call("download_dive", kArgs);
  EXPECT_EQ(answer.text(), "err Dive download incomplete: the dive did not end within 255 blocks");
  const auto requests = sim->requests();
  ASSERT_EQ(requests.size(), 1u + 255u + 1u);
  EXPECT_EQ(requests[255], (Bytes{0x36, 0xFF}));
  EXPECT_EQ(requests.back(), Bytes{0x37});
}

TEST(DownloadDive, ARecordAddressOfOtherThanFourBytesSendsNothing) {
  for (const char* address : {"[1,162,192]", "[0,1,162,192,0]"}) {
    SCOPED_TRACE(address);
    BleHarness h;
    auto sim = std::make_shared<SimShearwater>();
    h.client->add_device(testing::shearwater_device(kPerdix, "Perdix", sim));
    const auto answer = h.call("download_dive", std::string(R"({"address":"C4:DD:57:01:02:03","recordAddress":)") +
                                                    address + "}");
    EXPECT_EQ(answer.text(), "err Address must be exactly 4 bytes");
    EXPECT_EQ(h.client->connected_address(), kPerdix);  // connected first
    EXPECT_TRUE(h.client->writes().empty());
    EXPECT_TRUE(h.client->calls_of(FakeOp::Subscribe).empty());
  }
}

TEST(DownloadDive, ASilentComputerTimesOutAndLetsGo) {
  testing::LogCapture log;
  BleHarness h;
  SimShearwater::Knobs silent;
  silent.silent_from_block = 1;
  perdix(h, testing::read_hex_records("dive.hex"), 200, silent);
  const auto answer = h.call("download_dive", kArgs);
  EXPECT_EQ(answer.text(), "err Timeout waiting for BLE notification");
  EXPECT_EQ(answer.at - h.start, 11000ms);  // block 1 asked at 1 s
  EXPECT_EQ(h.client->calls_of(FakeOp::Unsubscribe).size(), 1u);
  const auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "[quorvane_lib::shearwater::commands][INFO] [ble] download_dive - done "
                      "(err=Some(\"Timeout waiting for BLE notification\"))"),
            lines.end());
  // The lock is free again.
  EXPECT_EQ(h.call("connect_device", R"({"address":"C4:DD:57:01:02:03"})").text(), "ok null");
}

TEST(DownloadDive, GivesUpAfter120Seconds) {
  BleHarness h;
  SimShearwater::Knobs slow;
  slow.reply_delay = 9s;  // each block within its 10 s, but 14 of them take too long
  perdix(h, testing::read_hex_records("dive.hex"), 200, slow);
  const auto answer = h.call("download_dive", kArgs);
  EXPECT_EQ(answer.text(), "err Dive download timed out after 120 s");
  EXPECT_EQ(answer.at - h.start, 120500ms);
  EXPECT_EQ(h.client->calls_of(FakeOp::Unsubscribe).size(), 1u);
}

}  // namespace
}  // namespace quorvane::computers::shearwater
