/*
 * Turns an update endpoint's JSON answer into a decision: unreadable, no update, or a release to
 * fetch. read_release checks the shape and the version first, then the optional fields, and looks
 * for the download fields only once compare_versions has ranked the offer above the running
 * version. The helpers for digits and fixed-width fields serve the version and date checks, and
 * download_field chooses between the platform's entry and the top level. The functions share no
 * state.
 */
#include "update/release.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvane::update {
namespace {

using Json = nlohmann::ordered_json;

// An empty string is not a number, so callers may read a true result as at least one digit.
bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Gives at least one part, even for an empty string: "rc.1" becomes "rc" and "1", and "rc."
// becomes "rc" and "".
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t dot = s.find('.');
    parts.push_back(s.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    s.remove_prefix(dot + 1);
  }
}

// Only the sign of the result has meaning. Numbers are compared as text and never converted, so
// their length cannot overflow anything: "9" sorts before "10" because it is shorter.
int compare_identifier(std::string_view a, std::string_view b) {
  const bool na = all_digits(a);
  const bool nb = all_digits(b);
  if (na && nb) {
    // No leading zeros in valid pre-release numbers: longer is larger.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    // With equal lengths, the text order of digits is their numeric order.
    return a.compare(b);
  }
  if (na != nb) return na ? -1 : 1;  // numeric identifiers sort first
  return a.compare(b);
}

// Fixed-width decimal field of `text` at `pos`, within [lo, hi].
bool field(std::string_view text, std::size_t pos, std::size_t width, int lo, int hi, int& out) {
  if (pos + width > text.size()) return false;
  const std::string_view digits = text.substr(pos, width);
  if (!all_digits(digits)) return false;
  // The result needs no check: the characters are known to be digits, and the callers' widths of 2
  // and 4 fit an int.
  std::from_chars(digits.data(), digits.data() + digits.size(), out);
  return out >= lo && out <= hi;
}

// `month` must be 1 to 12, as it indexes the table. 2000 is a leap year, 1900 is not.
int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// A JSON null counts as a missing member. The pointer refers into `object` and is valid only as
// long as that is.
const Json* member(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

// `url` or `signature`: from this platform's entry when it has one, else from
// the top level.
std::optional<std::string> download_field(const Json& release, std::string_view platform_key, const char* key) {
  // Each key is looked up on its own, so a platform entry with only a `url` is completed by a
  // top-level `signature`. An entry whose value is not text also falls through to the top level.
  if (const Json* platforms = member(release, "platforms"); platforms && platforms->is_object()) {
    const auto entry = platforms->find(std::string(platform_key));
    if (entry != platforms->end() && entry->is_object()) {
      if (const Json* value = member(*entry, key); value && value->is_string()) return value->get<std::string>();
    }
  }
  if (const Json* value = member(release, key); value && value->is_string()) return value->get<std::string>();
  return std::nullopt;
}

// This is a successful Result with a status, not an error, so callers must look at `status` even
// when the Result is ok.
ReleaseReading unreadable(std::string problem) {
  ReleaseReading reading;
  reading.status = ReleaseStatus::Unreadable;
  reading.problem = std::move(problem);
  return reading;
}

}  // namespace

int compare_versions(const config::SemVer& a, const config::SemVer& b) {
  // The first differing number decides, so 1.10.0 ranks above 1.9.9.
  for (const auto& [x, y] : {std::pair{a.major, b.major}, std::pair{a.minor, b.minor}, std::pair{a.patch, b.patch}}) {
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.pre_release.empty() || b.pre_release.empty()) {
    // A release ranks above its own pre-releases.
    if (a.pre_release.empty() == b.pre_release.empty()) return 0;
    return a.pre_release.empty() ? 1 : -1;
  }
  const auto pa = split_dots(a.pre_release);
  const auto pb = split_dots(b.pre_release);
  for (std::size_t i = 0; i < std::min(pa.size(), pb.size()); ++i) {
    if (const int c = compare_identifier(pa[i], pb[i]); c != 0) return c < 0 ? -1 : 1;
  }
  // All shared identifiers are equal, so the longer list ranks higher: "rc" comes before "rc.1".
  if (pa.size() == pb.size()) return 0;
  return pa.size() < pb.size() ? -1 : 1;
}

