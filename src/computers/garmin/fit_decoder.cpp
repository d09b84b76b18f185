/*
 * Decodes a FIT file held in memory and hands each data message to a caller's sink. decode_fit
 * runs a Decoder, which checks header, length and CRCs before it reads the first record.
 * Definition records fill one of sixteen slots, and a data record is cut up by the definition its
 * slot holds at that moment, so records must be read in file order. Stored bits pass through
 * read_stored, which weeds out invalid values, then present, which applies the profile's names,
 * scales and timestamps. Developer field descriptions and the last timestamp carry over from one
 * message to the next.
 */
#include "computers/garmin/fit_decoder.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "computers/garmin/crc16.hpp"
#include "computers/garmin/fit_profile.hpp"
#include "computers/garmin/utf8_text.hpp"
#include "text/format.hpp"

namespace quorvane::computers::garmin {
namespace {

// The short header is also the part the long header's CRC covers; the long one adds that two-byte
// CRC.
constexpr std::size_t kShortHeader = 12;
constexpr std::size_t kLongHeader = 14;
constexpr std::size_t kCrcSize = 2;
// One slot for each value of a four-bit local number, so a masked header byte indexes definitions_
// without a range check.
constexpr std::size_t kLocalTypes = 16;

Error parse_error(std::string_view step, std::size_t position) {
  return Error{fmt::format("parser error: '{}' at position: 0x{:x}", step, position)};
}

Error missing_bytes(std::uint64_t count) { return Error{fmt::format("parser error: requires {} more bytes", count)}; }

// Takes the most significant byte first in either order: the little-endian bytes 34 12 give 0x12,
// then 0x1234. The size must be at most 8, or the leading bytes are shifted out.
std::uint64_t read_uint(const std::uint8_t* p, std::size_t size, bool big_endian) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < size; ++i) v = (v << 8) | p[big_endian ? i : size - 1 - i];
  return v;
}

// Text up to the first NUL, as UTF-8: ill-formed sequences become U+FFFD.
std::string read_text(const std::uint8_t* p, std::size_t size) {
  // Text that fills its field has no NUL, so the size must bound the scan too.
  std::size_t length = 0;
  while (length < size && p[length] != 0) ++length;
  return lossy_utf8({p, length});
}

struct Element {
  FitValue value;
  bool invalid = false;
  // Empty for signed and floating values, which therefore never select a sub-field or move the
  // timestamp base.
  std::optional<std::uint64_t> raw;  // the stored bits of an unsigned value
};

Element read_element(const std::uint8_t* p, const FitBaseTypeInfo& base, bool big_endian) {
  const std::uint64_t raw = read_uint(p, base.size, big_endian);
  using enum FitBaseType;
  // Each type reserves one bit pattern for "no value". It is compared on the raw bits, before any
  // sign conversion: a Sint8 0x7F is invalid, while 0xFE becomes -2.
  switch (base.type) {
    case Enum:
    case Uint8:
    case Byte: return {raw, raw == 0xFF, raw};
    case Uint16: return {raw, raw == 0xFFFF, raw};
    case Uint32: return {raw, raw == 0xFFFFFFFF, raw};
    case Uint64: return {raw, raw == ~std::uint64_t{0}, raw};
    case Uint8z:
    case Uint16z:
    case Uint32z:
    // In the z types zero is the invalid mark, so all ones is an ordinary value here.
    case Uint64z: return {raw, raw == 0, raw};
    case Sint8: return {std::int64_t{static_cast<std::int8_t>(raw)}, raw == 0x7F, std::nullopt};
    case Sint16: return {std::int64_t{static_cast<std::int16_t>(raw)}, raw == 0x7FFF, std::nullopt};
    case Sint32: return {std::int64_t{static_cast<std::int32_t>(raw)}, raw == 0x7FFFFFFF, std::nullopt};
    case Sint64: return {static_cast<std::int64_t>(raw), raw == 0x7FFFFFFFFFFFFFFF, std::nullopt};
    case Float32: {
      const auto f = std::bit_cast<float>(static_cast<std::uint32_t>(raw));
      return {static_cast<double>(f), raw == 0xFFFFFFFF || std::isnan(f), std::nullopt};
    }
    case Float64: {
      const auto d = std::bit_cast<double>(raw);
      return {d, raw == ~std::uint64_t{0} || std::isnan(d), std::nullopt};
    }
    // read_stored handles text before it reads elements, so this only completes the switch.
    case String: break;
  }
  return {FitValue(), true, std::nullopt};
}

