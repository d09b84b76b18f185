// Log records of a Shearwater dive as JSON objects.
#include "computers/shearwater/log_record.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "computers/ble_client.hpp"
#include "json/write.hpp"

namespace quorvane::computers::shearwater {
namespace {

// A record of `type` with `bytes` written at `offset`, zero elsewhere.
LogRecord record(std::uint8_t type, std::initializer_list<std::pair<std::size_t, Bytes>> bytes = {}) {
  // Value-initialised, so a byte that a case does not set reads as zero. The type goes into byte
  // 0, and offsets count from there, so the payload starts at 1.
  LogRecord r{};
  r[0] = type;
  for (const auto& [offset, values] : bytes) {
    // No range check is made here: an offset plus the number of its values must stay within the
    // record's 32 bytes. Where two pairs overlap, the later one wins.
    for (std::size_t i = 0; i < values.size(); ++i) r[offset + i] = values[i];
  }
  return r;
}

// Sorted keys make the expected text independent of the order in which the parser adds members.
std::string text(const json::Value& v) { return json::write(v, json::KeyOrder::Sorted); }
// Returns the member as JSON text, so strings keep their quotes. A missing member gives absent
// without quotes, which differs from a member that is present with the value null.
std::string member(const json::Value& v, std::string_view key) {
  const json::Value* m = v.find(key);
  return m == nullptr ? "absent" : json::write(*m);
}

TEST(LogRecord, SubSampleGroupsStopAtTheFirstEmptySlot) {
  // A record without samples still has the array, only empty.
  EXPECT_EQ(text(parse_log_record(record(2))), R"({"log_type":2,"sub_samples":[]})");
  // Slots start at byte 1 and lie eight bytes apart. In the first, 0x0064 is depth 100, 0x010E is
  // 270, 0xFF9C is -100 as a signed 16-bit number and 0x2A is 42. The third slot, at 17, stays
  // zero, so the depth of 1 in bytes 25 and 26 must not appear.
  const auto group = parse_log_record(record(2, {{1, {0x00, 0x64, 0x01, 0x0E, 0xFF, 0x9C, 0x2A}},
                                                 {9, {0x00, 0x65}},
                                                 {24, {0x00, 0x00, 0x01}}}));
  EXPECT_EQ(text(group),
            R"({"log_type":2,"sub_samples":[)"
            R"({"ascent_rate_mbar_min":-100,"battery_x10":42,"depth_mbar":100,"log_type":2,"temp_x10":270},)"
            R"({"ascent_rate_mbar_min":0,"battery_x10":0,"depth_mbar":101,"log_type":2,"temp_x10":0}]})");
}

TEST(LogRecord, SampleStatusBitsAreBooleans) {
  // 0x0190 is 400 and 0x05AA is 1450. The status byte 0x21 has bits 0 and 5 set, which must turn
  // on exactly two of the six flags.
  const auto sample = parse_log_record(record(1, {{1, {0x01, 0x90}}, {12, {0x21}}, {30, {0x05, 0xAA}}}));
  EXPECT_EQ(member(sample, "depth"), "400");
  EXPECT_EQ(member(sample, "sac"), "1450");
  EXPECT_EQ(member(sample, "status_gas_switch_needed"), "true");
  EXPECT_EQ(member(sample, "status_bailout_ccr"), "true");
  for (auto key : {"status_external_ppo2", "status_high_setpoint", "status_sc_mode", "status_open_circuit"}) {
    EXPECT_EQ(member(sample, key), "false") << key;
  }
  EXPECT_EQ(sample.as_object().size(), 29u);  // log_type, 22 fields, 6 status bits
}

// One field is set per case. Signed values wrap, as 0xFFFFFE20 gives -480, and three-byte numbers
// are big-endian, as 0x010203 gives 66051. The name byte 0xE9 becomes two bytes of UTF-8, and
// serials keep their leading zeros. An unlisted product gives null, while an unlisted language,
// mode or battery gives Unknown.
TEST(LogRecord, ReadsSignedNamesAndTables) {
  struct Case {
    LogRecord r;
    std::string key;
    std::string value;
  };
  const Case cases[] = {
      {record(21, {{26, {0xFF, 0xFF, 0xFE, 0x20}}}), "timezone_offset", "-480"},
      {record(21, {{31, {11}}}), "language", R"("Polish")"},
      {record(21, {{31, {12}}}), "language", R"("Unknown")"},
      {record(22, {{20, {0x41, 0xE9}}}), "ai_t1_name", "\"A\xC3\xA9\""},
      {record(22, {{10, {0x01, 0x02, 0x03}}}), "depth_alert", "66051"},
      {record(255, {{13, {6}}}), "product", R"("Perdix AI")"},
      {record(255, {{13, {0}}}), "product", R"("Pursuit")"},
      {record(255, {{13, {1}}}), "product", "null"},
      {record(255, {{13, {12}}}), "product", "null"},
      {record(255, {{2, {0x12, 0xAB, 0xCD, 0xEF}}}), "serial_number", R"("12abcdef")"},
      {record(20, {{1, {9}}}), "computer_mode", R"("Unknown")"},
      {record(20, {{1, {9}}}), "computer_mode_id", "9"},
      {record(20, {{1, {6}}}), "computer_mode", R"("OC Rec")"},
      {record(20, {{9, {5}}}), "battery_type", R"("3.7V Li-Ion")"},
      {record(20, {{9, {6}}}), "battery_type", R"("Unknown")"},
      {record(17, {{18, {0x00, 0x0A, 0xFF, 0x01}}}), "serial_number", R"("000aff01")"},
      {record(21, {{1, {0x0A, 0x1B, 0x2C}}}), "ai_t1_serial", R"("0a1b2c")"},
      {record(16, {{12, {0x69, 0x3A, 0x5B, 0x24}}}), "dive_start", "1765432100"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(member(parse_log_record(c.r), c.key), c.value) << c.key;
  }
}

TEST(LogRecord, ClosingRecordsChangeTheirOpeningLayout) {
  const auto opening = parse_log_record(record(16, {{2, {0x00, 0x2A}}, {4, {30, 70}}}));
  EXPECT_EQ(member(opening, "gf_low"), "30");
  // Bytes 4 and 5 held the two gradient factors in the opening record; here they are one number,
  // 0x0191 or 401. The three bytes 0x000A8C make 2700.
  const auto closing = parse_log_record(record(32, {{2, {0x00, 0x2A}}, {4, {0x01, 0x91}}, {6, {0x00, 0x0A, 0x8C}},
                                                    {12, {0x00, 0x00, 0x01, 0x00}}, {20, {21}}}));
  EXPECT_EQ(member(closing, "log_type"), "32");
  EXPECT_EQ(member(closing, "dive_number"), "42");
  EXPECT_EQ(member(closing, "max_depth_x10"), "401");
  EXPECT_EQ(member(closing, "dive_length"), "2700");
  EXPECT_EQ(member(closing, "dive_end"), "256");
  EXPECT_EQ(member(closing, "gas_0_oc_o2"), "21");
  for (auto gone : {"gf_low", "gf_high", "depth_units", "dive_start", "surface_time"}) {
    EXPECT_EQ(member(closing, gone), "absent") << gone;
  }
  // Five members go, and max_depth_x10, dive_length and dive_end come in.
  EXPECT_EQ(closing.as_object().size(), opening.as_object().size() - 5 + 3);

  const auto rates = parse_log_record(record(33, {{22, {0x00, 0x37}}, {28, {0x01, 0x00}}}));
  EXPECT_EQ(member(rates, "max_descent_rate"), "55");
  EXPECT_EQ(member(rates, "avg_ascent_rate"), "256");
  EXPECT_EQ(member(parse_log_record(record(35, {{24, {0x00, 0xAA}}})), "min_rct"), "170");
  EXPECT_EQ(member(parse_log_record(record(37, {{19, {0x00, 0x00, 0x05, 0x91}}})), "last_avg_sac_x100"), "1425");
  // 34, 36, 38 and 39 are their opening layouts under their own type.
  const auto c38 = parse_log_record(record(38));
  // Compares the number of members, not their names.
  EXPECT_EQ(c38.as_object().size(), parse_log_record(record(22)).as_object().size());
  EXPECT_EQ(member(c38, "log_type"), "38");
}

TEST(LogRecord, OnlyBookmarkEventsCarryHeadingAndTag) {
  // The heading is a four-byte number: 1 * 256 + 14 is 270.
  const auto bookmark = parse_log_record(record(48, {{1, {38}}, {4, {0, 0, 1, 0}}, {8, {0, 0, 1, 14}}, {12, {0, 0, 0, 2}}}));
  EXPECT_EQ(text(bookmark), R"({"compass_heading":270,"event_type":38,"log_type":48,"tag_type":2,"timestamp":256})");
  // Byte 8 is set here too, but event 5 must drop it instead of reporting a heading.
  EXPECT_EQ(text(parse_log_record(record(48, {{1, {5}}, {8, {1}}}))), R"({"event_type":5,"log_type":48,"timestamp":0})");
}

TEST(LogRecord, OtherTypesKeepTheirRawBytes) {
  for (std::uint8_t type : {0, 3, 24, 40, 100, 224, 254}) {
    const auto other = parse_log_record(record(type, {{31, {0xAB}}}));
    // Stops the test before the lookup below dereferences a missing member. The cast prints the
    // type as a number, since a uint8_t would print as a character.
    ASSERT_EQ(other.as_object().size(), 2u) << int(type);
    const std::string raw = other.find("raw")->as_string();
    EXPECT_EQ(raw.size(), 64u);
    // The hex text covers the whole record, so it begins with the type byte and ends with byte 31.
    EXPECT_EQ(raw.substr(0, 2), fmt::format("{:02x}", type));
    EXPECT_EQ(raw.substr(62), "ab");
  }
  EXPECT_EQ(text(parse_log_record(record(225, {{1, {0x01, 0x00}}, {7, {0x0A, 0x8C}}}))),
            R"({"ai_t3_data":256,"ai_t4_data":0,"log_type":225,"xccr_hp_dil_psi":0,"xccr_hp_o2_psi":2700})");
}

}  // namespace
}  // namespace quorvane::computers::shearwater
