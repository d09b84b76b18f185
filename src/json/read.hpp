#pragma once
// Strict readers from a parsed json::Value into the program's own types.
//
// A reader is any callable `Result<X>(const Value&)` or
// `Result<X>(const Value&, Discipline)`; both kinds can be combined freely.
// Readers check presence and JSON types only (no ranges beyond what the
// target type can hold) and end at the first error, whose text (json/errors.hpp)
// goes to the user unchanged.
//
// Records are declared once as a field table:
//
//   struct DiveLevel { double depthM = 0; double bottomTimeMin = 0;
//                      TimeMode timeMode = TimeMode::Minutes;
//                      std::optional<double> ndlMarginMin; };
//
//   const RecordReader<DiveLevel>& dive_level_reader() {
//     static const auto reader = RecordReader<DiveLevel>("DiveLevel")
//         .required("depthM", &DiveLevel::depthM, read_f64)
//         .required("bottomTimeMin", &DiveLevel::bottomTimeMin, read_f64)
//         .defaulted("timeMode", &DiveLevel::timeMode,
//                    EnumReader<TimeMode>({"minutes", "noDeco"}), TimeMode::Minutes)
//         .optional("ndlMarginMin", &DiveLevel::ndlMarginMin, read_f64);
//     return reader;
//   }
//   Result<std::vector<DiveLevel>> levels =
//       list_of(std::cref(dive_level_reader()))(value, Discipline::Planner);
//
// The table order is the record's declared order: the position of each field
// in the array form and the order in which missing required keys are looked
// for. A nested record is a field whose reader is another RecordReader (pass
// it by value or through std::cref); a list of records uses list_of(reader).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "json/errors.hpp"
#include "json/value.hpp"

namespace quorvane::json {

// How the members of a JSON object are visited.
enum class Discipline : uint8_t {
  // Planner records: one entry per key, the last value given wins, visited in
  // ascending byte order of the keys (a repeated key is never an error).
  Planner,
  // Command argument records: members in document order; a known member given
  // twice is refused with "duplicate field `{}`".
  Command,
};

// ---- Scalars ---------------------------------------------------------------

// Any JSON number, converted to the nearest double; otherwise "expected f64".
Result<double> read_f64(const Value& v);
// null gives no value; otherwise as read_f64.
Result<std::optional<double>> read_optional_f64(const Value& v);
// JSON integers from 0 to the type's largest value. A negative or larger
// integer is an invalid value; a fraction (also 2.0, 1e3) or any other JSON
// value an invalid type. The expected text names the type ("u8", "u32", ...).
Result<uint8_t> read_u8(const Value& v);
Result<uint32_t> read_u32(const Value& v);
Result<uint64_t> read_u64(const Value& v);
Result<std::size_t> read_usize(const Value& v);
// true or false; otherwise "expected a boolean".
Result<bool> read_bool(const Value& v);
// A JSON string; otherwise "expected a string".
Result<std::string> read_string(const Value& v);
// A JSON array of integers 0 to 255.
Result<std::vector<uint8_t>> read_byte_list(const Value& v);
// A JSON array of strings.
Result<std::vector<std::string>> read_string_list(const Value& v);

// ---- Enumerations ------------------------------------------------------------

// Reads an enumeration without data: the variant's name as a string, or an
// object whose single key is the name and whose value is null. Returns the
// variant's position in `names`.
Result<std::size_t> read_enum_value(const Value& v, std::span<const std::string_view> names,
                                    Discipline discipline);

// A reader for an enum type whose values are the positions 0, 1, ... of the
// names in order. The names must be string literals (they are kept as views).
template <class E>
class EnumReader {
 public:
  EnumReader(std::initializer_list<std::string_view> names) : names_(names) {}
  Result<E> operator()(const Value& v, Discipline discipline) const {
    QV_TRY_ASSIGN(index, read_enum_value(v, names_, discipline));
    return static_cast<E>(index);
  }
  std::span<const std::string_view> names() const { return names_; }

 private:
  std::vector<std::string_view> names_;
};

// ---- Combinators -----------------------------------------------------------------

namespace detail {

template <class R>
auto call_reader(const R& read, const Value& v, Discipline discipline) {
  if constexpr (std::is_invocable_v<const R&, const Value&, Discipline>) {
    return std::invoke(read, v, discipline);
  } else {
    return std::invoke(read, v);
  }
}

template <class>
struct ResultValue;
template <class X>
struct ResultValue<Result<X>> {
  using type = X;
};

// The X of the Result<X> that reader R yields.
template <class R>
using read_type_t = typename ResultValue<std::remove_cvref_t<decltype(call_reader(
    std::declval<const R&>(), std::declval<const Value&>(), Discipline::Planner))>>::type;

}  // namespace detail

// A JSON array read element by element; anything else (null included) is
// "expected a sequence". The first failing element ends the reading.
template <class R>
auto list_of(R read) {
  using X = detail::read_type_t<R>;
  return [read = std::move(read)](const Value& v, Discipline discipline) -> Result<std::vector<X>> {
    if (!v.is_array()) return invalid_type(v, "a sequence");
    std::vector<X> out;
    out.reserve(v.as_array().size());
    for (const Value& item : v.as_array()) {
      QV_TRY_ASSIGN(x, detail::call_reader(read, item, discipline));
      out.push_back(std::move(x));
    }
    return out;
  };
}

// null gives no value; anything else goes to `read`.
template <class R>
auto nullable(R read) {
  using X = detail::read_type_t<R>;
  return [read = std::move(read)](const Value& v, Discipline discipline) -> Result<std::optional<X>> {
    if (v.is_null()) return std::optional<X>();
    QV_TRY_ASSIGN(x, detail::call_reader(read, v, discipline));
    return std::optional<X>(std::move(x));
  };
}

// ---- Records ---------------------------------------------------------------------

// Reads a record of type T (default-constructible) from a JSON object keyed by
// member name, or from a JSON array holding the members in table order. Any
// other JSON value is "invalid type: {}, expected struct {name}".
//
// Object form: unknown keys are skipped; the value of a known key is read by
// the field's reader (the first failure ends the reading); after all present
// keys, the first required key missing in table order is "missing field `{}`",
// and every other missing field takes its absent value.
// Array form: element i is field i. When the array ends before a field that
// has no absent value, it is "invalid length {i}, expected struct {name} with
// {N} elements"; more than N elements is "invalid length {size}, expected
// fewer elements in array" (reported after the elements themselves are read).
template <class T>
class RecordReader {
 public:
  explicit RecordReader(std::string name) : name_(std::move(name)) {}

