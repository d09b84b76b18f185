// download_dive and its receiving side against a simulated Shearwater on
// virtual time.
#include "computers/shearwater/download.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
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

// Block `block`'s reply frame carrying `plain` (already XOR-chained) as the
// computer packs it.
Bytes block_frame(const Bytes& plain, std::uint8_t block = 1) { return SimShearwater::dive_frame(plain, block); }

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
  // Opening record 0 of dive 100, then a sample at 10.1 m.
  Bytes first(32, 0);
  first[0] = 16;
  first[3] = 0x64;
  Bytes second(32, 0);
  second[0] = 1;
  second[2] = 0x65;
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
  // 40 bytes: one record, 8 waiting; the first record is XORed with zeros.
  ASSERT_EQ(t.records().size(), 1u);
  EXPECT_EQ(json::write(*t.records()[0].find("dive_number")), "100");

  Bytes rest;
  for (std::size_t i = 8; i < 32; ++i) rest.push_back(first[i] ^ second[i]);
  EXPECT_EQ(take(t, notification(block_frame(rest, 2))), Progress::BlockDone);
  ASSERT_EQ(t.records().size(), 2u);
  EXPECT_EQ(json::write(*t.records()[1].find("depth")), "101");
  EXPECT_FALSE(t.final_record_done());
  EXPECT_FALSE(t.corrupted());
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
  EXPECT_EQ(take(header_only, notification({0x01, 0xFF, 0x02, 0x00, 0x76, 0x01, 0xC0})), Progress::BlockDone);
  EXPECT_TRUE(header_only.records().empty());
  EXPECT_FALSE(header_only.corrupted());
}

