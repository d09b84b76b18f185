// Reaching the Bluetooth LE client: the handler's late creation, the
// connection question, the dive-computer lock, the client's error texts and
// the notification path, on the fake client and virtual time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <future>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ble/ble_harness.hpp"
#include "computers/ble_access.hpp"
#include "computers/notifications.hpp"
#include "runtime/runtime.hpp"

namespace quorvane::computers {
namespace {

using namespace std::chrono_literals;
using testing::BleHarness;
using testing::FakeBleHost;
using testing::FakeOp;

constexpr const char* kPerdix = "C4:DD:57:01:02:03";

// acquire_ble_handler's answer: "ok" or its error text.
std::string acquire(BleHarness& h) {
  // A coroutine lambda's captures live in the closure, not in the coroutine frame, so the closure
  // has to outlive the task. Here `ask` stays in scope until run has returned the finished text.
  auto access = h.access;
  auto ask = [access]() -> runtime::Task<std::string> {
    auto client = co_await access->acquire_ble_handler();
    co_return client.ok() ? std::string("ok") : client.error();
  };
  return h.run(ask);
}

// A dive-computer command's first steps: the dive-computer lock, then the
// handler; released before it answers.
std::string device_command(BleHarness& h) {
  auto access = h.access;
  auto command = [access]() -> runtime::Task<std::string> {
    // No unlock call follows: the lock goes with the coroutine's locals when it returns, on the
    // error path too. A second device_command on the same harness would otherwise wait for it.
    auto device = co_await access->lock_device();
    auto client = co_await access->acquire_ble_handler();
    co_return client.ok() ? std::string("ok") : client.error();
  };
  return h.run(command);
}

bool connected_to(BleHarness& h, std::string address) {
  auto access = h.access;
  // This lambda is no coroutine; it hands back the task that ble_is_connected_to makes. The
  // address is captured by value.
  auto ask = [access, address]() { return access->ble_is_connected_to(address); };
  return h.run(ask);
}

// The second member of BleError is the detail. Stack, UnknownPeripheral, CharacteristicMissing,
// StateNotSent, Timeout and TaskJoin put it into their text; the kinds listed with an empty detail
// have a fixed sentence.
TEST(BleErrorText, EveryClientErrorHasItsText) {
  const struct {
    BleError error;
    const char* text;
  } cases[] = {
      {{BleErrorKind::Stack, "org.bluez.Error.Failed: Operation already in progress"},
       "BlueZ error: org.bluez.Error.Failed: Operation already in progress"},
      {{BleErrorKind::UnknownPeripheral, kPerdix}, "There is no peripheral with id: C4:DD:57:01:02:03"},
      {{BleErrorKind::CharacteristicMissing, "27b7570b-359e-45a3-91bb-cf7e70049bd2"},
       "Characteristic 27b7570b-359e-45a3-91bb-cf7e70049bd2 not available"},
      {{BleErrorKind::NotConnected, {}}, "No device connected"},
      {{BleErrorKind::AlreadyConnected, {}}, "Device is already connected."},
      {{BleErrorKind::HandlerNotInitialized, {}}, "Handler not initialized"},
      {{BleErrorKind::StateNotSent, "Connected"}, "could not send State: Connected"},
      {{BleErrorKind::NoAdapter, {}}, "no bluetooth adapters found"},
      {{BleErrorKind::DisconnectFailed, {}}, "Unknown error during disconnect"},
      {{BleErrorKind::ConnectFailed, {}}, "Unknown error during connect"},
      {{BleErrorKind::ManufacturerMaskLength, {}}, "Mask must match manufacturer data length"},
      {{BleErrorKind::Timeout, "connect"}, "Timeout during execution of connect"},
      {{BleErrorKind::TaskJoin, "task 7 was cancelled"}, "Failed to join Task: task 7 was cancelled"},
  };
  for (const auto& c : cases) EXPECT_EQ(ble_error_text(c.error), c.text);
}

TEST(AcquireBleHandler, BeforeTheSetUpHookNothingIsBuiltAndNoLockStaysHeld) {
  BleHarness h(BleHarness::Start::BeforeSetUp);
  EXPECT_EQ(device_command(h), "Bluetooth is not ready yet");
  EXPECT_EQ(h.host->builds(), 0);

  // Once the hook has run, the next command builds the handler: neither the
  // dive-computer lock nor the handler lock was left held.
  h.set_up_app();
  EXPECT_EQ(device_command(h), "ok");
  EXPECT_EQ(h.host->builds(), 1);
}

TEST(AcquireBleHandler, LateCreationAnswersWhatTheBuildCameTo) {
  const struct {
    FakeBleHost::Outcome outcome;
    const char* answer;
  } cases[] = {
      {FakeBleHost::Outcome::Throws, "Bluetooth is unavailable on this device"},
      {FakeBleHost::Outcome::Refused, "the application refused the plug-in"},
      {FakeBleHost::Outcome::BuildsNoHandler, "Handler not initialized"},
      {FakeBleHost::Outcome::Builds, "ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // A fresh harness for each outcome, since a handler built in one case would be found again in
    // the next and hide its answer.
    BleHarness h(BleHarness::Start::BeforeSetUp);
    h.set_up_app();
    h.host->outcome = c.outcome;
    EXPECT_EQ(acquire(h), c.answer);
    // A build may finish without leaving a handler (BuildsNoHandler), so the stored handler is
    // checked as well as the text: it must exist exactly when the answer is "ok".
    EXPECT_EQ(h.access->existing_handler() != nullptr, std::string(c.answer) == "ok");
  }
}

TEST(AcquireBleHandler, AFailedLateCreationIsTriedAgainByTheNextCall) {
  BleHarness h(BleHarness::Start::BeforeSetUp);
  h.set_up_app();
  h.host->outcome = FakeBleHost::Outcome::Throws;
  EXPECT_EQ(acquire(h), "Bluetooth is unavailable on this device");
  h.host->outcome = FakeBleHost::Outcome::Builds;
  EXPECT_EQ(acquire(h), "ok");
  EXPECT_EQ(acquire(h), "ok");
  // The attempt that threw counts too: one build for Throws, one for Builds, none for the third
  // call.
  EXPECT_EQ(h.host->builds(), 2);  // the existing handler is not built again
}

TEST(AcquireBleHandler, AClientWithoutAdapterLooksAgainOnEveryCall) {
  BleHarness h;
  h.client->set_adapter(false);
  EXPECT_EQ(acquire(h), "Bluetooth is unavailable on this device");
  EXPECT_EQ(acquire(h), "Bluetooth is unavailable on this device");
  // One look for each refused call: the missing adapter is not remembered, which is what lets the
  // call after plugging in succeed.
  EXPECT_EQ(h.client->calls_of(FakeOp::EnsureAdapter).size(), 2u);

  h.client->set_adapter(true);  // plugged in while the program runs
  EXPECT_EQ(acquire(h), "ok");
}

TEST(BleIsConnectedTo, ComparesTheAddressByteForByte) {
  BleHarness h;
  h.client->add_device({.address = kPerdix, .name = "Perdix"});
  EXPECT_FALSE(connected_to(h, kPerdix));  // nothing connected
  h.client->connect_now(kPerdix);
  EXPECT_TRUE(connected_to(h, kPerdix));
  EXPECT_FALSE(connected_to(h, "c4:dd:57:01:02:03"));
  // No trimming, and in the neighbouring checks no folding of case or separators: callers must
  // pass the address exactly as the client reports it.
  EXPECT_FALSE(connected_to(h, "C4:DD:57:01:02:03 "));
  EXPECT_FALSE(connected_to(h, "C4-DD-57-01-02-03"));
}

TEST(BleIsConnectedTo, WithoutAHandlerAnswersFalseAndCreatesNone) {
  BleHarness h(BleHarness::Start::BeforeSetUp);
  h.set_up_app();
  // Unlike acquire_ble_handler, the question must not trigger the late creation, although the
  // set-up hook has run and a build would be possible.
  EXPECT_FALSE(connected_to(h, kPerdix));
  EXPECT_EQ(h.host->builds(), 0);
  EXPECT_EQ(h.access->existing_handler(), nullptr);
}

TEST(BleIsConnectedTo, AnswersAtOnceWhileAnotherTaskHoldsTheDeviceLock) {
  BleHarness h;
  h.client->add_device({.address = kPerdix, .name = "Perdix"});
  h.client->connect_now(kPerdix);
  auto access = h.access;
  auto clock = h.rt->hold_clock();  // both tasks start before time moves

  auto released = h.hold_device_lock(120s);  // a long download
  auto query = [access]() -> runtime::Task<std::pair<bool, runtime::TimePoint>> {
    const bool connected = co_await access->ble_is_connected_to(kPerdix);
    co_return std::make_pair(connected, runtime::now());
  };
  auto answered = h.spawn(query);
  clock.release();

  const auto [connected, answered_at] = testing::value_of(answered);
  EXPECT_TRUE(connected);
  // Virtual time had not moved when the answer came, so the query waited for nothing. Had it
  // queued for the device lock, it would have answered at start + 120 s.
  EXPECT_EQ(answered_at, h.start);
  EXPECT_EQ(testing::value_of(released) - h.start, 120s);  // the lock was held all along
}

TEST(DeviceLock, CommandsRunOneAfterTheOther) {
  BleHarness h;
  auto access = h.access;
  // Each holds the lock for a 1 s scan; answers when and when its scan began.
  auto scan = [access]() -> runtime::Task<std::pair<runtime::TimePoint, runtime::TimePoint>> {
    auto device = co_await access->lock_device();
    const auto began = runtime::now();
    auto client = co_await access->acquire_ble_handler();
    auto updates = std::make_shared<ScanUpdates>(16);
    static_cast<void>(co_await (*client)->ble_scan(updates, 1000, ScanFilter::none()));
    // Reads until the channel closes, which marks the end of the scan. The device lock is
    // therefore kept for the full 1000 ms and not just until ble_scan has returned.
    while ((co_await updates->receive()).has_value()) {
    }
    device.unlock();
    co_return std::make_pair(began, runtime::now());
  };
  auto clock = h.rt->hold_clock();  // both are in before time moves
  auto first = h.spawn(scan);
  auto second = h.spawn(scan);
  clock.release();
  auto a = testing::value_of(first);
  auto b = testing::value_of(second);
  // Either task may get the lock first, so the pairs are put in order of their start before they
  // are compared.
  if (b.first < a.first) std::swap(a, b);
  EXPECT_EQ(a.first, h.start);
  EXPECT_EQ(a.second - h.start, 1000ms);
  EXPECT_GE(b.first, a.second);  // the second began once the first had answered
  // Two scans of 1000 ms back to back; overlapping scans would both end at 1000 ms.
  EXPECT_EQ(b.second - h.start, 2000ms);
  EXPECT_EQ(h.client->calls_of(FakeOp::Scan).size(), 2u);
}

TEST(DeviceLock, TheSessionLockIsTakenThroughTheDeviceLockAndGoesFirst) {
  BleHarness h;
  auto access = h.access;
  auto both = [access]() -> runtime::Task<bool> {
    auto device = co_await access->lock_device();
    // The session lock is requested on the guard of the device lock, so a task always holds the
    // device lock before it waits for the session, and one unlock gives up both.
    co_await device.lock_session();
    const bool held = device.holds_session();
    device.unlock();
    // Released together: the next command gets both again at once.
    auto next = co_await access->lock_device();
    // Would wait forever if the unlock above had left the session lock held, as no other task is
    // there to release it.
    co_await next.lock_session();
    co_return held && next.holds_session() && !device.owns_lock();
  };
  EXPECT_TRUE(h.run(both));
}

// ---- Notifications ---------------------------------------------------------

const char* const kService = "fe25c237-0ece-443c-b0aa-e02033e7029d";
const char* const kCharacteristic = "27b7570b-359e-45a3-91bb-cf7e70049bd2";

// A device whose GATT side only offers one characteristic.
class Offers final : public testing::FakePeripheral {
 public:
  std::vector<testing::GattCharacteristic> characteristics() const override {
    // Service first, then characteristic; ble_subscribe takes the two the other way round.
    return {{kService, kCharacteristic}};
  }
  // Writes are ignored because these tests send their notifications through the fake client, not
  // as replies to a request.
  void on_write(const std::string&, const Bytes&, testing::PeripheralLink&) override {}
};

// Connected to a Perdix and subscribed with a queue's sending end.
std::shared_ptr<NotificationQueue> subscribed(BleHarness& h) {
  h.client->add_device({.address = kPerdix, .name = "Perdix", .peripheral = std::make_shared<Offers>()});
  h.client->connect_now(kPerdix);
  // The client gets the sending end, while the caller keeps the queue to receive from.
  auto queue = std::make_shared<NotificationQueue>();
  auto client = h.client;
  auto subscribe = [client, queue]() {
    return client->ble_subscribe(kCharacteristic, kService, queue->sending_end());
  };
  EXPECT_TRUE(h.run(subscribe).ok());
  return queue;
}

TEST(Notifications, ReachTheSubscriberInTheOrderTheyWereSent) {
  BleHarness h;
  auto queue = subscribed(h);
  constexpr int kCount = 1000;
  for (int i = 0; i < kCount; ++i) {
    // The index goes out high byte first, since 1000 values do not fit one byte: 999 is sent as 3,
    // 231 and read back as (3 << 8) | 231 = 999. Every notification is sent before the first read,
    // so the queue has to hold the whole run.
    h.client->notify(kCharacteristic, Bytes{static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)});
  }
  auto read_all = [queue]() -> runtime::Task<std::vector<int>> {
    std::vector<int> order;
    for (int i = 0; i < kCount; ++i) {
      auto r = co_await queue->receive_for(10s);
      // A lost notification ends the loop after the 10 s wait, and the size check below then
      // reports how many arrived.
      if (!r.has_value()) break;
      order.push_back(((*r)[0] << 8) | (*r)[1]);
    }
    co_return order;
  };
  const auto order = h.run(read_all);
  ASSERT_EQ(order.size(), static_cast<std::size_t>(kCount));
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(order[i], i) << "at " << i;
}

TEST(Notifications, ADeviceThatGoesAwayClosesTheQueueAtOnce) {
  BleHarness h;
  auto queue = subscribed(h);
  auto client = h.client;
  // Time stands still until both tasks are spawned, so the 3 s until the device leaves and the 10
  // s receive limit count from the same start.
  auto clock = h.rt->hold_clock();
  auto goes_away = [client]() -> runtime::Task<bool> {
    co_await runtime::sleep_for(3s);
    client->device_goes_away(kPerdix);
    co_return true;
  };
  auto gone = h.spawn(goes_away);
  auto wait = [queue]() -> runtime::Task<std::pair<bool, runtime::TimePoint>> {
    auto r = co_await queue->receive_for(10s);
    // closed() tells a closed queue from a wait that ran out. The time is returned with it to show
    // that the receiver was woken at about 3 s, not at its own 10 s limit.
    co_return std::make_pair(r.closed(), runtime::now());
  };
  auto waiting = h.spawn(wait);
  clock.release();
  const auto [closed, at] = testing::value_of(waiting);
  EXPECT_TRUE(closed);
  EXPECT_LE(at - h.start, 3s + 1ms);
  EXPECT_TRUE(testing::value_of(gone));
  EXPECT_FALSE(h.client->connected_address().has_value());
}

// ---- Deadlines -----------------------------------------------------------

TEST(ScanTime, TheLongestScanTimeNeitherThrowsNorEnds) {
  BleHarness h;
  h.client->add_device({.address = kPerdix, .name = "Perdix", .services = {kService}});
  auto client = h.client;
  auto updates = std::make_shared<ScanUpdates>(16);
  auto scan = [client, updates]() -> runtime::Task<bool> {
    // The largest 64-bit count of milliseconds cannot simply be added to the current time:
    // converted to a signed 64-bit number it becomes -1, a deadline already past, and scaling it
    // to a finer unit overflows. The scan must go on as one without an end.
    auto started = co_await client->ble_scan(updates, std::numeric_limits<std::uint64_t>::max(),
                                             ScanFilter::service(kService));
    auto first = co_await updates->receive();
    // A year of virtual time, 8760 hours, passes before the channel is checked; a deadline that
    // had wrapped to an early time would have closed it by then.
    co_await runtime::sleep_for(std::chrono::hours(24 * 365));
    co_return started.ok() && first.has_value() && !updates->is_closed();
  };
  EXPECT_TRUE(h.run(scan));
}

}  // namespace
}  // namespace quorvane::computers
