// Listing and fetching files over a GFDI link with a simulated watch: the
// FileSync v2 pages, the dive filter, the legacy directory, both download
// methods and their limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <zlib.h>

#include "app/log_capture.hpp"
#include "ble/ble_harness.hpp"
#include "ble/sim_garmin.hpp"
#include "computers/garmin/crc16.hpp"
#include "computers/garmin/filesync.hpp"
#include "json/value.hpp"
#include "json/write.hpp"
#include "runtime/runtime.hpp"

namespace quorvane::computers::garmin {
namespace {

using namespace std::chrono_literals;
using testing::BleHarness;
using testing::SimGarmin;

constexpr const char* kDescent = "F0:A1:B2:C3:D4:E5";

// id1 with the file's time (seconds since 1989-12-31) in its top half.
std::uint64_t id1_at(std::uint32_t garmin_seconds) { return std::uint64_t{garmin_seconds} << 32; }

// Bytes that depend on their position, so that swapped, repeated or lost chunks show up in a
// comparison. i * 7 alone repeats every 256 bytes; i / 251 shifts the later rounds. Byte 0 is 0,
// while byte 256 is (1792 + 1) & 0xFF = 1.
Bytes pattern(std::size_t n) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>((i * 7 + i / 251) & 0xFF);
  return out;
}

// Runs `body` on a registered link to the simulated watch.
template <class T>
T on_link(BleHarness& h, std::shared_ptr<SimGarmin> sim,
          std::function<runtime::Task<T>(GfdiLink&)> body) {
  // The device must be known to the client and connected before the handshake, which expects a
  // connection that is already there.
  h.client->add_device(testing::garmin_device(kDescent, "Descent", sim));
  h.client->connect_now(kDescent);
  auto access = h.access;
  return h.run([access, body]() -> runtime::Task<T> {
    auto link = co_await gfdi_handshake(*access);
    // T has no place for an error that every caller would share, so a failed handshake is thrown
    // instead of being returned.
    if (!link.ok()) throw std::runtime_error(link.error());
    // The link lives in this coroutine's frame and is lent to the body, so the body is awaited
    // here and must not keep the reference after it ends.
    co_return co_await body(**link);
  });
}

// A listing's result in a form a test can compare: an empty error means success, and a failure has
// no entries.
struct Listed {
  std::string error;
  std::vector<FileSyncEntry> entries;
};

Listed listing(BleHarness& h, std::shared_ptr<SimGarmin> sim) {
  return on_link<Listed>(h, sim, [](GfdiLink& link) -> runtime::Task<Listed> {
    auto r = co_await filesync_listing(link, 60s);
    if (!r.ok()) co_return Listed{r.error(), {}};
    co_return Listed{"", std::move(*r)};
  });
}

TEST(FileSyncListing, PagesUntilNothingNew) {
  // Each case gives the page the watch answers for an offset, then the number of requests and of
  // entries expected. Paging stops at the first page that brings nothing new: an empty page ends
  // it after one request, a repeated one after two. The last case always has something new and is
  // stopped after 201 pages, so a watch can't keep the listing going forever.
  const struct {
    const char* name;
    std::function<std::vector<Bytes>(std::uint64_t)> page;
    std::size_t requests;
    std::size_t entries;
  } cases[] = {
      {"empty first page", [](std::uint64_t) { return std::vector<Bytes>{}; }, 1, 0},
      {"the same page again",
       [](std::uint64_t) {
         return std::vector<Bytes>{SimGarmin::entry_bytes(1, 1, "FIT_TYPE_4", 4, 10),
                                   SimGarmin::entry_bytes(2, 1, "", 0, 10)};
       },
       2, 2},
      {"something new on every page",
       [](std::uint64_t offset) { return std::vector<Bytes>{SimGarmin::entry_bytes(offset + 1, 0, "", 0, 10)}; },
       201, 201},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BleHarness h;
    auto sim = std::make_shared<SimGarmin>();
    sim->page = c.page;
    const auto listed = listing(h, sim);
    EXPECT_EQ(listed.error, "");
    EXPECT_EQ(listed.entries.size(), c.entries);
    const auto offsets = sim->page_offsets();
    ASSERT_EQ(offsets.size(), c.requests);
    // The offset moves on by a fixed 100 for each page, however few entries came back. Request
    // 200, the last of the longest case, asks for offset 20000.
    for (std::size_t i = 0; i < offsets.size(); ++i) EXPECT_EQ(offsets[i], 100 * i);
  }
}

TEST(FileSyncListing, KeepsTheFirstOfEqualIdsAndAcknowledgesEveryChunk) {
  BleHarness h;
  auto sim = std::make_shared<SimGarmin>();
  // Small chunks split each answer into many messages, so the count of acknowledgements below
  // means something.
  sim->tunnel_chunk = 16;
  // The first two entries share both ids and differ only in size; the third differs in the second
  // id alone. Two must remain, since an entry is known by the pair of ids and not by the first
  // one.
  sim->files = {{SimGarmin::entry_bytes(7, 8, "FIT_TYPE_4", 4, 111), {}},
                {SimGarmin::entry_bytes(7, 8, "FIT_TYPE_4", 4, 222), {}},
                {SimGarmin::entry_bytes(7, 9, "FIT_TYPE_4", 4, 333), {}}};
  const auto listed = listing(h, sim);
  ASSERT_EQ(listed.entries.size(), 2u);
  const auto first = std::find_if(listed.entries.begin(), listed.entries.end(),
                                  [](const FileSyncEntry& e) { return e.id2 == 8; });
  ASSERT_NE(first, listed.entries.end());
  // 111 rather than 222 shows that the later duplicate was dropped and didn't overwrite the
  // earlier one.
  EXPECT_EQ(first->size, 111u);

  // Every 5044 chunk the watch sent got its 11-byte acknowledgement.
  std::size_t acks = 0;
  for (const auto& m : sim->received()) {
    // 5044 is 0x13B4, and the low byte of the acknowledged message number comes first, hence 0xB4.
    // The length sets these apart from other responses.
    if (m.kind == GfdiKind::Response && m.payload.size() == 11 && m.payload[0] == 0xB4) ++acks;
  }
  EXPECT_GT(acks, 4u);
}

TEST(DiveListing, KeepsActivityFilesAndLargeUnnamedOnesNewestFirst) {
  // The entries lie around the rules. Without a name, 2999 bytes are too few and 3000 are enough.
  // FIT_TYPE_4 counts even with size 0, and FIT_TYPE_7 is left out despite its 90000 bytes. They
  // are given oldest first, so the result must have been turned round.
  const std::vector<FileSyncEntry> entries{
      parse_filesync_entry(SimGarmin::entry_bytes(id1_at(10), 1, "", 0, 2999)),
      parse_filesync_entry(SimGarmin::entry_bytes(id1_at(20), 1, "", 0, 3000)),
      parse_filesync_entry(SimGarmin::entry_bytes(id1_at(30), 1, "FIT_TYPE_4", 4, 0)),
      parse_filesync_entry(SimGarmin::entry_bytes(id1_at(40), 1, "FIT_TYPE_7", 7, 90000)),
  };
  const auto dives = dive_files_of(entries);
  ASSERT_EQ(dives.size(), 2u);
  EXPECT_EQ(dives[0].id1, id1_at(30));
  EXPECT_EQ(dives[1].id1, id1_at(20));
}

TEST(DiveListing, LogsWhatItSawAndWarnsWhenFewFilesAreDives) {
  const struct {
    std::size_t files;
    std::size_t dives;
    bool warns;
  } cases[] = {{10, 1, true}, {5, 0, true}, {4, 0, false}, {10, 2, false}};
  // The cases mark where the warning starts: five files without a dive warn, four don't; of ten
  // files, one dive warns and two don't.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.files) + " files, " + std::to_string(c.dives) + " dives");
    testing::LogCapture log;
    BleHarness h;
    auto sim = std::make_shared<SimGarmin>();
    for (std::size_t i = 0; i < c.files; ++i) {
      const bool dive = i < c.dives;
      // The files that are no dives have no name and only 10 bytes, far below the size at which an
      // unnamed file would count. The loop index as second id keeps all entries distinct.
      sim->files.push_back({SimGarmin::entry_bytes(id1_at(static_cast<std::uint32_t>(100 + i)), i,
                                                   dive ? "FIT_TYPE_4" : "", dive ? 4 : 9, 10),
                            {}});
    }
    const auto count = on_link<std::size_t>(h, sim, [](GfdiLink& link) -> runtime::Task<std::size_t> {
      auto r = co_await list_dive_files(link);
      // 999 stands for a failed listing; no case expects that many dives, so the failure can't
      // pass unnoticed.
      co_return r.ok() ? r->size() : 999;
    });
    EXPECT_EQ(count, c.dives);
    const auto lines = log.lines();
    const bool warned = std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
      return l.find("[WARN] [garmin] only ") != std::string::npos;
    });
    EXPECT_EQ(warned, c.warns);
    // The full text is checked for one case only. Its single dive has the time 100, so the span
    // starts and ends at 631065600 + 100 = 631065700, and the histogram splits into one named file
    // and nine unnamed ones.
    if (c.files == 10 && c.dives == 1) {
      EXPECT_NE(std::find(lines.begin(), lines.end(),
                          "[quorvane_lib::garmin::protocol][INFO] [garmin] listing: 10 file(s) → 1 dive(s); dive time "
                          "span unix Some(631065700)..Some(631065700); buckets (id1_top, code, named)→count: "
                          "{(0, 4, true): 1, (0, 9, false): 9}"),
                lines.end());
      EXPECT_NE(std::find(lines.begin(), lines.end(),
                          "[quorvane_lib::garmin::protocol][WARN] [garmin] only 1 dive(s) from 10 files — dive "
                          "classification may be off; see the bucket histogram above"),
                lines.end());
    }
  }
}

