// DiveLogCheck on the fixture dive and on changes of it: what a dive may
// hold passes, what cannot be the dive the computer recorded is refused
// with what disagreed.
#include "computers/shearwater/dive_check.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ble/sim_shearwater.hpp"
#include "computers/shearwater/log_record.hpp"

namespace quorvane::computers::shearwater {
namespace {

using Records = std::vector<Bytes>;

// Where the fixture dive keeps its records: opening records 0 to 7, then
// samples, events and sub-samples, closing records 0 to 7 and the final one.
constexpr std::size_t kOpening = 0;
constexpr std::size_t kFirstSample = 8;
constexpr std::size_t kClosing = 320;
constexpr std::size_t kFinal = 328;

// The dive: 271 samples 10 s apart (and 27 sub-sample groups), 2,700 s long,
// 40.1 m deep, on trimix 21/35 in OC Tec mode; the computer ends a dive 60 s
// after surfacing.
const Records& fixture() {
  static const Records records = testing::read_hex_records("dive.hex");
  return records;
}

std::string verdict(const Records& records) {
  DiveLogCheck check;
  for (const Bytes& r : records) {
    LogRecord record{};
    std::copy(r.begin(), r.end(), record.begin());
    check.add(parse_log_record(record));
  }
  const Status status = check.finish();
  return status.ok() ? std::string() : status.error();
}

// Writes `value` big-endian into `size` bytes at `offset` of record `index`.
void set(Records& records, std::size_t index, std::size_t offset, std::size_t size, std::uint64_t value) {
  for (std::size_t i = 0; i < size; ++i) {
    records.at(index).at(offset + size - 1 - i) = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

std::size_t index_of_sample(const Records& records, std::size_t n) {
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (records[i][0] == 1 && n-- == 0) return i;
  }
  return records.size();
}

// Every sample of `records` from the `from`th on dropped.
Records without_samples_from(Records records, std::size_t from) {
  std::size_t n = 0;
  std::erase_if(records, [&](const Bytes& r) { return r[0] == 1 && n++ >= from; });
  return records;
}

struct Case {
  const char* name;
  std::function<void(Records&)> change;
  const char* answer;  // empty: the dive passes
};

void run(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Records records = fixture();
    c.change(records);
    EXPECT_EQ(verdict(records), c.answer);
  }
}

TEST(DiveLogCheck, TheFixtureDiveIsADive) { EXPECT_EQ(verdict(fixture()), ""); }

// The values a dive computer can write, at their edges, and past them.
TEST(DiveLogCheck, ValuesNoComputerRecordsAreRefused) {
  const std::size_t sample = kFirstSample;  // sample 1, at the surface
  run({
      {"400 m", [&](Records& r) { set(r, sample, 1, 2, 4000); set(r, kClosing, 4, 2, 4000); }, ""},
      {"400.1 m", [&](Records& r) { set(r, sample, 1, 2, 4001); },
       "Dive download corrupted: sample 1 reads a depth of 400.1 m, deeper than any dive computer measures"},
      {"1,000 ft in a dive logged in feet",
       [&](Records& r) {
         set(r, kOpening, 8, 1, 1);
         set(r, sample, 1, 2, 10000);
         set(r, kClosing, 4, 2, 10000);
       },
       ""},
      {"1,312.4 ft", [&](Records& r) { set(r, kOpening, 8, 1, 1); set(r, sample, 1, 2, 13124); },
       "Dive download corrupted: sample 1 reads a depth of 1312.4 ft, deeper than any dive computer measures"},
      {"ice water at -2 degrees", [&](Records& r) { set(r, sample, 14, 1, 0xFE); }, ""},
      {"-30 degrees", [&](Records& r) { set(r, sample, 14, 1, 0xE2); }, ""},
      {"-31 degrees", [&](Records& r) { set(r, sample, 14, 1, 0xE1); },
       "Dive download corrupted: sample 1 reads a water temperature of -31 degrees, which no water has"},
      {"71 degrees", [&](Records& r) { set(r, sample, 14, 1, 71); },
       "Dive download corrupted: sample 1 reads a water temperature of 71 degrees, which no water has"},
      {"100 degrees in a dive logged in Fahrenheit", [&](Records& r) { set(r, kOpening + 4, 19, 1, 1); set(r, sample, 14, 1, 100); },
       ""},
      {"a sub-sample at 20.5 degrees below zero", [&](Records& r) { set(r, 18, 3, 2, 0x10000 - 205); }, ""},
      {"a sub-sample at 75.0 degrees", [&](Records& r) { set(r, 18, 3, 2, 750); },
       "Dive download corrupted: a sub-sample reads a water temperature of 75.0 degrees, which no water has"},
      {"a sub-sample at 50,000 mbar", [&](Records& r) { set(r, 18, 1, 2, 50000); },
       "Dive download corrupted: a sub-sample reads a pressure of 50000 mbar, deeper than any dive computer "
       "measures"},
      {"a ppO2 of 1.36 bar at the surface", [&](Records& r) { set(r, sample, 7, 1, 136); }, ""},
      {"a ppO2 of 1.37 bar at the surface", [&](Records& r) { set(r, sample, 7, 1, 137); },
       "Dive download corrupted: sample 1 reads a ppO2 of 1.37 bar at 0.0 m, more than the water's pressure there"},
      {"a ppO2 of 2.55 bar at 40 m", [&](Records& r) { set(r, index_of_sample(r, 150), 7, 1, 255); }, ""},
      {"a closing gas of 50 % oxygen and 51 % helium", [&](Records& r) { set(r, kClosing, 31, 1, 51); },
       "Dive download corrupted: the closing records' open-circuit gas 2 holds 50 % oxygen and 51 % helium, more "
       "than a whole gas"},
  });
}

// A gas breathed on open circuit is one the computer holds, at the start of
// the dive or at its end (a gas may be changed during the dive).
TEST(DiveLogCheck, AnOpenCircuitSampleBreathesAGasTheComputerHolds) {
  const std::size_t sample = index_of_sample(fixture(), 100);
  run({
      {"oxygen, gas 3", [&](Records& r) { set(r, sample, 8, 2, 0x6400); }, ""},
      {"a gas set during the dive", [&](Records& r) { set(r, sample, 8, 2, 0x1E1E); set(r, kClosing, 23, 1, 30); set(r, kClosing + 1, 2, 1, 30); }, ""},
      {"18/45, held nowhere", [&](Records& r) { set(r, sample, 8, 2, 0x122D); },
       "Dive download corrupted: sample 101 breathes 18/45 on open circuit, a gas the computer does not hold"},
      {"18/45 on the loop", [&](Records& r) { set(r, sample, 8, 2, 0x122D); set(r, sample, 12, 1, 0); }, ""},
      {"18/45 in gauge mode", [&](Records& r) { set(r, sample, 8, 2, 0x122D); set(r, kOpening + 4, 1, 1, 2); set(r, kClosing + 4, 1, 1, 2); }, ""},
  });
}

// The opening records, the closing records and the final record write what
// cannot change during a dive twice or three times.
TEST(DiveLogCheck, WhatCannotChangeDuringADiveIsTheSameThroughout) {
  run({
      {"dive number", [](Records& r) { set(r, kClosing, 3, 1, 0x8F); },
       "Dive download corrupted: the closing record 0's dive number (143) differs from the opening records' (142)"},
      {"firmware, final record", [](Records& r) { set(r, kFinal, 10, 1, 0x59); },
       "Dive download corrupted: the final record's firmware version (89) differs from the opening records' (88)"},
      {"serial number", [](Records& r) { set(r, kClosing + 1, 21, 1, 0xEE); },
       "Dive download corrupted: the closing record 1's serial number (\"12abcdee\") differs from the opening "
       "records' (\"12abcdef\")"},
      {"log version", [](Records& r) { set(r, kFinal, 12, 1, 13); },
       "Dive download corrupted: the final record's log version (13) differs from the opening records' (12)"},
      {"sample interval", [](Records& r) { set(r, kClosing + 5, 23, 2, 5000); },
       "Dive download corrupted: the closing record 5's sample interval (5000) differs from the opening records' "
       "(10000)"},
      {"surface pressure", [](Records& r) { set(r, kClosing + 1, 16, 2, 1012); },
       "Dive download corrupted: the closing record 1's surface pressure (1012) differs from the opening records' "
       "(1013)"},
      {"time zone", [](Records& r) { set(r, kClosing + 5, 29, 1, 0x21); },
       "Dive download corrupted: the closing record 5's time zone (-479) differs from the opening records' (-480)"},
      {"language", [](Records& r) { set(r, kClosing + 5, 31, 1, 6); },
       "Dive download corrupted: the closing record 5's language (\"German\") differs from the opening records' "
       "(\"French\")"},
      {"the closing record's battery and CNS, which do change", [](Records& r) { set(r, kClosing, 9, 3, 0x280020); }, ""},
  });
}

// The closing record's length, end and maximum depth against the dive's
// start, its samples and their interval.
TEST(DiveLogCheck, TheClosingRecordAgreesWithTheSamples) {
  constexpr std::uint64_t kStart = 0x693a5b24;
  run({
      {"an end counted after the end-dive delay", [&](Records& r) { set(r, kClosing, 12, 4, kStart + 2761); }, ""},
      {"an end 62 s after the length", [&](Records& r) { set(r, kClosing, 12, 4, kStart + 2762); },
       "Dive download corrupted: the closing record's dive end lies 2762 s after the dive's start, which does not "
       "fit its dive length of 2700 s"},
      {"an end 2 s before the length", [&](Records& r) { set(r, kClosing, 12, 4, kStart + 2698); },
       "Dive download corrupted: the closing record's dive end lies 2698 s after the dive's start, which does not "
       "fit its dive length of 2700 s"},
      {"an end before the start", [&](Records& r) { set(r, kClosing, 12, 4, kStart - 10); },
       "Dive download corrupted: the closing record's dive end lies -10 s after the dive's start, which does not "
       "fit its dive length of 2700 s"},
      // 271 samples cover 2,700 s: two fewer still may (a first sample one
      // interval in, the last up to an interval before the end), three not.
      {"the last two samples missing", [](Records& r) { r = without_samples_from(r, 269); }, ""},
      {"the last three samples missing", [](Records& r) { r = without_samples_from(r, 268); },
       "Dive download corrupted: the closing record's dive length of 2700 s does not fit 268 samples 10 s apart"},
      {"a sample after the end", [](Records& r) { r.insert(r.begin() + kClosing, r[kClosing - 1]); },
       "Dive download corrupted: the closing record's dive length of 2700 s does not fit 272 samples 10 s apart"},
      {"no samples at all", [](Records& r) { std::erase_if(r, [](const Bytes& b) { return b[0] == 1 || b[0] == 2 || b[0] == 225; }); },
       "Dive download corrupted: the closing record's dive length of 2700 s does not fit 0 samples 10 s apart"},
      // 40.1 m against a deepest sample of 40.0 m, samples 10 s apart: a diver
      // could have been 30 m deeper in between, never deeper than 70.0 m.
      {"a maximum 30 m past the deepest sample", [](Records& r) { set(r, kClosing, 4, 2, 700); }, ""},
      {"a maximum 30.1 m past it", [](Records& r) { set(r, kClosing, 4, 2, 701); },
       "Dive download corrupted: the closing record's maximum depth of 70.1 m disagrees with the deepest sample, "
       "40.0 m"},
      {"a maximum 1 m short of it", [](Records& r) { set(r, kClosing, 4, 2, 390); }, ""},
      {"a maximum 1.1 m short of it", [](Records& r) { set(r, kClosing, 4, 2, 389); },
       "Dive download corrupted: the closing record's maximum depth of 38.9 m disagrees with the deepest sample, "
       "40.0 m"},
      {"a freedive, of sub-samples only", [](Records& r) { r = without_samples_from(r, 0); }, ""},
  });
}

// Opening records first and in order, closing records after the samples and
// in order, the final record last; events in order of time.
TEST(DiveLogCheck, TheRecordsComeInTheOrderOfADiveLog) {
  const auto moved = [](std::size_t from, std::size_t to) {
    return [from, to](Records& r) {
      Bytes record = r[from];
      r.erase(r.begin() + static_cast<std::ptrdiff_t>(from));
      r.insert(r.begin() + static_cast<std::ptrdiff_t>(to), record);
    };
  };
  run({
      {"opening record 1 first", moved(1, 0), "Dive download corrupted: the dive does not begin with its opening record"},
      {"opening record 7 among the samples", moved(7, 20),
       "Dive download corrupted: a record of type 23 comes out of the order of a dive log"},
      {"opening record 2 twice", [](Records& r) { r.insert(r.begin() + 3, r[2]); },
       "Dive download corrupted: a record of type 18 comes out of the order of a dive log"},
      {"a sample among the closing records", moved(kFirstSample, kClosing + 2),
       "Dive download corrupted: a record of type 1 comes out of the order of a dive log"},
      {"closing record 7 before 6", moved(kClosing + 7, kClosing + 6),
       "Dive download corrupted: a record of type 38 comes out of the order of a dive log"},
      {"a sample extension before any sample", [](Records& r) { r.insert(r.begin() + kFirstSample, r[35]); },
       "Dive download corrupted: a record of type 225 comes out of the order of a dive log"},
      {"a record of a kind this program does not read", [](Records& r) { r.insert(r.begin() + 100, Bytes(32, 0x03)); }, ""},
      {"the second event before the first", [](Records& r) { set(r, 145, 4, 4, 0x693a5d00); },
       "Dive download corrupted: event 2 is dated before the event before it"},
      {"a record after the final one", [](Records& r) { r.push_back(r[kFirstSample]); },
       "Dive download corrupted: records follow the dive's final record"},
      {"no closing records", [](Records& r) { r.erase(r.begin() + kClosing, r.begin() + kFinal); },
       "Dive download corrupted: a record of type 255 comes out of the order of a dive log"},
  });
}

}  // namespace
}  // namespace quorvane::computers::shearwater
