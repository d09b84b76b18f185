// The GFDI link on the fake client and a simulated watch, on virtual time:
// the connect step, the registration handshake, receiving and closing.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "app/log_capture.hpp"
#include "ble/ble_harness.hpp"
#include "ble/sim_garmin.hpp"
#include "computers/garmin/link.hpp"
#include "runtime/runtime.hpp"

namespace quorvane::computers::garmin {
namespace {

using namespace std::chrono_literals;
using testing::BleHarness;
using testing::FakeOp;
using testing::SimGarmin;

constexpr const char* kDescent = "F0:A1:B2:C3:D4:E5";
const std::string kNotify(kNotifyCharacteristic);

// Connects the watch directly, with no scan, and returns it so that a test can script it before
// the handshake. The default argument is evaluated on every call, so each test gets a fresh watch.
std::shared_ptr<SimGarmin> connected(BleHarness& h, std::shared_ptr<SimGarmin> sim = std::make_shared<SimGarmin>()) {
  h.client->add_device(testing::garmin_device(kDescent, "Descent", sim));
  h.client->connect_now(kDescent);
  return sim;
}

struct Outcome {
  std::string text;  // "ok handle N" or the error
  // Virtual time from the harness's start to the end of the handshake, so tests can compare it
  // exactly.
  runtime::Duration at;
};

// Runs the handshake; `before` runs first with the clock held, so what it
// schedules is counted from the handshake's start.
Outcome handshake(BleHarness& h, const std::function<void()>& before = {}) {
  auto access = h.access;
  const auto start = h.start;
  std::future<Outcome> done;
  {
    // The hold lasts to the end of this block. It must be gone before value_of() waits below,
    // since the handshake needs virtual time to pass.
    auto clock = h.rt->hold_clock();
    if (before) before();
    done = h.spawn([access, start]() -> runtime::Task<Outcome> {
      auto link = co_await gfdi_handshake(*access);
      // Read inside the task, right after the handshake returns, so that nothing done later by the
      // test can add to the measured time.
      const auto at = runtime::now() - start;
      if (!link.ok()) co_return Outcome{link.error(), at};
      co_return Outcome{"ok handle " + std::to_string((*link)->receiver.gfdi_handle), at};
    });
  }
  return testing::value_of(done);
}

// Keeps the order of arrival, so an index into the result tells which message was answered first.
std::vector<GfdiMessage> of_kind(const std::vector<GfdiMessage>& all, GfdiKind kind) {
  std::vector<GfdiMessage> out;
  std::copy_if(all.begin(), all.end(), std::back_inserter(out), [&](const GfdiMessage& m) { return m.kind == kind; });
  return out;
}

TEST(GfdiHandshake, AnswersDeviceInformationAndEndsWhenTheWatchGoesQuiet) {
  testing::LogCapture log;
  BleHarness h;
  auto sim = connected(h);
  const auto outcome = handshake(h);
  EXPECT_EQ(outcome.text, "ok handle 3");
  // Register written at 700 ms, DeviceInformation 20 ms later, then 3 s of quiet.
  EXPECT_EQ(outcome.at, 3720ms);
  // Everything is closed before service 1 is registered; the vector comparison also fixes the
  // order and rules out further requests.
  EXPECT_EQ(sim->control_requests(),
            (std::vector<Bytes>{control_request(kControlCloseAll, 0), control_request(kControlRegister, 1)}));
  const auto received = sim->received();
  ASSERT_EQ(received.size(), 4u);
  EXPECT_EQ(received[0].kind, GfdiKind::Response);
  EXPECT_EQ(received[0].payload, device_information_reply(sim->device_information));
  // The reply ends in 1 for a filled DeviceInformation; the chatter test below gets 0 for an empty
  // one.
  EXPECT_EQ(received[0].payload.back(), 1);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(received[i + 1].kind, GfdiKind::SystemEvent);
    // The three events follow the reply in the order 4, 14, 8, each with a zero behind it. The
    // cast is needed because a char from the literal would be a narrowing conversion inside the
    // braces.
    EXPECT_EQ(received[i + 1].payload, (Bytes{std::uint8_t("\x04\x0E\x08"[i]), 0x00}));
  }
  const auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "[quorvane_lib::garmin::protocol][INFO] [garmin] GFDI registered on handle 3"),
            lines.end());
}