// One 16-byte record of the legacy directory: the index in bytes 0 and 1, type and subtype after
// it, the timestamp in bytes 12 to 15, numbers low byte first. The bytes between stay zero, as no
// test here looks at them.
Bytes directory_record(std::uint16_t index, std::uint8_t type, std::uint8_t subtype, std::uint32_t timestamp) {
  Bytes r(16, 0);
  r[0] = static_cast<std::uint8_t>(index);
  r[1] = static_cast<std::uint8_t>(index >> 8);
  r[2] = type;
  r[3] = subtype;
  for (int i = 0; i < 4; ++i) r[12 + i] = static_cast<std::uint8_t>(timestamp >> (8 * i));
  return r;
}

TEST(LegacyDirectory, KeepsDiveRecordsLatestFirst) {
  // Type 128 with subtype 5 must be dropped and only subtype 4 kept, so both parts have to match.
  Bytes directory = directory_record(1, 128, 5, 50);
  const Bytes dive = directory_record(2, 128, 4, 60);
  directory.insert(directory.end(), dive.begin(), dive.end());
  auto one = parse_legacy_directory(directory);
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(*one, (std::vector<LegacyDirectoryEntry>{{2, 128, 4, 60}}));

  const Bytes later = directory_record(9, 128, 4, 70);
  directory.insert(directory.end(), later.begin(), later.end());
  // The record with time 70 was added last but comes out first, so the result follows the time and
  // not the place in the directory.
  EXPECT_EQ(parse_legacy_directory(directory)->front().file_index, 9);
  EXPECT_TRUE(parse_legacy_directory(Bytes{})->empty());
  // 20 bytes hold one record and a piece of another. The whole directory is refused rather than
  // read up to the last full record.
  EXPECT_EQ(parse_legacy_directory(Bytes(20, 0)).error(), "Directory length 20 is not a multiple of 16");
}

