// scan_for_computers, scan_for_garmin and scan_all_computers through the
// dispatcher, on the fake client (and a simulated watch) and virtual time.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/log_capture.hpp"
#include "ble/ble_harness.hpp"
#include "ble/sim_garmin.hpp"
#include "ble/sim_shearwater.hpp"
#include "computers/scan.hpp"
#include "computers/services.hpp"
#include "runtime/runtime.hpp"

namespace quorvane::computers {
namespace {

using namespace std::chrono_literals;
using testing::BleHarness;
using testing::FakeDevice;
using testing::FakeOp;

// Scans a set of fake Bluetooth devices through the three scan commands and compares the whole
// JSON answer, so filtering, signal strength, order and vendor are checked together. Virtual time
// lets the tests state exactly when a scan starts and ends, also when a download holds the device
// lock or a disconnect hangs. This helper puts another service in front of the watch's own, so
// that a match looking only at the first service would miss it. The last tests check the vendor
// rule and the sorting directly.
FakeDevice garmin_device(std::string address, std::string name) {
  FakeDevice d = testing::garmin_device(std::move(address), std::move(name));
  d.services.insert(d.services.begin(), "0000180a-0000-1000-8000-00805f9b34fb");
  return d;
}

TEST(ScanForComputers, NothingInRangeAnswersAnEmptyListAfterTheScanTime) {
  BleHarness h;
  const auto answer = h.call("scan_for_computers", R"({"timeoutMs":12345})");
  EXPECT_EQ(answer.text(), "ok []");
  // An empty result is not answered early: the command runs for the full scan time.
  EXPECT_EQ(answer.at - h.start, 12345ms);
  EXPECT_EQ(h.client->calls_of(FakeOp::Scan).at(0).detail, "12345");  // passed on unchanged
}

TEST(ScanForComputers, EachVendorFindsItsOwnComputersSortedByName) {
  BleHarness h;
  auto perdix = testing::shearwater_device("C4:DD:57:00:00:01", "Perdix");
  perdix.sightings = {{100ms, -70}, {900ms, -60}};  // the last report wins
  auto petrel = testing::shearwater_device("C4:DD:57:00:00:02", "perdix");
  // A report without a signal strength gives null in the answer, and the device is still listed.
  petrel.sightings = {{200ms, std::nullopt}};
  auto unnamed = testing::shearwater_device("C4:DD:57:00:00:03", "");
  auto teric = testing::shearwater_device("C4:DD:57:00:00:04", "Teric");
  teric.sightings = {{300ms, -81}};
  auto late = testing::shearwater_device("C4:DD:57:00:00:05", "Nerd");
  late.sightings = {{1500ms, -50}};  // after the scan has ended
  // Added in an order that differs from the sorted one, so the expected order cannot come about by
  // itself.
  for (auto* d : {&teric, &perdix, &petrel, &unnamed, &late}) h.client->add_device(*d);
  h.client->add_device(garmin_device("F0:00:00:00:00:01", "Descent Mk3"));
  h.client->add_device({.address = "00:11:22:33:44:55", .name = "Headset", .services = {"0000110b-0000-1000-8000-00805f9b34fb"}});

  // Names sort by byte value: the empty name first, then "P" (0x50), "T" (0x54) and "p" (0x70).
  // The late device, the watch and the headset are absent.
  EXPECT_EQ(h.call("scan_for_computers", R"({"timeoutMs":1000})").text(),
            R"(ok [{"address":"C4:DD:57:00:00:03","name":"","rssi":-60},)"
            R"({"address":"C4:DD:57:00:00:01","name":"Perdix","rssi":-60},)"
            R"({"address":"C4:DD:57:00:00:04","name":"Teric","rssi":-81},)"
            R"({"address":"C4:DD:57:00:00:02","name":"perdix","rssi":null}])");
  EXPECT_EQ(h.call("scan_for_garmin", R"({"timeoutMs":1000})").text(),
            R"(ok [{"address":"F0:00:00:00:00:01","name":"Descent Mk3","rssi":-60}])");
}

TEST(ScanForComputers, WaitsForARunningDownloadAndLeavesTheConnectionAlone) {
  BleHarness h;
  h.client->add_device(testing::shearwater_device("C4:DD:57:00:00:01", "Perdix"));
  h.client->connect_now("C4:DD:57:00:00:01");
  // Time stands still until all three calls are under way; otherwise the lock could run out before
  // the scans ask for it.
  auto clock = h.rt->hold_clock();
  auto download = h.hold_device_lock(120s);
  auto shearwater = h.start_call("scan_for_computers", R"({"timeoutMs":1000})");
  auto garmin = h.start_call("scan_for_garmin", R"({"timeoutMs":1000})");
  clock.release();
  const auto a = testing::wait_answer(shearwater);
  const auto b = testing::wait_answer(garmin);
  EXPECT_EQ(testing::value_of(download) - h.start, 120s);
  // The scans take turns as well: the first runs from 120 s to 121 s and the second to 122 s.
  // Which command goes first is left open, hence the maximum of the two answers.
  const auto scans = h.client->calls_of(FakeOp::Scan);
  ASSERT_EQ(scans.size(), 2u);
  EXPECT_EQ(scans[0].at - h.start, 120s);
  EXPECT_EQ(std::max(a.at, b.at) - h.start, 122s);
  // Scanning for one vendor must not cost the user an existing connection.
  EXPECT_TRUE(h.client->calls_of(FakeOp::Disconnect).empty());
  EXPECT_EQ(h.client->connected_address(), "C4:DD:57:00:00:01");
}

TEST(ScanForComputers, RefusalsOfTheClientAndOfTheArguments) {
  BleHarness h;
  const struct {
    const char* command;
    const char* arguments;
    const char* answer;
  } refused_arguments[] = {
      {"scan_for_computers", R"({"timeoutMs":-1})",
       "err invalid args `timeoutMs` for command `scan_for_computers`: invalid value: integer `-1`, expected u64"},
      {"scan_for_computers", R"({"timeoutMs":1.5})",
       "err invalid args `timeoutMs` for command `scan_for_computers`: invalid type: floating point `1.5`, expected "
       "u64"},
      {"scan_for_garmin", "{}",
       "err invalid args `timeoutMs` for command `scan_for_garmin`: command scan_for_garmin missing required key "
       "timeoutMs"},
  };
  for (const auto& c : refused_arguments) EXPECT_EQ(h.call(c.command, c.arguments).text(), c.answer);
  // The refused arguments never reached the client, so reading them comes before any Bluetooth
  // work.
  EXPECT_TRUE(h.client->calls().empty());

  // The client's own message is kept and only gets the "BlueZ error: " prefix.
  h.client->fail_next(FakeOp::Scan, {BleErrorKind::Stack, "org.bluez.Error.NotReady: Resource Not Ready"});
  EXPECT_EQ(h.call("scan_for_garmin", R"({"timeoutMs":1000})").text(),
            "err BlueZ error: org.bluez.Error.NotReady: Resource Not Ready");
  // The lock was released: the next scan runs.
  EXPECT_EQ(h.call("scan_for_garmin", R"({"timeoutMs":1000})").text(), "ok []");
}

TEST(ScanAllComputers, FirstReportWinsAndTheServicesOrTheNameTellTheVendor) {
  testing::LogCapture log;
  BleHarness h;
  auto perdix = testing::shearwater_device("C4:DD:57:00:00:01", "Perdix 2");
  // Unlike scan_for_computers, which reports -60 for the same sightings, this command keeps -70.
  perdix.sightings = {{100ms, -70}, {900ms, -60}};  // the first report wins
  auto unnamed = testing::shearwater_device("C4:DD:57:00:00:03", "");
  auto teric = testing::shearwater_device("C4:DD:57:00:00:04", "Teric");
  teric.sightings = {{300ms, -81}};
  // Named like a watch, advertising the Shearwater service: the service decides.
  auto odd = testing::shearwater_device("C4:DD:57:00:00:05", "garmin x");
  odd.sightings = {{400ms, -77}};
  auto descent = garmin_device("F0:00:00:00:00:01", "DESCENT Mk3");
  descent.sightings = {{200ms, -65}, {700ms, -40}};
  // A watch whose first advertisement has no name: its name comes later,
  // its signal strength stays the first report's.
  auto quiet = garmin_device("F0:00:00:00:00:02", "Descent G1");
  quiet.sightings = {{100ms, -90, ""}, {600ms, -50, "Descent G1"}};
  for (auto* d : {&perdix, &unnamed, &teric, &odd, &descent, &quiet}) h.client->add_device(*d);
  // The name begins like a watch's, but without a known service the device is left out: a name
  // alone does not admit it.
  h.client->add_device({.address = "00:11:22:33:44:55", .name = "Garmin headset", .services = {"0000110b-0000-1000-8000-00805f9b34fb"}});

  // "DESCENT" comes before "Descent" because "E" (0x45) is below "e" (0x65), and "garmin x" comes
  // last for its small letter.
  EXPECT_EQ(h.call("scan_all_computers", R"({"timeoutMs":1000})").text(),
            R"(ok [{"address":"C4:DD:57:00:00:03","name":"","rssi":-60,"vendor":"shearwater"},)"
            R"({"address":"F0:00:00:00:00:01","name":"DESCENT Mk3","rssi":-65,"vendor":"garmin"},)"
            R"({"address":"F0:00:00:00:00:02","name":"Descent G1","rssi":-90,"vendor":"garmin"},)"
            R"({"address":"C4:DD:57:00:00:01","name":"Perdix 2","rssi":-70,"vendor":"shearwater"},)"
            R"({"address":"C4:DD:57:00:00:04","name":"Teric","rssi":-81,"vendor":"shearwater"},)"
            R"({"address":"C4:DD:57:00:00:05","name":"garmin x","rssi":-77,"vendor":"shearwater"}])");
  EXPECT_EQ(h.client->calls_of(FakeOp::Scan).at(0).detail, "1000");
  const auto lines = log.lines();
  // Only the last two lines are compared, as other code may log before them. Seven devices were
  // added and six are counted, without the headset.
  EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
            (std::vector<std::string>{
                "[quorvane_lib::computers::commands][INFO] [computers] scan_all_computers - timeout=1000ms",
                "[quorvane_lib::computers::commands][INFO] [computers] scan_all_computers - 6 device(s)"}));
}

// The name has to begin with "garmin" or "descent" in any mix of capitals. A word in front, a
// missing last letter or an accented letter before it falls back to "shearwater", and so does the
// empty name.
TEST(ScanAllComputers, VendorByName) {
  const struct {
    const char* name;
    const char* vendor;
  } cases[] = {
      {"DESCENT Mk3", "garmin"}, {"garmin x", "garmin"},         {"GaRmIn", "garmin"},   {"descent", "garmin"},
      {"Perdix 2", "shearwater"}, {"Teric", "shearwater"},        {"", "shearwater"},     {"My Garmin", "shearwater"},
      {"Descen", "shearwater"},   {"\xC3\x89garmin", "shearwater"},
  };
  for (const auto& c : cases) EXPECT_EQ(vendor_by_name(c.name), c.vendor) << c.name;
}

TEST(ScanAllComputers, EndsAnOpenGarminSessionAndDropsItsConnectionFirst) {
  constexpr const char* kWatch = "F0:A1:B2:C3:D4:E5";
  const computers::garmin::GfdiMessage closing{computers::garmin::GfdiKind::SystemEvent, 5030, {0x00, 0x00}};
  {
    BleHarness h;
    auto sim = std::make_shared<testing::SimGarmin>();
    h.client->add_device(testing::garmin_device(kWatch, "Descent Mk3", sim));
    ASSERT_EQ(h.call("garmin_start_sync", R"({"address":"F0:A1:B2:C3:D4:E5","skipIds":[]})").text().substr(0, 3), "ok ");
    // A download holds the device: the session ends only after it.
    const auto before = h.rt->now();
    // The call below cannot get the device for 120 s, so the closing message and the disconnect
    // must both be stamped no earlier than the release.
    auto download = h.hold_device_lock(120s);
    const auto answer = h.call("scan_all_computers", R"({"timeoutMs":1000})");
    EXPECT_EQ(answer.text(), R"(ok [{"address":"F0:A1:B2:C3:D4:E5","name":"Descent Mk3","rssi":-60,"vendor":"garmin"}])");
    const auto released = testing::value_of(download);
    EXPECT_EQ(released - before, 120s);
    EXPECT_EQ(sim->received().back(), closing);
    EXPECT_GE(h.client->writes().back().at, released);
    const auto disconnects = h.client->calls_of(FakeOp::Disconnect);
    ASSERT_EQ(disconnects.size(), 1u);
    EXPECT_GE(disconnects[0].at, released);
    // Equal times are allowed, because virtual time need not move between the disconnect and the
    // scan.
    EXPECT_LE(disconnects[0].at, h.client->calls_of(FakeOp::Scan).back().at);
    EXPECT_FALSE(h.client->connected_address());
    // The session itself is gone too, not just its link.
    EXPECT_EQ(h.call("garmin_download_next", "{}").text(), "err No active Garmin sync");
  }
  {
    // A disconnect that never ends holds the scan back 5 s at most.
    BleHarness h;
    h.client->add_device(testing::garmin_device(kWatch, "Descent Mk3"));
    ASSERT_EQ(h.call("garmin_start_sync", R"({"address":"F0:A1:B2:C3:D4:E5","skipIds":[]})").text().substr(0, 3), "ok ");
    h.client->hang_next(FakeOp::Disconnect);
    const auto before = h.rt->now();
    // The scan still answers normally after the hanging disconnect is given up.
    EXPECT_EQ(h.call("scan_all_computers", R"({"timeoutMs":1000})").text().substr(0, 3), "ok ");
    EXPECT_EQ(h.client->calls_of(FakeOp::Scan).back().at - before, 5s);
  }
  {
    // Without a session a connected computer stays connected.
    BleHarness h;
    h.client->add_device(testing::shearwater_device("C4:DD:57:00:00:01", "Perdix"));
    h.client->connect_now("C4:DD:57:00:00:01");
    EXPECT_EQ(h.call("scan_all_computers", R"({"timeoutMs":1000})").text(),
              R"(ok [{"address":"C4:DD:57:00:00:01","name":"Perdix","rssi":-60,"vendor":"shearwater"}])");
    // Only an open Garmin session makes this command drop a link; being connected is not enough.
    EXPECT_TRUE(h.client->calls_of(FakeOp::Disconnect).empty());
    EXPECT_EQ(h.client->connected_address(), "C4:DD:57:00:00:01");
  }
}

TEST(SortByName, ComparesUnsignedBytesAndKeepsEqualNamesInOrder) {
  // The accented name starts with byte 0xC3. Compared as signed characters it would be negative
  // and sort before "Ze"; as unsigned bytes it comes last.
  std::vector<ScannedDevice> devices{{"a", "\xC3\x89quipe", -1, {}}, {"b", "Zed", -2, {}}, {"c", "zed", -3, {}},
                                     {"d", "Zed", -4, {}},          {"e", "", -5, {}},    {"f", "Ze", -6, {}}};
  sort_by_name(devices);
  std::string order;
  for (const auto& d : devices) order += d.address;
  // The empty name leads, "Ze" precedes "Zed" as its prefix, and the two equal names "b" and "d"
  // keep their order from the input.
  EXPECT_EQ(order, "efbdca");
}

}  // namespace
}  // namespace quorvane::computers
