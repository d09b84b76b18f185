/*
 * Checks how a FIT file becomes a list of dives with device details, at two levels. The FitSummary
 * tests mostly build bytes with FitBuilder and go through read_fit_summary, covering field
 * numbers, scaling, lap cutting and limits. The FitSamples tests fill a FitFileContext by hand and
 * call read_fit_samples for one lap, or with a null lap for the whole file. A lap fixes a window
 * of time; records and events inside it become the dive's samples and events, timed in minutes
 * from its start.
 */
#include "computers/garmin/fit_dives.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "computers/fit_builder.hpp"

namespace quorvane::computers::garmin {
namespace {

using testing::FitBuilder;
using namespace quorvane::testing;

constexpr std::int64_t kStart = 1700000000;

// A failed read is reported without stopping the test and yields an empty summary, so callers need
// to check dives.size() before indexing.
FitFileSummary summary_of(const FitBuilder& fit) {
  auto summary = read_fit_summary(fit.finish());
  EXPECT_TRUE(summary.ok()) << summary.error();
  return summary.ok() ? std::move(summary).value() : FitFileSummary{};
}

FitBuilder& record(FitBuilder& fit, std::int64_t at, std::uint64_t depth_mm) {
  return fit.message(20, {fit_timestamp(at), fit_u32(92, depth_mm)});
}

// Field 2 holds the start as a plain u32, so the Unix time has to be converted by fit_time first.
// Elapsed time is in milliseconds: 600000 is a ten-minute lap.
FitBuilder& lap(FitBuilder& fit, std::int64_t start, std::uint64_t elapsed_ms, std::uint64_t index) {
  return fit.message(19,
                     {fit_timestamp(start), fit_u32(2, fit_time(start)), fit_u32(7, elapsed_ms), fit_u16(254, index)});
}

TEST(FitSummary, TakesEachDeviceTextFromTheFirstMessageThatHasIt) {
  FitBuilder fit;
  // Serial number and product come from this message, and firmware, which it lacks, from the next:
  // 725 / 100 = 7.25. The later values 222 and 800 don't replace what was found.
  fit.message(0, {fit_u32z(3, 111), fit_u16(1, 1), fit_u16(2, 4223)});
  fit.message(23, {fit_u32z(3, 222), fit_u16(2, 1), fit_u16(4, 3258), fit_string(27, "Reef Descent"),
                   fit_u16(5, 725)});
  fit.message(23, {fit_u16(5, 800)});
  const FitFileSummary s = summary_of(fit);
  EXPECT_EQ(s.serial_number, "111");
  // file_id has no product_name: its garmin_product counts first.
  EXPECT_EQ(s.product, "descent_mk3i");
  EXPECT_EQ(s.firmware_version, "7.25");
}

TEST(FitSummary, PrefersProductNameAndWritesNumbersInDecimal) {
  struct Case {
    std::vector<FitTestField> fields;
    std::optional<std::string> product;
    std::optional<std::string> firmware;
  };
  // A product name wins over the product number. A number without a known name, or from a
  // manufacturer other than Garmin, is written in digits. Firmware is divided by 100 and loses
  // trailing zeros: 700 gives 7, 1234 gives 12.34.
  const std::vector<Case> cases = {
      {{fit_u16(2, 1), fit_u16(4, 4223), fit_string(27, "Reef Descent")}, "Reef Descent", std::nullopt},
      {{fit_u16(2, 263), fit_u16(4, 4223), fit_u16(5, 700)}, "4223", "7"},
      {{fit_u16(2, 1), fit_u16(4, 65000)}, "65000", std::nullopt},
      {{fit_u16(5, 1234)}, std::nullopt, "12.34"},
  };
  for (const Case& c : cases) {
    FitBuilder fit;
    fit.message(23, c.fields);
    const FitFileSummary s = summary_of(fit);
    EXPECT_EQ(s.product, c.product);
    EXPECT_EQ(s.firmware_version, c.firmware);
    EXPECT_EQ(s.serial_number, std::nullopt);
  }
}

TEST(FitSummary, MapsTheDiveModeFromTheLastSessionSubSport) {
  FitBuilder fit;
  fit.message(18, {fit_enum(6, 55)});
  fit.message(18, {fit_enum(6, 63)});
  // The mode is stored on a dive, and without a timestamped record there would be no dive to hold
  // it.
  record(fit, kStart, 1000);
  const FitFileSummary s = summary_of(fit);
  ASSERT_EQ(s.dives.size(), 1u);
  EXPECT_EQ(s.dives[0].dive_mode, "ccr");

  // Sub-sports can arrive as a name or as a number, and both forms are mapped. 61 and an empty
  // value fall back to diving.
  const std::vector<std::pair<FitValue, std::string>> cases = {
      {FitValue(std::string("single_gas_diving")), "singleGas"}, {FitValue(std::uint64_t{54}), "multiGas"},
      {FitValue(std::string("gauge_diving")), "gauge"},          {FitValue(std::uint64_t{56}), "apnea"},
      {FitValue(std::string("apnea_hunting")), "apneaHunting"},  {FitValue(std::uint64_t{63}), "ccr"},
      {FitValue(std::uint64_t{61}), "diving"},                   {FitValue(std::string("snorkeling")), "snorkeling"},
      {FitValue(), "diving"},
  };
  for (const auto& [value, mode] : cases) EXPECT_EQ(dive_mode_from_sub_sport(value), mode) << mode;
}

TEST(FitSummary, ReadsGasesWithTheirDefaults) {
  FitBuilder fit;
  // A gas with nothing but its index counts as enabled, open circuit, with 21 oxygen and 0 helium.
  fit.message(259, {fit_u16(254, 0)});
  fit.message(259, {fit_u16(254, 1), fit_u8(1, 21), fit_u8(0, 35), fit_enum(2, 2), fit_enum(3, 1)});
  record(fit, kStart, 1000);
  const FitFileSummary s = summary_of(fit);
  ASSERT_EQ(s.dives.size(), 1u);
  const auto& gases = s.dives[0].gases;
  ASSERT_EQ(gases.size(), 2u);
  EXPECT_EQ(gases[0].oxygen, 21.0);
  EXPECT_EQ(gases[0].helium, 0.0);
  EXPECT_EQ(gases[0].status, "enabled");
  EXPECT_EQ(gases[0].mode, "openCircuit");
  EXPECT_EQ(gases[1].message_index, 1u);
  EXPECT_EQ(gases[1].oxygen, 21.0);
  EXPECT_EQ(gases[1].helium, 35.0);
  EXPECT_EQ(gases[1].status, "backupOnly");
  EXPECT_EQ(gases[1].mode, "closedCircuitDiluent");

  // Unknown input differs between the two functions: status 7 becomes enabled, while the unknown
  // mode name semi_closed passes through unchanged.
  EXPECT_EQ(gas_status_from_fit(FitValue(std::uint64_t{0})), "disabled");
  EXPECT_EQ(gas_status_from_fit(FitValue(std::uint64_t{7})), "enabled");
  EXPECT_EQ(gas_status_from_fit(FitValue(std::string("backup_only"))), "backupOnly");
  EXPECT_EQ(gas_status_from_fit(FitValue(std::string("disabled"))), "disabled");
  EXPECT_EQ(gas_mode_from_fit(FitValue(std::uint64_t{0})), "openCircuit");
  EXPECT_EQ(gas_mode_from_fit(FitValue(std::string("open_circuit"))), "openCircuit");
  EXPECT_EQ(gas_mode_from_fit(FitValue(std::string("semi_closed"))), "semi_closed");
}

TEST(FitSummary, CutsOneDivePerLapInLapOrder) {
  FitBuilder fit;
  // The laps start an hour apart and last ten minutes, so the records at base and base + 60 fall
  // into a single window.
  lap(fit, kStart, 600000, 0);
  lap(fit, kStart + 3600, 600000, 1);
  lap(fit, kStart + 7200, 600000, 2);
  // A lap without start_time is skipped.
  fit.message(19, {fit_u32(7, 600000), fit_u16(254, 3)});
  for (std::int64_t base : {kStart, kStart + 3600, kStart + 7200}) {
    record(fit, base, 1000);
    record(fit, base + 60, 2000);
  }
  // Field 1 ties a summary to a lap's message_index. The last of the three has no field 1 and
  // serves the whole file, which is where the third lap gets dive number 99.
  fit.message(268, {fit_u16(1, 0), fit_u32(3, 10000), fit_u32(10, 1)});
  fit.message(268, {fit_u16(1, 1), fit_u32(3, 20000), fit_u32(10, 2)});
  fit.message(268, {fit_u32(3, 99000), fit_u32(10, 99)});
  const FitFileSummary s = summary_of(fit);
  ASSERT_EQ(s.dives.size(), 3u);
  EXPECT_EQ(s.dives[0].start_time, kStart);
  EXPECT_EQ(s.dives[2].start_time, kStart + 7200);
  for (const FitDive& d : s.dives) EXPECT_EQ(d.samples.size(), 2u);
  // Lap summaries by message_index; the third lap has none and takes the file's.
  EXPECT_EQ(s.dives[0].dive_number, 1u);
  EXPECT_EQ(s.dives[1].max_depth, 20.0);
  EXPECT_EQ(s.dives[2].dive_number, 99u);
  EXPECT_EQ(s.dives[2].duration_min, 10.0);
}

// With no usable lap the whole file becomes one dive. The lap's own ten minutes are ignored: the
// duration is the 30 seconds between the records.
TEST(FitSummary, CutsTheWholeFileWhenItsOnlyLapHasNoStart) {
  FitBuilder fit;
  fit.message(19, {fit_u32(7, 600000)});
  record(fit, kStart, 1000);
  record(fit, kStart + 30, 1000);
  const FitFileSummary s = summary_of(fit);
  ASSERT_EQ(s.dives.size(), 1u);
  EXPECT_EQ(s.dives[0].duration_min, 0.5);
}

TEST(FitSummary, RefusesLapsThatMultiplyTheRecordsPastTheLimit) {
  // Three laps over the same four records: twelve samples in all.
  FitBuilder fit;
  for (std::uint64_t i = 0; i < 3; ++i) lap(fit, kStart, 600000, i);
  for (std::int64_t i = 0; i < 4; ++i) record(fit, kStart + i, 1000);
  // The limit is inclusive and counts a record again for each lap that takes it, so 3 * 4 = 12
  // passes at 12 and fails at 11.
  EXPECT_EQ(read_fit_summary(fit.finish(), {.items = 11}).error(),
            "The dives of this FIT file hold more than 11 samples and events");
  EXPECT_EQ(read_fit_summary(fit.finish(), {.items = 12})->dives.size(), 3u);
}

// What a file keeps is bounded as it is read: its records, events, gases and
// dive summaries together, and its laps, each of which is cut from all of them.
TEST(FitSummary, RefusesFilesPastTheirRowAndLapBounds) {
  // Three laps, four records, an event, a gas and a lap's summary: seven rows.
  FitBuilder fit;
  for (std::uint64_t i = 0; i < 3; ++i) lap(fit, kStart, 600000, i);
  for (std::int64_t i = 0; i < 4; ++i) record(fit, kStart + i, 1000);
  fit.message(21, {fit_timestamp(kStart + 1), fit_enum(0, 0), fit_enum(1, 0)});
  fit.message(259, {fit_u16(254, 0), fit_u8(1, 21), fit_u8(0, 0)});
  fit.message(268, {fit_u16(1, 0), fit_u32(3, 1000), fit_u32(10, 1)});
  const auto bytes = fit.finish();
  struct Case {
    FitLimits limits;
    std::string error;  // empty: three dives
  };
  // Both bounds are inclusive. Rows are counted as read, so a record shared by three laps is one
  // row here, unlike under the items limit.
  for (const Case& c : std::vector<Case>{
           {{.rows = 7, .laps = 3}, ""},
           {{.rows = 6, .laps = 3}, "This FIT file holds more than 6 records, events and other dive messages"},
           {{.rows = 7, .laps = 2}, "This FIT file holds more than 2 laps"},
       }) {
    const auto summary = read_fit_summary(bytes, c.limits);
    if (c.error.empty()) {
      ASSERT_TRUE(summary.ok()) << summary.error();
      EXPECT_EQ(summary->dives.size(), 3u);
      EXPECT_EQ(summary->dives[0].samples.size(), 4u);
      EXPECT_EQ(summary->dives[0].events.size(), 1u);
    } else {
      EXPECT_EQ(summary.ok() ? "read" : summary.error(), c.error);
    }
  }
}

// Neither case is an error. A record without a timestamp can't be placed in time, and the lap's
// window opens 5000 seconds after the sole record.
TEST(FitSummary, FindsNoDiveWithoutTimestampedRecords) {
  FitBuilder no_time;
  no_time.message(20, {fit_u32(92, 1000)});
  EXPECT_TRUE(summary_of(no_time).dives.empty());

  FitBuilder empty_lap;
  lap(empty_lap, kStart + 5000, 60000, 0);
  record(empty_lap, kStart, 1000);
  EXPECT_TRUE(summary_of(empty_lap).dives.empty());
}

// ---- read_fit_samples on a context built by hand -------------------------------

FitRecordRow row(std::uint32_t at, std::optional<double> depth = 10.0) {
  FitRecordRow r;
  r.timestamp = at;
  r.depth = depth;
  return r;
}

FitLap lap_of(std::uint32_t start, double elapsed_s, std::optional<std::uint32_t> index = std::nullopt) {
  FitLap l;
  l.start_time = start;
  l.elapsed_min = elapsed_s / 60.0;
  l.message_index = index;
  return l;
}

// The window ends at start plus the rounded elapsed time: 1800.4 gives start + 1800 and two
// samples, 1800.5 gives start + 1801 and three. The duration keeps the unrounded value.
TEST(FitSamples, LapWindowsIncludeBothEndsRoundedToTheSecond) {
  const std::uint32_t start = 1000000;
  FitFileContext context;
  for (std::uint32_t t : {start - 1, start, start + 1800, start + 1801}) context.records.push_back(row(t));
  struct Case {
    double elapsed_s;
    std::size_t samples;
  };
  for (const Case& c : {Case{1800.4, 2}, Case{1800.5, 3}}) {
    const FitLap l = lap_of(start, c.elapsed_s);
    const auto dive = read_fit_samples(context, &l);
    ASSERT_TRUE(dive);
    EXPECT_EQ(dive->samples.size(), c.samples) << c.elapsed_s;
    EXPECT_EQ(dive->samples.front().time_min, 0.0);
    EXPECT_EQ(dive->duration_min, c.elapsed_s / 60.0);
  }
}

TEST(FitSamples, WithoutALapStartsAtTheFirstRecordAndKeepsFileOrder) {
  FitFileContext context;
  // Time zero is the first record in the file, 1000, not the earliest: 990 lies before it and is
  // dropped. 1120 and 1060 keep their order as minutes 2 and 1, and the missing depth becomes 0.
  context.records = {row(1000), row(1120, std::nullopt), row(990), row(1060)};
  context.records[1].position = FitPosition{1, 2};
  const auto dive = read_fit_samples(context, nullptr);
  ASSERT_TRUE(dive);
  ASSERT_EQ(dive->samples.size(), 3u);
  EXPECT_EQ(dive->samples[1].time_min, 2.0);
  EXPECT_EQ(dive->samples[1].depth, 0.0);
  EXPECT_EQ(dive->samples[2].time_min, 1.0);
  // No bottom_time: the duration is the last sample's time.
  EXPECT_EQ(dive->duration_min, 1.0);
  // A single record with a position gives both entry and exit.
  EXPECT_EQ(dive->entry_position, (FitPosition{1, 2}));
  EXPECT_EQ(dive->exit_position, (FitPosition{1, 2}));

  // The summary's bottom time, in minutes, takes precedence over the last sample's time.
  context.file_summary.bottom_time = 42.0;
  EXPECT_EQ(read_fit_samples(context, nullptr)->duration_min, 42.0);
}

TEST(FitSamples, NamesEventsAndTheGasSwitchedTo) {
  FitFileContext context;
  context.records = {row(1000)};
  const auto event = [](std::uint32_t at, std::string name) {
    FitEventRow e;
    e.timestamp = at;
    e.event = std::move(name);
    return e;
  };
  // The bare number 57 counts as a gas switch just like dive_gas_switched. The event at 999 comes
  // before the first record and is dropped, leaving four.
  context.events = {event(1060, "57"), event(1120, "dive_alert"), event(1180, "timer"), event(999, "timer"),
                    event(1240, "dive_gas_switched")};
  // The gas index comes from data for event 57 and from gas_switched for the named event. The data
  // of a dive alert must not be taken for a gas index.
  context.events[0].data = 2;
  context.events[1].dive_alert = "deco_ceiling_broken";
  context.events[1].data = 9;
  context.events[4].gas_switched = 3;
  const auto dive = read_fit_samples(context, nullptr);
  ASSERT_TRUE(dive);
  ASSERT_EQ(dive->events.size(), 4u);
  EXPECT_EQ(dive->events[0].kind, "diveGasSwitched");
  EXPECT_EQ(dive->events[0].gas_index, 2u);
  EXPECT_EQ(dive->events[0].time_min, 1.0);
  EXPECT_EQ(dive->events[1].kind, "diveAlert");
  EXPECT_EQ(dive->events[1].detail, "deco_ceiling_broken");
  EXPECT_EQ(dive->events[1].gas_index, std::nullopt);
  EXPECT_EQ(dive->events[2].kind, "timer");
  EXPECT_EQ(dive->events[2].detail, std::nullopt);
  EXPECT_EQ(dive->events[3].gas_index, 3u);
}

TEST(FitSamples, PositionsFallBackToTheLapAndThenTheSession) {
  FitFileContext context;
  // The rows carry no positions, so the fallbacks decide. The session gives an entry but no exit,
  // and a lap's own positions come before it.
  context.records = {row(1000), row(1060)};
  context.session_position = FitPosition{10, 20};
  EXPECT_EQ(read_fit_samples(context, nullptr)->entry_position, (FitPosition{10, 20}));
  EXPECT_EQ(read_fit_samples(context, nullptr)->exit_position, std::nullopt);

  FitLap l = lap_of(1000, 120);
  EXPECT_EQ(read_fit_samples(context, &l)->entry_position, (FitPosition{10, 20}));
  l.start_position = FitPosition{1, 1};
  l.end_position = FitPosition{2, 2};
  const auto dive = read_fit_samples(context, &l);
  EXPECT_EQ(dive->entry_position, (FitPosition{1, 1}));
  EXPECT_EQ(dive->exit_position, (FitPosition{2, 2}));
}

TEST(FitSamples, ALapWithoutAMatchingSummaryTakesTheFiles) {
  FitFileContext context;
  context.records = {row(1000)};
  FitDiveSummary first;
  first.dive_number = 1;
  FitDiveSummary second;
  second.dive_number = 2;
  // Summaries are looked up by the lap's message_index. Index 5 matches neither, so the file's
  // dive number 7 is used.
  context.lap_summaries = {{0, first}, {1, second}};
  context.file_summary.dive_number = 7;
  FitLap l = lap_of(1000, 60, 1);
  EXPECT_EQ(read_fit_samples(context, &l)->dive_number, 2u);
  l.message_index = 5;
  EXPECT_EQ(read_fit_samples(context, &l)->dive_number, 7u);
}

// Laps find their rows through the file's order of time: the same rows, in
// file order, as a walk over every row would take, for laps that overlap,
// touch, hold nothing, and rows stamped out of order or at the same second.
TEST(FitSamples, EachLapTakesTheRowsOfItsWindowInFileOrder) {
  FitFileContext context;
  // The fixed seed gives the same rows on each run, so a failure can be repeated.
  std::mt19937 random(87);
  for (int i = 0; i < 400; ++i) {
    context.records.push_back(row(1000 + static_cast<std::uint32_t>(random() % 600)));
    context.records.back().depth = i;  // which row it is
  }
  for (int i = 0; i < 60; ++i) {
    FitEventRow e;
    e.timestamp = 1000 + static_cast<std::uint32_t>(random() % 600);
    e.event = "e" + std::to_string(i);
    context.events.push_back(e);
  }
  // Built once and shared by the laps. It describes these rows, so the context must not change
  // afterwards.
  const FitTimeOrder order = fit_time_order(context);
  // The pairs cover the whole span, a single second, two laps that share second 1160, windows at
  // the first and last possible stamp, one past the rows, and 0.4 seconds, which rounds down to a
  // single second.
  for (const auto& [start, seconds] : {std::pair{1000u, 600.0}, {1100u, 0.0}, {1100u, 60.0}, {1160u, 60.0},
                                      {999u, 1.0}, {1599u, 100.0}, {1700u, 10.0}, {1250u, 0.4}}) {
    SCOPED_TRACE(start);
    const FitLap l = lap_of(start, seconds);
    const std::uint32_t end = start + static_cast<std::uint32_t>(std::round(seconds));
    std::vector<double> rows;
    for (const FitRecordRow& r : context.records) {
      if (r.timestamp >= start && r.timestamp <= end) rows.push_back(*r.depth);
    }
    std::vector<std::string> events;
    for (const FitEventRow& e : context.events) {
      if (e.timestamp >= start && e.timestamp <= end) events.push_back(e.event);
    }
    const auto dive = read_fit_samples(context, &l, order);
    // Records alone decide whether there is a dive; events in a window without records don't make
    // one.
    ASSERT_EQ(dive.has_value(), !rows.empty());
    if (!dive) continue;
    std::vector<double> got;
    for (const FitSample& s : dive->samples) got.push_back(s.depth);
    EXPECT_EQ(got, rows);
    std::vector<std::string> got_events;
    // Names such as e7 have no mapping and come through unchanged as kind, so they identify the
    // event.
    for (const FitEvent& e : dive->events) got_events.push_back(e.kind);
    EXPECT_EQ(got_events, events);
  }
}

// Converting a double outside the target's range is undefined in C++, so these clamp instead:
// negatives and NaN give 0, large values the maximum, and fractions are cut off, 12.9 to 12.
TEST(FitSummary, ClampsToUnsigned32) {
  EXPECT_EQ(clamp_u32(-5.0), 0u);
  EXPECT_EQ(clamp_u32(12.9), 12u);
  EXPECT_EQ(clamp_u32(1e12), 4294967295u);
  EXPECT_EQ(clamp_u32(std::nan("")), 0u);
  EXPECT_EQ(clamp_u64(-0.5), 0u);
  EXPECT_EQ(clamp_u64(1e30), UINT64_MAX);
}

}  // namespace
}  // namespace quorvane::computers::garmin
