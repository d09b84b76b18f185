#include "app/heap_hand_back.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "manual_clock.hpp"

namespace quorvane::app {
namespace {

using namespace std::chrono_literals;

struct Fixture {
  runtime::Runtime rt{manual_clock()};
  std::atomic<int> releases{0};
  HeapHandBack hand_back{rt, [this] { ++releases; }};
  void advance(runtime::Duration by) { ASSERT_TRUE(rt.advance(by)); }
};

// A burst of answers (a diver replanning as he types) hands memory back
// once, after the answers have stopped for the quiet time; a later burst
// once more.
TEST(HeapHandBack, OnceAfterEachBurstOfAnswers) {
  Fixture f;
  f.hand_back.answered();
  f.advance(1500ms);
  f.hand_back.answered();
  f.advance(1500ms);
  f.hand_back.answered();
  f.advance(1999ms);
  EXPECT_EQ(f.releases, 0) << "an answer came within the quiet time";
  f.advance(2s);
  EXPECT_EQ(f.releases, 1);
  f.advance(10s);
  EXPECT_EQ(f.releases, 1) << "nothing answered since";

  f.hand_back.answered();
  f.hand_back.answered();
  f.advance(4s);
  EXPECT_EQ(f.releases, 2);
}

// A command still running holds the hand-back back however long it takes,
// even when another command answered meanwhile; the quiet time counts from
// the last answer.
TEST(HeapHandBack, WaitsForEveryCommandUnderWay) {
  Fixture f;
  f.hand_back.started();  // a long plan
  f.hand_back.started();  // a quick one beside it
  f.hand_back.answered();
  f.advance(2s);
  f.advance(10s);
  EXPECT_EQ(f.releases, 0) << "the long plan is still under way";
  f.hand_back.answered();
  f.advance(1999ms);
  EXPECT_EQ(f.releases, 0) << "the long plan answered within the quiet time";
  f.advance(2s);
  EXPECT_EQ(f.releases, 1);

  // A command that starts while the hand-back waits, and has not answered
  // when the quiet time is up, holds it back too.
  f.hand_back.started();
  f.hand_back.answered();
  f.advance(1s);
  f.hand_back.started();
  f.advance(5s);
  EXPECT_EQ(f.releases, 1) << "a command is under way";
  f.hand_back.answered();
  f.advance(4s);
  EXPECT_EQ(f.releases, 2);
}

}  // namespace
}  // namespace quorvane::app
