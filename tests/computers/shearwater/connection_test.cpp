// connect_device, connection_status and disconnect_computer through the
// dispatcher, on the fake client and virtual time.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/log_capture.hpp"
#include "ble/ble_harness.hpp"
#include "ble/sim_shearwater.hpp"
#include "runtime/runtime.hpp"

namespace quorvane::computers::shearwater {
namespace {

using namespace std::chrono_literals;
using testing::BleHarness;
using testing::FakeOp;
using testing::SimShearwater;

// Drives the Shearwater connection commands against a fake Bluetooth client and checks the
// answers, the order of client calls and their exact virtual times. Connecting scans first and
// then connects, after dropping a link to another device; disconnecting sends a closing request
// before it lets go. Both wait for the device lock, while the status query does not. The small
// helpers read the client's record of calls, which is the common evidence for order and timing.
constexpr const char* kPerdix = "C4:DD:57:01:02:03";
constexpr const char* kTeric = "C4:DD:57:0A:0B:0C";
// The four bytes 2E 90 20 00 are the request itself, which the simulated computer reports on its
// own; the six bytes before and the C0 after are the frame around it.
const Bytes kClosingFrame{0x01, 0x00, 0xFF, 0x01, 0x05, 0x00, 0x2E, 0x90, 0x20, 0x00, 0xC0};

// Keeps the order and any repeats of the calls, so comparing with a list also shows that no step
// ran twice.
std::vector<FakeOp> ops_of(const BleHarness& h, std::initializer_list<FakeOp> wanted) {
  std::vector<FakeOp> ops;
  for (const auto& c : h.client->calls()) {
    if (std::find(wanted.begin(), wanted.end(), c.op) != wanted.end()) ops.push_back(c.op);
  }
  return ops;
}

// Gives the first call only. Without one it returns the largest duration, so an expected time
// fails the comparison instead of reading from an empty list.
runtime::Duration at_of(const BleHarness& h, FakeOp op) {
  const auto calls = h.client->calls_of(op);
  return calls.empty() ? runtime::Duration::max() : calls.front().at - h.start;
}

TEST(ConnectDevice, ScansThenConnectsAndAfterThatAnswersAtOnce) {
  testing::LogCapture log;
  BleHarness h;
  h.client->add_device(testing::shearwater_device(kPerdix, "Perdix"));
  const auto first = h.call("connect_device", R"({"address":"C4:DD:57:01:02:03"})");
  EXPECT_EQ(first.text(), "ok null");
  // The scan runs its full five seconds although the device is in range, and connecting takes no
  // virtual time.
  EXPECT_EQ(first.at - h.start, 5000ms);
  EXPECT_EQ(h.client->calls_of(FakeOp::Scan).at(0).detail, "5000");
  EXPECT_EQ(at_of(h, FakeOp::Connect), 5000ms);

  const auto again = h.call("connect_device", R"({"address":"C4:DD:57:01:02:03"})");
  EXPECT_EQ(again.text(), "ok null");
  // The same instant as the first answer: a device that is already connected needs neither scan
  // nor connect.
  EXPECT_EQ(again.at, first.at);
  EXPECT_EQ(h.client->calls_of(FakeOp::Scan).size(), 1u);
  EXPECT_EQ(h.client->calls_of(FakeOp::Connect).size(), 1u);
  const auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "[quorvane_lib::shearwater::commands][INFO] [ble] already connected to C4:DD:57:01:02:03"),
            lines.end());
}