// A field's stored value: one element, an array of several, or invalid when
// every element is (or when the size does not fit the base type).
struct StoredValue {
  FitValue value;
  std::optional<std::uint64_t> raw;  // a single unsigned element's bits
};

// An empty result means invalid, with no raw bits either. The caller moves on by the declared size
// whatever comes back, so a misfit such as 6 bytes of a 4-byte type loses that field alone.
StoredValue read_stored(const std::uint8_t* p, std::size_t size, const FitBaseTypeInfo& base, bool big_endian) {
  if (size == 0 || size % base.size != 0) return {};
  if (base.type == FitBaseType::String) {
    std::string text = read_text(p, size);
    if (text.empty()) return {};
    return {FitValue(std::move(text)), std::nullopt};
  }
  const std::size_t count = size / base.size;
  if (count == 1) {
    Element e = read_element(p, base, big_endian);
    if (e.invalid) return {};
    return {std::move(e.value), e.raw};
  }
  FitValue::Array items;
  items.reserve(count);
  // Invalid elements keep their place so that indexes still match the file: Uint8 bytes 05 FF 07
  // become 5, invalid, 7. Only when all of them are invalid is the whole array dropped, and that
  // holds for Byte arrays too.
  bool any_valid = false;
  for (std::size_t i = 0; i < count; ++i) {
    Element e = read_element(p + i * base.size, base, big_endian);
    any_valid = any_valid || !e.invalid;
    // Byte arrays are opaque data: an 0xFF inside one is a byte like any other.
    items.push_back(e.invalid && base.type != FitBaseType::Byte ? FitValue() : std::move(e.value));
  }
  if (!any_valid) return {};
  return {FitValue(std::move(items)), std::nullopt};
}

// Applies what the profile says about a field to one element.
FitValue present_element(FitValue value, FitFieldKind kind, double scale, double offset, const FitEnumType* names) {
  const auto& v = value.variant();
  switch (kind) {
    case FitFieldKind::DateTime:
      // Only an unsigned value that fits 32 bits can become a timestamp; anything else stays the
      // number it was.
      if (const auto* u = std::get_if<std::uint64_t>(&v); u && *u <= 0xFFFFFFFFu) {
        return FitTimestamp{static_cast<std::uint32_t>(*u)};
      }
      return value;
    case FitFieldKind::Named:
      if (const auto* u = std::get_if<std::uint64_t>(&v); u && names) {
        // A number without a name in the profile is passed on as a number, so unknown codes are
        // not lost.
        if (auto name = fit_enum_name(*names, *u)) return std::string(*name);
      }
      return value;
    case FitFieldKind::Number:
      // Returning early keeps unscaled integers as integers; the division below turns them into
      // doubles.
      if (scale == 1.0 && offset == 0.0) return value;
      // The scale is divided out before the offset is taken off: 3000 with scale 5 and offset 500
      // gives 100. Timestamps are left out because fit_value_number would turn them into Unix
      // seconds.
      if (auto n = fit_value_number(value); n && !std::holds_alternative<FitTimestamp>(v)) return *n / scale - offset;
      return value;
    case FitFieldKind::Text: return value;
  }
  return value;
}