// Each reply frame names its block (01 FF, the length, 00, 76, the block's
// number): a reply of another block, or one that is no block at all, ends
// the download, however well its records would read.
TEST(DiveTransfer, TakesEachBlockOnlyInItsTurn) {
  Bytes record(32, 0);
  record[0] = 16;
  struct Case {
    const char* name;
    Bytes frame;  // the reply to block 1
    const char* answer;
  };
  const Case cases[] = {
      {"block 2 first", block_frame(record, 2), "Dive download corrupted: block 2 came where block 1 was asked for"},
      {"a short frame", {0x01, 0xFF, 0x00, 0x00, 0x00, 0xC0},
       "Dive download corrupted: the reply to block 1 is not a block of the dive"},
      {"another reply", SimShearwater::reply_frame({0x7F, 0x36, 0x31}),
       "Dive download corrupted: block 54 came where block 1 was asked for"},
      {"no reply header", {0x02, 0xFF, 0x02, 0x00, 0x76, 0x01, 0xC0},
       "Dive download corrupted: the reply to block 1 is not a block of the dive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiveTransfer t;
    EXPECT_EQ(take(t, notification(c.frame)), Progress::BlockDone);
    EXPECT_TRUE(t.corrupted());
    EXPECT_TRUE(t.records().empty());
    EXPECT_EQ(t.whole(false).error(), c.answer);
  }
  // Block numbers C0 and DB are escaped in the frame like any other byte.
  DiveTransfer t;
  for (unsigned b = 1; b <= 220; ++b) {
    ASSERT_EQ(take(t, notification(block_frame({}, static_cast<std::uint8_t>(b)))), Progress::BlockDone) << b;
  }
  EXPECT_FALSE(t.corrupted());
}

// The end marker and the download reply stand between frames only; inside a
// frame their bytes are the dive's, and a block's whole frame in one
// notification is that block's even when it ends 77 00 C0.
TEST(DiveTransfer, TheMarkersCountOnlyBetweenFrames) {
  // Packed data that ends 77 00 (whatever it unpacks to): its frame ends
  // 77 00 C0.
  const auto frame_ending_marker = [](std::uint8_t block) {
    return SimShearwater::packed_frame({0x80, 0x80, 0x77, 0x00}, block);
  };
  const Bytes first = frame_ending_marker(1);
  ASSERT_EQ(Bytes(first.end() - 3, first.end()), (Bytes{0x77, 0x00, 0xC0}));

  DiveTransfer t;
  // A block's whole frame in one notification.
  EXPECT_EQ(take(t, notification(first)), Progress::BlockDone);
  // A frame whose last notification is its last three bytes.
  const Bytes second = frame_ending_marker(2);
  EXPECT_EQ(take(t, notification(Bytes(second.begin(), second.end() - 3))), Progress::NeedMore);
  EXPECT_EQ(take(t, notification(Bytes(second.end() - 3, second.end()))), Progress::BlockDone);
  // The download reply inside a frame is data too.
  const Bytes third = SimShearwater::packed_frame({0x01, 0xFF, 0x04, 0x00, 0x75, 0x10, 0x82}, 3);
  EXPECT_EQ(take(t, notification(Bytes(third.begin(), third.begin() + 6))), Progress::NeedMore);
  EXPECT_EQ(take(t, notification(Bytes(third.begin() + 6, third.end()))), Progress::BlockDone);
  // Between frames: the download reply is dropped, the marker ends the transfer.
  EXPECT_EQ(take(t, notification({0x01, 0xFF, 0x04, 0x00, 0x75, 0x10, 0x82})), Progress::NeedMore);
  EXPECT_EQ(take(t, notification({0x77, 0x00, 0xC0})), Progress::TransferComplete);
  // The marker as a frame of its own, which names no block.
  DiveTransfer u;
  EXPECT_EQ(take(u, notification({0x01, 0xFF, 0x03, 0x00, 0x77, 0x00, 0xC0})), Progress::TransferComplete);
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
  // A dive of one sample at 10 m on trimix 21/35, and its maximum depth.
  const Bytes opening = record_of(16, {{20, 21}, {21, 50}, {30, 35}});
  const Bytes opening_1 = record_of(17, {{1, 0}, {4, 0}});
  const Bytes sample = record_of(1, {{2, 100}, {8, 21}, {9, 35}});
  const Bytes closing = record_of(32, {{5, 100}, {20, 21}, {21, 50}, {30, 35}});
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
      {"a record after the final one", {opening, sample, closing, last, sample}, {}, false, false,
       "Dive download corrupted: records follow the dive's final record"},
      {"8 bytes after the final record", {opening, sample, closing, last}, Bytes(8, 0x01), true, false,
       "Dive download corrupted: the data does not end on a whole record"},
      {"no closing record", {opening, sample, last}, {}, false, false,
       "Dive download corrupted: a record of type 255 comes out of the order of a dive log"},
      {"no opening record", {sample, closing, last}, {}, false, false,
       "Dive download corrupted: the dive does not begin with its opening record"},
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

// The fixture dive with `change` made to record `index`, chained anew: a
// computer that recorded (or lies about) these values.
std::vector<Bytes> changed(std::vector<Bytes> records, std::size_t index,
                           std::initializer_list<std::pair<std::size_t, std::uint8_t>> change) {
  for (const auto& [at, value] : change) records.at(index).at(at) = value;
  return records;
}

// The index of the `n`th record of `type` (from 0).
std::size_t nth_of(const std::vector<Bytes>& records, std::uint8_t type, std::size_t n = 0) {
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (records[i][0] == type && n-- == 0) return i;
  }
  throw std::out_of_range("no such record");
}

// The dive as the computer sends it, with bit `bit` (most significant first)
// of byte `byte` of record `index` flipped on the way: as the records travel
// XORed with the one before, every later record has that bit flipped too.
std::vector<Bytes> flipped_record_bit(const std::vector<Bytes>& records, std::size_t index, std::size_t byte,
                                      unsigned bit, std::size_t block_bytes = 200) {
  Bytes chained = SimShearwater::chain_records(records);
  chained.at(index * 32 + byte) ^= static_cast<std::uint8_t>(0x80 >> bit);
  return SimShearwater::encode_chained(chained, block_bytes);
}

// The dive's frames with bit `bit` of block `block`'s packed data flipped.
std::vector<Bytes> flipped_packed_bit(const std::vector<Bytes>& records, unsigned block, std::size_t bit,
                                      std::size_t block_bytes = 200) {
  const Bytes chained = SimShearwater::chain_records(records);
  std::vector<Bytes> frames = SimShearwater::encode_chained(chained, block_bytes);
  const auto from = chained.begin() + static_cast<std::ptrdiff_t>((block - 1) * block_bytes);
  Bytes packed = SimShearwater::pack_log_bits(
      Bytes(from, chained.begin() + static_cast<std::ptrdiff_t>(std::min(chained.size(), block * block_bytes))));
  packed.at(bit / 8) ^= static_cast<std::uint8_t>(0x80 >> (bit % 8));
  frames.at(block - 1) = SimShearwater::packed_frame(packed, static_cast<std::uint8_t>(block));
  return frames;
}

bool is_refusal(const std::string& message) {
  return message.starts_with("Dive download corrupted: ") || message.starts_with("Dive download incomplete: ");
}

// What download_dive's transfer makes of `frames`, sent one a block request
// in notifications of `notification_size` bytes, the end marker after the
// last: the parsed records, or the refusal.
Result<std::vector<json::Value>> receive(const std::vector<Bytes>& frames, std::size_t notification_size = 18) {
  DiveTransfer t;
  bool out_of_blocks = true;
  for (unsigned block = 1; block <= 255; ++block) {
    std::vector<Bytes> notifications;
    if (block <= frames.size()) {
      const Bytes& frame = frames[block - 1];
      for (std::size_t at = 0; at < frame.size(); at += notification_size) {
        notifications.push_back(notification(Bytes(frame.begin() + static_cast<std::ptrdiff_t>(at),
                                                   frame.begin() + static_cast<std::ptrdiff_t>(
                                                                       std::min(frame.size(), at + notification_size)))));
      }
    } else {
      notifications.push_back(notification({0x77, 0x00, 0xC0}));
    }
    Progress progress = Progress::NeedMore;
    for (const Bytes& n : notifications) {
      auto taken = t.take(n);
      if (!taken.ok()) return std::move(taken).take_error();
      progress = *taken;
    }
    if (progress == Progress::NeedMore) return Error{"the frame did not end"};
    if (progress == Progress::TransferComplete || t.corrupted() || t.final_record_done()) {
      out_of_blocks = false;
      break;
    }
  }
  auto whole = t.whole(out_of_blocks);
  if (!whole.ok()) return std::move(whole).take_error();
  return t.records();
}

// The fixture dive at block sizes from the smallest that fits it into 255
// blocks (42 bytes) to more than the dive, among them 209 and 579 bytes
// (block 1's frame ends 77 00 C0), in notifications from 1 byte to more
// than a block: every one arrives whole.
TEST(DiveTransfer, EveryGenuineDiveArrivesWholeAtEverySize) {
  const auto records = testing::read_hex_records("dive.hex");
  std::vector<json::Value> expected;
  for (const Bytes& r : records) {
    LogRecord record{};
    std::copy(r.begin(), r.end(), record.begin());
    expected.push_back(parse_log_record(record));
  }
  std::size_t sizes = 0;
  std::vector<std::size_t> blocks = {64, 100, 128, 200, 209, 256, 512, 579, 1000, 4096, 20000};
  for (std::size_t block = 42; block < 64; ++block) blocks.push_back(block);
  for (const std::size_t block : blocks) {
    const auto frames = SimShearwater::encode_dive(records, block);
    for (const std::size_t notification : {1u, 2u, 3u, 4u, 5u, 7u, 13u, 18u, 20u, 64u, 182u, 244u, 512u}) {
      const auto got = receive(frames, notification);
      ASSERT_TRUE(got.ok()) << block << "-byte blocks, " << notification << "-byte notifications: " << got.error();
      ASSERT_EQ(*got, expected) << block << "-byte blocks, " << notification << "-byte notifications";
      ++sizes;
    }
  }
  EXPECT_EQ(sizes, 33u * 13u);
}

// One bit flipped at random in the fixture dive, 300 times in the records
// as they travel (XORed with the record before, so the flip runs on to the
// end of the dive) and 300 times in a block's packed data. Most are
// refused; what remains are flips that keep every check, such as a low bit
// of a value that only the samples carry and nothing bounds.
TEST(DiveTransfer, MostSingleBitFlipsOfTheFixtureDiveAreRefused) {
  const auto records = testing::read_hex_records("dive.hex");
  const Bytes chained = SimShearwater::chain_records(records);
  const auto original = SimShearwater::encode_chained(chained, 200);
  std::mt19937 random(87);
  std::size_t records_refused = 0;
  std::size_t packed_refused = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const std::size_t bit = random() % (chained.size() * 8);
    Bytes flipped = chained;
    flipped[bit / 8] ^= static_cast<std::uint8_t>(0x80 >> (bit % 8));
    if (!receive(SimShearwater::encode_chained(flipped, 200)).ok()) ++records_refused;

    const unsigned block = static_cast<unsigned>(random() % original.size()) + 1;
    const std::size_t from = (block - 1) * 200;
    const Bytes packed = SimShearwater::pack_log_bits(
        Bytes(chained.begin() + static_cast<std::ptrdiff_t>(from),
              chained.begin() + static_cast<std::ptrdiff_t>(std::min(chained.size(), from + 200))));
    auto frames = original;
    frames[block - 1] = flipped_packed_bit(records, block, random() % (packed.size() * 8))[block - 1];
    if (!receive(frames).ok()) ++packed_refused;
  }
  std::cout << "refused: " << records_refused << " of 300 flips in the records, " << packed_refused
            << " of 300 in the packed data\n";
  EXPECT_GE(records_refused, 270u);
  EXPECT_GE(packed_refused, 270u);
}

