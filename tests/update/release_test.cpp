/*
 * Tests how an update server's answer is judged. read_release() takes the body, the running
 * version and a platform name, and gives one of three statuses (Update, NoUpdate or Unreadable) or
 * an error for a release that cannot be used. The first tests cover what it relies on, the ranking
 * of versions and the form of dates; the others feed it whole JSON bodies and check the status,
 * the chosen download and the wording of errors.
 */
#include "update/release.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace quorvane::update {
namespace {

// For literals that are known to parse: value() is taken without looking at the result first.
config::SemVer version(std::string_view text) { return config::parse_semver(text).value(); }

const config::SemVer kCurrent = version("0.2.0");
// The key looked up under "platforms" in the answer.
constexpr std::string_view kPlatform = "linux-x86_64";

TEST(Release, VersionPrecedence) {
  // Each version ranks below the next one (the order of the Semantic
  // Versioning specification's own example, and then some).
  const std::vector<std::string_view> ascending = {
      "0.1.9",       "0.2.0-alpha", "0.2.0-alpha.1", "0.2.0-alpha.beta", "0.2.0-beta", "0.2.0-beta.2",
      "0.2.0-beta.11", "0.2.0-rc.1", "0.2.0",        "0.2.1",            "0.10.0",     "1.0.0"};
  // Compares the 11 neighbouring pairs in both directions, so a comparison that is right only one
  // way round fails. Among them, beta.2 ranks below beta.11 because numeric parts compare as
  // numbers, and 0.2.0 ranks above its own release candidates.
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    EXPECT_LT(compare_versions(version(ascending[i]), version(ascending[i + 1])), 0) << ascending[i];
    EXPECT_GT(compare_versions(version(ascending[i + 1]), version(ascending[i])), 0) << ascending[i + 1];
  }
  // Build metadata after "+" has no part in the ranking, so this equals 0.2.0.
  EXPECT_EQ(compare_versions(version("0.2.0+build.7"), kCurrent), 0);
}

TEST(Release, Rfc3339DateTimes) {
  // Lower-case letters, a space in place of the T, a leap second of 60 and 29 February in a leap
  // year are all valid.
  for (const char* good : {"2026-03-01T12:00:00Z", "2026-03-01t12:00:00z", "2026-03-01 12:00:00+02:00",
                           "2024-02-29T23:59:60.123456-05:30", "2026-03-01T12:00:00.5Z"}) {
    EXPECT_TRUE(is_rfc3339_date_time(good)) << good;
  }
  // A pattern of digits is not enough: 2026 is no leap year, there is no month 13 and no hour 24.
  // The zone is required, and so are the seconds and two digits in each field.
  for (const char* bad : {"yesterday", "", "2026-03-01", "2026-03-01T12:00:00", "2026-03-01T12:00Z",
                          "2026-02-29T12:00:00Z", "2026-13-01T12:00:00Z", "2026-03-01T24:00:00Z",
                          "2026-03-01T12:00:00.Z", "2026-03-01T12:00:00+2:00", "2026-03-01T12:00:00+02:00x",
                          "2026-3-01T12:00:00Z", "2026-03-01X12:00:00Z"}) {
    EXPECT_FALSE(is_rfc3339_date_time(bad)) << bad;
  }
}

TEST(Release, AnUpdateFromThePlatformsEntryOrTheTopLevel) {
  const std::string body = R"({"version":"0.3.0","notes":"Faster deco","pub_date":"2026-03-01T12:00:00Z",
      "platforms":{"windows-x86_64":{"url":"https://w","signature":"ws"},
                   "linux-x86_64":{"url":"https://l","signature":"ls"}},
      "url":"https://top","signature":"ts"})";
  const auto platforms = read_release(body, kCurrent, kPlatform);
  ASSERT_TRUE(platforms.ok()) << platforms.error();
  ASSERT_EQ(platforms->status, ReleaseStatus::Update);
  const Release& r = platforms->release;
  EXPECT_EQ(r.version, "0.3.0");
  EXPECT_EQ(r.notes, "Faster deco");
  EXPECT_EQ(r.pub_date, "2026-03-01T12:00:00Z");
  // The top level offers a download as well, but the entry for this platform wins.
  EXPECT_EQ(r.url, "https://l");
  EXPECT_EQ(r.signature, "ls");
  EXPECT_EQ(nlohmann::json::parse(r.raw_json), nlohmann::json::parse(body));
  // Parsed nlohmann::json objects keep their keys sorted, so the comparison above cannot see the
  // order. Sorted output would begin with "notes", not "version".
  EXPECT_TRUE(r.raw_json.starts_with(R"({"version":"0.3.0","notes")")) << "keys keep their order";

  const auto top = read_release(R"({"version":"0.3.0","url":"https://top","signature":"ts",
      "platforms":{"darwin-aarch64":{"url":"https://m","signature":"ms"}}})",
                                kCurrent, kPlatform);
  ASSERT_TRUE(top.ok()) << top.error();
  // There is a platforms object, but it has no entry for this platform, so the top-level download
  // is used.
  EXPECT_EQ(top->release.url, "https://top");
  EXPECT_EQ(top->release.signature, "ts");
  EXPECT_FALSE(top->release.notes.has_value());
  EXPECT_FALSE(top->release.pub_date.has_value());
}