// Arrays are presented element by element, with invalid elements kept as placeholders.
FitValue present(FitValue value, FitFieldKind kind, double scale, double offset, const FitEnumType* names) {
  if (auto* items = std::get_if<FitValue::Array>(&value.variant())) {
    FitValue::Array out;
    out.reserve(items->size());
    for (FitValue& item : *items) {
      out.push_back(item.is_invalid() ? FitValue() : present_element(std::move(item), kind, scale, offset, names));
    }
    return out;
  }
  return present_element(std::move(value), kind, scale, offset, names);
}

struct FieldDefinition {
  std::uint8_t number = 0;
  std::uint8_t size = 0;
  // Never null in a stored definition: read_definition rejects an unknown base type, so read_data
  // dereferences it unchecked.
  const FitBaseTypeInfo* base = nullptr;
  const FitFieldInfo* info = nullptr;  // nullptr outside the profile
  std::string unknown_name;            // its name when outside the profile
};

// Carries no base type. That comes from the field description, looked up when data arrives, so the
// description may follow this definition but must precede its first data message.
struct DeveloperFieldDefinition {
  std::uint8_t number = 0;
  std::uint8_t size = 0;
  std::uint8_t developer_index = 0;
};

struct Definition {
  std::uint16_t global = 0;
  bool big_endian = false;
  const FitMessageInfo* info = nullptr;
  std::string kind;
  std::vector<FieldDefinition> fields;
  std::vector<DeveloperFieldDefinition> developer_fields;
  // Sum of all field sizes, developer fields included, so one bounds check covers a whole data
  // message.
  std::size_t data_size = 0;
};

struct DeveloperField {
  std::uint8_t base_byte = 0;
  std::string name;
};

class Decoder {
 public:
  Decoder(std::span<const std::uint8_t> bytes, const FitMessageSink& sink) : bytes_(bytes), sink_(sink) {}

  // Bit 7 marks a compressed header and must be tested first, because its bits 5 and 6 hold the
  // local number and would otherwise look like the definition flag. Each reader moves pos_ past
  // its record. Messages before a failing record have already reached the sink when the error is
  // returned.
  Status run() {
    QV_TRY_ASSIGN(data, check_file());
    pos_ = data.first;
    end_ = data.second;
    while (pos_ < end_) {
      const std::uint8_t header = bytes_[pos_];
      if ((header & 0x80) != 0) {
        QV_TRY(read_data(pos_, (header >> 5) & 0x03, header & 0x1F));
      } else if ((header & 0x40) != 0) {
        QV_TRY(read_definition(pos_, header & 0x0F, (header & 0x20) != 0));
      } else {
        QV_TRY(read_data(pos_, header & 0x0F, std::nullopt));
      }
    }
    return ok_status();
  }

 private:
  // Header, length and CRCs; gives the data section [first, second).
  Result<std::pair<std::size_t, std::size_t>> check_file() const {
    QV_TRY_ASSIGN(header_size, check_fit_header(bytes_, bytes_.size()));
    // The header check has proved that the size is exactly header, data and CRC, so this cannot
    // underflow. A 116-byte file with a 14-byte header has its data in [14, 114).
    const std::size_t data_end = bytes_.size() - kCrcSize;
    const auto stored = static_cast<std::uint16_t>(read_uint(&bytes_[data_end], 2, false));
    const std::uint16_t computed = crc16(bytes_.first(data_end));
    if (stored != computed) {
      return Error{fmt::format("CRC value for data did not match, expected value {}, calculated value {}", stored,
                               computed)};
    }
    return std::pair{header_size, data_end};
  }

  // Requires from <= end_, or the subtraction wraps. Comparing against the remainder, not from +
  // count, keeps the sum from overflowing.
  Status need(std::size_t from, std::size_t count) const {
    if (count > end_ - from) return missing_bytes(count - (end_ - from));
    return ok_status();
  }