  // Must be present; null only if the reader accepts it.
  template <class F, class R>
  RecordReader& required(std::string key, F T::*member, R read) {
    return add(std::move(key), Absent::Required, value_setter(member, std::move(read)), nullptr);
  }

  // Takes `value` when missing (key absent, or array too short); null goes to
  // the reader like any other value (so it is usually a type error).
  template <class F, class R, class D>
  RecordReader& defaulted(std::string key, F T::*member, R read, D value) {
    return add(std::move(key), Absent::Default, value_setter(member, std::move(read)),
               [member, v = F(std::move(value))](T& out) { out.*member = v; });
  }

  // std::optional member: null, a missing key or a too-short array give none.
  template <class F, class R>
  RecordReader& optional(std::string key, std::optional<F> T::*member, R read) {
    return add(std::move(key), Absent::None, optional_setter(member, std::move(read)),
               [member](T& out) { out.*member = std::nullopt; });
  }

  // Like optional() in the object form, but in the array form the position
  // must be present (it may hold null).
  template <class F, class R>
  RecordReader& optional_positional(std::string key, std::optional<F> T::*member, R read) {
    return add(std::move(key), Absent::NoneInObjectOnly, optional_setter(member, std::move(read)),
               [member](T& out) { out.*member = std::nullopt; });
  }

  Result<T> operator()(const Value& v, Discipline discipline) const {
    if (v.is_object()) return read_object(v.as_object(), discipline);
    if (v.is_array()) return read_array(v.as_array(), discipline);
    return invalid_type(v, "struct " + name_);
  }

  const std::string& name() const { return name_; }
  std::size_t size() const { return fields_.size(); }

 private:
  enum class Absent : uint8_t { Required, Default, None, NoneInObjectOnly };
  using Setter = std::function<Status(const Value&, Discipline, T&)>;
  using Filler = std::function<void(T&)>;
  struct Field {
    std::string key;
    Absent absent;
    Setter set;
    Filler fill;  // empty for required fields
  };

  template <class F, class R>
  static Setter value_setter(F T::*member, R read) {
    return [member, read = std::move(read)](const Value& v, Discipline discipline, T& out) -> Status {
      QV_TRY_ASSIGN(x, detail::call_reader(read, v, discipline));
      out.*member = std::move(x);
      return ok_status();
    };
  }

  template <class F, class R>
  static Setter optional_setter(std::optional<F> T::*member, R read) {
    return [member, read = std::move(read)](const Value& v, Discipline discipline, T& out) -> Status {
      if (v.is_null()) {
        out.*member = std::nullopt;
        return ok_status();
      }
      // Moved straight from the result into the member: through a named local,
      // GCC 12 took a nested record's optional members for uninitialised.
      auto x = detail::call_reader(read, v, discipline);
      if (!x.ok()) return std::move(x).take_error();
      out.*member = std::move(x).value();
      return ok_status();
    };
  }

  RecordReader& add(std::string key, Absent absent, Setter set, Filler fill) {
    index_.emplace(key, fields_.size());
    fields_.push_back(Field{std::move(key), absent, std::move(set), std::move(fill)});
    return *this;
  }

  Status visit(const Member& m, Discipline discipline, std::vector<bool>& seen, T& out) const {
    const auto it = index_.find(m.key);
    if (it == index_.end()) return ok_status();  // unknown keys are never an error
    if (seen[it->second]) return duplicate_field(m.key);
    seen[it->second] = true;
    return fields_[it->second].set(m.value, discipline, out);
  }

  Result<T> read_object(const Object& members, Discipline discipline) const {
    T out{};
    std::vector<bool> seen(fields_.size(), false);
    if (discipline == Discipline::Planner) {
      for (const Member* m : canonical_members(members)) QV_TRY(visit(*m, discipline, seen, out));
    } else {
      for (const Member& m : members) QV_TRY(visit(m, discipline, seen, out));
    }
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (seen[i]) continue;
      if (fields_[i].absent == Absent::Required) return missing_field(fields_[i].key);
      fields_[i].fill(out);
    }
    return out;
  }

  Result<T> read_array(const Array& items, Discipline discipline) const {
    T out{};
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      const Field& f = fields_[i];
      if (i < items.size()) {
        QV_TRY(f.set(items[i], discipline, out));
      } else if (f.absent == Absent::Required || f.absent == Absent::NoneInObjectOnly) {
        return invalid_length(i, "struct " + name_ + " with " + std::to_string(fields_.size()) + " elements");
      } else {
        f.fill(out);
      }
    }
    if (items.size() > fields_.size()) return invalid_length(items.size(), "fewer elements in array");
    return out;
  }

  std::string name_;
  std::vector<Field> fields_;
  std::map<std::string, std::size_t, std::less<>> index_;
};

}  // namespace quorvane::json
