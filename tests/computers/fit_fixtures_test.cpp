// The FIT fixture files (written by tests/fit-sdk/make-fixtures.mjs, mostly
// with the FIT SDK's own encoder) through the whole import.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "computers/garmin/crc16.hpp"
#include "computers/garmin/fit_import.hpp"
#include "json/parse.hpp"
#include "json/write.hpp"
#include "qv_test_paths.hpp"

namespace quorvane::computers::garmin {
namespace {

std::string fixture(std::string_view name) { return std::string(QV_SOURCE_DIR) + "/tests/fixtures/fit/" + std::string(name); }

// Imports a fixture by its path and hands the answer back as parsed JSON. A gtest ASSERT needs a
// void function, so the checks here are EXPECTs and the function goes on after a failure. A failed
// import or parse then yields an empty array, and a caller that reads dive 0 without checking the
// size first fails at that point.
json::Value import(std::string_view name) {
  auto answer = import_fit_path(fixture(name));
  EXPECT_TRUE(answer.ok()) << name << ": " << answer.error();
  if (!answer.ok()) return json::Value::array();
  auto parsed = json::parse(*answer);
  EXPECT_TRUE(parsed.ok());
  return parsed.ok() ? std::move(parsed).value() : json::Value::array();
}

// "log"/"closing"/"dive_number" style paths into one imported dive.
std::string at(const json::Value& dives, std::size_t dive, std::initializer_list<std::string_view> path) {
  // The result is JSON text rather than a bare value: strings keep their quotes, and numbers show
  // their kind, so "41" is an integer and "12.0" a float. For {"log", "closing", "otu"} the loop
  // steps from the dive to log, to closing and to otu, then writes 12.0.
  const json::Value* v = &dives.as_array().at(dive);
  for (std::string_view key : path) {
    v = v->find(key);
    // An absent key gets a text of its own, so that it can't be mistaken for a key that holds
    // null, which is written as "null".
    if (v == nullptr) return "<missing>";
  }
  return json::write(*v);
}

// Looks at the first dive only. The results of find are dereferenced unchecked, so log, samples
// and the key must all be there.
std::string sample(const json::Value& dives, std::size_t i, std::string_view key) {
  const json::Value& samples = *dives.as_array().at(0).find("log")->find("samples");
  return json::write(*samples.as_array().at(i).find(key));
}

TEST(FitFixtures, OneDiveInOneLap) {
  const json::Value dives = import("one_dive_one_lap.fit");
  ASSERT_EQ(dives.as_array().size(), 1u);
  EXPECT_EQ(at(dives, 0, {"manifest", "id"}), R"("garmin-0-0")");
  EXPECT_EQ(at(dives, 0, {"manifest", "dive_number"}), "41");
  EXPECT_EQ(at(dives, 0, {"manifest", "max_depth"}), "23.7");
  EXPECT_EQ(at(dives, 0, {"manifest", "avg_depth"}), "14.2");
  EXPECT_EQ(at(dives, 0, {"manifest", "duration"}), "60");
  EXPECT_EQ(at(dives, 0, {"manifest", "computer_mode"}), R"("OC")");
  EXPECT_EQ(at(dives, 0, {"log", "closing", "product"}), R"("descent_mk3i")");
  EXPECT_EQ(at(dives, 0, {"log", "closing", "firmware_version"}), R"("7.25")");
  EXPECT_EQ(at(dives, 0, {"log", "closing", "serial_number"}), R"("3400001234")");
  EXPECT_EQ(at(dives, 0, {"log", "closing", "otu"}), "12.0");
  EXPECT_EQ(at(dives, 0, {"log", "opening", "gf_high"}), "70.0");
  EXPECT_EQ(at(dives, 0, {"log", "opening", "log_sample_rate_ms"}), "10000");
  // Positions are stored in semicircles, about 1e-7 degrees apart.
  EXPECT_NEAR(std::stod(at(dives, 0, {"log", "closing", "entry_lat"})), -33.8, 1e-7);
  EXPECT_NEAR(std::stod(at(dives, 0, {"log", "closing", "exit_lat"})), -33.794, 1e-7);
  // The whole array is compared as text, so an extra, missing or reordered event fails, and so
  // does a change in key order. Timestamps are seconds from the start of the dive.
  EXPECT_EQ(at(dives, 0, {"log", "events"}),
            R"([{"detail":null,"event_type":"timer","timestamp":0.0},)"
            R"({"detail":null,"event_type":"diveGasSwitched","timestamp":40.0}])");
  // Samples every 10 s; the switch to gas 1 (50 %) at 40 s.
  EXPECT_EQ(sample(dives, 3, "o2_percent"), "21.0");
  EXPECT_EQ(sample(dives, 4, "o2_percent"), "50.0");
  // Sample depths are ten times the metres of the manifest: 237.0 here against a max_depth of 23.7
  // above.
  EXPECT_EQ(sample(dives, 3, "depth"), "237.0");
  EXPECT_EQ(sample(dives, 3, "deco_ceiling"), "6.0");
  EXPECT_EQ(sample(dives, 3, "next_stop_or_ndl_time"), "3.0");
  EXPECT_EQ(sample(dives, 3, "avg_ppo2"), "126.0");
  EXPECT_EQ(sample(dives, 2, "next_stop_or_ndl_time"), "9.0");
}

TEST(FitFixtures, EachFileShowsItsCase) {
  const json::Value laps = import("three_laps.fit");
  ASSERT_EQ(laps.as_array().size(), 3u);
  // The lap's place in the file drives all three values. For k = 2 they are garmin-0-2, dive 102
  // and a surface interval of 59.0 * 2, written as "118.0".
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(at(laps, k, {"manifest", "id"}), fmt::format(R"("garmin-0-{}")", k));
    EXPECT_EQ(at(laps, k, {"manifest", "dive_number"}), std::to_string(100 + k));
    EXPECT_EQ(at(laps, k, {"log", "closing", "surface_interval_min"}), fmt::format("{:.1f}", 59.0 * k));
  }