TEST(DiveListing, FallsBackToTheLegacyDirectoryWhenV2Fails) {
  testing::LogCapture log;
  BleHarness h;
  auto sim = std::make_shared<SimGarmin>();
  // The simulated watch doesn't answer v2 requests, so the listing fails by timeout, as the log
  // line below says, and not by a refusal.
  sim->filesync_v2 = false;
  Bytes directory = directory_record(1, 128, 5, 50);
  const Bytes dive = directory_record(2, 128, 4, 60);
  directory.insert(directory.end(), dive.begin(), dive.end());
  // The legacy directory is itself a file, fetched by index 0 with the ordinary download.
  sim->legacy_files[0] = directory;
  const auto listed = on_link<std::string>(h, sim, [](GfdiLink& link) -> runtime::Task<std::string> {
    auto r = co_await list_dive_files(link);
    if (!r.ok()) co_return r.error();
    std::string out;
    // std::get throws if an entry is of the v2 kind, so this also checks that the fallback
    // supplied the list.
    for (const auto& e : *r) out += std::to_string(std::get<LegacyDirectoryEntry>(e).file_index) + ";";
    co_return out;
  });
  EXPECT_EQ(listed, "2;");
  const auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "[quorvane_lib::garmin::protocol][INFO] [garmin] FileSync v2 listing failed (Timeout waiting "
                      "for BLE notification); trying legacy directory"),
            lines.end());
}