  Status read_definition(std::size_t at, std::size_t local, bool has_developer_fields) {
    // Six bytes: the record header, one byte that is skipped, the architecture, the two-byte
    // global number and the field count.
    QV_TRY(need(at, 6));
    const std::uint8_t architecture = bytes_[at + 2];
    if (architecture > 1) return parse_error("architecture", at + 2);
    Definition d;
    d.big_endian = architecture == 1;
    // The architecture byte has to be read first, since it sets the byte order of this number and
    // of the field values later.
    d.global = static_cast<std::uint16_t>(read_uint(&bytes_[at + 3], 2, d.big_endian));
    d.info = find_fit_message(d.global);
    d.kind = d.info ? std::string(d.info->name) : fmt::format("unknown_message_{}", d.global);
    const std::size_t field_count = bytes_[at + 5];
    std::size_t p = at + 6;
    QV_TRY(need(p, field_count * 3));
    d.fields.reserve(field_count);
    for (std::size_t i = 0; i < field_count; ++i, p += 3) {
      FieldDefinition f;
      f.number = bytes_[p];
      f.size = bytes_[p + 1];
      f.base = fit_base_type(bytes_[p + 2]);
      if (f.base == nullptr) return parse_error("base type", p + 2);
      f.info = d.info ? find_fit_field(*d.info, f.number) : nullptr;
      if (f.info == nullptr) f.unknown_name = fmt::format("unknown_field_{}", f.number);
      d.data_size += f.size;
      d.fields.push_back(std::move(f));
    }
    if (has_developer_fields) {
      QV_TRY(need(p, 1));
      const std::size_t count = bytes_[p++];
      QV_TRY(need(p, count * 3));
      for (std::size_t i = 0; i < count; ++i, p += 3) {
        d.developer_fields.push_back({bytes_[p], bytes_[p + 1], bytes_[p + 2]});
        d.data_size += bytes_[p + 1];
      }
    }
    // Stored only once fully parsed. It replaces an earlier definition in the slot, so later data
    // messages use the new layout.
    definitions_[local] = std::move(d);
    pos_ = p;
    return ok_status();
  }

  Status read_data(std::size_t at, std::size_t local, std::optional<std::uint32_t> time_offset) {
    const auto& slot = definitions_[local];
    if (!slot) {
      return Error{fmt::format("No definition found for local message number {} at position 0x{:x}", local, at)};
    }
    const Definition& d = *slot;
    // Covers every field read below. Even a zero-size field at the very end indexes a real byte,
    // because the file's CRC follows end_.
    QV_TRY(need(at + 1, d.data_size));
    // Counts data messages only; definitions do not use up the limit.
    if (++message_count_ > kFitMessageLimit) return parse_error("message limit", at);

    fields_.clear();
    raws_.clear();
    std::size_t p = at + 1;
    for (const FieldDefinition& f : d.fields) {
      StoredValue stored = read_stored(&bytes_[p], f.size, *f.base, d.big_endian);
      p += f.size;
      // Recorded even when invalid, then with no bits, so raw_of finds nothing usable for such a
      // field.
      raws_.emplace_back(f.number, stored.raw);
      if (stored.value.is_invalid()) continue;
      // Done before the profile lookup, so a message outside the profile moves the base for
      // compressed timestamps as well.
      if (f.number == kFitTimestampField && stored.raw && *stored.raw <= 0xFFFFFFFFu) {
        last_timestamp_ = static_cast<std::uint32_t>(*stored.raw);
      }
      if (f.info == nullptr) {
        fields_.push_back({f.unknown_name, std::move(stored.value)});
      } else {
        fields_.push_back(
            {f.info->name, present(std::move(stored.value), f.info->kind, f.info->scale, f.info->offset, f.info->names)});
      }
    }
    add_sub_fields(d);
    for (const DeveloperFieldDefinition& f : d.developer_fields) {
      const auto it = developer_fields_.find({f.developer_index, f.number});
      if (it == developer_fields_.end()) return Error{"developer field referenced before being defined"};
      const FitBaseTypeInfo* base = fit_base_type(it->second.base_byte);
      if (base == nullptr) {
        return Error{fmt::format("value error: developer field {} has the unknown base type {}", it->second.name,
                                 it->second.base_byte)};
      }
      StoredValue stored = read_stored(&bytes_[p], f.size, *base, d.big_endian);
      p += f.size;
      if (!stored.value.is_invalid()) fields_.push_back({it->second.name, std::move(stored.value), true});
    }
    if (time_offset) add_compressed_timestamp(*time_offset);
    // Needs the finished fields_ and raws_, which the next data message clears.
    if (d.global == kFitFieldDescription) note_developer_field();
    pos_ = p;
    sink_(FitMessage{d.global, d.kind, fields_});
    return ok_status();
  }