TEST(ConnectDevice, ConnectedElsewhereDisconnectsFirstWhateverThatAnswers) {
  const struct {
    const char* name;
    bool disconnect_fails;
    const char* answer;
  } cases[] = {
      {"disconnect succeeds", false, "ok null"},
      // The old link stays up, so the connect that follows is refused.
      {"disconnect fails", true, "err Device is already connected."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BleHarness h;
    h.client->add_device(testing::shearwater_device(kPerdix, "Perdix"));
    h.client->add_device(testing::shearwater_device(kTeric, "Teric"));
    h.client->connect_now(kTeric);
    // The failed disconnect is not answered itself; the command goes on and only the connect
    // reports an error.
    if (c.disconnect_fails) h.client->fail_next(FakeOp::Disconnect, {BleErrorKind::DisconnectFailed, {}});
    const auto answer = h.call("connect_device", R"({"address":"C4:DD:57:01:02:03"})");
    EXPECT_EQ(answer.text(), c.answer);
    EXPECT_EQ(ops_of(h, {FakeOp::Disconnect, FakeOp::Scan, FakeOp::Connect}),
              (std::vector<FakeOp>{FakeOp::Disconnect, FakeOp::Scan, FakeOp::Connect}));
    EXPECT_EQ(at_of(h, FakeOp::Disconnect), 0ms);
    // A pause of 300 ms follows the disconnect even when it failed. The five-second scan then puts
    // the connect at 5300 ms.
    EXPECT_EQ(at_of(h, FakeOp::Scan), 300ms);
    EXPECT_EQ(at_of(h, FakeOp::Connect), 5300ms);
    // After the failed disconnect the old computer is still the connected one.
    EXPECT_EQ(h.client->connected_address(), c.disconnect_fails ? kTeric : kPerdix);
  }
}

TEST(ConnectDevice, ADeviceTheScanDidNotSeeIsStillTried) {
  BleHarness h;  // nothing in range
  const auto answer = h.call("connect_device", R"({"address":"C4:DD:57:01:02:03"})");
  EXPECT_EQ(answer.text(), "err There is no peripheral with id: C4:DD:57:01:02:03");
  // The connect is attempted after the full scan even though the scan found nothing, so the error
  // comes from the connect.
  EXPECT_EQ(at_of(h, FakeOp::Connect), 5000ms);
}

TEST(ConnectDevice, ClientRefusalsAreAnsweredUnchanged) {
  // Before the app is set up, the client is not ready and both commands pass its message on.
  BleHarness h(BleHarness::Start::BeforeSetUp);
  EXPECT_EQ(h.call("connect_device", R"({"address":"C4:DD:57:01:02:03"})").text(),
            "err Bluetooth is not ready yet");
  EXPECT_EQ(h.call("disconnect_computer", "{}").text(), "err Bluetooth is not ready yet");
  h.set_up_app();
  h.client->fail_next(FakeOp::Scan, {BleErrorKind::Stack, "org.bluez.Error.InProgress"});
  EXPECT_EQ(h.call("connect_device", R"({"address":"C4:DD:57:01:02:03"})").text(),
            "err BlueZ error: org.bluez.Error.InProgress");
  // A scan that fails ends the command, unlike a scan that merely finds nothing.
  EXPECT_TRUE(h.client->calls_of(FakeOp::Connect).empty());
}

TEST(DisconnectComputer, NothingConnectedSendsNothing) {
  BleHarness h;
  const auto answer = h.call("disconnect_computer", "{}");
  EXPECT_EQ(answer.text(), "ok null");
  // Answered without any delay, so the pauses of a real disconnect are skipped too.
  EXPECT_EQ(answer.at, h.start);
  EXPECT_TRUE(h.client->writes().empty());
  EXPECT_TRUE(h.client->calls_of(FakeOp::Disconnect).empty());
}

// How the fake client treats the disconnect: it completes, returns an error at once, or never ends
// and leaves the command to its own time limit.
enum class Disconnect { Answers, Fails, Hangs };

TEST(DisconnectComputer, ClosesTheSessionThenDisconnectsWithinFiveSeconds) {
  const struct {
    const char* name;
    Disconnect disconnect;
    const char* answer;
    // The disconnect begins at 200 ms and 300 ms follow it, which gives 500 ms whether it succeeds
    // or fails. A hanging one adds the limit of five seconds: 200 + 5000 + 300 = 5500 ms.
    runtime::Duration answered_at;
    const char* done;
  } cases[] = {
      {"answers", Disconnect::Answers, "ok null", 500ms, "None"},
      {"fails", Disconnect::Fails, "err Unknown error during disconnect", 500ms,
       "Some(\"Unknown error during disconnect\")"},
      {"hangs", Disconnect::Hangs, "err BLE disconnect timed out", 5500ms, "Some(\"BLE disconnect timed out\")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::LogCapture log;
    BleHarness h;
    auto sim = std::make_shared<SimShearwater>();
    h.client->add_device(testing::shearwater_device(kPerdix, "Perdix", sim));
    // Connected directly, without the command, so the single write counted below can only be the
    // closing frame.
    h.client->connect_now(kPerdix);
    if (c.disconnect == Disconnect::Fails) h.client->fail_next(FakeOp::Disconnect, {BleErrorKind::DisconnectFailed, {}});
    if (c.disconnect == Disconnect::Hangs) h.client->hang_next(FakeOp::Disconnect);

    const auto answer = h.call("disconnect_computer", "{}");
    EXPECT_EQ(answer.text(), c.answer);
    EXPECT_EQ(answer.at - h.start, c.answered_at);
    const auto writes = h.client->writes();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].data, kClosingFrame);
    EXPECT_EQ(writes[0].kind, WriteKind::WithoutResponse);
    EXPECT_EQ(sim->requests(), (std::vector<Bytes>{{0x2E, 0x90, 0x20, 0x00}}));
    // Unsubscribing and disconnecting both come 200 ms after the start, once the closing request
    // has been written.
    EXPECT_EQ(at_of(h, FakeOp::Unsubscribe), 200ms);
    EXPECT_EQ(at_of(h, FakeOp::Disconnect), 200ms);

    const std::string done =
        std::string("[quorvane_lib::shearwater::commands][INFO] [ble] disconnect_computer - done: ") + c.done;
    const auto lines = log.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), done), lines.end()) << done;
    // The closing request is written directly, without the SEND line.
    EXPECT_TRUE(std::none_of(lines.begin(), lines.end(),
                             [](const std::string& l) { return l.find("SEND") != std::string::npos; }));

    // The lock is free again: the next command runs at once.
    const auto status = h.call("connection_status", R"({"address":"C4:DD:57:01:02:03"})");
    const auto next = h.call("connect_device", R"({"address":"C4:DD:57:01:02:03"})");
    // Only a successful disconnect ends the link, so only then does connecting need a new
    // five-second scan. In the other two cases the computer is still connected and the answer
    // comes at once.
    EXPECT_EQ(next.at - answer.at, c.disconnect == Disconnect::Answers ? 5000ms : 0ms);
    EXPECT_EQ(status.text(), c.disconnect == Disconnect::Answers ? "ok false" : "ok true");
  }
}

