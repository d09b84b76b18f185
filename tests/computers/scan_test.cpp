// scan_for_computers and scan_for_garmin through the dispatcher, on the fake
// client and virtual time.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ble/ble_harness.hpp"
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

FakeDevice garmin_device(std::string address, std::string name) {
  FakeDevice d;
  d.address = std::move(address);
  d.name = std::move(name);
  d.services = {"0000180a-0000-1000-8000-00805f9b34fb", std::string(kGarminService)};
  return d;
}

TEST(ScanForComputers, NothingInRangeAnswersAnEmptyListAfterTheScanTime) {
  BleHarness h;
  const auto answer = h.call("scan_for_computers", R"({"timeoutMs":12345})");
  EXPECT_EQ(answer.text(), "ok []");
  EXPECT_EQ(answer.at - h.start, 12345ms);
  EXPECT_EQ(h.client->calls_of(FakeOp::Scan).at(0).detail, "12345");  // passed on unchanged
}

TEST(ScanForComputers, EachVendorFindsItsOwnComputersSortedByName) {
  BleHarness h;
  auto perdix = testing::shearwater_device("C4:DD:57:00:00:01", "Perdix");
  perdix.sightings = {{100ms, -70}, {900ms, -60}};  // the last report wins
  auto petrel = testing::shearwater_device("C4:DD:57:00:00:02", "perdix");
  petrel.sightings = {{200ms, std::nullopt}};
  auto unnamed = testing::shearwater_device("C4:DD:57:00:00:03", "");
  auto teric = testing::shearwater_device("C4:DD:57:00:00:04", "Teric");
  teric.sightings = {{300ms, -81}};
  auto late = testing::shearwater_device("C4:DD:57:00:00:05", "Nerd");
  late.sightings = {{1500ms, -50}};  // after the scan has ended
  for (auto* d : {&teric, &perdix, &petrel, &unnamed, &late}) h.client->add_device(*d);
  h.client->add_device(garmin_device("F0:00:00:00:00:01", "Descent Mk3"));
  h.client->add_device({.address = "00:11:22:33:44:55", .name = "Headset", .services = {"0000110b-0000-1000-8000-00805f9b34fb"}});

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
  auto clock = h.rt->hold_clock();
  auto download = h.hold_device_lock(120s);
  auto shearwater = h.start_call("scan_for_computers", R"({"timeoutMs":1000})");
  auto garmin = h.start_call("scan_for_garmin", R"({"timeoutMs":1000})");
  clock.release();
  const auto a = testing::wait_answer(shearwater);
  const auto b = testing::wait_answer(garmin);
  EXPECT_EQ(testing::value_of(download) - h.start, 120s);
  const auto scans = h.client->calls_of(FakeOp::Scan);
  ASSERT_EQ(scans.size(), 2u);
  EXPECT_EQ(scans[0].at - h.start, 120s);
  EXPECT_EQ(std::max(a.at, b.at) - h.start, 122s);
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
  EXPECT_TRUE(h.client->calls().empty());

  h.client->fail_next(FakeOp::Scan, {BleErrorKind::Stack, "org.bluez.Error.NotReady: Resource Not Ready"});
  EXPECT_EQ(h.call("scan_for_garmin", R"({"timeoutMs":1000})").text(),
            "err BlueZ error: org.bluez.Error.NotReady: Resource Not Ready");
  // The lock was released: the next scan runs.
  EXPECT_EQ(h.call("scan_for_garmin", R"({"timeoutMs":1000})").text(), "ok []");
}

TEST(SortByName, ComparesUnsignedBytesAndKeepsEqualNamesInOrder) {
  std::vector<ScannedDevice> devices{{"a", "\xC3\x89quipe", -1, {}}, {"b", "Zed", -2, {}}, {"c", "zed", -3, {}},
                                     {"d", "Zed", -4, {}},          {"e", "", -5, {}},    {"f", "Ze", -6, {}}};
  sort_by_name(devices);
  std::string order;
  for (const auto& d : devices) order += d.address;
  EXPECT_EQ(order, "efbdca");
}

}  // namespace
}  // namespace quorvane::computers