// A download's outcome: the bytes or the error text.
struct Downloaded {
  // Empty when the download succeeded. A file of size 0 has empty bytes as well, so only this
  // tells the two apart.
  std::string error;
  Bytes bytes;
};

// The kind of entry picks the method: a legacy entry is fetched by file index, a v2 entry by its
// pair of ids over a second channel.
Downloaded download(BleHarness& h, std::shared_ptr<SimGarmin> sim, ListingEntry entry) {
  return on_link<Downloaded>(h, sim, [entry](GfdiLink& link) -> runtime::Task<Downloaded> {
    auto r = co_await filesync_download(link, entry);
    if (!r.ok()) co_return Downloaded{r.error(), {}};
    co_return Downloaded{"", std::move(*r)};
  });
}

TEST(LegacyDownload, Outcomes) {
  // The watch sends this in chunks of 200, 200 and 50 bytes. For the first chunk its own CRC and
  // the chained one are equal, so a watch that doesn't chain is caught only at offset 200.
  const Bytes file = pattern(450);
  const struct {
    const char* name;
    std::function<void(SimGarmin&)> script;
    // The beginning of the error, because the CRC message goes on with computed values. An empty
    // text means success.
    const char* error;
    std::size_t size;
  } cases[] = {
      {"chained CRCs", [](SimGarmin&) {}, "", 450},
      {"status 6 is accepted", [](SimGarmin& s) { s.legacy_status = 6; }, "", 450},
      {"status 5 is not", [](SimGarmin& s) { s.legacy_status = 5; }, "Download request rejected (status 5)", 0},
      {"not ready", [](SimGarmin& s) { s.legacy_download_status = 2; }, "Download not ready (download status 2)", 0},
      {"size 0", [](SimGarmin& s) { s.legacy_announced_size = 0; }, "", 0},
      {"an empty chunk ends it",
       [](SimGarmin& s) {
         // Without an announced size the download can't know when it is complete, so the empty
         // chunk has to mark the end.
         s.legacy_announce_size = false;
         s.legacy_empty_chunk_at_end = true;
       },
       "", 450},
      {"a chunk with only its own CRC",
       [](SimGarmin& s) { s.legacy_own_crc = true; },
       "Chunk CRC mismatch at offset 200: expected 0x", 0},
      {"a size past the limit", [](SimGarmin& s) { s.legacy_announced_size = 64 * 1024 * 1024 + 1; },
       "File 5 exceeds the 64 MiB download limit", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BleHarness h;
    auto sim = std::make_shared<SimGarmin>();
    // Each case starts from the same file; the script then changes what the watch says about it,
    // so it must run after this line and before the download.
    sim->legacy_files[5] = file;
    c.script(*sim);
    const auto got = download(h, sim, LegacyDirectoryEntry{5, 128, 4, 0});
    EXPECT_EQ(got.error.substr(0, std::string(c.error).size()), c.error);
    // An empty prefix matches every error, so the comparison above would let a failure pass as a
    // success. This line closes that gap.
    EXPECT_EQ(got.error.empty(), std::string(c.error).empty()) << got.error;
    EXPECT_EQ(got.bytes, Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(c.size)));
    const auto received = sim->received();
    const auto create = std::find_if(received.begin(), received.end(),
                                     [](const GfdiMessage& m) { return m.kind == GfdiKind::CreateFile; });
    // CreateFile goes out after each download that worked, including the empty file, and never
    // after a failed one. A file announced as too large is refused before any of it is kept.
    EXPECT_EQ(create != received.end(), got.error.empty());
    if (create != received.end()) {
      // The first two bytes are the file index 5, low byte first.
      EXPECT_EQ(create->payload, (Bytes{0x05, 0x00, 0x10}));
    }
  }
}

