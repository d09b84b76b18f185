#pragma once
// The release JSON an update endpoint answers with, and whether it offers an
// update over the running version.
//
//   { "version": "0.3.0", "notes": "...", "pub_date": "2026-03-01T12:00:00Z",
//     "platforms": { "linux-x86_64": { "url": "https://...", "signature": "..." } } }
//
// `url` and `signature` may also stand at the top level; the platform's entry
// wins where both are given.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/app_config.hpp"
#include "core/result.hpp"

namespace quorvane::update {

inline constexpr std::string_view kNoValidRelease = "Could not fetch a valid release JSON from the remote";
// A release JSON is a few hundred bytes; anything near this is not one.
inline constexpr std::uint64_t kMaxReleaseJsonBytes = 1u << 20;

// Semantic Versioning precedence (build metadata does not count): negative
// when a < b, zero when equal, positive when a > b.
int compare_versions(const config::SemVer& a, const config::SemVer& b);

// An RFC 3339 date and time ("2026-03-01T12:00:00Z", "2026-03-01T14:00:00.5+02:00").
bool is_rfc3339_date_time(std::string_view text);

struct Release {
  std::string version;                 // as the server wrote it
  std::optional<std::string> notes;    // release notes, Markdown
  std::optional<std::string> pub_date;
  std::string url;
  std::string signature;               // Base64 of the minisign signature text
  std::string raw_json;                // the whole answer, compact
};

enum class ReleaseStatus {
  Update,      // newer than the running version: `release` is filled in
  NoUpdate,    // the same or an older version
  Unreadable,  // not a release JSON at all: the endpoint counts as failed
};

struct ReleaseReading {
  ReleaseStatus status = ReleaseStatus::Unreadable;
  Release release;
  std::string problem;  // why it was unreadable, for the log
};

// Reads an endpoint's answer. `platform_key` names this machine's entry of
// `platforms` ("linux-x86_64"). An error is an answer that is a release JSON
// but cannot be used: a `pub_date` that is no date, or an update without a
// `url` or a `signature`.
Result<ReleaseReading> read_release(std::string_view body, const config::SemVer& current,
                                    std::string_view platform_key);

}  // namespace quorvane::update
