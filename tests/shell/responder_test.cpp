#include <gtest/gtest.h>

#include <thread>

#include "fake_reply.hpp"

namespace quorvane::shell {
namespace {

using testing::Delivered;
using testing::recording_responder;

TEST(Responder, AnswersOnceAndIgnoresLaterAnswers) {
  auto out = std::make_shared<Delivered>();
  {
    Responder r = recording_responder("analyze_gas", out);
    Responder copy = r;
    r.resolve_json(R"({"ppo2":1.4})");
    copy.reject("too late");
    EXPECT_TRUE(copy.answered());
  }
  ASSERT_EQ(out->envelopes.size(), 1u);
  EXPECT_EQ(out->envelopes[0], R"({"ok":{"ppo2":1.4}})");
  EXPECT_EQ(out->channels_destroyed, 1);
}

TEST(Responder, EnvelopesForEachKindOfAnswer) {
  struct Case {
    std::function<void(const Responder&)> answer;
    std::string envelope;
  };
  const std::vector<Case> cases = {
      {[](const Responder& r) { r.resolve_json("null"); }, R"({"ok":null})"},
      {[](const Responder& r) { r.resolve_json(""); }, R"({"ok":null})"},
      {[](const Responder& r) { r.reject("No active Garmin sync"); }, R"({"err":"No active Garmin sync"})"},
      {[](const Responder& r) { r.reject("say \"hi\"\n"); }, R"({"err":"say \"hi\"\n"})"},
      {[](const Responder& r) { r.reject_json("[1,2]"); }, R"({"err":[1,2]})"},
  };
  for (const auto& c : cases) {
    auto out = std::make_shared<Delivered>();
    c.answer(recording_responder("x", out));
    ASSERT_EQ(out->envelopes.size(), 1u);
    EXPECT_EQ(out->envelopes[0], c.envelope);
  }
}

TEST(Responder, DroppedWithoutAnswerRejectsSoNoPromiseWaitsForever) {
  auto out = std::make_shared<Delivered>();
  { Responder r = recording_responder("plan_dive", out); }
  ASSERT_EQ(out->envelopes.size(), 1u);
  EXPECT_EQ(out->envelopes[0], R"({"err":"Command plan_dive ended without an answer"})");
  EXPECT_EQ(out->channels_destroyed, 1);
}

TEST(Responder, AnswerFromAnotherThreadIsDeliveredThroughThePoster) {
  auto out = std::make_shared<Delivered>();
  std::vector<std::function<void()>> queued;  // the "GUI thread" queue
  std::mutex mutex;
  MainThreadPoster post = [&](std::function<void()> fn) {
    std::lock_guard lock(mutex);
    queued.push_back(std::move(fn));
  };
  {
    Responder r("plan_dive", std::make_unique<testing::RecordingChannel>(out), post);
    std::thread worker([r] { r.resolve_json("42"); });
    worker.join();
  }
  // Nothing reached the page, and the channel was not freed, off the GUI thread.
  EXPECT_TRUE(out->envelopes.empty());
  EXPECT_EQ(out->channels_destroyed, 0);
  // Running a queued answer may queue the channel's release: drain in rounds.
  while (!queued.empty()) {
    auto round = std::move(queued);
    queued.clear();
    for (auto& fn : round) fn();
  }
  EXPECT_EQ(out->channels_destroyed, 1);
  ASSERT_EQ(out->envelopes.size(), 1u);
  EXPECT_EQ(out->envelopes[0], R"({"ok":42})");
}

TEST(JsonQuote, ReplacesInvalidUtf8InsteadOfThrowing) {
  EXPECT_EQ(json_quote("a\xff"), "\"a\xEF\xBF\xBD\"");
  EXPECT_EQ(json_quote("\u2028"), "\"\u2028\"");
}

}  // namespace
}  // namespace quorvane::shell