TEST(LegacyDownload, AcknowledgesEveryChunkWithTheCountSoFar) {
  BleHarness h;
  auto sim = std::make_shared<SimGarmin>();
  sim->legacy_files[5] = pattern(450);
  sim->legacy_announce_size = false;
  sim->legacy_empty_chunk_at_end = true;
  ASSERT_EQ(download(h, sim, LegacyDirectoryEntry{5, 128, 4, 0}).error, "");
  std::vector<std::uint32_t> counts;
  for (const auto& m : sim->received()) {
    // Chunk acknowledgements are the responses with a payload of 8 bytes; other responses differ
    // in length.
    if (m.kind == GfdiKind::Response && m.payload.size() == 8) {
      EXPECT_EQ(m.payload[0], 0x8C);  // 5004
      // The count of bytes received so far, low byte first. The two lower bytes are enough here:
      // 450 is 0x1C2, sent as 0xC2, 0x01.
      counts.push_back(static_cast<std::uint32_t>(m.payload[4] | m.payload[5] << 8));
    }
  }
  // The closing empty chunk is acknowledged too, with the count unchanged, which is why 450
  // appears twice.
  EXPECT_EQ(counts, (std::vector<std::uint32_t>{200, 400, 450, 450}));
}

TEST(V2Download, InflatesWhatTheSecondChannelCarried) {
  // Two grants must work and two failures must name their cause. The grant for an unknown service
  // is not reported as such: the download waits for a channel that never opens and ends in the
  // timeout.
  const struct {
    const char* name;
    std::function<void(SimGarmin&)> script;
    const char* error;
  } cases[] = {
      {"grant on 8216", [](SimGarmin&) {}, ""},
      {"grant on 16408", [](SimGarmin& s) { s.transfer_service = 16408; }, ""},
      {"file refused", [](SimGarmin& s) { s.file_status = 2; }, "File refused (status 2)"},
      {"a grant for an unknown service never opens the channel", [](SimGarmin& s) { s.transfer_service = 9999; },
       "Timeout waiting for BLE notification"},
  };
  const Bytes content = pattern(20000);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::LogCapture log;
    BleHarness h;
    auto sim = std::make_shared<SimGarmin>();
    // The listed size is that of the inflated content; what travels over the channel is the zlib
    // stream made from it.
    const Bytes entry = SimGarmin::entry_bytes(id1_at(1000), 77, "FIT_TYPE_4", 4, 20000);
    sim->files = {{entry, content}};
    c.script(*sim);
    const auto got = download(h, sim, parse_filesync_entry(entry));
    EXPECT_EQ(got.error, c.error);
    // The checks below describe a transfer that took place, so the refused cases end here.
    if (!got.error.empty()) continue;
    EXPECT_EQ(got.bytes, content);
    // The start packet names the transfer handle and the file handle.
    EXPECT_EQ(sim->raw_writes(), (std::vector<Bytes>{{0x07, 0x00, 0x00, 0x34, 0x12, 0x00, 0x00}}));
    // The channel is registered as 8216 even when the grant came on 16408: the grant's service is
    // accepted but doesn't change this request.
    EXPECT_EQ(sim->control_requests().back(), control_request(kControlRegister, 8216));
    // The first id in the log line is 1000 shifted up by 32 bits: 1000 * 4294967296 =
    // 4294967296000.
    const auto lines = log.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "[quorvane_lib::garmin::protocol][INFO] [garmin] FileSync download: id 4294967296000/77, "
                        "20000 B listed"),
              lines.end());
  }
}

