/*
 * Sorts parsed records into the parts of a dive document in one pass over their arrival order,
 * then works out mean depth and rates from the finished sample list. The record's type number
 * picks the part. Order matters, because an extension record is merged into whichever sample was
 * stored last. The derived figures come after the pass, since they read the collected samples and
 * the opening and closing values.
 */
#include "computers/shearwater/dive_log.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

#include "computers/shearwater/log_record.hpp"

namespace quorvane::computers::shearwater {
namespace {

constexpr std::string_view kLogType = "log_type";
// Samples are 10 s apart unless the opening records say otherwise.
constexpr std::uint32_t kDefaultSampleIntervalMs = 10000;
constexpr double kMaxUnsigned32 = std::numeric_limits<std::uint32_t>::max();

// Calls `as_object` without a check, so the record must be an object. The callers here ensure
// that, having already read a type from it. The type itself is left out, as it describes the
// record and not the dive.
void merge_into(json::Object& map, const json::Value& record) {
  for (const json::Member& member : record.as_object()) {
    if (member.key != kLogType) put(map, member.key, member.value);
  }
}

// Strict about kind: a number held as anything but an unsigned integer counts as absent, just like
// a missing key or a value that is no object.
std::optional<std::uint64_t> unsigned_member(const json::Value& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  const json::Value* v = object.find(key);
  if (v == nullptr || v->kind() != json::Kind::UInt) return std::nullopt;
  return v->as_uint();
}

std::optional<std::uint64_t> unsigned_member(const json::Object& map, std::string_view key) {
  for (const json::Member& m : map) {
    // The first member with the key decides, even when its kind is wrong.
    if (m.key == key) return m.value.kind() == json::Kind::UInt ? std::optional(m.value.as_uint()) : std::nullopt;
  }
  return std::nullopt;
}

// A sample's `depth`, or nothing when it has no numeric one.
std::optional<double> sample_depth(const json::Value& sample) {
  if (!sample.is_object()) return std::nullopt;
  const json::Value* depth = sample.find("depth");
  if (depth == nullptr || !depth->is_number()) return std::nullopt;
  return depth->as_double();
}

// Clamps before the cast, because converting a double outside the target's range is undefined. The
// fraction is dropped, so 29.9 becomes 29.
std::uint32_t clamp_truncate(double v) { return static_cast<std::uint32_t>(std::clamp(v, 0.0, kMaxUnsigned32)); }

// Averages only depths above zero, so surface samples do not pull the mean down: 0, 100 and 201
// give 150.5, stored as 151. With no such depth the closing values stay untouched.
void set_mean_depth(DiveDocument& doc) {
  double sum = 0;
  std::size_t count = 0;
  for (const json::Value& sample : doc.samples) {
    const auto depth = sample_depth(sample);
    if (depth && *depth > 0) {
      sum += *depth;
      ++count;
    }
  }
  if (count == 0) return;
  // std::round takes halves away from zero.
  const double mean = std::round(sum / static_cast<double>(count));
  put(doc.closing, "avg_depth_x10", static_cast<std::uint64_t>(std::clamp(mean, 0.0, kMaxUnsigned32)));
}

// One maximum above zero is enough to keep the recorded values; a zero or missing maximum counts
// as not recorded.
void set_rates(DiveDocument& doc) {
  // Rates the computer recorded itself stand.
  if (unsigned_member(doc.closing, "max_ascent_rate").value_or(0) > 0 ||
      unsigned_member(doc.closing, "max_descent_rate").value_or(0) > 0) {
    return;
  }
  const auto interval = unsigned_member(doc.opening, "log_sample_rate_ms");
  // Only the low 32 bits of the interval are used. If they are 0, the rates come back all zero and
  // nothing is written.
  const auto rates = dive_rates(
      doc.samples, interval ? static_cast<std::uint32_t>(*interval & 0xFFFFFFFFU) : kDefaultSampleIntervalMs);
  if (rates.max_descent == 0 && rates.max_ascent == 0) return;
  put(doc.closing, "max_ascent_rate", rates.max_ascent);
  put(doc.closing, "avg_ascent_rate", rates.avg_ascent);
  put(doc.closing, "max_descent_rate", rates.max_descent);
  put(doc.closing, "avg_descent_rate", rates.avg_descent);
}

}  // namespace

DiveDocument assemble_dive_log(const std::vector<json::Value>& records) {
  DiveDocument doc;
  for (const json::Value& record : records) {
    const auto type = unsigned_member(record, kLogType);
    if (!type) continue;
    if (*type == kSampleRecord) {
      doc.samples.push_back(record);
    } else if (*type == kSubSampleRecord) {
      const json::Value* slots = record.find("sub_samples");
      if (slots == nullptr || !slots->is_array()) continue;
      // Slots are stored whatever their kind; the depth lookup copes with one that is not an
      // object.
      for (const json::Value& slot : slots->as_array()) doc.samples.push_back(slot);
    } else if (*type >= kFirstOpeningRecord && *type <= kLastOpeningRecord) {
      merge_into(doc.opening, record);
    } else if ((*type >= kFirstClosingRecord && *type <= kLastClosingRecord) || *type == kFinalRecord) {
      merge_into(doc.closing, record);
    } else if (*type == kEventRecord) {
      doc.events.push_back(record);
    } else if (*type == kSampleExtensionRecord) {
      // An extension carries more values of the sample just before it.
      if (doc.samples.empty() || !doc.samples.back().is_object()) continue;
      // Changes the copy held in the document; the input records stay as they were.
      merge_into(doc.samples.back().as_object(), record);
    }
  }
  set_mean_depth(doc);
  set_rates(doc);
  return doc;
}

DiveRates dive_rates(const std::vector<json::Value>& samples, std::uint32_t interval_ms) {
  if (interval_ms == 0 || samples.size() < 2) return {};
  // Running totals for one direction of travel. The mean is truncated, so rates of 100 and 101
  // give 100, and it is 0 when nothing was added.
  struct Direction {
    double sum = 0;
    std::size_t count = 0;
    double max = 0;
    void add(double rate) {
      sum += rate;
      ++count;
      max = std::max(max, rate);
    }
    std::uint32_t mean() const { return count == 0 ? 0 : clamp_truncate(sum / static_cast<double>(count)); }
  };
  Direction descent;
  Direction ascent;
  for (std::size_t i = 1; i < samples.size(); ++i) {
    // Positive means deeper, hence descent. A sample without a numeric depth counts as 0.
    const double d = sample_depth(samples[i]).value_or(0) - sample_depth(samples[i - 1]).value_or(0);
    // Changes under half a unit count for neither direction, so the averages cover only intervals
    // with real movement.
    if (std::abs(d) < 0.5) continue;
    const double rate = std::abs(d) * 600000.0 / interval_ms;
    (d > 0 ? descent : ascent).add(rate);
  }
  // Filled by position: this order must match the field order of DiveRates.
  return DiveRates{clamp_truncate(descent.max), descent.mean(), clamp_truncate(ascent.max), ascent.mean()};
}

}  // namespace quorvane::computers::shearwater