  // If a number occurs twice in a message the first one decides, even when it was invalid.
  std::optional<std::uint64_t> raw_of(std::uint8_t number) const {
    for (const auto& [n, raw] : raws_) {
      if (n == number) return raw;
    }
    return std::nullopt;
  }

  // Adds a second reading of a field whose meaning depends on another field's value. The plain
  // field stays, and the first matching sub-field wins. The comparison uses raw bits because
  // fields_ may already hold names in place of numbers.
  void add_sub_fields(const Definition& d) {
    for (const FieldDefinition& f : d.fields) {
      if (f.info == nullptr || f.info->sub_fields.empty()) continue;
      const std::optional<std::uint64_t> raw = raw_of(f.number);
      if (!raw) continue;
      for (const FitSubField& sub : f.info->sub_fields) {
        const std::optional<std::uint64_t> reference = raw_of(sub.reference_field);
        if (!reference) continue;
        bool applies = false;
        for (std::uint32_t v : sub.reference_values) applies = applies || v == *reference;
        if (!applies) continue;
        fields_.push_back({sub.name, present(FitValue(*raw), FitFieldKind::Named, 1.0, 0.0, sub.names)});
        break;
      }
    }
  }

  // A compressed header carries the low five bits of the time since the last
  // full timestamp; the offset rolls over every 32 seconds.
  void add_compressed_timestamp(std::uint32_t offset) {
    if (!last_timestamp_) return;
    const std::uint32_t last = *last_timestamp_;
    std::uint32_t t = (last & ~std::uint32_t{0x1F}) + offset;
    // With a last time of 100 (96 + 4), offset 10 gives 106, but offset 2 lies below 4, so the
    // count has rolled over and the result is 130.
    if (offset < (last & 0x1F)) t += 0x20;
    last_timestamp_ = t;
    for (const FitField& f : fields_) {
      // A timestamp the message carries itself takes precedence over the computed one.
      if (f.name == "timestamp") return;
    }
    // Filled in place: inserting a temporary FitField made GCC 12 warn that
    // the moved value's other alternatives might be uninitialised, and clang
    // 14 cannot emplace an aggregate from its members.
    FitField& field = *fields_.emplace(fields_.begin());
    field.name = "timestamp";
    field.value = FitTimestamp{t};
  }

  void note_developer_field() {
    const std::optional<std::uint64_t> index = raw_of(0);
    const std::optional<std::uint64_t> number = raw_of(1);
    const std::optional<std::uint64_t> base = raw_of(2);
    // An invalid field has no raw bits; the 0xFF tests also catch that value when it was stored in
    // a type that does not treat it as invalid.
    if (!index || *index == 0xFF || !number || *number == 0xFF || !base) return;
    DeveloperField field;
    field.base_byte = static_cast<std::uint8_t>(*base);
    const FitMessage message{kFitFieldDescription, {}, fields_};
    const FitField* name = message.field("field_name");
    // Without a usable name, index 0 and number 3 give "developer_0_3". A repeated description
    // replaces the earlier one.
    field.name = name && name->value.text() ? *name->value.text()
                                            : fmt::format("developer_{}_{}", *index, *number);
    developer_fields_[{static_cast<std::uint8_t>(*index), static_cast<std::uint8_t>(*number)}] = std::move(field);
  }