// A zlib stream of `mebibytes` MiB of zero bytes. Deflating a gigabyte
// would take seconds, so one fully flushed block of a mebibyte (which stands
// on its own) is repeated, and the checksum is combined arithmetically.
Bytes zlib_of_zeros(std::size_t mebibytes) {
  // At least one block is always written, so mebibytes must be 1 or more for the result to match
  // its name.
  const Bytes block(std::size_t{1} << 20, 0);
  z_stream s{};
  deflateInit(&s, Z_BEST_COMPRESSION);
  auto run = [&s](const Bytes& input, int flush) {
    // Large enough for all the output of a single call, since deflate is called once per input and
    // not in a loop.
    Bytes out(compressBound(static_cast<uLong>(input.size())) + 64);
    // zlib reads the input through a pointer that isn't const, though it doesn't write to it.
    s.next_in = const_cast<Bytef*>(input.data());
    s.avail_in = static_cast<uInt>(input.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, flush);
    // avail_out is what remained free, so this cuts the buffer down to the bytes written.
    out.erase(out.end() - s.avail_out, out.end());
    return out;
  };
  // A full flush ends on a byte boundary and forgets the earlier data, so copies of this block can
  // follow each other without referring back.
  const Bytes first = run(block, Z_FULL_FLUSH);  // the 2-byte header, then the block
  Bytes tail = run({}, Z_FINISH);                 // the final empty block, then a checksum
  deflateEnd(&s);
  // These four bytes are the checksum of one block only; the one for the whole length replaces
  // them at the end.
  tail.erase(tail.end() - 4, tail.end());

  // The inner call, with no data, gives the starting value of the checksum.
  const uLong block_adler = adler32(adler32(0, nullptr, 0), block.data(), static_cast<uInt>(block.size()));
  uLong adler = block_adler;
  Bytes out = first;
  // Starts at 1 because the first block is already in place. Each copy leaves out the two header
  // bytes, which may occur only once in a stream.
  for (std::size_t i = 1; i < mebibytes; ++i) {
    out.insert(out.end(), first.begin() + 2, first.end());
    // Works out the checksum of two pieces from their own checksums and the second one's length,
    // without reading the zeros again.
    adler = adler32_combine(adler, block_adler, static_cast<z_off_t>(block.size()));
  }
  out.insert(out.end(), tail.begin(), tail.end());
  // zlib stores its checksum with the high byte first: 0x11223344 is appended as 0x11, 0x22, 0x33,
  // 0x44.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(adler >> shift));
  return out;
}

// A figure of /proc/self/status in KiB ("VmRSS", "VmHWM").
long status_kib(const std::string& key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    // The colon makes the key match as a whole word at the start of the line. stol skips the
    // blanks before the number and stops at the unit after it. A key that isn't found gives 0.
    if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
  }
  return 0;
}

TEST(V2Download, AZlibBombStopsAtTheLimit) {
  // Taken before the stream is built, so that the stream's own memory counts towards the growth as
  // well.
  const long before = status_kib("VmRSS");
  BleHarness h;
  auto sim = std::make_shared<SimGarmin>();
  const Bytes entry = SimGarmin::entry_bytes(id1_at(1000), 1, "FIT_TYPE_4", 4, 1000);
  // The third member is a ready stream that the watch sends as it is. It inflates to 1 GiB while
  // the entry lists 1000 bytes, so the limit must act on what is really produced and not on the
  // listed size.
  sim->files = {{entry, {}, zlib_of_zeros(1024)}};
  sim->transfer_packet = 8192;
  const auto got = download(h, sim, parse_filesync_entry(entry));
  // 67108864 bytes are 64 MiB. Memory may grow by 100 MiB at most, which leaves room for the
  // buffer but not for a gigabyte inflated first and measured later.
  EXPECT_EQ(got.error, "zlib inflate failed: inflated data exceeds 67108864 bytes");
  // The peak of the whole process, so an earlier test's higher peak hides
  // this one; it never makes this one look bigger.
  EXPECT_LT(status_kib("VmHWM") - before, 100 * 1024);
}

