#pragma once
// The program's own JSON value. Unlike a generic DOM it keeps what the strict
// readers must see: integers apart from fractions (2 vs 2.0), negative apart
// from unsigned integers, and every object member in document order, repeated
// keys included. Planner records read objects "last value wins, keys in
// ascending byte order" (see `canonical_members`); command argument records see
// the repetitions and refuse them.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quorvane::json {

enum class Kind : uint8_t { Null, Bool, Int, UInt, Float, String, Array, Object };

class Value;
struct Member;
using Array = std::vector<Value>;
using Object = std::vector<Member>;  // document order, duplicates kept

class Value {
 public:
  Value() = default;                                 // null
  Value(std::nullptr_t) {}                           // NOLINT
  Value(bool b) : v_(b) {}                           // NOLINT
  Value(int i) : Value(static_cast<int64_t>(i)) {}   // NOLINT
  Value(unsigned u) : v_(static_cast<uint64_t>(u)) {}  // NOLINT
  // Non-negative integers are always held as UInt, negative ones as Int.
  Value(int64_t i) {  // NOLINT
    if (i >= 0) v_ = static_cast<uint64_t>(i); else v_ = i;
  }
  Value(uint64_t u) : v_(u) {}                       // NOLINT
  Value(long long i) : Value(static_cast<int64_t>(i)) {}   // NOLINT
  Value(unsigned long long u) : v_(static_cast<uint64_t>(u)) {}  // NOLINT
  Value(double d) : v_(d) {}                         // NOLINT
  Value(const char* s) : v_(std::string(s)) {}       // NOLINT
  Value(std::string s) : v_(std::move(s)) {}         // NOLINT
  Value(std::string_view s) : v_(std::string(s)) {}  // NOLINT
  Value(Array a) : v_(std::move(a)) {}               // NOLINT
  Value(Object o) : v_(std::move(o)) {}              // NOLINT

  static Value array() { return Value(Array{}); }
  static Value object() { return Value(Object{}); }

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_bool() const { return kind() == Kind::Bool; }
  bool is_integer() const { return kind() == Kind::Int || kind() == Kind::UInt; }
  bool is_number() const { return is_integer() || kind() == Kind::Float; }
  bool is_string() const { return kind() == Kind::String; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_object() const { return kind() == Kind::Object; }

  bool as_bool() const { return std::get<bool>(v_); }
  int64_t as_int() const { return std::get<int64_t>(v_); }
  uint64_t as_uint() const { return std::get<uint64_t>(v_); }
  double as_float() const { return std::get<double>(v_); }
  // Any number converted to the nearest double.
  double as_double() const;
  const std::string& as_string() const { return std::get<std::string>(v_); }
  const Array& as_array() const { return std::get<Array>(v_); }
  Array& as_array() { return std::get<Array>(v_); }
  const Object& as_object() const { return std::get<Object>(v_); }
  Object& as_object() { return std::get<Object>(v_); }

  // Object helpers. find() returns the last member with that key (the value a
  // "last one wins" reader sees), or nullptr.
  const Value* find(std::string_view key) const;
  // Appends a member (building results); returns the new member's value.
  Value& push(std::string key, Value value);
  // Array helper.
  Value& push_back(Value value);

  friend bool operator==(const Value& a, const Value& b);

 private:
  std::variant<std::nullptr_t, bool, int64_t, uint64_t, double, std::string, Array, Object> v_{nullptr};
};

struct Member {
  std::string key;
  Value value;
  friend bool operator==(const Member& a, const Member& b) { return a.key == b.key && a.value == b.value; }
};

// The members a "last value wins" reader sees: one per key, the last given,
// sorted by key in ascending byte order.
std::vector<const Member*> canonical_members(const Object& object);

}  // namespace quorvane::json