  const json::Value no_lap = import("no_lap.fit");
  ASSERT_EQ(no_lap.as_array().size(), 1u);
  // The file's bottom_time of 58.5 s is the duration.
  EXPECT_EQ(at(no_lap, 0, {"manifest", "duration"}), "59");
  // The rounded value appears in the closing record too, there as a float and in the manifest as
  // an integer.
  EXPECT_EQ(at(no_lap, 0, {"log", "closing", "dive_length"}), "59.0");

  const json::Value no_summary = import("no_dive_summary.fit");
  // Without a summary the dive number and the maximum depth fall back to zero, while the average
  // depth is null, so a reader can tell only the last one as unknown.
  EXPECT_EQ(at(no_summary, 0, {"manifest", "dive_number"}), "0");
  EXPECT_EQ(at(no_summary, 0, {"manifest", "max_depth"}), "0.0");
  EXPECT_EQ(at(no_summary, 0, {"manifest", "avg_depth"}), "null");
  // Both files must give the same answer to the last character. A 12-byte header ends before bytes
  // 12 and 13, where the longer header keeps its CRC, so the import has to do without that check.
  EXPECT_EQ(json::write(import("header_12_bytes.fit")), json::write(no_summary));

  const json::Value ccr = import("ccr_diluent.fit");
  EXPECT_EQ(at(ccr, 0, {"manifest", "computer_mode"}), R"("CC")");
  // The helium of gas 1 is read under its cc key, while the oxygen of both gases is found under
  // the oc keys.
  EXPECT_EQ(at(ccr, 0, {"log", "opening", "gas_1_cc_he"}), "35.0");
  EXPECT_EQ(at(ccr, 0, {"log", "opening", "gas_1_oc_o2"}), "21.0");
  EXPECT_EQ(at(ccr, 0, {"log", "opening", "gas_0_oc_o2"}), "50.0");
  EXPECT_EQ(at(ccr, 0, {"log", "opening", "gas_count"}), "2");