TEST(InflateZlib, RoundTripsAndNamesItsFailures) {
  const Bytes content = pattern(5000);
  EXPECT_EQ(*inflate_zlib(SimGarmin::zlib(content)), content);
  EXPECT_TRUE(inflate_zlib(SimGarmin::zlib({}))->empty());
  // A zlib header read as one big-endian number must be divisible by 31; 0x0102 is 258, which
  // leaves 10.
  EXPECT_EQ(inflate_zlib(Bytes{0x01, 0x02, 0x03}).error(), "zlib inflate failed: incorrect header check");
  const Bytes whole = SimGarmin::zlib(content);
  // Without its last ten bytes the stream never reaches its end, so running out of input must be
  // an error and not a shorter file.
  EXPECT_EQ(inflate_zlib(Bytes(whole.begin(), whole.end() - 10)).error(), "zlib inflate failed: buffer error");
  // Exactly the limit is still a file.
  const auto at_limit = inflate_zlib(zlib_of_zeros(64));
  ASSERT_TRUE(at_limit.ok()) << at_limit.error();
  EXPECT_EQ(at_limit->size(), kMaxDownload);
}

TEST(ReidentifyV2Dives, IdsAndRecordAddresses) {
  json::Value dives = json::Value::array();
  for (int i = 0; i < 3; ++i) {
    json::Value dive = json::Value::object();
    json::Value manifest = json::Value::object();
    manifest.push("id", "garmin-1-" + std::to_string(i));
    manifest.push("record_address_start", 5);
    dive.push("manifest", std::move(manifest));
    dives.push_back(std::move(dive));
  }
  // Something that isn't an object stands between the dives, so the array now has four elements
  // and the later dives have moved up by one.
  dives.as_array().insert(dives.as_array().begin() + 1, json::Value("not a dive"));
  reidentify_v2_dives(dives, 1, 2);
  const auto& list = dives.as_array();
  EXPECT_EQ(list[0].find("manifest")->find("id")->as_string(), "garmin2-00000000000000010000000000000002");
  EXPECT_EQ(list[1].as_string(), "not a dive");
  // The suffix is the position in the array, not a count of dives: this is the second dive, but it
  // stands at index 2. The element at index 0 has no suffix.
  EXPECT_EQ(list[2].find("manifest")->find("id")->as_string(), "garmin2-00000000000000010000000000000002-2");
  EXPECT_EQ(list[3].find("manifest")->find("id")->as_string(), "garmin2-00000000000000010000000000000002-3");
  const std::string address = json::write(*list[0].find("manifest")->find("record_address_start"), json::KeyOrder::Sorted);
  // The two ids as 8 bytes each, low byte first, and the same address for start and end.
  EXPECT_EQ(address, "[1,0,0,0,0,0,0,0,2,0,0,0,0,0,0,0]");
  EXPECT_EQ(json::write(*list[0].find("manifest")->find("record_address_end"), json::KeyOrder::Sorted), address);
  // The id and the start address were replaced in place and only the end address was added.
  // Appending them again would leave more than three members.
  EXPECT_EQ(list[0].find("manifest")->as_object().size(), 3u);

  // Empty manifests, so the ids must also be added where there was nothing to replace. Each half
  // is padded to 16 lower-case hex digits, and with nothing in between the suffixes run 1, 2.
  json::Value three = json::Value::array();
  for (int i = 0; i < 3; ++i) {
    json::Value dive = json::Value::object();
    dive.push("manifest", json::Value::object());
    three.push_back(std::move(dive));
  }
  reidentify_v2_dives(three, 0xAB, 0xCD);
  EXPECT_EQ(three.as_array()[0].find("manifest")->find("id")->as_string(), "garmin2-00000000000000ab00000000000000cd");
  EXPECT_EQ(three.as_array()[1].find("manifest")->find("id")->as_string(), "garmin2-00000000000000ab00000000000000cd-1");
  EXPECT_EQ(three.as_array()[2].find("manifest")->find("id")->as_string(), "garmin2-00000000000000ab00000000000000cd-2");
}

}  // namespace
}  // namespace quorvane::computers::garmin