// A computer that sends something else than the dive it recorded, or sends
// it wrong: each download answers an error that says the dive did not come
// whole or says what disagreed, still ends the session with 37 and lets the
// subscription go; the front end stores nothing of it.
TEST(DownloadDive, AHostileComputerIsAlwaysRefused) {
  const auto records = testing::read_hex_records("dive.hex");
  const auto frames = SimShearwater::encode_dive(records, 200);
  ASSERT_EQ(frames.size(), 53u);
  const std::size_t closing = nth_of(records, 32);
  const std::size_t final_record = nth_of(records, 0xFF);
  struct Case {
    std::string name;
    std::vector<Bytes> frames;
    SimShearwater::Knobs knobs = {};
    std::string answer = {};  // empty: any refusal
  };
  std::vector<Case> cases;

  // What goes wrong on the way.
  for (unsigned b = 1; b <= frames.size(); ++b) {
    SimShearwater::Knobs k;
    k.noise_blocks = {b};
    cases.push_back({"noise in block " + std::to_string(b), frames, k});
  }
  SimShearwater::Knobs every;
  for (unsigned b = 1; b <= frames.size(); ++b) every.noise_blocks.insert(b);
  cases.push_back({"noise in every block", frames, every});
  SimShearwater::Knobs early;
  early.end_marker_at_block = 5;
  cases.push_back({"the end marker at block 5", frames, early,
                   "Dive download incomplete: the computer ended the transfer before the end of the dive"});
  for (unsigned b : {1u, 27u, 53u}) {
    SimShearwater::Knobs k;
    k.lost_notification_block = b;
    cases.push_back({"a notification lost in block " + std::to_string(b), frames, k});
  }
  SimShearwater::Knobs cut;
  cut.end_inside_block = 30;
  cases.push_back({"the end marker inside block 30", frames, cut});

  // One bit flipped in the records: a sample's depth (39.5 m read as
  // 1677.9 m from there on), a sample's oxygen (21 % read as 20 %), the
  // closing record's maximum depth (40.1 m read as 244.9 m), its dive length,
  // a sample's temperature, the final record's serial number.
  cases.push_back({"a sample's depth", flipped_record_bit(records, 110, 1, 1)});
  cases.push_back({"a sample's oxygen", flipped_record_bit(records, 150, 8, 7)});
  cases.push_back({"the maximum depth", flipped_record_bit(records, closing, 4, 4)});
  cases.push_back({"the dive length", flipped_record_bit(records, closing, 7, 5)});
  cases.push_back({"a sample's temperature", flipped_record_bit(records, 200, 14, 1)});
  cases.push_back({"the final serial number", flipped_record_bit(records, final_record, 5, 7)});
  // One bit flipped in a block's packed data: a byte's value, a zero run's
  // length, a group's kind.
  for (const auto& [block, bit] : {std::pair{5u, 40u}, {27u, 9u}, {27u, 100u}, {53u, 18u}}) {
    cases.push_back({"packed bit " + std::to_string(bit) + " of block " + std::to_string(block),
                     flipped_packed_bit(records, block, bit)});
  }

  // Blocks sent twice, skipped or swapped, at several block sizes (256
  // bytes: exactly 8 records a block); each reply names the block it is.
  for (const std::size_t size : {64u, 100u, 200u, 256u, 512u}) {
    const auto sized = SimShearwater::encode_dive(records, size);
    const unsigned n = static_cast<unsigned>(sized.size());
    for (const unsigned k : {2u, n / 2, n - 1}) {
      std::vector<unsigned> in_order;
      for (unsigned b = 1; b <= n; ++b) in_order.push_back(b);
      const std::string at = " at " + std::to_string(size) + " bytes, block " + std::to_string(k);
      SimShearwater::Knobs twice;
      twice.block_order = in_order;
      twice.block_order.insert(twice.block_order.begin() + k, k);
      cases.push_back({"sent twice" + at, sized, twice,
                       fmt::format("Dive download corrupted: block {} came where block {} was asked for", k, k + 1)});
      SimShearwater::Knobs skipped;
      skipped.block_order = in_order;
      skipped.block_order.erase(skipped.block_order.begin() + (k - 1));
      cases.push_back({"skipped" + at, sized, skipped,
                       fmt::format("Dive download corrupted: block {} came where block {} was asked for", k + 1, k)});
      SimShearwater::Knobs swapped;
      swapped.block_order = in_order;
      std::swap(swapped.block_order[k - 1], swapped.block_order[k]);
      cases.push_back({"swapped" + at, sized, swapped,
                       fmt::format("Dive download corrupted: block {} came where block {} was asked for", k + 1, k)});
    }
  }

  // A computer that sends a consistent chain of records that cannot be the
  // dive: samples dropped under a closing record that says 2,700 s...
  for (const std::size_t dropped : {3u, 10u, 231u}) {
    std::vector<Bytes> fewer;
    const std::size_t step = 271 / dropped;
    std::size_t samples = 0;
    std::size_t gone = 0;
    for (const Bytes& r : records) {
      // Every step-th sample goes, spread over the dive.
      if (r[0] == 1 && samples++ % step == step / 2 && gone < dropped) {
        ++gone;
        continue;
      }
      fewer.push_back(r);
    }
    const auto kept = static_cast<std::size_t>(
        std::count_if(fewer.begin(), fewer.end(), [](const Bytes& r) { return r[0] == 1; }));
    ASSERT_EQ(kept, 271 - dropped);
    cases.push_back({std::to_string(dropped) + " samples dropped", SimShearwater::encode_dive(fewer, 200), {},
                     fmt::format("Dive download corrupted: the closing record's dive length of 2700 s does not fit {} "
                                 "samples 10 s apart",
                                 kept)});
  }
  // ...and values no dive computer records, or that disagree with the rest.
  const std::size_t sample = nth_of(records, 1, 100);
  const struct {
    const char* name;
    std::vector<Bytes> records;
    const char* answer;
  } values[] = {
      {"a depth of 1677.9 m", changed(records, sample, {{1, 0x41}, {2, 0x8B}}),
       "Dive download corrupted: sample 101 reads a depth of 1677.9 m, deeper than any dive computer measures"},
      {"water at 86 degrees", changed(records, sample, {{14, 86}}),
       "Dive download corrupted: sample 101 reads a water temperature of 86 degrees, which no water has"},
      {"a ppO2 of 2.50 bar at the surface", changed(records, nth_of(records, 1), {{7, 250}}),
       "Dive download corrupted: sample 1 reads a ppO2 of 2.50 bar at 0.0 m, more than the water's pressure there"},
      {"more than a whole gas", changed(records, sample, {{8, 60}, {9, 50}}),
       "Dive download corrupted: sample 101 breathes 60 % oxygen and 50 % helium, more than a whole gas"},
      {"a gas the computer does not hold", changed(records, sample, {{8, 20}}),
       "Dive download corrupted: sample 101 breathes 20/35 on open circuit, a gas the computer does not hold"},
      {"a gas slot of 101 % oxygen", changed(records, nth_of(records, 16), {{22, 101}}),
       "Dive download corrupted: the opening records' open-circuit gas 3 holds 101 % oxygen and 0 % helium, more "
       "than a whole gas"},
      {"a maximum depth of 244.9 m", changed(records, closing, {{4, 0x09}, {5, 0x91}}),
       "Dive download corrupted: the closing record's maximum depth of 244.9 m disagrees with the deepest sample, "
       "40.0 m"},
      {"a maximum depth shallower than a sample", changed(records, closing, {{4, 0x01}, {5, 0x80}}),
       "Dive download corrupted: the closing record's maximum depth of 38.4 m disagrees with the deepest sample, "
       "40.0 m"},
      {"another computer's final record", changed(records, final_record, {{5, 0xEE}}),
       "Dive download corrupted: the final record's serial number (\"12abcdee\") differs from the opening records' "
       "(\"12abcdef\")"},
      {"a dive end an hour late", changed(records, closing, {{14, 0x73}}),
       "Dive download corrupted: the closing record's dive end lies 6284 s after the dive's start, which does not "
       "fit its dive length of 2700 s"},
      {"the closing records out of order", [&] {
         auto r = records;
         std::swap(r[closing], r[closing + 1]);
         return r;
       }(),
       "Dive download corrupted: a record of type 32 comes out of the order of a dive log"},
  };
  for (const auto& v : values) cases.push_back({v.name, SimShearwater::encode_dive(v.records, 200), {}, v.answer});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BleHarness h;
    auto sim = perdix(h, {}, 200, c.knobs);
    sim->serve_frames(c.frames);
    const auto answer = h.call("download_dive", kArgs);
    ASSERT_FALSE(answer.answer.ok()) << answer.text().substr(0, 200);
    EXPECT_TRUE(is_refusal(answer.answer.message())) << answer.text();
    if (!c.answer.empty()) {
      EXPECT_EQ(answer.answer.message(), c.answer);
    }
    EXPECT_EQ(sim->requests().back(), Bytes{0x37});
    EXPECT_EQ(h.client->calls_of(FakeOp::Unsubscribe).size(), 1u);
  }
}

