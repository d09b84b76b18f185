/*
 * Pins down how a Channel hands values to waiting tasks: deadlines, closing, capacity, receiver
 * order and sends from a thread outside the runtime. Where a deadline races a sender, one task
 * sleeps and then sends or closes while another awaits the channel and checks both the outcome and
 * the virtual time it came at. Those tests hold the clock until the tasks are spawned, which makes
 * the times exact.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/channel.hpp"
#include "test_support.hpp"

namespace quorvane::runtime {
namespace {

using namespace std::chrono_literals;
using testing::Countdown;
using testing::manual_clock;
using testing::finished;
using testing::run_task;
using testing::start_task;

enum class Peer { Sends, Closes, Silent };

// One race between a peer task and a receiver with a 330 s deadline. peer_after and expected_at
// both count from the start of the case; a Silent peer is never spawned, so its peer_after is not
// used.
struct DeadlineCase {
  const char* name;
  Peer peer;
  Duration peer_after;
  ReceiveStatus expected;
  Duration expected_at;
};

// A command waiting up to 330 s for a device's answer, on virtual time.
const DeadlineCase kDeadlineCases[] = {
    {"value_before_deadline", Peer::Sends, 100s, ReceiveStatus::Value, 100s},
    {"closed_before_deadline", Peer::Closes, 50s, ReceiveStatus::Closed, 50s},
    {"nothing_comes", Peer::Silent, 0s, ReceiveStatus::Timeout, 330s},
    {"value_after_deadline", Peer::Sends, 400s, ReceiveStatus::Timeout, 330s},
    {"close_after_deadline", Peer::Closes, 331s, ReceiveStatus::Timeout, 330s},
};

TEST(Channel, ReceiveWithDeadlineTellsValueTimeoutAndClosedApart) {
  // Each case has its own channel and runtime, so a peer still asleep when the receiver times out,
  // as with the 400 s send, cannot reach into the next case.
  for (const auto& c : kDeadlineCases) {
    SCOPED_TRACE(c.name);
    auto channel = std::make_shared<Channel<std::string>>();
    Runtime rt(manual_clock());
    const TimePoint start = rt.now();
    auto hold = rt.hold_clock();  // both tasks wait before time moves
    if (c.peer != Peer::Silent) {
      rt.spawn([channel, c]() -> Task<> {
        co_await sleep_for(c.peer_after);
        if (c.peer == Peer::Sends) {
          channel->send("payload");
        } else {
          channel->close();
        }
      });
    }
    auto receiver = start_task(rt, [&]() -> Task<> {
      auto r = co_await channel->receive_until(start + 330s);
      EXPECT_EQ(r.status(), c.expected);
      // The time is checked as well as the status: a timeout must come at 330 s exactly, not when
      // the late peer acts at 400 s or 331 s.
      EXPECT_EQ(now() - start, c.expected_at);
      if (r.has_value()) {
        EXPECT_EQ(*r, "payload");
      }
    });
    hold.release();
    ASSERT_TRUE(finished(receiver));
  }
}

TEST(Channel, ValueArrivingAfterATimeoutWaitsForTheNextReceive) {
  auto channel = std::make_shared<Channel<int>>();
  Runtime rt(manual_clock());
  const TimePoint start = rt.now();
  auto hold = rt.hold_clock();
  rt.spawn([channel]() -> Task<> {
    co_await sleep_for(15s);
    channel->send(1);
  });
  auto receiver = start_task(rt, [&]() -> Task<> {
    // This wait covers 0 to 10 s and the next one 10 to 20 s. The value sent at 15 s must go to
    // the second wait and not be lost to the receiver that gave up at 10 s.
    EXPECT_TRUE((co_await channel->receive_for(10s)).timed_out());
    auto r = co_await channel->receive_for(10s);
    EXPECT_TRUE(r.has_value());
    if (r.has_value()) {
      EXPECT_EQ(*r, 1);
    }
    EXPECT_EQ(now() - start, 15s);
  });
  hold.release();
  ASSERT_TRUE(finished(receiver));
}

TEST(Channel, AnsweredWaitLeavesNoTimerBehind) {
  // Once the value has come, the 330 s deadline must not move virtual time
  // when the runtime next goes quiet.
  auto channel = std::make_shared<Channel<int>>();
  Runtime rt(manual_clock());
  const TimePoint start = rt.now();
  auto hold = rt.hold_clock();
  rt.spawn([channel]() -> Task<> {
    co_await sleep_for(10s);
    channel->send(1);
  });
  auto receiver = start_task(rt, [&]() -> Task<> {
    EXPECT_TRUE((co_await channel->receive_for(330s)).has_value());
    // The answer came at 10 s. This sleep makes the runtime go quiet again, and the clock must
    // then step to 11 s, not to the abandoned deadline at 330 s.
    co_await sleep_for(1s);
    EXPECT_EQ(now() - start, 11s);
  });
  hold.release();
  ASSERT_TRUE(finished(receiver));
}

TEST(Channel, BufferedValuesComeBeforeClosedAndLateSendsAreRefused) {
  auto channel = std::make_shared<Channel<int>>();
  EXPECT_TRUE(channel->send(1));
  EXPECT_TRUE(channel->send(2));
  channel->close();
  // Closing twice is allowed and changes nothing.
  channel->close();
  EXPECT_TRUE(channel->is_closed());
  EXPECT_FALSE(channel->send(3));
  Runtime rt(manual_clock());
  const TimePoint start = rt.now();
  ASSERT_TRUE(run_task(rt, [&]() -> Task<> {
    // A buffered value is taken even when the deadline has already passed.
    auto a = co_await channel->receive_until(start - 1s);
    auto b = co_await channel->receive_for(5s);
    auto end = co_await channel->receive_for(5s);
    // Closed is a lasting state: once the buffer is drained, every further receive reports it,
    // also one without a deadline.
    auto end_again = co_await channel->receive();
    EXPECT_TRUE(a.has_value() && *a == 1);
    EXPECT_TRUE(b.has_value() && *b == 2);
    EXPECT_TRUE(end.closed());
    EXPECT_TRUE(end_again.closed());
    // None of the four receives had to wait, so virtual time has not moved.
    EXPECT_EQ(now(), start);
  }));
}

TEST(Channel, ABoundedChannelRefusesSendsWhileFull) {
  Channel<int> channel(2);
  EXPECT_TRUE(channel.send(1));
  EXPECT_TRUE(channel.send(2));
  EXPECT_FALSE(channel.send(3));  // dropped
  EXPECT_EQ(channel.try_receive(), 1);
  // Taking 1 out freed one of the two slots, so this send fits. The refused 3 left no trace: 4
  // follows straight after 2.
  EXPECT_TRUE(channel.send(4));
  EXPECT_EQ(channel.try_receive(), 2);
  EXPECT_EQ(channel.try_receive(), 4);
  EXPECT_EQ(channel.try_receive(), std::nullopt);
}

TEST(Channel, ADeadlineAtTheEndOfTimeNeverPasses) {
  // 2^64 - 1 ms, the longest scan time the front end can ask for.
  auto channel = std::make_shared<Channel<int>>();
  Runtime rt(manual_clock());
  const TimePoint start = rt.now();
  const TimePoint deadline = deadline_after_ms(start, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(deadline, kNever);
  auto hold = rt.hold_clock();
  rt.spawn([channel]() -> Task<> {
    // 200 years of 365 days are 1,752,000 hours, about 6.3e18 ns, which still fits in a signed
    // 64-bit count of nanoseconds (about 9.2e18).
    co_await sleep_for(std::chrono::hours(24 * 365 * 200));
    channel->send(1);
  });
  auto receiver = start_task(rt, [&]() -> Task<> {
    auto r = co_await channel->receive_until(deadline);
    EXPECT_TRUE(r.has_value());
    EXPECT_EQ(now() - start, std::chrono::hours(24 * 365 * 200));
    // Nor does a wait for the longest duration overflow the clock.
    auto never = std::make_shared<Channel<int>>();
    // Moves the clock off its starting point, so that now plus Duration::max() would overflow if
    // it were simply added.
    co_await sleep_for(1s);
    never->close();
    EXPECT_TRUE((co_await never->receive_for(Duration::max())).closed());
  });
  hold.release();
  ASSERT_TRUE(finished(receiver));
}

TEST(Channel, ExpiredDeadlineOnAnEmptyChannelTimesOutAtOnce) {
  auto channel = std::make_shared<Channel<int>>();
  Runtime rt(manual_clock());
  const TimePoint start = rt.now();
  ASSERT_TRUE(run_task(rt, [&]() -> Task<> {
    // A deadline equal to the present time counts as passed, and so does a wait of zero length.
    EXPECT_TRUE((co_await channel->receive_until(start)).timed_out());
    EXPECT_TRUE((co_await channel->receive_for(0s)).timed_out());
    EXPECT_EQ(now(), start);
  }));
}

TEST(Channel, WaitingReceiversAreServedInArrivalOrder) {
  auto channel = std::make_shared<Channel<int>>();
  std::mutex m;
  std::vector<std::pair<int, int>> got;  // receiver, value
  Countdown all(3);
  Runtime rt(manual_clock(4));
  auto hold = rt.hold_clock();
  for (int receiver = 0; receiver < 3; ++receiver) {
    rt.spawn([&, receiver]() -> Task<> {
      co_await sleep_for(std::chrono::seconds(receiver));  // queue up in order
      auto r = co_await channel->receive_for(100s);
      std::lock_guard lock(m);
      got.emplace_back(receiver, r.has_value() ? *r : -1);
      all.done();
    });
  }
  rt.spawn([&]() -> Task<> {
    co_await sleep_for(50s);
    // By 50 s all three receivers are queued, since they arrived at 0, 1 and 2 s and wait up to
    // 100 s. The values sent back to back must therefore go to receivers 0, 1 and 2 in turn.
    for (int v = 10; v < 13; ++v) channel->send(v);
  });
  hold.release();
  ASSERT_TRUE(all.wait());
  // With four workers the woken receivers may record their results in any order; sorting by
  // receiver leaves only the pairing to compare.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{0, 10}, {1, 11}, {2, 12}}));
}

TEST(Channel, ManyTimedOutWaitsThenAValue) {
  // A polling loop: every wait times out until the device finally answers.
  auto channel = std::make_shared<Channel<int>>();
  Runtime rt(manual_clock());
  const TimePoint start = rt.now();
  auto hold = rt.hold_clock();
  rt.spawn([channel]() -> Task<> {
    co_await sleep_for(1000s + 500ms);
    channel->send(99);
  });
  auto receiver = start_task(rt, [&]() -> Task<> {
    int timeouts = 0;
    for (;;) {
      // Waits end at 1 s, 2 s and so on up to 1000 s, which makes 1000 timeouts. The next one
      // would last until 1001 s but gets the value at 1000.5 s.
      auto r = co_await channel->receive_for(1s);
      if (!r.timed_out()) {
        EXPECT_EQ(*r, 99);
        break;
      }
      ++timeouts;
    }
    EXPECT_EQ(timeouts, 1000);
    EXPECT_EQ(now() - start, 1000s + 500ms);
  });
  hold.release();
  ASSERT_TRUE(finished(receiver));
}

TEST(Channel, ValuesSentFromAForeignThreadArrive) {
  // As a Bluetooth callback thread would, on the real clock.
  auto channel = std::make_shared<Channel<std::vector<unsigned char>>>();
  Runtime rt(testing::steady_clock(2, 1));
  std::thread sender([channel] {
    for (unsigned char i = 0; i < 50; ++i) channel->send({i, static_cast<unsigned char>(i + 1)});
    channel->close();
  });
  int received = 0;
  bool in_order = true;
  ASSERT_TRUE(run_task(rt, [&]() -> Task<> {
    for (;;) {
      auto r = co_await channel->receive_for(testing::kLimit);
      if (!r.has_value()) {
        EXPECT_TRUE(r.closed());
        break;
      }
      // The first byte of each message is its index, so it must equal the number of messages
      // received so far; one gap or swap makes in_order false for good.
      in_order = in_order && (*r)[0] == received;
      ++received;
    }
  }));
  sender.join();
  EXPECT_EQ(received, 50);
  EXPECT_TRUE(in_order);
}

}  // namespace
}  // namespace quorvane::runtime