  std::span<const std::uint8_t> bytes_;
  // Held by reference, so the sink must outlive the decoder; decode_fit keeps both within one
  // call.
  const FitMessageSink& sink_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  // Compressed headers have two bits for the local number and reach only slots 0 to 3.
  std::array<std::optional<Definition>, kLocalTypes> definitions_;
  // Keyed by developer index, then field number.
  std::map<std::pair<std::uint8_t, std::uint8_t>, DeveloperField> developer_fields_;
  std::optional<std::uint32_t> last_timestamp_;
  std::uint64_t message_count_ = 0;
  // Reused for every message.
  std::vector<FitField> fields_;
  std::vector<std::pair<std::uint8_t, std::optional<std::uint64_t>>> raws_;
};

}  // namespace

// Text, arrays and invalid values have no number. 64-bit integers beyond 2^53 may be rounded.
std::optional<double> fit_value_number(const FitValue& value) {
  return std::visit(
      [](const auto& v) -> std::optional<double> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, FitTimestamp>) {
          return static_cast<double>(v.unix_seconds());
        } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::uint64_t> ||
                             std::is_same_v<T, double>) {
          return static_cast<double>(v);
        } else {
          return std::nullopt;
        }
      },
      value.variant());
}

// Arrays recurse, giving for example "[5, invalid, 7]"; timestamps print as Unix seconds.
std::string fit_value_text(const FitValue& value) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, FitInvalid>) {
          return "invalid";
        } else if constexpr (std::is_same_v<T, FitTimestamp>) {
          return std::to_string(v.unix_seconds());
        } else if constexpr (std::is_same_v<T, double>) {
          return text::shortest(v);
        } else if constexpr (std::is_same_v<T, std::string>) {
          return v;
        } else if constexpr (std::is_same_v<T, FitValue::Array>) {
          std::string out = "[";
          for (std::size_t i = 0; i < v.size(); ++i) {
            if (i > 0) out += ", ";
            out += fit_value_text(v[i]);
          }
          return out + "]";
        } else {
          return std::to_string(v);
        }
      },
      value.variant());
}

// Returns the first match, so a later field of the same name is hidden, or nullptr when there is
// none.
const FitField* FitMessage::field(std::string_view name) const {
  for (const FitField& f : fields) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

// The head may be just the first bytes of a file, as long as it holds the full header; the length
// is judged from file_size alone. Too short and too long are both errors.
Result<std::size_t> check_fit_header(std::span<const std::uint8_t> head, std::uint64_t file_size) {
  if (head.empty()) return missing_bytes(kShortHeader);
  const std::size_t header_size = head[0];
  if (header_size != kShortHeader && header_size != kLongHeader) return parse_error("header size", 0);
  if (head.size() < header_size) return missing_bytes(header_size - head.size());
  if (head[8] != '.' || head[9] != 'F' || head[10] != 'I' || head[11] != 'T') return parse_error("file type", 8);
  if (header_size == kLongHeader) {
    const auto stored = static_cast<std::uint16_t>(read_uint(&head[12], 2, false));
    const std::uint16_t computed = crc16(head.first(kShortHeader));
    // A stored zero means the header carries no CRC, so it is accepted unchecked.
    if (stored != 0 && stored != computed) {
      return Error{fmt::format("CRC value for header did not match, expected value {}, calculated value {}", stored,
                               computed)};
    }
  }
  const std::uint64_t data_size = read_uint(&head[4], 4, false);
  // Summed in 64 bits, so the largest 32-bit data size cannot wrap.
  const std::uint64_t expected = header_size + data_size + kCrcSize;
  if (file_size < expected) return missing_bytes(expected - file_size);
  if (file_size > expected) return Error{fmt::format("{} bytes remain past expected EOF location", file_size - expected)};
  return header_size;
}

Status decode_fit(std::span<const std::uint8_t> bytes, const FitMessageSink& sink) {
  return Decoder(bytes, sink).run();
}

}  // namespace quorvane::computers::garmin
