/*
 * Checks the FIT decoder from raw bytes to named values, and the errors it gives for damaged
 * input. A test assembles a file with FitBuilder, runs it through decode_all, which gathers what
 * decode_fit hands to its callback, and looks fields up by name. Broken input goes through
 * failure, which boils the result down to one string. The offsets in the damage cases depend on
 * the layout made by one_record_file, so changing that helper moves them.
 */
#include "computers/garmin/fit_decoder.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "computers/fit_builder.hpp"
#include "computers/garmin/crc16.hpp"

namespace quorvane::computers::garmin {
namespace {

using testing::FitBuilder;
using namespace quorvane::testing;

struct Decoded {
  std::string kind;
  std::vector<std::pair<std::string, FitValue>> fields;

  // Gives the first field of that name, or nullptr when there is none. The pointer refers into
  // fields, so it must not outlive this object.
  const FitValue* get(std::string_view name) const {
    for (const auto& [n, v] : fields) {
      if (n == name) return &v;
    }
    return nullptr;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& f : fields) out.push_back(f.first);
    return out;
  }
};

// Messages gathered before an error are dropped: decode_fit can call back many times and still
// fail later, as the message limit test shows.
Result<std::vector<Decoded>> decode_all(const std::vector<std::uint8_t>& bytes) {
  std::vector<Decoded> out;
  const Status status = decode_fit(bytes, [&](const FitMessage& m) {
    Decoded d;
    d.kind = std::string(m.kind);
    for (const FitField& f : m.fields) d.fields.emplace_back(std::string(f.name), f.value);
    out.push_back(std::move(d));
  });
  if (!status.ok()) return Error{status.error()};
  return out;
}

std::string failure(const std::vector<std::uint8_t>& bytes) {
  auto r = decode_all(bytes);
  return r.ok() ? "decoded" : r.error();
}

// With the default 14-byte header the definition starts at offset 14: architecture at 16, field
// count at 19, then three bytes for each of the two fields, with the first base type at 22. The
// data message starts at 26, and its 8 value bytes are followed by a 2-byte CRC, 37 bytes in all.
std::vector<std::uint8_t> one_record_file(std::size_t header = 14) {
  FitBuilder fit;
  fit.message(20, {fit_timestamp(1700000000), fit_u32(92, 23700)});
  return fit.finish(header);
}

TEST(FitCrc, MatchesTheFormatsHeaderExample) {
  const std::vector<std::uint8_t> header = {0x0E, 0x10, 0xD9, 0x07, 0x00, 0x00, 0x00, 0x00, 0x2E, 0x46, 0x49, 0x54};
  EXPECT_EQ(crc16(header), 0x3391);
}

TEST(FitDecoder, ReadsScaledValuesTimestampsAndNames) {
  FitBuilder fit;
  // Depth is scaled as 23700 / 1000 = 23.7 and po2 as 126 / 100 = 1.26, while temperature is
  // unscaled and keeps its sign as an int64.
  fit.message(20, {fit_timestamp(1700000000), fit_u32(92, 23700), fit_s8(13, -2), fit_field(129, 0x02, {126})});
  fit.message(21, {fit_timestamp(1700000060), fit_enum(0, 56), fit_u32(3, 9)});
  fit.message(259, {fit_u16(254, 1), fit_u8(1, 21), fit_u8(0, 35), fit_enum(2, 1), fit_enum(3, 1)});
  auto messages = decode_all(fit.finish());
  ASSERT_TRUE(messages.ok()) << messages.error();
  ASSERT_EQ(messages->size(), 3u);

  const Decoded& record = (*messages)[0];
  EXPECT_EQ(record.kind, "record");
  // FIT counts seconds from its own epoch, 631065600 seconds after the Unix one. FitTimestamp
  // holds that raw count, and fit_value_number adds the difference back.
  EXPECT_EQ(*record.get("timestamp"), FitValue(FitTimestamp{1700000000 - 631065600}));
  EXPECT_EQ(fit_value_number(*record.get("timestamp")), 1700000000.0);
  EXPECT_EQ(*record.get("depth"), FitValue(23.7));
  EXPECT_EQ(*record.get("temperature"), FitValue(std::int64_t{-2}));
  EXPECT_EQ(*record.get("po2"), FitValue(1.26));

  // The dive_alert sub-field follows the fields and keeps `data` beside it.
  const Decoded& event = (*messages)[1];
  EXPECT_EQ(event.names(), (std::vector<std::string>{"timestamp", "event", "data", "dive_alert"}));
  EXPECT_EQ(*event.get("event"), FitValue(std::string("dive_alert")));
  EXPECT_EQ(*event.get("data"), FitValue(std::uint64_t{9}));
  EXPECT_EQ(*event.get("dive_alert"), FitValue(std::string("deco_ceiling_broken")));

  const Decoded& gas = (*messages)[2];
  EXPECT_EQ(gas.kind, "dive_gas");
  EXPECT_EQ(*gas.get("status"), FitValue(std::string("enabled")));
  EXPECT_EQ(*gas.get("mode"), FitValue(std::string("closed_circuit_diluent")));
}

TEST(FitDecoder, NamesKnownGarminProductsAndKeepsOthersAsNumbers) {
  FitBuilder fit;
  // Descent Mk3i (4223) is in the table; 65000 is not; a manufacturer other
  // than Garmin gives no sub-field at all.
  fit.message(0, {fit_u16(1, 1), fit_u16(2, 4223)});
  // Manufacturer and product are fields 2 and 4 here, but 1 and 2 in message 0.
  fit.message(23, {fit_u16(2, 1), fit_u16(4, 65000)});
  fit.message(23, {fit_u16(2, 263), fit_u16(4, 4223)});
  auto messages = decode_all(fit.finish());
  ASSERT_TRUE(messages.ok()) << messages.error();
  EXPECT_EQ(*(*messages)[0].get("garmin_product"), FitValue(std::string("descent_mk3i")));
  EXPECT_EQ(*(*messages)[1].get("garmin_product"), FitValue(std::uint64_t{65000}));
  EXPECT_EQ((*messages)[2].get("garmin_product"), nullptr);
  EXPECT_EQ(*(*messages)[2].get("product"), FitValue(std::uint64_t{4223}));
}

TEST(FitDecoder, LeavesOutInvalidValuesAndPassesUnknownFieldsThrough) {
  FitBuilder fit;
  // 0xFFFFFFFF marks a u32 as invalid, and zero does so for the z types. Such a field vanishes
  // from the message instead of arriving empty, so four fields leave two names.
  fit.message(20, {fit_timestamp(1700000000), fit_u32(92, 0xFFFFFFFF), fit_u8(200, 7), fit_u32z(3, 0)});
  fit.message(999, {fit_u8(1, 5)});
  auto messages = decode_all(fit.finish());
  ASSERT_TRUE(messages.ok()) << messages.error();
  EXPECT_EQ((*messages)[0].names(), (std::vector<std::string>{"timestamp", "unknown_field_200"}));
  EXPECT_EQ((*messages)[1].kind, "unknown_message_999");
  EXPECT_EQ(*(*messages)[1].get("unknown_field_1"), FitValue(std::uint64_t{5}));
}

TEST(FitDecoder, ReadsTextAsUtf8AndArrays) {
  FitBuilder fit;
  // Base type 0x84 is a 16-bit unsigned integer, whose invalid value is 0xFFFF. Inside an array
  // that element becomes an empty FitValue, so the 3 keeps its place at index 2.
  fit.message(23, {fit_string(27, "Descent\xC3\xA9", 16), fit_field(200, 0x84, {1, 0xFFFF, 3})});
  // 0xFF can't occur in UTF-8. It is replaced by U+FFFD, the bytes EF BF BD, rather than failing
  // the file.
  fit.message(23, {fit_string(27, "bad\xFF")});
  auto messages = decode_all(fit.finish());
  ASSERT_TRUE(messages.ok()) << messages.error();
  EXPECT_EQ(*(*messages)[0].get("product_name"), FitValue(std::string("Descent\xC3\xA9")));
  EXPECT_EQ(*(*messages)[0].get("unknown_field_200"),
            FitValue(FitValue::Array{FitValue(std::uint64_t{1}), FitValue(), FitValue(std::uint64_t{3})}));
  EXPECT_EQ(*(*messages)[1].get("product_name"), FitValue(std::string("bad\xEF\xBF\xBD")));
}

TEST(FitDecoder, ReadsBigEndianDefinitionsAndShortHeaders) {
  FitBuilder fit;
  fit.message(20, {fit_timestamp(1700000000), fit_u32(92, 12345)}, 3, true);
  for (std::size_t header : {12u, 14u}) {
    auto messages = decode_all(fit.finish(header));
    ASSERT_TRUE(messages.ok()) << messages.error();
    EXPECT_EQ((*messages)[0].kind, "record");
    EXPECT_EQ(*(*messages)[0].get("depth"), FitValue(12.345));
  }
}

// A compressed header carries five bits of time. 31 is above 30, so it means one second later; 2
// is below, so the 32-second window has rolled over and the time is 32 + 2 - 30 = 4 seconds on; 5
// gives 7. The remainder in base is taken in FIT time, since the offsets refer to its low bits.
TEST(FitDecoder, FillsCompressedTimestampsFromTheLastFullOne) {
  // Full timestamp ...30 (low five bits 30), then offsets 31, 2 (rolled over)
  // and 5.
  const std::int64_t base = 1700000000 - ((1700000000 - 631065600) % 32) + 30;
  FitBuilder fit;
  fit.message(20, {fit_timestamp(base), fit_u32(92, 1000)});
  // This layout has no timestamp field, so the times checked below must come from the headers.
  // Compressed headers have two bits for the local type, which limits it to 0 to 3.
  fit.define(1, 20, {fit_u32(92, 0)});
  fit.data(1, {fit_u32(92, 2000)}, false, {}, 31);
  fit.data(1, {fit_u32(92, 3000)}, false, {}, 2);
  fit.data(1, {fit_u32(92, 4000)}, false, {}, 5);
  auto messages = decode_all(fit.finish());
  ASSERT_TRUE(messages.ok()) << messages.error();
  std::vector<double> times;
  for (const Decoded& m : *messages) times.push_back(*fit_value_number(*m.get("timestamp")) - base);
  EXPECT_EQ(times, (std::vector<double>{0, 1, 4, 7}));
}

TEST(FitDecoder, ReadsDeveloperFieldsByTheirDescription) {
  FitBuilder fit;
  // Order matters: message 207 announces developer index 0, then 206 describes its field 7 as a
  // 16-bit value named heart_beat. The record after them can then be read, with 0x34, 0x12 as
  // little-endian 0x1234.
  fit.message(207, {fit_u8(3, 0)});
  fit.message(206, {fit_u8(0, 0), fit_u8(1, 7), fit_u8(2, 0x84), fit_string(3, "heart_beat")});
  fit.message(20, {fit_timestamp(1700000000)}, 0, false, {{7, 0, {0x34, 0x12}}});
  auto messages = decode_all(fit.finish());
  ASSERT_TRUE(messages.ok()) << messages.error();
  EXPECT_EQ(*messages->back().get("heart_beat"), FitValue(std::uint64_t{0x1234}));

  // Without a description the field has no name or type, and the whole file is refused instead of
  // the field being skipped.
  FitBuilder early;
  early.message(20, {fit_timestamp(1700000000)}, 0, false, {{7, 0, {0x34, 0x12}}});
  EXPECT_EQ(failure(early.finish()), "developer field referenced before being defined");
}

std::vector<std::uint8_t> with_byte(std::vector<std::uint8_t> bytes, std::size_t at, std::uint8_t value) {
  bytes.at(at) = value;
  return bytes;
}

TEST(FitDecoder, RefusesBrokenFilesWithTheirReason) {
  const std::vector<std::uint8_t> good = one_record_file();
  // The header CRC covers the first 12 bytes; the data CRC covers everything before itself, the
  // header included.
  const std::uint16_t header_crc = crc16(std::span(good).first(12));
  const std::uint16_t data_crc = crc16(std::span(good).first(good.size() - 2));
  std::vector<std::uint8_t> trailing = good;
  trailing.push_back(0);
  trailing.push_back(0);
  std::vector<std::uint8_t> truncated(good.begin(), good.end() - 3);
  const std::string text = "Hello, this is not a dive\n";

  struct Case {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::string error;
  };
  // In the CRC messages the expected value is the stored one. Adding 1 to the low header CRC byte
  // matches header_crc + 1 only while that byte isn't 0xFF. The last three cases damage bytes the
  // data CRC covers, so the CRCs are recomputed to let the intended error come through. The text
  // is 26 bytes long, enough to pass the 12-byte minimum and fail on its first byte instead.
  const std::vector<Case> cases = {
      {"empty", {}, "parser error: requires 12 more bytes"},
      {"text", std::vector<std::uint8_t>(text.begin(), text.end()), "parser error: 'header size' at position: 0x0"},
      {"short header", std::vector<std::uint8_t>(good.begin(), good.begin() + 9), "parser error: requires 5 more bytes"},
      {"no .FIT", with_byte(good, 9, 'f'), "parser error: 'file type' at position: 0x8"},
      {"header crc", with_byte(good, 12, static_cast<std::uint8_t>(header_crc + 1)),
       fmt::format("CRC value for header did not match, expected value {}, calculated value {}", header_crc + 1,
                   header_crc)},
      {"data crc", with_byte(good, good.size() - 1, static_cast<std::uint8_t>((data_crc >> 8) ^ 1)),
       fmt::format("CRC value for data did not match, expected value {}, calculated value {}", data_crc ^ 0x100,
                   data_crc)},
      {"truncated", truncated, "parser error: requires 3 more bytes"},
      {"trailing", trailing, "2 bytes remain past expected EOF location"},
      {"undefined local type", fit_with_valid_crcs(with_byte(good, 26, 0x05)),
       "No definition found for local message number 5 at position 0x1a"},
      {"architecture", fit_with_valid_crcs(with_byte(good, 16, 2)), "parser error: 'architecture' at position: 0x10"},
      {"base type", fit_with_valid_crcs(with_byte(good, 22, 0x1F)), "parser error: 'base type' at position: 0x16"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure(c.bytes), c.error) << c.name;
}

TEST(FitDecoder, AcceptsAZeroHeaderCrc) {
  std::vector<std::uint8_t> bytes = one_record_file();
  bytes[12] = 0;
  bytes[13] = 0;
  // Bytes 12 and 13 lie within the data CRC's range, so it must be redone after zeroing them, and
  // stored low byte first.
  const std::uint16_t data = crc16(std::span(bytes).first(bytes.size() - 2));
  bytes[bytes.size() - 2] = data & 0xFF;
  bytes[bytes.size() - 1] = data >> 8;
  EXPECT_TRUE(decode_all(bytes).ok());
}

TEST(FitDecoder, StopsAfterTheMessageLimit) {
  // A definition without fields makes every data message one byte long.
  FitBuilder fit;
  fit.define(0, 20, {});
  fit.raw(std::vector<std::uint8_t>(kFitMessageLimit + 1, 0x00));
  std::uint64_t seen = 0;
  const Status status = decode_fit(fit.finish(), [&](const FitMessage&) { ++seen; });
  // The offset is that of the first message too many: 14 header bytes, 6 for the empty definition,
  // then one for each accepted message. The callback has already run for the accepted ones, and
  // the definition doesn't count towards the limit.
  EXPECT_EQ(status.error(), fmt::format("parser error: 'message limit' at position: 0x{:x}", 14 + 6 + kFitMessageLimit));
  EXPECT_EQ(seen, kFitMessageLimit);
}

TEST(FitValueText, WritesEachKindPlainly) {
  EXPECT_EQ(fit_value_text(FitValue(std::string("timer"))), "timer");
  EXPECT_EQ(fit_value_text(FitValue(std::uint64_t{57})), "57");
  EXPECT_EQ(fit_value_text(FitValue(std::int64_t{-3})), "-3");
  EXPECT_EQ(fit_value_text(FitValue(7.25)), "7.25");
  // Whole doubles are written without a decimal part, and text isn't parsed as a number even when
  // it looks like one.
  EXPECT_EQ(fit_value_text(FitValue(7.0)), "7");
  EXPECT_EQ(fit_value_number(FitValue(std::string("7"))), std::nullopt);
  EXPECT_EQ(fit_value_number(FitValue()), std::nullopt);
}

}  // namespace
}  // namespace quorvane::computers::garmin