TEST(ConnectionStatus, AnswersAtOnceWhileADownloadHoldsTheLock) {
  BleHarness h;
  h.client->add_device(testing::shearwater_device(kPerdix, "Perdix"));
  h.client->connect_now(kPerdix);
  // Time is held until all calls are under way, so the status queries really compete with the
  // download for the device.
  auto clock = h.rt->hold_clock();
  auto download = h.hold_device_lock(120s);
  auto exact = h.start_call("connection_status", R"({"address":"C4:DD:57:01:02:03"})");
  auto other_case = h.start_call("connection_status", R"({"address":"c4:dd:57:01:02:03"})");
  auto waiting = h.start_call("disconnect_computer", "{}");
  clock.release();
  const auto a = testing::wait_answer(exact);
  const auto b = testing::wait_answer(other_case);
  EXPECT_EQ(a.text(), "ok true");
  // The address is compared exactly, so small letters do not match the connected device.
  EXPECT_EQ(b.text(), "ok false");
  EXPECT_EQ(a.at, h.start);
  EXPECT_EQ(b.at, h.start);
  EXPECT_EQ(testing::value_of(download) - h.start, 120s);
  EXPECT_EQ(testing::wait_answer(waiting).at - h.start, 120s + 500ms);  // waited for the lock
}

TEST(ShearwaterCommands, ArgumentsAreReadBeforeAnyBluetoothWork) {
  BleHarness h;
  const struct {
    const char* command;
    const char* arguments;
    const char* answer;
  } cases[] = {
      {"connect_device", R"({"address":5})",
       "err invalid args `address` for command `connect_device`: invalid type: integer `5`, expected a string"},
      {"connection_status", "{}",
       "err invalid args `address` for command `connection_status`: command connection_status missing required key "
       "address"},
  };
  for (const auto& c : cases) EXPECT_EQ(h.call(c.command, c.arguments).text(), c.answer);
  // A wrong type and a missing key are both refused before the client is called at all.
  EXPECT_TRUE(h.client->calls().empty());
}

}  // namespace
}  // namespace quorvane::computers::shearwater
