#pragma once
// Our FIT file decoder. It checks the file header (12 or 14 bytes, ".FIT",
// the header CRC when one is present and not zero), the length and the data
// CRC, then reads definition and data messages and hands each data message,
// decoded, to a sink. Nothing is kept beyond the message being handed over:
// the caller keeps what it needs, so memory follows the caller's rows rather
// than the file's size.
//
// A decoded data message has a kind (its profile name, fit_profile.hpp) and
// fields in definition order, then its expanded sub-fields, then its
// developer fields. Scale and offset are applied (a scaled field is a real),
// date_time fields are timestamps, enumerations are their value names where
// the profile has them and numbers otherwise. A field whose value is the
// base type's invalid value is left out. A message with a compressed
// timestamp header gets a "timestamp" field worked out from the last full
// timestamp. Messages and fields outside the profile come through as
// "unknown_message_{number}" and "unknown_field_{number}"; developer fields
// under the name their field description gives, with their values as stored.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/result.hpp"

namespace quorvane::computers::garmin {

// Seconds from the Unix epoch to the FIT epoch (1989-12-31 00:00:00 UTC).
inline constexpr std::int64_t kFitEpochUnixSeconds = 631065600;
// Data messages one file may hold; past it decoding stops with an error.
inline constexpr std::uint64_t kFitMessageLimit = 2'000'000;

// A date_time value, in seconds since the FIT epoch.
struct FitTimestamp {
  std::uint32_t fit_seconds = 0;
  std::int64_t unix_seconds() const { return kFitEpochUnixSeconds + fit_seconds; }
  friend bool operator==(const FitTimestamp&, const FitTimestamp&) = default;
};

struct FitInvalid {
  friend bool operator==(const FitInvalid&, const FitInvalid&) = default;
};

class FitValue {
 public:
  using Array = std::vector<FitValue>;
  using Variant = std::variant<FitInvalid, FitTimestamp, std::int64_t, std::uint64_t, double, std::string, Array>;

  FitValue() = default;  // invalid
  FitValue(FitTimestamp t) : v_(t) {}           // NOLINT: implicit by design
  FitValue(std::int64_t i) : v_(i) {}           // NOLINT
  FitValue(std::uint64_t u) : v_(u) {}          // NOLINT
  FitValue(double d) : v_(d) {}                 // NOLINT
  FitValue(std::string s) : v_(std::move(s)) {}  // NOLINT
  FitValue(Array a) : v_(std::move(a)) {}       // NOLINT

  const Variant& variant() const { return v_; }
  Variant& variant() { return v_; }
  bool is_invalid() const { return std::holds_alternative<FitInvalid>(v_); }
  const std::string* text() const { return std::get_if<std::string>(&v_); }
  const Array* array() const { return std::get_if<Array>(&v_); }

  friend bool operator==(const FitValue& a, const FitValue& b) { return a.v_ == b.v_; }

 private:
  Variant v_;
};

// The numeric reading of a value: a timestamp in Unix seconds, a whole number
// or a real as it is; nothing for text, arrays and invalid values.
std::optional<double> fit_value_number(const FitValue& value);

// The value as text: a text as it is, a number in its plain decimal form (a
// whole real without a point), a timestamp as Unix seconds, an array as
// "[a, b]".
std::string fit_value_text(const FitValue& value);

struct FitField {
  std::string_view name;
  FitValue value;
  bool developer = false;  // a developer field, named by its field description
};

// One data message, valid only during the sink call that receives it.
struct FitMessage {
  std::uint16_t number = 0;  // global message number
  std::string_view kind;
  std::span<const FitField> fields;

  // The first field of that name, or nullptr.
  const FitField* field(std::string_view name) const;
};

using FitMessageSink = std::function<void(const FitMessage&)>;

// The largest FIT file header; check_fit_header needs at most this many
// bytes of a file.
inline constexpr std::size_t kFitMaxHeaderBytes = 14;

// The checks that need only a file's first bytes and its size: the header
// size, ".FIT", the header CRC, and the length the header gives against
// `file_size`. `head` holds the first kFitMaxHeaderBytes of the file, or all
// of a shorter one. Answers the header's size; fails with the texts
// decode_fit would, so that a file that is no FIT file is refused before the
// rest of it is read or decoded.
Result<std::size_t> check_fit_header(std::span<const std::uint8_t> head, std::uint64_t file_size);

// Decodes a whole FIT file, calling `sink` for each data message in file
// order. The error texts name what failed and, where it helps, the byte
// position in the file.
Status decode_fit(std::span<const std::uint8_t> bytes, const FitMessageSink& sink);

}  // namespace quorvane::computers::garmin