// The fixture dive at block and notification sizes around every boundary,
// among them the sizes at which a block's data ends 77 00 (209 and 579
// bytes): its frame then ends 77 00 C0, like the end marker, in a
// notification of its own or as the last of several.
TEST(DownloadDive, EveryGenuineDiveDownloadsWhateverItsSizes) {
  const auto records = testing::read_hex_records("dive.hex");
  const std::string expected = document_of(records);
  for (const std::size_t block : {64u, 200u, 209u, 579u, 4096u}) {
    const auto frames = SimShearwater::encode_dive(records, block);
    if (block == 209 || block == 579) {
      ASSERT_EQ(Bytes(frames[0].end() - 3, frames[0].end()), (Bytes{0x77, 0x00, 0xC0}));
    }
    for (const std::size_t notification : {1u, 3u, 18u, 20u, 182u, 244u, 512u}) {
      SCOPED_TRACE(fmt::format("{}-byte blocks in {}-byte notifications", block, notification));
      BleHarness h;
      SimShearwater::Knobs knobs;
      knobs.notification_size = notification;
      perdix(h, records, block, knobs);
      const auto answer = h.call("download_dive", kArgs);
      ASSERT_TRUE(answer.answer.ok()) << answer.text();
      EXPECT_EQ(answer.answer.json(), expected);
    }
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