TEST(Release, OnlyANewerVersionIsAnUpdate) {
  struct Case {
    const char* version;
    ReleaseStatus status;
  };
  for (const Case& c : {Case{"0.3.0", ReleaseStatus::Update}, Case{"0.2.1", ReleaseStatus::Update},
                        Case{"0.2.0", ReleaseStatus::NoUpdate}, Case{"0.1.9", ReleaseStatus::NoUpdate},
                        Case{"0.2.0-rc.1", ReleaseStatus::NoUpdate}, Case{"0.2.0+rebuilt", ReleaseStatus::NoUpdate}}) {
    const std::string body = std::string(R"({"version":")") + c.version + R"(","url":"https://u","signature":"s"})";
    const auto reading = read_release(body, kCurrent, kPlatform);
    ASSERT_TRUE(reading.ok()) << reading.error();
    EXPECT_EQ(reading->status, c.status) << c.version;
  }
  // No update needs no download.
  const auto none = read_release(R"({"version":"0.1.9"})", kCurrent, kPlatform);
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(none->status, ReleaseStatus::NoUpdate);
}

TEST(Release, AnswersThatAreNoReleaseLetTheEndpointFail) {
  // Here reading succeeds with the status Unreadable and a text in problem, unlike the errors of
  // the next test. Among the bodies are a version with a leading "v", one with only two numbers,
  // notes of the wrong type and JSON cut off before its last brace.
  for (const char* body : {"", "<html>502</html>", "[]", "{}", R"({"version":3})", R"({"version":"v0.3.0"})",
                           R"({"version":"0.3"})", R"({"version":"0.3.0","notes":["a"]})", "{\"version\":\"0.3.0\""}) {
    const auto reading = read_release(body, kCurrent, kPlatform);
    ASSERT_TRUE(reading.ok()) << body;
    EXPECT_EQ(reading->status, ReleaseStatus::Unreadable) << body;
    EXPECT_FALSE(reading->problem.empty());
  }
}

TEST(Release, UnusableReleasesSayWhy) {
  struct Case {
    const char* body;
    const char* error;
  };
  // The second case is older than the running version and still fails, so the date is checked
  // before the versions can end in NoUpdate. A date given as a number is quoted in the error just
  // as it stands.
  for (const Case& c : {
           Case{R"({"version":"0.3.0","pub_date":"yesterday","url":"https://u","signature":"s"})",
                "invalid value for `pub_date`: yesterday"},
           Case{R"({"version":"0.1.0","pub_date":"yesterday"})", "invalid value for `pub_date`: yesterday"},
           Case{R"({"version":"0.3.0","pub_date":20260301,"url":"https://u","signature":"s"})",
                "invalid value for `pub_date`: 20260301"},
           Case{R"({"version":"0.3.0","signature":"s"})", "the `url` field was not set on the updater response"},
           Case{R"({"version":"0.3.0","url":"https://u"})",
                "the `signature` field was not set on the updater response"},
           Case{R"({"version":"0.3.0","platforms":{"linux-x86_64":{"url":"https://u"}}})",
                "the `signature` field was not set on the updater response"},
       }) {
    const auto reading = read_release(c.body, kCurrent, kPlatform);
    ASSERT_FALSE(reading.ok()) << c.body;
    EXPECT_EQ(reading.error(), c.error);
  }
}

}  // namespace
}  // namespace quorvane::update