  const json::Value events = import("events.fit");
  EXPECT_EQ(at(events, 0, {"log", "events"}),
            R"([{"detail":null,"event_type":"diveGasSwitched","timestamp":30.0},)"
            R"({"detail":"deco_ceiling_broken","event_type":"diveAlert","timestamp":40.0},)"
            R"({"detail":null,"event_type":"timer","timestamp":50.0}])");
  // The gas switch takes effect between these two samples: sample 2 still breathes 21 % oxygen,
  // sample 3 already 80 %.
  EXPECT_EQ(sample(events, 2, "o2_percent"), "21.0");
  EXPECT_EQ(sample(events, 3, "o2_percent"), "80.0");

  const json::Value compressed = import("compressed_timestamps.fit");
  EXPECT_EQ(at(compressed, 0, {"log", "closing", "dive_length"}), "7.0");
  EXPECT_EQ(compressed.as_array()[0].find("log")->find("samples")->as_array().size(), 4u);

  const json::Value developer = import("developer_fields.fit");
  EXPECT_EQ(developer.as_array()[0].find("log")->find("samples")->as_array().size(), 3u);

  const json::Value big_endian = import("big_endian.fit");
  EXPECT_EQ(sample(big_endian, 0, "depth"), "123.0");
  EXPECT_EQ(sample(big_endian, 1, "depth"), "235.0");
  // A value below zero shows that the sign survives the change of byte order, which the two depths
  // can't show.
  EXPECT_EQ(sample(big_endian, 0, "water_temp"), "-2.0");
}

// Reads in binary mode, since the CRCs below are worked out over these exact bytes. A file that
// can't be opened gives an empty vector.
std::vector<std::uint8_t> bytes_of(std::string_view name) {
  std::ifstream in(fixture(name), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FitFixtures, BrokenFilesAreRefusedWithTheDecodersText) {
  const auto header = bytes_of("bad_header_crc.fit");
  const auto data = bytes_of("bad_data_crc.fit");
  // The two CRC messages are built from the fixtures' own bytes, so no number has to be kept here
  // by hand. A stored CRC has its low byte first: 0x34, 0x12 reads as 0x1234. The header's CRC
  // covers its first 12 bytes; the data's CRC covers everything before the last two bytes, the
  // header included.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"developer_field_before_definition.fit", "developer field referenced before being defined"},
      {"bad_header_crc.fit",
       fmt::format("CRC value for header did not match, expected value {}, calculated value {}",
                   header[12] | (header[13] << 8), crc16(std::span(header).first(12)))},
      {"bad_data_crc.fit",
       fmt::format("CRC value for data did not match, expected value {}, calculated value {}",
                   data[data.size() - 2] | (data[data.size() - 1] << 8),
                   crc16(std::span(data).first(data.size() - 2)))},
      {"truncated.fit", "parser error: requires 10 more bytes"},
      {"trailing_bytes.fit", "3 bytes remain past expected EOF location"},
  };
  // The full text is compared, not just its beginning, because the user sees this text as it is.
  for (const auto& [name, error] : cases) EXPECT_EQ(import_fit_path(fixture(name)).error(), error) << name;
}

// The import writes its answer a sample at a time; it is the very text of
// the dive documents the device downloads build as trees.
TEST(FitFixtures, TheImportWritesWhatTheDocumentsHold) {
  for (const char* name : {"one_dive_one_lap.fit", "three_laps.fit", "no_lap.fit", "no_dive_summary.fit",
                           "ccr_diluent.fit", "events.fit", "developer_fields.fit", "compressed_timestamps.fit",
                           "big_endian.fit", "header_12_bytes.fit"}) {
    SCOPED_TRACE(name);
    const auto bytes = bytes_of(name);
    const auto summary = read_fit_summary(bytes);
    ASSERT_TRUE(summary.ok()) << summary.error();
    // 258 is 0x0102, so it fills two different bytes of the record address, where 0 would hide a
    // mistake in their order.
    for (const std::uint16_t file_index : {0, 258}) {
      EXPECT_EQ(imported_dives_text(*summary, file_index),
                json::write(fit_to_imported_dives(*summary, file_index), json::KeyOrder::Sorted));
    }
  }
  // No dives must still give a complete array, a case that text written piece by piece has to
  // handle on its own.
  EXPECT_EQ(imported_dives_text(FitFileSummary{}, 0), "[]");
}

}  // namespace
}  // namespace quorvane::computers::garmin
