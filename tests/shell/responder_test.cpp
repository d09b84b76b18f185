/*
 * Pins down how a Responder turns an answer into the envelope the page receives: {"ok":...} or
 * {"err":...}, in ASCII, once per call, even when nobody answers. Most tests get a responder from
 * recording_responder, which writes into a shared Delivered, and read the envelopes and the count
 * of destroyed channels after the responder has gone. The thread test passes its own poster
 * instead, to see what is queued and when it runs.
 */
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
    // Copies share one answer: the first call on either settles it, and answered() is then true on
    // both.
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
  // An empty JSON text counts as null. reject() quotes its text as a JSON string, while
  // reject_json() puts the given JSON in unquoted.
  const std::vector<Case> cases = {
      {[](const Responder& r) { r.resolve_json("null"); }, R"({"ok":null})"},
      {[](const Responder& r) { r.resolve_json(""); }, R"({"ok":null})"},
      {[](const Responder& r) { r.reject("No active Garmin sync"); }, R"({"err":"No active Garmin sync"})"},
      {[](const Responder& r) { r.reject("say \"hi\"\n"); }, R"({"err":"say \"hi\"\n"})"},
      {[](const Responder& r) { r.reject_json("[1,2]"); }, R"({"err":[1,2]})"},
  };
  for (const auto& c : cases) {
    auto out = std::make_shared<Delivered>();
    // The temporary responder dies at the end of this statement, so the single envelope below also
    // shows that dropping an answered responder adds nothing.
    c.answer(recording_responder("x", out));
    ASSERT_EQ(out->envelopes.size(), 1u);
    EXPECT_EQ(out->envelopes[0], c.envelope);
  }
}

TEST(Responder, AsciiJsonEscapesEveryCharacterBeyondAscii) {
  struct Case {
    const char* what;
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"ASCII stays as it is, escapes and controls included", R"({"a":"x\u00e9\n","b":[1,2.5e3,null]})",
       R"({"a":"x\u00e9\n","b":[1,2.5e3,null]})"},
      {"two bytes", "\"\xC3\xA9t\xC3\xA9\"", R"("\u00e9t\u00e9")"},
      {"three bytes", "\"pp O\xE2\x82\x82\"", R"("pp O\u2082")"},
      {"line and paragraph separators", "\"\xE2\x80\xA8\xE2\x80\xA9\"", R"("\u2028\u2029")"},
      {"four bytes: a surrogate pair", "\"\xF0\x9F\x90\xA0!\"", R"("\ud83d\udc20!")"},
      {"the last character of Unicode", "\"\xF4\x8F\xBF\xBF\"", R"("\udbff\udfff")"},
      {"a byte that starts nothing", "\"a\xFF" "b\"", R"("a\ufffdb")"},
      {"a lone continuation byte", "\"\x80\"", R"("\ufffd")"},
      {"a sequence cut short by ASCII", "\"\xE2\x82x\"", R"("\ufffdx")"},
      {"a sequence cut short by the end", "\"\xE2\x82", R"("\ufffd)"},
      {"an overlong form", "\"\xC0\xAF\"", R"("\ufffd\ufffd")"},
      {"an encoded surrogate", "\"\xED\xA0\x80\"", R"("\ufffd\ufffd\ufffd")"},
      {"beyond U+10FFFF", "\"\xF4\x90\x80\x80\"", R"("\ufffd\ufffd\ufffd\ufffd")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ascii_json(c.in), c.out) << c.what;
  }
}

TEST(Responder, EveryEnvelopeReachesThePageInAscii) {
  auto out = std::make_shared<Delivered>();
  recording_responder("plan_ccr_bailout", out).resolve_json("{\"gas\":\"O\xE2\x82\x82\"}");
  recording_responder("x", out).reject("Tank \xC3\xB8 empty");
  ASSERT_EQ(out->envelopes.size(), 2u);
  EXPECT_EQ(out->envelopes[0], R"({"ok":{"gas":"O\u2082"}})");
  EXPECT_EQ(out->envelopes[1], R"({"err":"Tank \u00f8 empty"})");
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
    // A running function may push to `queued`, which would invalidate an iteration over it, so
    // each round is moved out first. No lock is needed here, as the worker has been joined.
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
  // Valid text beyond ASCII stays as UTF-8 here, unlike in ascii_json.
  EXPECT_EQ(json_quote("\u2028"), "\"\u2028\"");
}

}  // namespace
}  // namespace quorvane::shell
