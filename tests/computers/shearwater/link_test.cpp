// The Shearwater link on the fake client: subscribing, sending, and the
// notification queue with its deadline.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ble/ble_harness.hpp"
#include "ble/sim_shearwater.hpp"
#include "computers/shearwater/framing.hpp"
#include "computers/shearwater/link.hpp"
#include "runtime/runtime.hpp"

namespace quorvane::computers::shearwater {
namespace {

using namespace std::chrono_literals;
using testing::BleHarness;
using testing::FakeOp;
using testing::SimShearwater;

constexpr const char* kPerdix = "C4:DD:57:01:02:03";
const std::string kChar(kCharacteristic);

// A receive's outcome and when it came, from the harness's start.
struct Got {
  std::string what;  // hex of the bytes, or the error text
  runtime::Duration at;
};

runtime::Task<Got> receive_at(NotificationQueue& queue, runtime::TimePoint start) {
  auto r = co_await receive_notification(queue);
  co_return Got{r.ok() ? hex_text(*r) : r.error(), runtime::now() - start};
}

// Connected to a simulated Perdix.
std::shared_ptr<SimShearwater> connected(BleHarness& h) {
  auto sim = std::make_shared<SimShearwater>();
  h.client->add_device(testing::shearwater_device(kPerdix, "Perdix", sim));
  h.client->connect_now(kPerdix);
  return sim;
}

TEST(NotificationQueue, DropsWhatArrivesWhileSettlingAndKeepsWhatComesLater) {
  BleHarness h;
  connected(h);
  auto clock = h.rt->hold_clock();  // the command subscribes before time moves
  h.client->notify(kChar, {0xAA}, 300ms);   // the tail of an earlier exchange
  h.client->notify(kChar, {0xBB}, 600ms);   // nobody is waiting yet
  h.client->notify(kChar, {0xCC}, 700ms);
  auto access = h.access;
  const auto start = h.start;
  auto command = [access, start]() -> runtime::Task<std::vector<Got>> {
    auto device = co_await access->lock_device();
    auto queue = co_await subscribe_notifications(device);
    std::vector<Got> got{Got{queue.ok() ? std::string("subscribed") : queue.error(), runtime::now() - start}};
    if (!queue.ok()) co_return got;
    co_await runtime::sleep_for(1500ms);
    got.push_back(co_await receive_at(*queue, start));
    got.push_back(co_await receive_at(*queue, start));
    co_return got;
  };
  auto running = h.spawn(command);
  clock.release();
  const auto got = testing::value_of(running);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].what, "subscribed");
  EXPECT_EQ(got[0].at, 500ms);
  EXPECT_EQ(got[1].what, "bb");
  EXPECT_EQ(got[1].at, 2000ms);  // taken from the queue at once
  EXPECT_EQ(got[2].what, "cc");
}

TEST(NotificationQueue, EachReceiveWaitsTenSecondsOfItsOwn) {
  BleHarness h;
  connected(h);
  auto clock = h.rt->hold_clock();  // the command subscribes before time moves
  // 1 s and 16 s after the subscription has settled: a gap of 15 s.
  h.client->notify(kChar, {0x01}, 1500ms);
  h.client->notify(kChar, {0x02}, 16500ms);
  auto access = h.access;
  const auto start = h.start;
  auto command = [access, start]() -> runtime::Task<std::vector<Got>> {
    auto device = co_await access->lock_device();
    auto queue = co_await subscribe_notifications(device);
    std::vector<Got> got;
    for (int i = 0; i < 3; ++i) got.push_back(co_await receive_at(*queue, start));
    // Once notifications stop, the queue says so instead of waiting.
    static_cast<void>(co_await shearwater_unsubscribe(device));
    got.push_back(co_await receive_at(*queue, start));
    co_return got;
  };
  auto running = h.spawn(command);
  clock.release();
  const auto got = testing::value_of(running);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].what, "01");
  EXPECT_EQ(got[0].at, 1500ms);
  EXPECT_EQ(got[1].what, "Timeout waiting for BLE notification");
  EXPECT_EQ(got[1].at, 11500ms);
  EXPECT_EQ(got[2].what, "02");
  EXPECT_EQ(got[2].at, 16500ms);
  EXPECT_EQ(got[3].what, "Notification channel closed");
  EXPECT_EQ(got[3].at, 16500ms);
}

TEST(SendRequest, WritesTheFrameWithoutResponseAndTheReplyComesBackInPieces) {
  BleHarness h;
  auto sim = connected(h);
  const Bytes request{0x35, 0x00, 0x34, 0xE0, 0x00, 0x00, 0x00};
  Bytes reply;
  for (int i = 0; i < 40; ++i) reply.push_back(static_cast<std::uint8_t>(0xC0 + i % 3));  // escapes inside
  sim->answer(request, {reply}, 50ms);

  auto access = h.access;
  auto command = [access, request]() -> runtime::Task<Bytes> {
    auto device = co_await access->lock_device();
    auto queue = co_await subscribe_notifications(device);
    if (!queue.ok()) co_return Bytes{};
    if (!(co_await send_request(device, request)).ok()) co_return Bytes{};
    // Reassemble: each notification's first two bytes are not part of the frame.
    Bytes frame;
    while (frame.empty() || frame.back() != kSlipEnd) {
      auto piece = co_await receive_notification(*queue);
      if (!piece.ok()) co_return Bytes{};
      frame.insert(frame.end(), piece->begin() + 2, piece->end());
    }
    co_return unescape_frame(frame);
  };
  const Bytes frame = h.run(command);
  ASSERT_GE(frame.size(), 4u);
  EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 4), (Bytes{0x01, 0xFF, 41, 0x00}));
  EXPECT_EQ(Bytes(frame.begin() + 4, frame.end()), reply);

  EXPECT_EQ(sim->requests(), std::vector<Bytes>{request});
  const auto writes = h.client->writes();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].characteristic, kChar);
  EXPECT_EQ(writes[0].service, std::string(kService));
  EXPECT_EQ(writes[0].kind, WriteKind::WithoutResponse);
  EXPECT_EQ(writes[0].data, frame_request(request));
}

TEST(Link, ClientRefusalsBecomeTheLinksTexts) {
  BleHarness h;
  connected(h);
  auto access = h.access;
  auto command = [access]() -> runtime::Task<std::vector<std::string>> {
    auto device = co_await access->lock_device();
    std::vector<std::string> texts;
    Bytes payload{0x01};  // g++ 12 cannot keep a braced list alive across co_await
    auto sent = co_await send_request(device, std::move(payload));
    texts.push_back(sent.ok() ? std::string("sent") : sent.error());
    auto queue = co_await subscribe_notifications(device);
    texts.push_back(queue.ok() ? std::string("subscribed") : queue.error());
    co_return texts;
  };
  h.client->fail_next(FakeOp::Send, {BleErrorKind::NotConnected, {}});
  h.client->fail_next(FakeOp::Subscribe, {BleErrorKind::CharacteristicMissing, kChar});
  EXPECT_EQ(h.run(command),
            (std::vector<std::string>{"send failed: No device connected",
                                      "Characteristic 27b7570b-359e-45a3-91bb-cf7e70049bd2 not available"}));
}

}  // namespace
}  // namespace quorvane::computers::shearwater