TEST(GfdiHandshake, Outcomes) {
  const struct {
    const char* name;
    std::function<void(SimGarmin&, BleHarness&)> script;
    const char* text;
    runtime::Duration at;
  } cases[] = {
      {"registration refused", [](SimGarmin& s, BleHarness&) { s.register_status = 3; },
       "GFDI register rejected (status 3)", 710ms},
      {"a grant for another service is not GFDI's",
       [](SimGarmin& s, BleHarness&) { s.before_register_answer = {SimGarmin::registration(8216, 0, 9)}; },
       "ok handle 3", 3720ms},
      {"what comes in the first 500 ms is never read",
       [](SimGarmin&, BleHarness& h) {
         // A refusal for service 1. If it were read, the case would end with "GFDI register
         // rejected (status 3)" instead of reaching handle 3 at the usual time.
         h.client->notify(kNotify, SimGarmin::registration(1, 3, 1), 100ms);
         h.client->notify(kNotify, Bytes{0x03, 0x00, 0x01}, 200ms);
       },
       "ok handle 3", 3720ms},
      {"no DeviceInformation, no chatter", [](SimGarmin& s, BleHarness&) { s.send_device_information = false; },
       "Timeout waiting for BLE notification", 3710ms},
      {"chatter without DeviceInformation",
       [](SimGarmin& s, BleHarness&) {
         // With this off and no chatter, the case above ends at 3710 ms: the grant comes at 710 ms
         // and 3 s of silence follow. That is a timeout error, whereas the same silence after
         // DeviceInformation means success.
         s.send_device_information = false;
         // One message a second never leaves the 3 s of quiet that would end the handshake, and 25
         // of them outlast it. It stops at 20720 ms regardless, 20 s after the 720 ms at which
         // DeviceInformation normally arrives.
         for (int i = 0; i < 25; ++i) s.chatter.push_back({i * 1s, GfdiMessage{GfdiKind::Id5050, 5050, {}}});
       },
       "Handshake did not complete (device never sent DeviceInformation)", 20720ms},
      {"chatter after DeviceInformation",
       [](SimGarmin& s, BleHarness&) {
         // The same chatter and the same end time as the case before, but DeviceInformation has
         // been seen, so running out of patience counts as success.
         for (int i = 0; i < 25; ++i) s.chatter.push_back({i * 1s, GfdiMessage{GfdiKind::Id5050, 5050, {}}});
       },
       "ok handle 3", 20720ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new harness for every case restarts virtual time and drops the previous script, so the
    // expected times don't depend on the order of the cases.
    BleHarness h;
    auto sim = connected(h);
    const auto outcome = handshake(h, [&] { c.script(*sim, h); });
    EXPECT_EQ(outcome.text, c.text);
    EXPECT_EQ(outcome.at, c.at);
  }
}

TEST(GfdiHandshake, ChatterIsAnsweredOneByOne) {
  BleHarness h;
  auto sim = connected(h);
  // The watch's own DeviceInformation is held back so that the empty one at the end of the chatter
  // is the only one, and there are exactly four messages to answer.
  sim->send_device_information = false;
  sim->chatter = {{0ms, GfdiMessage{GfdiKind::Id5050, 5050, {}}},
                  {100ms, GfdiMessage{GfdiKind::Other, 5102, {}}},
                  {200ms, GfdiMessage{GfdiKind::Echo5101, 5101, {0x01, 0x0A, 0x0B, 0x0C, 0x0D}}},
                  {300ms, GfdiMessage{GfdiKind::DeviceInformation, 5024, {}}}};
  EXPECT_EQ(handshake(h).text, "ok handle 3");
  // The handshake's system events are in the received list too; filtering leaves just the answers,
  // in the order of the chatter.
  const auto responses = of_kind(sim->received(), GfdiKind::Response);
  ASSERT_EQ(responses.size(), 4u);
  EXPECT_EQ(responses[0].payload, (Bytes{0xBA, 0x13, 0x00}));
  EXPECT_EQ(responses[1].payload, (Bytes{0xEE, 0x13, 0x00}));
  // 5101 is 0x13ED, hence ED 13. After three zeros the reply repeats 0A to 0D from the message,
  // but not its leading 01.
  EXPECT_EQ(responses[2].payload, (Bytes{0xED, 0x13, 0x00, 0x00, 0x00, 0x0A, 0x0B, 0x0C, 0x0D}));
  EXPECT_EQ(responses[3].payload.back(), 0);  // an empty DeviceInformation
}

TEST(GfdiHandshake, CompactIdsSplitAndJoinedFramesAndBadCrcs) {
  BleHarness h;
  auto sim = connected(h);
  sim->compact_ids = true;
  sim->notification_size = 3;
  sim->join_frames = true;
  // A frame with a bad CRC is dropped before anything can answer it, so the handshake depends on
  // the second DeviceInformation, sent by the chatter.
  sim->corrupt_crcs = 1;  // the first DeviceInformation is lost
  sim->chatter = {{100ms, GfdiMessage{GfdiKind::DeviceInformation, 5024, {0x96, 0x00}}}};
  EXPECT_EQ(handshake(h).text, "ok handle 3");
  // A single response: the second DeviceInformation was put together from the small pieces and
  // answered, and the damaged one got no reply.
  EXPECT_EQ(of_kind(sim->received(), GfdiKind::Response).size(), 1u);
}

TEST(GfdiHandshake, SubscribeRefused) {
  BleHarness h;
  connected(h);
  h.client->fail_next(FakeOp::Subscribe, {BleErrorKind::CharacteristicMissing, std::string(kNotifyCharacteristic)});
  // The subscribe error reaches the caller as the plain BLE error text, with nothing added by the
  // handshake.
  EXPECT_EQ(handshake(h).text, ble_error_text({BleErrorKind::CharacteristicMissing, std::string(kNotifyCharacteristic)}));
}

TEST(GfdiReceive, TimeOutsLeaveTheLinkUsableAndUnknownHandlesDoNotCount) {
  BleHarness h;
  auto sim = connected(h);
  auto access = h.access;
  auto client = h.client;
  const auto got = h.run([access, client]() -> runtime::Task<std::vector<std::string>> {
    std::vector<std::string> out;
    auto link = co_await gfdi_handshake(*access);
    if (!link.ok()) co_return std::vector<std::string>{link.error()};
    // Times count from the end of the handshake, so its own duration doesn't show in the expected
    // strings.
    const auto t0 = runtime::now();
    auto at = [&] { return std::to_string((runtime::now() - t0) / 1ms); };
    client->notify(kNotify, Bytes{0x09, 0x01, 0x02}, 3s);  // an unknown handle
    // The packet on handle 9 arrives at 3 s and yields no item, yet the wait starts anew from
    // there: 3 s + 5 s gives the timeout at 8000 ms, not 5000.
    auto r = co_await receive_gfdi_message(**link, 5s);
    out.push_back((r.ok() ? std::string("item") : r.error()) + " at " + at());
    client->notify(kNotify, Bytes{0x00, 0x06}, 1s);
    // The same link is used again after the timeout. The control packet is scheduled at 8 s for
    // one second later, so it arrives at 9000 ms.
    r = co_await receive_gfdi_message(**link, 5s);
    out.push_back(std::string(r.ok() && std::holds_alternative<ControlMessage>(*r) ? "control" : "?") + " at " + at());
    co_return out;
  });
  EXPECT_EQ(got, (std::vector<std::string>{"Timeout waiting for BLE notification at 8000", "control at 9000"}));
}

TEST(GfdiLinkClose, SendsTheClosingEventAndStopsNotifications) {
  for (const bool gone : {false, true}) {
    SCOPED_TRACE(gone ? "watch gone" : "watch there");
    BleHarness h;
    auto sim = connected(h);
    auto access = h.access;
    auto client = h.client;
    const auto text = h.run([access, client, gone]() -> runtime::Task<std::string> {
      auto link = co_await gfdi_handshake(*access);
      if (!link.ok()) co_return link.error();
      // With the watch gone the closing event can't be delivered, so the close returns an error.
      // The subscription must have ended all the same, which the check after the run confirms for
      // both passes.
      if (gone) client->device_goes_away(kDescent);
      auto closed = co_await garmin_close_link(**link);
      co_return closed.ok() ? std::string("ok") : closed.error();
    });
    EXPECT_EQ(text, gone ? ble_error_text({BleErrorKind::NotConnected, {}}) : "ok");
    EXPECT_FALSE(h.client->subscribed(kNotify));
    if (!gone) {
      // The closing event has the value 0, unlike the 4, 14 and 8 sent during the handshake, and
      // nothing is sent after it.
      EXPECT_EQ(sim->received().back(), (GfdiMessage{GfdiKind::SystemEvent, 5030, {0x00, 0x00}}));
    }
  }
}

TEST(GarminConnectStep, AlreadyConnectedOrConnectedElsewhere) {
  {
    BleHarness h;
    connected(h);
    auto access = h.access;
    const auto ok = h.run([access]() -> runtime::Task<bool> {
      co_return (co_await garmin_connect_step(*access, kDescent)).ok();
    });
    EXPECT_TRUE(ok);
    // A connection to the right watch is kept as it is: no scan, and above all no disconnect,
    // which would drop a working link.
    EXPECT_TRUE(h.client->calls_of(FakeOp::Scan).empty());
    EXPECT_TRUE(h.client->calls_of(FakeOp::Disconnect).empty());
  }
  {
    testing::LogCapture log;
    BleHarness h;
    h.client->add_device(testing::garmin_device(kDescent, "Descent"));
    h.client->add_device(testing::garmin_device("F0:00:00:00:00:01", "Other"));
    // The client is connected, but to the wrong device, so the step has to compare addresses and
    // not just ask whether there is a connection.
    h.client->connect_now("F0:00:00:00:00:01");
    auto access = h.access;
    const auto start = h.start;
    const auto at = h.run([access, start]() -> runtime::Task<runtime::Duration> {
      auto done = co_await garmin_connect_step(*access, kDescent);
      // A failed step returns the largest duration, so the time check below fails too and no
      // separate success flag is needed.
      co_return done.ok() ? runtime::now() - start : runtime::Duration::max();
    });
    // 300 ms pass between the start and the scan, and the scan runs its full 5000 ms; connecting
    // on the fake client adds no time.
    EXPECT_EQ(at, 5300ms);
    EXPECT_EQ(h.client->calls_of(FakeOp::Disconnect).size(), 1u);
    EXPECT_EQ(h.client->calls_of(FakeOp::Scan).at(0).at - h.start, 300ms);
    EXPECT_EQ(h.client->calls_of(FakeOp::Scan).at(0).detail, "5000");
    EXPECT_EQ(h.client->connected_address(), kDescent);
    const auto lines = log.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "[quorvane_lib::garmin::commands][INFO] [garmin] connected elsewhere; disconnecting before "
                        "F0:A1:B2:C3:D4:E5"),
              lines.end());
  }
}

}  // namespace
}  // namespace quorvane::computers::garmin
