/*
 * Checks how a FitDive becomes the JSON dive document with its opening, closing, samples and
 * events parts. Tests build a dive by hand with sample_at and gas, convert it, and read single
 * members back by key. One test compares a small dive with its full JSON text to pin down units,
 * key names and nulls together; the others take one rule at a time, such as the sample rate or the
 * gas on show.
 */
#include "computers/garmin/fit_dive_json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/write.hpp"

namespace quorvane::computers::garmin {
namespace {

FitSample sample_at(double time_min, double depth = 10.0) {
  FitSample s;
  s.time_min = time_min;
  s.depth = depth;
  return s;
}

FitGas gas(std::uint32_t index, double o2, double he = 0.0, std::string status = "enabled",
           std::string mode = "openCircuit") {
  FitGas g;
  g.message_index = index;
  g.oxygen = o2;
  g.helium = he;
  g.status = std::move(status);
  g.mode = std::move(mode);
  return g;
}

// An absent key gives the string "missing" rather than null, so comparing with json::Value()
// proves that the key is there and holds null. The fallback is static because the function returns
// a reference.
const json::Value& member(const json::Object& map, std::string_view key) {
  for (const json::Member& m : map) {
    if (m.key == key) return m.value;
  }
  static const json::Value missing("missing");
  return missing;
}

const json::Value& sample_member(const DiveDocument& doc, std::size_t i, std::string_view key) {
  return member(doc.samples.at(i).as_object(), key);
}

// The three absent values are serial number, product and firmware version, in that order.
DiveDocument document(const FitDive& dive) { return fit_dive_to_json(dive, std::nullopt, std::nullopt, std::nullopt); }

TEST(FitDiveDocument, WritesASmallDiveInFull) {
  // Units change on the way out: 52.3 minutes become 3138 seconds, so dive_end is 1700000000 +
  // 3138; max_depth and the sample depth are multiplied by 10, po2 by 100, and the event at 0.5
  // minutes lands at 30. deco_ceiling stays unscaled at 6.0.
  FitDive dive;
  dive.start_time = 1700000000;
  dive.duration_min = 52.3;
  dive.dive_mode = "ccr";
  dive.gf_low = 30;
  dive.max_depth = 23.7;
  dive.dive_number = 12;
  // The diluent gas is written under both cc and oc keys, the open-circuit gas under oc keys
  // alone.
  dive.gases = {gas(0, 50), gas(1, 21, 35, "enabled", "closedCircuitDiluent")};
  FitSample s = sample_at(0, 23.7);
  s.next_stop_depth = 6.0;
  s.next_stop_min = 2.5;
  s.po2 = 1.26;
  s.temperature = 12.0;
  dive.samples = {s};
  dive.events = {FitEvent{"diveAlert", "deco_ceiling_broken", std::nullopt, 0.5}};
  dive.entry_position = FitPosition{-33.5, 151.25};
  const std::string text =
      json::write(dive_document_value(fit_dive_to_json(dive, "3400001234", "descent_mk3i", "7.25")),
                  json::KeyOrder::Sorted);
  EXPECT_EQ(text,
            R"({"closing":{"avg_depth_x10":null,"cns":null,"dive_end":1700003138.0,"dive_length":3138.0,)"
            R"("entry_lat":-33.5,"entry_lon":151.25,"exit_lat":null,"exit_lon":null,"firmware_version":"7.25",)"
            R"("max_depth_x10":237.0,"otu":null,"product":"descent_mk3i","serial_number":"3400001234",)"
            R"("surface_interval_min":null},)"
            R"("events":[{"detail":"deco_ceiling_broken","event_type":"diveAlert","timestamp":30.0}],)"
            R"("opening":{"computer_mode":"CC","depth_units":0,"dive_number":12,"dive_start":1700000000,)"
            R"("gas_0_oc_he":0.0,"gas_0_oc_o2":50.0,"gas_1_cc_he":35.0,"gas_1_cc_o2":21.0,"gas_1_oc_he":35.0,)"
            R"("gas_1_oc_o2":21.0,"gas_count":2,"gf_high":null,"gf_low":30.0,"log_sample_rate_ms":1000},)"
            R"("samples":[{"avg_ppo2":126.0,"cns":null,"deco_ceiling":6.0,"depth":237.0,"he_percent":0.0,)"
            R"("next_stop_or_ndl_time":3.0,"o2_percent":50.0,"water_temp":12.0}]})");
}

// The gap between the first two times, in minutes, is turned into milliseconds: 0.25 * 60000 =
// 15000, whatever the third sample says. Fewer than two samples, or a gap of zero or less, gives
// 1000, and a gap too large for 64 bits is held at the maximum.
TEST(FitDiveDocument, WorksOutTheSampleRateFromTheFirstTwoSamples) {
  struct Case {
    std::vector<double> times;
    std::uint64_t rate;
  };
  const std::vector<Case> cases = {
      {{}, 1000}, {{0.0}, 1000}, {{0.0, 0.25, 9.0}, 15000}, {{1.0, 1.0}, 1000}, {{2.0, 1.0}, 1000},
      {{0.0, 1e20}, UINT64_MAX},
  };
  for (const Case& c : cases) {
    FitDive dive;
    for (double t : c.times) dive.samples.push_back(sample_at(t));
    EXPECT_EQ(member(document(dive).opening, "log_sample_rate_ms"), json::Value(c.rate)) << c.times.size();
  }
}

TEST(FitDiveDocument, WritesStopOrNoStopTimes) {
  FitDive dive;
  FitSample no_stop = sample_at(0);
  no_stop.ndl_min = 12.4;
  // Depth 0 isn't a stop, so the 4.0 is passed over and the ndl of 7.5 rounds to 8.
  FitSample surface_stop = sample_at(1);
  surface_stop.next_stop_depth = 0.0;
  surface_stop.next_stop_min = 4.0;
  surface_stop.ndl_min = 7.5;
  // Here a stop is due but its time is unknown. The result is null, not the ndl, which would read
  // as time left without a stop.
  FitSample stop_without_time = sample_at(2);
  stop_without_time.next_stop_depth = 3.0;
  stop_without_time.ndl_min = 7.5;
  dive.samples = {no_stop, surface_stop, stop_without_time, sample_at(3)};
  const DiveDocument doc = document(dive);
  EXPECT_EQ(sample_member(doc, 0, "deco_ceiling"), json::Value(0.0));
  EXPECT_EQ(sample_member(doc, 0, "next_stop_or_ndl_time"), json::Value(12.0));
  EXPECT_EQ(sample_member(doc, 1, "next_stop_or_ndl_time"), json::Value(8.0));
  EXPECT_EQ(sample_member(doc, 2, "next_stop_or_ndl_time"), json::Value());
  EXPECT_EQ(sample_member(doc, 3, "next_stop_or_ndl_time"), json::Value());
  EXPECT_EQ(sample_member(doc, 3, "avg_ppo2"), json::Value());
  EXPECT_EQ(sample_member(doc, 3, "water_temp"), json::Value());
}

TEST(FitDiveDocument, ShowsTheGasBreathedAtEachSample) {
  const auto gases_at = [](std::vector<FitGas> gases, std::vector<FitEvent> events) {
    FitDive dive;
    dive.gases = std::move(gases);
    dive.events = std::move(events);
    // 19.9 and 20.0 straddle the switch, which already counts for a sample at its own time.
    for (double t : {0.0, 19.9, 20.0, 30.0}) dive.samples.push_back(sample_at(t));
    const DiveDocument doc = document(dive);
    std::vector<double> out;
    for (std::size_t i = 0; i < doc.samples.size(); ++i) out.push_back(sample_member(doc, i, "o2_percent").as_double());
    return out;
  };
  const FitEvent to_50{"diveGasSwitched", std::nullopt, 1, 20.0};
  const FitEvent to_missing{"diveGasSwitched", std::nullopt, 9, 20.0};
  const FitEvent back_to_21{"diveGasSwitched", std::nullopt, 0, 30.0};
  EXPECT_EQ(gases_at({gas(0, 21), gas(1, 50)}, {to_50}), (std::vector<double>{21, 21, 50, 50}));
  // Switches count in time order, whatever order the events came in.
  EXPECT_EQ(gases_at({gas(0, 21), gas(1, 50)}, {back_to_21, to_50}), (std::vector<double>{21, 21, 50, 21}));
  // The dive starts on the first enabled gas, here 50, and a switch to an index that no gas has
  // leaves it on show. With none enabled the first gas stands in, and with no gases 21 percent
  // oxygen does.
  EXPECT_EQ(gases_at({gas(0, 32, 0, "disabled"), gas(1, 50)}, {to_missing}), (std::vector<double>{50, 50, 50, 50}));
  EXPECT_EQ(gases_at({gas(0, 32, 0, "disabled"), gas(1, 50, 0, "disabled")}, {}),
            (std::vector<double>{32, 32, 32, 32}));
  EXPECT_EQ(gases_at({}, {}), (std::vector<double>{21, 21, 21, 21}));
}

TEST(FitDiveDocument, MapsTheComputerMode) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"apneaHunting", "Freedive"}, {"apnea", "Freedive"}, {"gauge", "Gauge"}, {"ccr", "CC"},
      {"multiGas", "OC"},           {"diving", "OC"},      {"snorkeling", "OC"},
  };
  for (const auto& [mode, shown] : cases) EXPECT_EQ(computer_mode_for(mode), shown) << mode;
}

TEST(FitDiveDocument, KeepsAbsentValuesAsNulls) {
  const DiveDocument doc = document(FitDive{});
  // These keys must be present with null, not left out, which the fallback in member tells apart.
  // gas_count is a real 0 instead.
  for (std::string_view key : {"serial_number", "product", "firmware_version", "entry_lat", "entry_lon", "exit_lat",
                               "exit_lon", "max_depth_x10", "avg_depth_x10", "cns", "otu", "surface_interval_min"}) {
    EXPECT_EQ(member(doc.closing, key), json::Value()) << key;
  }
  EXPECT_EQ(member(doc.opening, "gas_count"), json::Value(0));
  EXPECT_TRUE(doc.samples.empty());
  EXPECT_TRUE(doc.events.empty());
}

}  // namespace
}  // namespace quorvane::computers::garmin