bool is_rfc3339_date_time(std::string_view t) {
  // YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, oh = 0, om = 0;
  // The shortest form is 19 characters plus "Z". This check comes first because it keeps the fixed
  // indexes here and t[19] below in range.
  if (t.size() < 20 || t[4] != '-' || t[7] != '-' || t[13] != ':' || t[16] != ':') return false;
  if (t[10] != 'T' && t[10] != 't' && t[10] != ' ') return false;
  // Second 60 is accepted for leap seconds.
  if (!field(t, 0, 4, 0, 9999, year) || !field(t, 5, 2, 1, 12, month) || !field(t, 8, 2, 1, 31, day) ||
      !field(t, 11, 2, 0, 23, hour) || !field(t, 14, 2, 0, 59, minute) || !field(t, 17, 2, 0, 60, second)) {
    return false;
  }
  // Needs the month already checked above; it refuses dates such as 2026-02-29.
  if (day > days_in_month(year, month)) return false;
  std::size_t pos = 19;
  if (t[pos] == '.') {
    const std::size_t start = ++pos;
    while (pos < t.size() && t[pos] >= '0' && t[pos] <= '9') ++pos;
    if (pos == start) return false;
  }
  if (pos == t.size()) return false;
  if (t[pos] == 'Z' || t[pos] == 'z') return pos + 1 == t.size();
  if (t[pos] != '+' && t[pos] != '-') return false;
  // An offset such as "+02:00" is six characters and must end the text. The size is tested first
  // so that t[pos + 3] exists.
  return pos + 6 == t.size() && t[pos + 3] == ':' && field(t, pos + 1, 2, 0, 23, oh) && field(t, pos + 4, 2, 0, 59, om);
}

Result<ReleaseReading> read_release(std::string_view body, const config::SemVer& current,
                                    std::string_view platform_key) {
  // The false turns exceptions off: a syntax error gives a discarded value, tested next.
  const Json json = Json::parse(body, nullptr, false);
  if (json.is_discarded()) return unreadable("the answer is not JSON");
  if (!json.is_object()) return unreadable("the answer is not a JSON object");

  const Json* version = member(json, "version");
  if (!version || !version->is_string()) return unreadable("the answer has no `version` text");
  const std::string version_text = version->get<std::string>();
  const auto parsed = config::parse_semver(version_text);
  if (!parsed) return unreadable("`version` " + version_text + " is not a semantic version");

  const Json* notes = member(json, "notes");
  if (notes && !notes->is_string()) return unreadable("`notes` is not text");

  std::optional<std::string> pub_date;
  if (const Json* date = member(json, "pub_date")) {
    // A value that is not text is dumped as JSON, so that the error can show it.
    const std::string text = date->is_string() ? date->get<std::string>() : date->dump();
    if (!date->is_string() || !is_rfc3339_date_time(text)) return make_error("invalid value for `pub_date`: " + text);
    pub_date = text;
  }

  ReleaseReading reading;
  // An equal or older version ends here, so such an answer needs no `url` or `signature`. A bad
  // `pub_date` has already been refused by then.
  if (compare_versions(*parsed, current) <= 0) {
    reading.status = ReleaseStatus::NoUpdate;
    return reading;
  }
  auto url = download_field(json, platform_key, "url");
  if (!url) return make_error("the `url` field was not set on the updater response");
  auto signature = download_field(json, platform_key, "signature");
  if (!signature) return make_error("the `signature` field was not set on the updater response");

  reading.status = ReleaseStatus::Update;
  Release& r = reading.release;
  r.version = version_text;
  if (notes) r.notes = notes->get<std::string>();
  r.pub_date = std::move(pub_date);
  r.url = std::move(*url);
  r.signature = std::move(*signature);
  // Indent -1 keeps the dump on one line, and the replace handler substitutes invalid UTF-8 where
  // the default one would throw.
  r.raw_json = json.dump(-1, ' ', false, Json::error_handler_t::replace);
  return reading;
}

}  // namespace quorvane::update
