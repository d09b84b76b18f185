/*
 * Runs coroutine steps under within() on a runtime with a manual clock, and checks both the answer
 * and the exact time that passed. Each case builds its own Runtime, and run_task turns a fault or
 * an overlong run into a failed assertion. step() plays the awaited work: it answers in time,
 * answers late or hangs.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "runtime/time_limit.hpp"
#include "test_support.hpp"

namespace quorvane::runtime {
namespace {

using namespace std::chrono_literals;
using testing::manual_clock;
using testing::run_task;

// A step that answers `value` after `delay`, or never.
Task<int> step(std::optional<Duration> delay, int value) {
  // This wait must not end, since the next line dereferences delay even when it is nullopt.
  if (!delay) co_await sleep_until(kNever);
  co_await sleep_for(*delay);
  co_return value;
}

TEST(Within, AnswersTheStepOrGivesUpAtTheLimit) {
  const struct {
    const char* name;
    std::optional<Duration> step_takes;
    std::optional<int> answer;
    Duration waited;
  } cases[] = {
      {"in time", 2s, 7, 2s},
      {"too slow", 8s, std::nullopt, 5s},
      {"hangs", std::nullopt, std::nullopt, 5s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Runtime rt(manual_clock());
    const TimePoint start = rt.now();
    ASSERT_TRUE(run_task(rt, [&]() -> Task<> {
      auto make = [delay = c.step_takes]() { return step(delay, 7); };
      auto got = co_await within(5s, make);
      EXPECT_EQ(got, c.answer);
      // The time is exact: a step of 8s under the 5s limit ends the wait at 5s.
      EXPECT_EQ(now() - start, c.waited);
    }));
  }
}

TEST(Within, AStepThatThrowsThrowsInTheWaitingTask) {
  Runtime rt(manual_clock());
  ASSERT_TRUE(run_task(rt, [&]() -> Task<> {
    auto make = []() -> Task<int> {
      co_await sleep_for(1s);
      throw std::runtime_error("link lost");
    };
    std::string caught;
    try {
      static_cast<void>(co_await within(5s, make));
    } catch (const std::runtime_error& e) {
      caught = e.what();
    }
    EXPECT_NE(caught.find("link lost"), std::string::npos) << caught;
  }));
}

}  // namespace
}  // namespace quorvane::runtime
